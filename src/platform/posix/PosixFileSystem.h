#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/FileSystem.h"
#include "platform/posix/FolderListings.h"

// The file system border over the machine's files. Engine names become UTF-8 with "/"
// separators; a name that is missing as written is looked up again letter-case-blind, one
// component at a time, because game data were named on a case-insensitive file system.
// Relative paths resolve against the border's own current folder: the process's current
// folder is never changed, so threads that open files never see it move.
//
// The folders read for the letter-case-blind lookup are remembered (see CFolderListings) and
// kept current with the changes made in them, the border's own (creating, removing, renaming
// files, creating folders) and other programs', without a reading of the folder for the
// border's own; DropCaches forgets all.
class CPosixFileSystem : public IFileSystem {
public:
    using ListingPolicy = CFolderListings::Policy;

    // Starts in the process's current folder.
    CPosixFileSystem();
    // Starts in `currentFolder`, an absolute UTF-8 path. KeepUntilForgotten suits data that
    // no other program changes while the engine runs.
    explicit CPosixFileSystem(std::string currentFolder, ListingPolicy policy = ListingPolicy::CheckFolder);

    // Both open as OpenRegularFile does.
    std::unique_ptr<IFileStream> OpenRead(const std::string& path, CharsetKind kind) override;
    std::unique_ptr<IFileStream> OpenReadRegular(const std::string& path, CharsetKind kind,
                                                 FileIdentity& identity, OpenFailure& failure) override;
    std::string LastWriteFailure() override;
    // lstat and stat tell links, folders and special files; a regular file is opened without
    // blocking and closed at once, and the error of a failed open gives the reason
    // (TroubleOfOpenError).
    FileTrouble ExamineFile(const std::string& path, CharsetKind kind) override;
    std::unique_ptr<IFileStream> CreateWrite(const std::string& path, CharsetKind kind) override;
    // Exclusive creation (O_EXCL) of the name as written, in its folder found whatever the
    // letter case of the folders on the way. The new file is locked (flock) while its stream
    // is open.
    std::unique_ptr<IFileStream> CreateNew(const std::string& path, CharsetKind kind) override;
    // Removed only while this process holds the file's lock itself, so a writer cannot take
    // the file up meanwhile. The name is taken as CreateNew takes it.
    [[nodiscard]] bool RemoveAbandoned(const std::string& path, CharsetKind kind) override;
    // An exclusive flock on the folder.
    std::unique_ptr<IFileLock> LockFolder(const std::string& path, CharsetKind kind) override;
    // A name (or folder on the way) that cannot be looked at says why in LastWriteFailure.
    [[nodiscard]] bool ReplacementTarget(const std::string& path, CharsetKind kind,
                                         std::string& target) override;
    [[nodiscard]] bool GetIdentity(const std::string& path, CharsetKind kind,
                                   FileIdentity& identity) override;
    [[nodiscard]] bool CreateFolder(const std::string& path, CharsetKind kind) override;
    [[nodiscard]] bool RemoveFile(const std::string& path, CharsetKind kind) override;
    [[nodiscard]] bool RenameFile(const std::string& from, const std::string& to, CharsetKind kind) override;
    // One step where the file system has one (renameat2 with RENAME_NOREPLACE, else a hard
    // link and the removal of the old name); a target in another letter case counts as there.
    [[nodiscard]] bool RenameFileNoReplace(const std::string& from, const std::string& to,
                                           CharsetKind kind) override;
    [[nodiscard]] bool SyncFolder(const std::string& path, CharsetKind kind) override;
    // The folder's file system's own limit (pathconf), or NAME_MAX when it gives none.
    size_t NameLimit(const std::string& folder, CharsetKind kind) override;
    [[nodiscard]] bool GetModifiedTime(const std::string& path, CharsetKind kind, int64_t& seconds) override;
    bool FileExists(const std::string& path, CharsetKind kind) override;
    bool FolderExists(const std::string& path, CharsetKind kind) override;
    [[nodiscard]] bool ListFolder(const std::string& path, CharsetKind kind,
                                  std::vector<std::string>& names) override;
    [[nodiscard]] bool SetCurrentFolder(const std::string& path, CharsetKind kind) override;
    std::string GetCurrentFolder(CharsetKind kind) override;
    std::string ToNativePath(const std::string& path, CharsetKind kind) override;
    [[nodiscard]] bool RealPath(const std::string& path, CharsetKind kind, std::string& real) override;
    void DropCaches() override;

protected:
    // Reads the entry names of an open folder for the letter-case-blind lookup; false when it
    // cannot be read.
    [[nodiscard]] virtual bool ReadFolder(int folder, std::vector<std::string>& names) {
        return ReadFolderNames(folder, names);
    }

private:
    struct Resolved {
        std::string path;        // the system path, with as many components matched as exist
        bool valid = false;      // false for an empty name or one that cannot be a system name
        bool complete = false;   // every component exists
        bool folderOnly = false; // written with a trailing separator
    };
    // With nameAsWritten only the folders on the way are looked up letter-case-blind: the last
    // name is taken as written, and the listing of its folder is not read.
    Resolved Resolve(const std::string& path, CharsetKind kind, bool nameAsWritten = false);
    // The status of the folders of a rename's two system paths before it, and what the rename
    // left in them, for the listings.
    struct RenameStatus {
        std::optional<CFolderListings::Stamp> from, to;
    };
    RenameStatus StartRename(const std::string& from, const std::string& to);
    // Opened without blocking (O_NONBLOCK, cleared once open) and checked with the descriptor
    // itself, so what is checked is what is read: OpenRead and OpenReadRegular share it, and
    // neither calls the other, which a border made over this one may count or replace.
    std::unique_ptr<IFileStream> OpenRegularFile(const std::string& path, CharsetKind kind,
                                                 FileIdentity& identity, OpenFailure& failure);
    void EndRename(const RenameStatus& status, const std::string& from, const std::string& to);

    std::mutex mutex; // guards currentFolder
    std::string currentFolder;
    CFolderListings listings;
};

// What an open for reading of a regular file that failed with the system's `error` (errno) says
// of the file: no permission (EACCES, EPERM), else unreadable, with the reason in the player's
// words (a disk that fails to read, too many open files) or, for a rarer cause, the system's own.
FileTrouble TroubleOfOpenError(int error);
