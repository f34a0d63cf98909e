#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/CharsetKind.h"

// An open file of the file system border: a byte stream with a position.
class IFileStream {
public:
    virtual ~IFileStream() = default;
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // origin: 0 start, 1 current, 2 end. True on failure.
    [[nodiscard]] virtual bool Seek(int64_t offset, int origin) = 0;
    // The position, or -1.
    virtual int64_t Tell() = 0;
    // Writes what is buffered through to the disk (not only to the system). True on failure.
    [[nodiscard]] virtual bool Flush() = 0;
    // Reads up to count bytes from offset without moving the position; the bytes read. Any
    // number of threads may read a stream this way at once, as long as nothing else uses it.
    // The default seeks and reads under one process-wide lock; streams that can do better
    // (a positioned system read) override it.
    virtual size_t ReadAt(void* buffer, size_t count, int64_t offset);
};

// What tells one file's contents from another's: the file itself (device and inode, on a
// system border) and its size and last modification. A file renamed keeps it; a file written
// anew (a new file renamed over the name) or changed in place does not. A border that cannot
// tell files apart gives only the size and time it knows (zeros where it knows nothing).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Why OpenReadRegular opened nothing.
enum class OpenFailure {
    NONE,
    MISSING,    // nothing has the name (a link that leads nowhere counts as nothing)
    NOT_A_FILE, // something other than a regular file: a folder, a FIFO, a device, a link loop
    UNREADABLE, // a regular file that cannot be opened (no permission to read)
};

// What a name holds that does not open as a regular file, told apart as far as a person can
// do something about it (ExamineFile). OpenFailure, which the save data act on, has fewer kinds.
struct FileTrouble {
    enum class Kind {
        NONE,          // a regular file that opens for reading
        MISSING,       // nothing has the name
        BROKEN_LINK,   // a symbolic link that leads to nothing, or round in a loop
        FOLDER,        // a folder
        SPECIAL,       // neither a file nor a folder: a FIFO, a device, a socket
        NO_PERMISSION, // a regular file that this user may not read
        UNREADABLE,    // a regular file that does not open for another reason (`reason`)
    };
    Kind kind = Kind::NONE;
    // UNREADABLE: why, in the engine's language and in English; the system's own words for a
    // rare cause, and empty where the border cannot tell.
    std::string reason;
    std::string reasonInEnglish;
};

class CTemporaryFileRecord;

// A lock held for as long as the object lives.
class IFileLock {
public:
    virtual ~IFileLock() = default;
};

// The border between the engine's paths and the operating system's files.
//
// Engine paths are byte strings in the game's charset kind with "\" (or "/") between folders,
// named on a case-insensitive file system. A border translates them: it converts the name to
// the system's encoding, turns separators into its own, finds a name that differs only in
// letter case when the exact one is missing, and resolves relative paths against its
// current folder (which it keeps itself: the process's current folder never changes).
//
// Operations returning bool return true on failure. Every operation may be called from any
// thread.
//
// Each border also keeps what the whole-file writes through it learnt of the temporary files
// in the folders they wrote in (TemporaryFiles): it holds for the files this border reaches,
// and a new border (a new run of the game, or a test's own) starts knowing nothing.
class IFileSystem {
public:
    IFileSystem();
    virtual ~IFileSystem();
    IFileSystem(const IFileSystem&) = delete;
    IFileSystem& operator=(const IFileSystem&) = delete;

    // See core/TemporaryFileRecord.h.
    CTemporaryFileRecord& TemporaryFiles() { return *temporaryFiles; }

    // Opens an existing regular file for reading ("rb"); null on failure. Nothing under the name
    // is waited on: a FIFO or a device, whose open could block for ever, is refused as a folder
    // is, and as a missing file is. The engine reads every file of the game folder, its packs and
    // the save folder through here (or OpenReadRegular, which says why it refused).
    virtual std::unique_ptr<IFileStream> OpenRead(const std::string& path, CharsetKind kind) = 0;
    // Creates or truncates a file for writing ("wb"); its folder must exist. Null on failure.
    virtual std::unique_ptr<IFileStream> CreateWrite(const std::string& path, CharsetKind kind) = 0;
    // OpenRead, with why it refused in `failure`. A link is followed. `identity` receives the
    // identity of the file opened, or, for an UNREADABLE one, of the file under the name. This
    // default, for borders without such entries, opens with OpenRead and asks GetIdentity.
    virtual std::unique_ptr<IFileStream> OpenReadRegular(const std::string& path, CharsetKind kind,
                                                         FileIdentity& identity, OpenFailure& failure);
    // What the name holds, looked at without waiting on it: a FIFO or a device is never opened
    // to wait for a writer. For words that say what is wrong with a file that did not open
    // (OpenReadRegular) and what to do about it. This default, for borders without links,
    // special files or permissions, knows folders, files that open and files that do not.
    virtual FileTrouble ExamineFile(const std::string& path, CharsetKind kind);
    // Creates a file that is not there yet, for writing: null when anything has the name (or
    // on any other failure). A system border makes this one step, so of two processes asking
    // for one name exactly one gets it, and holds a lock on the new file for as long as its
    // stream is open, which tells RemoveAbandoned of any process that its writer still lives;
    // this default, for borders that no other process shares, tests and then creates. A
    // system border takes the name itself as written (its folders are found as for any path):
    // the names made this way are temporary files drawn at random, which nobody spells in
    // another letter case, and looking for such a spelling would read the whole folder at
    // every write.
    virtual std::unique_ptr<IFileStream> CreateNew(const std::string& path, CharsetKind kind);
    // Creates one folder (its parent must exist). True on failure, also when it exists.
    [[nodiscard]] virtual bool CreateFolder(const std::string& path, CharsetKind kind) = 0;
    [[nodiscard]] virtual bool RemoveFile(const std::string& path, CharsetKind kind) = 0;
    // Renames a file, replacing the target. True on failure.
    [[nodiscard]] virtual bool RenameFile(const std::string& from, const std::string& to,
                                          CharsetKind kind) = 0;
    // Renames a file only when nothing has the target name. True on failure, also when the
    // target is there. A system border makes this one step; this default tests and then renames.
    [[nodiscard]] virtual bool RenameFileNoReplace(const std::string& from, const std::string& to,
                                                   CharsetKind kind);
    // Removes a file that CreateNew made once its writer is gone: no stream of any process
    // holds its lock. A system border takes the name as written, as CreateNew does. True
    // when the file stays: a writer still holds it, it is no regular file, it is not there,
    // or the border cannot tell (this default keeps every file).
    [[nodiscard]] virtual bool RemoveAbandoned(const std::string& path, CharsetKind kind) {
        (void)path;
        (void)kind;
        return true;
    }
    // Locks the folder against the other processes that lock it, waiting a few seconds at
    // most while one holds it; null when it stayed held that long. A folder that cannot be
    // locked at all (the file system has no locks, or the folder cannot be opened) gives a
    // lock that holds nothing. This default, for borders that no other process shares, does.
    virtual std::unique_ptr<IFileLock> LockFolder(const std::string& path, CharsetKind kind);
    // Where a write that replaces the file `path` puts its file: `path` itself, or, when the
    // name is a symbolic link, the path the links lead to (absolute, in `kind`; the file need
    // not exist yet). True when no file can be written there: the links loop or run too deep,
    // the charset cannot name their target, or the name (or target) holds something other
    // than a regular file. This default, for borders without links, refuses a folder.
    [[nodiscard]] virtual bool ReplacementTarget(const std::string& path, CharsetKind kind,
                                                 std::string& target);
    // The identity of whatever entry has the name, without following a link (a link that
    // leads nowhere, or in a loop, is an entry too). True when nothing has the name. This
    // default knows files and folders, and of a file only its modification time.
    [[nodiscard]] virtual bool GetIdentity(const std::string& path, CharsetKind kind, FileIdentity& identity);
    // The longest name, in bytes of UTF-8 (the system's encoding of every border), that the file
    // system holding the folder gives an entry. This default, for borders without such a
    // limit, has none.
    virtual size_t NameLimit(const std::string& folder, CharsetKind kind) {
        (void)folder;
        (void)kind;
        return std::numeric_limits<size_t>::max();
    }
    // Writes the folder's own entries (the names made, renamed or removed in it) through to the
    // disk, so that a rename survives a power cut. True on failure. A border without a disk
    // has nothing to do.
    [[nodiscard]] virtual bool SyncFolder(const std::string& path, CharsetKind kind) {
        (void)path;
        (void)kind;
        return false;
    }
    // Seconds since 1970 (UTC) of the last modification. True on failure.
    [[nodiscard]] virtual bool GetModifiedTime(const std::string& path, CharsetKind kind,
                                               int64_t& seconds) = 0;
    virtual bool FileExists(const std::string& path, CharsetKind kind) = 0;
    virtual bool FolderExists(const std::string& path, CharsetKind kind) = 0;
    // The names (not paths) of the entries of a folder, in `kind`. True on failure.
    [[nodiscard]] virtual bool ListFolder(const std::string& path, CharsetKind kind,
                                          std::vector<std::string>& names) = 0;
    // The folder against which relative paths are resolved.
    [[nodiscard]] virtual bool SetCurrentFolder(const std::string& path, CharsetKind kind) = 0;
    virtual std::string GetCurrentFolder(CharsetKind kind) = 0;
    // The system's own name for an engine path (for libraries that open files themselves);
    // the case-insensitive match is applied when the exact name is missing.
    virtual std::string ToNativePath(const std::string& path, CharsetKind kind) = 0;
    // The path of an existing file or folder with every link and "." or ".." resolved, in the
    // system's encoding. True when there is no such entry, or the border cannot tell.
    [[nodiscard]] virtual bool RealPath(const std::string& path, CharsetKind kind, std::string& real) {
        (void)path;
        (void)kind;
        (void)real;
        return true;
    }
    // Forgets what the border remembers of the disk (the folder listings behind the
    // letter-case-blind lookup), so that changes other programs made are seen.
    virtual void DropCaches() {}
    // Why the last operation of this thread that writes failed (a file made, a stream's write
    // or flush, a rename, a folder's lock, the look for where a replacing write goes), in words
    // a player reads ("ディスクに空きがありません");
    // empty when the border cannot tell. What a whole-file write reports of a save that was not written.
    virtual std::string LastWriteFailure() { return {}; }

private:
    std::unique_ptr<CTemporaryFileRecord> temporaryFiles;
};

// The reasons that LastWriteFailure and the whole-file write (core/FileHelpers.h) give. The
// first ones are failures the player can do something about: what the engine advises goes by
// them.
namespace write_failure {
inline constexpr const char* kNoSpace = "ディスクに空きがありません";
inline constexpr const char* kTooLarge = "ファイルが大きすぎます";
inline constexpr const char* kNoPermission = "書き込む権限がありません";
inline constexpr const char* kReadOnly = "読み出し専用のディスクです";
// The system's word for a path too long, or for a name in it longer than its file system takes:
// a border cannot tell which.
inline constexpr const char* kNameTooLong = "ファイル名が長すぎます";
// A name too long that is the file's own: it, or the name of its temporary file, is longer than
// the file system of its folder gives an entry (IFileSystem::NameLimit). The writer that knows
// which file it named tells this from kNameTooLong; a shorter folder path would not help.
inline constexpr const char* kNameOverLimit = "名前がファイルシステムの扱える長さを超えています";
inline constexpr const char* kDiskError = "ディスクの読み書きに失敗しました";
inline constexpr const char* kNoFolder = "フォルダがありません";
inline constexpr const char* kFolderBusy = "ほかのプログラムがフォルダを使い続けています";
inline constexpr const char* kLinkLoop = "リンクが循環しているか、たどる数が多すぎます";
inline constexpr const char* kNotAFile = "リンクの先か名前にあるものが通常のファイルではありません";
inline constexpr const char* kNoName = "ファイル名がありません";

// A reason in plain English, for a display that cannot draw Japanese: the English of each
// reason above; any other reason (the system's own words for a rarer cause) as it is when it is
// ASCII, else "".
std::string InEnglish(const std::string& reason);
} // namespace write_failure

// The process-wide border, installed at start-up (and by tests). Until one is installed
// every operation fails.
std::shared_ptr<IFileSystem> GetFileSystem();
void SetFileSystem(std::shared_ptr<IFileSystem> fileSystem);
