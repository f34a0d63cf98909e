#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/FileSystem.h"

// A file system border that keeps everything in memory, for tests. It follows the real
// border's rules for names: the charset's text becomes UTF-8, "\" and "/" both separate,
// relative paths hang off its own current folder (initially the root "/"), and a missing
// name is matched letter-case-blind component by component. A file's bytes stay readable
// through streams opened before it was removed or replaced, as on a POSIX system.
class CMemoryFileSystem : public IFileSystem {
public:
    CMemoryFileSystem();

    // Test helpers. They take names as written (no letter-case matching), as a test that
    // lays out or inspects files on disk would. AddFile makes the missing folders of the
    // path and replaces an existing file; its modification time is the current time.
    void AddFile(const std::string& path, std::string bytes, CharsetKind kind = UTF_8);
    void AddFolder(const std::string& path, CharsetKind kind = UTF_8);
    std::optional<std::string> GetFileBytes(const std::string& path, CharsetKind kind = UTF_8);
    // True when there is no such file.
    [[nodiscard]] bool SetModifiedTime(const std::string& path, int64_t seconds, CharsetKind kind = UTF_8);

    std::unique_ptr<IFileStream> OpenRead(const std::string& path, CharsetKind kind) override;
    std::unique_ptr<IFileStream> CreateWrite(const std::string& path, CharsetKind kind) override;
    [[nodiscard]] bool CreateFolder(const std::string& path, CharsetKind kind) override;
    [[nodiscard]] bool RemoveFile(const std::string& path, CharsetKind kind) override;
    [[nodiscard]] bool RenameFile(const std::string& from, const std::string& to, CharsetKind kind) override;
    [[nodiscard]] bool GetModifiedTime(const std::string& path, CharsetKind kind, int64_t& seconds) override;
    bool FileExists(const std::string& path, CharsetKind kind) override;
    bool FolderExists(const std::string& path, CharsetKind kind) override;
    [[nodiscard]] bool ListFolder(const std::string& path, CharsetKind kind,
                                  std::vector<std::string>& names) override;
    [[nodiscard]] bool SetCurrentFolder(const std::string& path, CharsetKind kind) override;
    std::string GetCurrentFolder(CharsetKind kind) override;
    std::string ToNativePath(const std::string& path, CharsetKind kind) override;

    // The contents of one file, shared with the streams open on it.
    struct FileData {
        std::mutex mutex;
        std::string bytes;
        int64_t modified = 0;
    };

private:
    struct Resolved {
        std::string path;
        std::string parent; // the folder that holds path
        bool valid = false;
        bool complete = false;
        bool folderOnly = false;
    };
    // Callers hold `mutex`.
    Resolved Resolve(const std::string& path, CharsetKind kind) const;
    std::optional<std::string> Literal(const std::string& path, CharsetKind kind) const;
    std::shared_ptr<FileData> FindLiteral(const std::string& path, CharsetKind kind);
    std::vector<std::string> EntriesOf(const std::string& folder) const;
    bool Exists(const std::string& path) const { return files.count(path) != 0 || folders.count(path) != 0; }
    void MakeFolders(const std::string& path);

    std::mutex mutex;
    std::string currentFolder = "/";
    std::map<std::string, std::shared_ptr<FileData>> files; // by system path
    std::set<std::string> folders;                          // system paths, "/" included
};
