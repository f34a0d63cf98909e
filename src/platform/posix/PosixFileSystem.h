#pragma once

#include <mutex>
#include <string>

#include "core/FileSystem.h"

// The file system border over the machine's files. Engine names become UTF-8 with "/"
// separators; a name that is missing as written is looked up again letter-case-blind, one
// component at a time, because game data were named on a case-insensitive file system.
// Relative paths resolve against the border's own current folder: the process's current
// folder is never changed, so threads that open files never see it move.
class CPosixFileSystem : public IFileSystem {
public:
    // Starts in the process's current folder.
    CPosixFileSystem();
    // Starts in `currentFolder`, an absolute UTF-8 path.
    explicit CPosixFileSystem(std::string currentFolder);

    std::unique_ptr<IFileStream> OpenRead(const std::string& path, CharsetKind kind) override;
    std::unique_ptr<IFileStream> CreateWrite(const std::string& path, CharsetKind kind) override;
    bool CreateFolder(const std::string& path, CharsetKind kind) override;
    bool RemoveFile(const std::string& path, CharsetKind kind) override;
    bool RenameFile(const std::string& from, const std::string& to, CharsetKind kind) override;
    bool GetModifiedTime(const std::string& path, CharsetKind kind, int64_t& seconds) override;
    bool FileExists(const std::string& path, CharsetKind kind) override;
    bool FolderExists(const std::string& path, CharsetKind kind) override;
    bool ListFolder(const std::string& path, CharsetKind kind, std::vector<std::string>& names) override;
    bool SetCurrentFolder(const std::string& path, CharsetKind kind) override;
    std::string GetCurrentFolder(CharsetKind kind) override;
    std::string ToNativePath(const std::string& path, CharsetKind kind) override;

private:
    struct Resolved {
        std::string path;        // the system path, with as many components matched as exist
        bool valid = false;      // false for an empty name or one that cannot be a system name
        bool complete = false;   // every component exists
        bool folderOnly = false; // written with a trailing separator
    };
    Resolved Resolve(const std::string& path, CharsetKind kind);

    std::mutex mutex; // guards currentFolder
    std::string currentFolder;
};
