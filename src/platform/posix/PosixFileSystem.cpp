#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/SystemPath.h"
#include "core/TextEncoding.h"

namespace {

// A buffered stream over a descriptor that was opened close-on-exec.
class CPosixFileStream final : public IFileStream {
public:
    explicit CPosixFileStream(FILE* file) : file(file) {}
    ~CPosixFileStream() override { std::fclose(file); }
    CPosixFileStream(const CPosixFileStream&) = delete;
    CPosixFileStream& operator=(const CPosixFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override {
        if (buffer == nullptr || count == 0) return 0;
        return std::fread(buffer, 1, count, file);
    }
    size_t Write(const void* buffer, size_t count) override {
        if (buffer == nullptr || count == 0) return 0;
        return std::fwrite(buffer, 1, count, file);
    }
    bool Seek(int64_t offset, int origin) override {
        static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (origin < 0 || origin > 2) return true;
        return fseeko(file, static_cast<off_t>(offset), kWhence[origin]) != 0;
    }
    int64_t Tell() override { return static_cast<int64_t>(ftello(file)); }
    bool Flush() override { return std::fflush(file) != 0; }

private:
    FILE* file;
};

std::unique_ptr<IFileStream> WrapDescriptor(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<CPosixFileStream>(file);
}

bool Exists(const std::string& path, struct stat* info = nullptr) {
    struct stat local {};
    return lstat(path.c_str(), info != nullptr ? info : &local) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Entry names of a folder, without "." and "..". False when it cannot be read.
bool ReadFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return true;
}

std::string ProcessFolder() {
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string("/") : folder.string();
}

} // namespace

CPosixFileSystem::CPosixFileSystem() : currentFolder(ProcessFolder()) {}

CPosixFileSystem::CPosixFileSystem(std::string folder) : currentFolder(std::move(folder)) {}

CPosixFileSystem::Resolved CPosixFileSystem::Resolve(const std::string& path, CharsetKind kind) {
    Resolved result;
    std::string system;
    if (path.empty() || !ToSystemSeparators(path, kind, system)) return result;
    std::string base;
    {
        std::lock_guard lock(mutex);
        base = currentFolder;
    }
    const SystemPath split = SplitSystemPath(base, system);
    result.valid = true;
    result.folderOnly = split.trailingSeparator;
    result.path = JoinSystemPath(split.components);
    if (Exists(result.path)) {
        result.complete = true;
        return result;
    }

    // Start below the deepest folder that exists as written (usually the folder the name is
    // relative to), then walk down, taking each component as written when it exists and
    // otherwise the entry that differs from it only in letter case.
    const auto& parts = split.components;
    std::string current;
    size_t matched = parts.empty() ? 0 : parts.size() - 1;
    for (; matched > 0; --matched) {
        current = JoinSystemPath(parts, matched);
        if (Exists(current)) break;
    }
    if (matched == 0) current.clear();
    for (; matched < parts.size(); ++matched) {
        std::string next = current + "/" + parts[matched];
        if (!Exists(next)) {
            std::vector<std::string> entries;
            if (!ReadFolder(current.empty() ? "/" : current, entries)) break;
            const std::string* entry = PickEntryIgnoringCase(entries, parts[matched]);
            if (entry == nullptr) break;
            next = current + "/" + *entry;
        }
        current = std::move(next);
    }
    result.complete = matched == parts.size();
    for (size_t i = matched; i < parts.size(); ++i)
        current += "/" + parts[i];
    result.path = current.empty() ? "/" : current;
    return result;
}

std::unique_ptr<IFileStream> CPosixFileSystem::OpenRead(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !resolved.complete || resolved.folderOnly) return nullptr;
    const int fd = open(resolved.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // A folder opens for reading on Linux, but it is not a file.
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    return WrapDescriptor(fd, "rb");
}

std::unique_ptr<IFileStream> CPosixFileSystem::CreateWrite(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || resolved.folderOnly) return nullptr;
    return WrapDescriptor(open(resolved.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), "wb");
}

bool CPosixFileSystem::CreateFolder(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || resolved.complete) return true;
    return mkdir(resolved.path.c_str(), 0777) != 0;
}

bool CPosixFileSystem::RemoveFile(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !resolved.complete || resolved.folderOnly) return true;
    return unlink(resolved.path.c_str()) != 0;
}

bool CPosixFileSystem::RenameFile(const std::string& from, const std::string& to, CharsetKind kind) {
    const Resolved source = Resolve(from, kind);
    const Resolved target = Resolve(to, kind);
    if (!source.valid || !source.complete || source.folderOnly || !target.valid || target.folderOnly)
        return true;
    if (!IsFile(source.path)) return true;
    return std::rename(source.path.c_str(), target.path.c_str()) != 0;
}

bool CPosixFileSystem::GetModifiedTime(const std::string& path, CharsetKind kind, int64_t& seconds) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !resolved.complete || resolved.folderOnly) return true;
    struct stat info {};
    if (stat(resolved.path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return true;
    seconds = static_cast<int64_t>(info.st_mtime);
    return false;
}

bool CPosixFileSystem::FileExists(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    return resolved.valid && resolved.complete && !resolved.folderOnly && IsFile(resolved.path);
}

bool CPosixFileSystem::FolderExists(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    return resolved.valid && resolved.complete && IsFolder(resolved.path);
}

bool CPosixFileSystem::ListFolder(const std::string& path, CharsetKind kind,
                                  std::vector<std::string>& names) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !resolved.complete) return true;
    std::vector<std::string> entries;
    if (!ReadFolder(resolved.path, entries)) return true;
    std::sort(entries.begin(), entries.end());
    names.clear();
    for (const auto& entry : entries)
        names.push_back(FromUtf8(entry, kind));
    return false;
}

bool CPosixFileSystem::SetCurrentFolder(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !resolved.complete || !IsFolder(resolved.path)) return true;
    std::lock_guard lock(mutex);
    currentFolder = resolved.path;
    return false;
}

std::string CPosixFileSystem::GetCurrentFolder(CharsetKind kind) {
    std::lock_guard lock(mutex);
    return FromUtf8(currentFolder, kind);
}

std::string CPosixFileSystem::ToNativePath(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid) return {};
    return resolved.folderOnly && resolved.path != "/" ? resolved.path + "/" : resolved.path;
}
