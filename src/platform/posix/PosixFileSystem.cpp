#include "platform/posix/PosixFileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/SystemPath.h"
#include "core/TextEncoding.h"

namespace {

// The error of this thread's last write-side call, for LastWriteFailure: taken at the failure,
// since the clean-up after it (a look whether a name exists, a removal) may change errno, and
// cleared as each such call starts, so that one that fails without the system's word (a name
// the charset cannot hold) reports none rather than an older call's.
thread_local int lastWriteError = 0;

void NoteWriteFailure() { lastWriteError = errno; }
void StartWriteCall() { lastWriteError = 0; }

// A buffered stream over a descriptor that was opened close-on-exec.
class CPosixFileStream final : public IFileStream {
public:
    CPosixFileStream(FILE* file, int fd) : file(file), fd(fd) {}
    ~CPosixFileStream() override { std::fclose(file); }
    CPosixFileStream(const CPosixFileStream&) = delete;
    CPosixFileStream& operator=(const CPosixFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override {
        if (buffer == nullptr || count == 0) return 0;
        return std::fread(buffer, 1, count, file);
    }
    size_t Write(const void* buffer, size_t count) override {
        if (buffer == nullptr || count == 0) return 0;
        const size_t written = std::fwrite(buffer, 1, count, file);
        if (written != count) NoteWriteFailure();
        return written;
    }
    bool Seek(int64_t offset, int origin) override {
        static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (origin < 0 || origin > 2) return true;
        return fseeko(file, static_cast<off_t>(offset), kWhence[origin]) != 0;
    }
    int64_t Tell() override { return static_cast<int64_t>(ftello(file)); }
    // Down to the disk, not only to the kernel: a save renamed over the old one must not be
    // left empty by a power cut.
    bool Flush() override {
        if (std::fflush(file) != 0) {
            NoteWriteFailure();
            return true;
        }
        while (fsync(fd) != 0) {
            if (errno == EINTR) continue;
            NoteWriteFailure();
            return true;
        }
        return false;
    }
    // A positioned read of the descriptor: it bypasses the stream's buffer and position, so
    // threads sharing the stream need no lock.
    size_t ReadAt(void* buffer, size_t count, int64_t offset) override {
        if (buffer == nullptr || offset < 0) return 0;
        size_t total = 0;
        while (total < count) {
            const ssize_t got =
                pread(fd, static_cast<char*>(buffer) + total, count - total, off_t(offset) + off_t(total));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            total += size_t(got);
        }
        return total;
    }

private:
    FILE* file;
    int fd; // the descriptor under file, kept so positioned reads need not ask the stream
};

std::unique_ptr<IFileStream> WrapDescriptor(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<CPosixFileStream>(file, fd);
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

const std::string kRoot = "/";

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<int64_t>(info.st_size);
    identity.modifiedNanoseconds =
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}

// The text of a symbolic link. True on failure.
bool ReadLink(const std::string& path, std::string& text) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return true;
        if (size_t(length) < buffer.size()) {
            text.assign(buffer.data(), size_t(length));
            return text.empty();
        }
        if (buffer.size() >= 65536) return true;
        buffer.resize(buffer.size() * 2);
    }
}

// The system's own limit on the links one name may lead through (beyond it, ELOOP).
constexpr int kMaxLinks = 40;

// How long LockFolder waits for another holder. A holder keeps the lock for a few calls (a
// listing, a rename); one that keeps it for seconds is stopped, and waiting longer would
// only stop this process too.
constexpr auto kFolderLockWait = std::chrono::seconds(5);

// An flock held through an open descriptor of the folder; closing it lets go.
class CFolderLock final : public IFileLock {
public:
    explicit CFolderLock(int fd) : fd(fd) {}
    ~CFolderLock() override {
        if (fd >= 0) close(fd);
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

private:
    int fd; // -1: a folder that cannot be locked, and nothing is held
};

std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The last component of a system path.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string ProcessFolder() {
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string("/") : folder.string();
}

} // namespace

CPosixFileSystem::CPosixFileSystem() : CPosixFileSystem(ProcessFolder()) {}

CPosixFileSystem::CPosixFileSystem(std::string folder, ListingPolicy policy)
    : currentFolder(std::move(folder)), listings(policy, [this](int opened, std::vector<std::string>& names) {
          return ReadFolder(opened, names);
      }) {}

CPosixFileSystem::Resolved CPosixFileSystem::Resolve(const std::string& path, CharsetKind kind,
                                                     bool nameAsWritten) {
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

    // Walk down from a folder known to exist, taking each component as written when its
    // folder lists it and otherwise the entry that differs from it only in letter case. The
    // walk starts at the deepest folder whose listing is remembered, else below the deepest
    // folder that exists as written (usually the folder the name is relative to). A name
    // taken as written ends the walk at its folder, whose listing is then never read.
    const auto& parts = split.components;
    const size_t deepest = parts.empty() ? 0 : parts.size() - 1;
    const size_t walked = nameAsWritten ? deepest : parts.size();
    size_t matched = listings.DeepestRemembered(parts, deepest);
    std::string current = JoinSystemPath(parts, matched);
    CFolderListings::ListingPtr listing = matched > 0 && matched < walked ? listings.Get(current) : nullptr;
    if (!listing && (matched == 0 || matched < walked)) {
        for (matched = deepest; matched > 0; --matched) {
            current = JoinSystemPath(parts, matched);
            if (Exists(current)) break;
        }
        if (matched == 0) current.clear();
        if (matched < walked) listing = listings.Get(current.empty() ? kRoot : current);
    }
    for (; listing != nullptr && matched < walked; ++matched) {
        const auto entry = listing->Find(parts[matched]);
        if (!entry) break;
        current += "/" + *entry;
        listing = matched + 1 < walked ? listings.Get(current) : nullptr;
    }
    bool complete = matched == walked;
    for (size_t i = matched; i < parts.size(); ++i)
        current += "/" + parts[i];
    if (complete && walked < parts.size()) complete = Exists(current);
    result.complete = complete;
    result.path = current.empty() ? "/" : current;
    return result;
}

std::unique_ptr<IFileStream> CPosixFileSystem::OpenRead(const std::string& path, CharsetKind kind) {
    FileIdentity identity;
    OpenFailure failure = OpenFailure::NONE;
    return OpenRegularFile(path, kind, identity, failure);
}

std::unique_ptr<IFileStream> CPosixFileSystem::OpenReadRegular(const std::string& path, CharsetKind kind,
                                                               FileIdentity& identity, OpenFailure& failure) {
    return OpenRegularFile(path, kind, identity, failure);
}

std::unique_ptr<IFileStream> CPosixFileSystem::OpenRegularFile(const std::string& path, CharsetKind kind,
                                                               FileIdentity& identity, OpenFailure& failure) {
    failure = OpenFailure::MISSING;
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !resolved.complete) return nullptr;
    failure = OpenFailure::NOT_A_FILE;
    if (resolved.folderOnly) return nullptr;
    // Without O_NONBLOCK a FIFO would wait here for a writer; O_NOCTTY keeps a terminal from
    // becoming the process's own.
    const int fd = open(resolved.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) failure = OpenFailure::MISSING; // a link that leads nowhere
        if (error == ENOENT || error == ELOOP) return nullptr;
        if (stat(resolved.path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
            failure = OpenFailure::UNREADABLE;
            identity = IdentityOf(info);
        }
        return nullptr;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait: the flag only made the open safe.
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    identity = IdentityOf(info);
    auto stream = WrapDescriptor(fd, "rb");
    failure = stream ? OpenFailure::NONE : OpenFailure::UNREADABLE;
    return stream;
}

FileTrouble TroubleOfOpenError(int error) {
    FileTrouble trouble;
    trouble.kind = FileTrouble::Kind::UNREADABLE;
    switch (error) {
    case EACCES:
    case EPERM: trouble.kind = FileTrouble::Kind::NO_PERMISSION; break;
    case EIO:
        trouble.reason = "ディスクから読み込めません";
        trouble.reasonInEnglish = "the disk could not be read";
        break;
    case EMFILE:
    case ENFILE:
        trouble.reason = "開いているファイルが多すぎます";
        trouble.reasonInEnglish = "too many files are open";
        break;
    default:
        // A rarer cause in the system's own words, which are English in either text.
        trouble.reason = std::strerror(error);
        trouble.reasonInEnglish = trouble.reason;
        break;
    }
    return trouble;
}

FileTrouble CPosixFileSystem::ExamineFile(const std::string& path, CharsetKind kind) {
    FileTrouble trouble;
    const Resolved resolved = Resolve(path, kind);
    struct stat entry {};
    if (!resolved.valid || !resolved.complete || lstat(resolved.path.c_str(), &entry) != 0) {
        trouble.kind = FileTrouble::Kind::MISSING;
        return trouble;
    }
    struct stat info {};
    if (stat(resolved.path.c_str(), &info) != 0) {
        const int error = errno;
        if (S_ISLNK(entry.st_mode) && (error == ENOENT || error == ELOOP || error == ENOTDIR)) {
            trouble.kind = FileTrouble::Kind::BROKEN_LINK;
            return trouble;
        }
        return TroubleOfOpenError(error);
    }
    if (S_ISDIR(info.st_mode)) {
        trouble.kind = FileTrouble::Kind::FOLDER;
        return trouble;
    }
    // A name written as a folder's names no file.
    if (resolved.folderOnly) {
        trouble.kind = FileTrouble::Kind::MISSING;
        return trouble;
    }
    if (!S_ISREG(info.st_mode)) {
        trouble.kind = FileTrouble::Kind::SPECIAL;
        return trouble;
    }
    // A regular file: the flag only guards against one put in its place meanwhile.
    const int fd = open(resolved.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return TroubleOfOpenError(errno);
    close(fd);
    return trouble;
}

std::unique_ptr<IFileStream> CPosixFileSystem::CreateWrite(const std::string& path, CharsetKind kind) {
    StartWriteCall();
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || resolved.folderOnly) return nullptr;
    const std::string folder = ParentOf(resolved.path);
    const auto before = listings.Look(folder);
    const int fd = open(resolved.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat info {};
    if (fd < 0) {
        NoteWriteFailure();
    } else if (lstat(resolved.path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // Through a link the new file may have any name, in any folder.
        listings.Forget(folder);
        if (char* real = realpath(resolved.path.c_str(), nullptr)) {
            listings.Forget(ParentOf(real));
            std::free(real);
        }
    } else {
        listings.Changed(folder, before, {{NameOf(resolved.path), true}});
    }
    return WrapDescriptor(fd, "wb");
}

std::unique_ptr<IFileStream> CPosixFileSystem::CreateNew(const std::string& path, CharsetKind kind) {
    StartWriteCall();
    const Resolved resolved = Resolve(path, kind, true);
    if (!resolved.valid || resolved.folderOnly || resolved.complete) return nullptr;
    const std::string folder = ParentOf(resolved.path);
    const auto before = listings.Look(folder);
    const int fd = open(resolved.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        NoteWriteFailure();
        return nullptr;
    }
    listings.Changed(folder, before, {{NameOf(resolved.path), true}});
    // No other process can hold a file this new. Where the file system has no locks,
    // RemoveAbandoned cannot lock the file either and leaves it.
    (void)flock(fd, LOCK_EX | LOCK_NB);
    return WrapDescriptor(fd, "wb");
}

bool CPosixFileSystem::RemoveAbandoned(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind, true);
    if (!resolved.valid || !resolved.complete || resolved.folderOnly) return true;
    const int fd = open(resolved.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat opened {};
    struct stat named {};
    // Held: its writer lives. Got: the writer is gone, and none can take the file up while
    // this process holds it. The name must still be that file when it is removed.
    bool stays = fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
                 lstat(resolved.path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
                 named.st_ino != opened.st_ino;
    if (!stays) {
        const std::string folder = ParentOf(resolved.path);
        const auto before = listings.Look(folder);
        stays = unlink(resolved.path.c_str()) != 0;
        if (!stays) listings.Changed(folder, before, {{NameOf(resolved.path), false}});
    }
    close(fd);
    return stays;
}

std::unique_ptr<IFileLock> CPosixFileSystem::LockFolder(const std::string& path, CharsetKind kind) {
    StartWriteCall();
    const Resolved resolved = Resolve(path, kind);
    const int fd = resolved.valid && resolved.complete
                       ? open(resolved.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : -1;
    if (fd < 0) return std::make_unique<CFolderLock>(-1);
    const auto deadline = std::chrono::steady_clock::now() + kFolderLockWait;
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<CFolderLock>(fd);
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            // A file system without locks: there is nothing to wait for.
            close(fd);
            return std::make_unique<CFolderLock>(-1);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            NoteWriteFailure();
            close(fd);
            return nullptr;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
}

bool CPosixFileSystem::ReplacementTarget(const std::string& path, CharsetKind kind, std::string& target) {
    StartWriteCall();
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || resolved.folderOnly) return true;
    std::string current = resolved.path;
    bool linked = false;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) break; // not there yet: the write makes it
            NoteWriteFailure();
            return true;
        }
        if (S_ISREG(info.st_mode)) break;
        if (!S_ISLNK(info.st_mode) || links == kMaxLinks) return true;
        std::string link;
        if (ReadLink(current, link)) return true;
        current = link.front() == '/' ? link : ParentOf(current) + "/" + link;
        linked = true;
    }
    if (!linked) {
        target = path;
        return false;
    }
    // The folder as the system finds it (a ".." after a link leads to the link's parent, not
    // to the folder before it in the text), and the name in it.
    const size_t slash = current.rfind('/');
    const std::string name = current.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return true;
    char* folder = realpath(slash == 0 ? "/" : current.substr(0, slash).c_str(), nullptr);
    if (folder == nullptr) return true;
    const std::string system = (std::string(folder) == "/" ? "" : std::string(folder)) + "/" + name;
    std::free(folder);
    // Only a target the charset names exactly: a name written back differently would be
    // another file.
    target = FromUtf8(system, kind);
    std::string again;
    return !ToSystemSeparators(target, kind, again) || again != system;
}

bool CPosixFileSystem::GetIdentity(const std::string& path, CharsetKind kind, FileIdentity& identity) {
    const Resolved resolved = Resolve(path, kind);
    struct stat info {};
    if (!resolved.valid || !resolved.complete || lstat(resolved.path.c_str(), &info) != 0) return true;
    identity = IdentityOf(info);
    return false;
}

bool CPosixFileSystem::CreateFolder(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || resolved.complete) return true;
    const std::string folder = ParentOf(resolved.path);
    const auto before = listings.Look(folder);
    if (mkdir(resolved.path.c_str(), 0777) != 0) return true;
    listings.Changed(folder, before, {{NameOf(resolved.path), true}});
    listings.Made(resolved.path);
    return false;
}

bool CPosixFileSystem::RemoveFile(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !resolved.complete || resolved.folderOnly) return true;
    const std::string folder = ParentOf(resolved.path);
    const auto before = listings.Look(folder);
    if (unlink(resolved.path.c_str()) != 0) return true;
    listings.Changed(folder, before, {{NameOf(resolved.path), false}});
    return false;
}

bool CPosixFileSystem::RenameFile(const std::string& from, const std::string& to, CharsetKind kind) {
    StartWriteCall();
    const Resolved source = Resolve(from, kind);
    const Resolved target = Resolve(to, kind);
    if (!source.valid || !source.complete || source.folderOnly || !target.valid || target.folderOnly)
        return true;
    if (!IsFile(source.path)) return true;
    const auto change = StartRename(source.path, target.path);
    if (std::rename(source.path.c_str(), target.path.c_str()) != 0) {
        NoteWriteFailure();
        return true;
    }
    EndRename(change, source.path, target.path);
    return false;
}

std::string CPosixFileSystem::LastWriteFailure() {
    switch (lastWriteError) {
    case 0: return {};
    case ENOSPC:
    case EDQUOT: return write_failure::kNoSpace;
    case EFBIG: return write_failure::kTooLarge;
    case EACCES:
    case EPERM: return write_failure::kNoPermission;
    case EROFS: return write_failure::kReadOnly;
    case EIO: return write_failure::kDiskError;
    case ENOENT:
    case ENOTDIR: return write_failure::kNoFolder;
    case EWOULDBLOCK: return write_failure::kFolderBusy;
    case ENAMETOOLONG: return write_failure::kNameTooLong;
    case ELOOP: return write_failure::kLinkLoop;
    default: break;
    }
    // A rarer cause in the system's own words.
    return std::strerror(lastWriteError);
}

bool CPosixFileSystem::RenameFileNoReplace(const std::string& from, const std::string& to, CharsetKind kind) {
    const Resolved source = Resolve(from, kind);
    const Resolved target = Resolve(to, kind);
    if (!source.valid || !source.complete || source.folderOnly || !target.valid || target.folderOnly ||
        target.complete)
        return true;
    if (!IsFile(source.path)) return true;
    const auto change = StartRename(source.path, target.path);
    bool failed =
        renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE) != 0;
    // File systems without the flag still refuse a hard link onto an existing name; those
    // without hard links either (FAT) get the test and the rename.
    if (failed && (errno == EINVAL || errno == ENOSYS)) {
        failed = link(source.path.c_str(), target.path.c_str()) != 0;
        if (!failed) {
            (void)unlink(source.path.c_str());
        } else if (errno != EEXIST) {
            failed = Exists(target.path) || std::rename(source.path.c_str(), target.path.c_str()) != 0;
        }
    }
    EndRename(change, source.path, target.path);
    return failed;
}

bool CPosixFileSystem::SyncFolder(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !resolved.complete) return true;
    const int fd = open(resolved.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    int result = 0;
    while ((result = fsync(fd)) != 0 && errno == EINTR) {
    }
    close(fd);
    return result != 0;
}

size_t CPosixFileSystem::NameLimit(const std::string& folder, CharsetKind kind) {
    const Resolved resolved = Resolve(folder, kind);
    const long limit = resolved.valid ? pathconf(resolved.path.c_str(), _PC_NAME_MAX) : -1;
    return limit > 0 ? size_t(limit) : size_t(NAME_MAX);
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
    if (!ReadFolderNames(resolved.path, entries)) return true;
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

void CPosixFileSystem::DropCaches() { listings.Clear(); }

bool CPosixFileSystem::RealPath(const std::string& path, CharsetKind kind, std::string& real) {
    char* resolved = realpath(ToNativePath(path, kind).c_str(), nullptr);
    if (!resolved) return true;
    real = resolved;
    std::free(resolved);
    return false;
}

CPosixFileSystem::RenameStatus CPosixFileSystem::StartRename(const std::string& from, const std::string& to) {
    RenameStatus status;
    status.from = listings.Look(ParentOf(from));
    status.to = ParentOf(from) == ParentOf(to) ? status.from : listings.Look(ParentOf(to));
    return status;
}

void CPosixFileSystem::EndRename(const RenameStatus& status, const std::string& from, const std::string& to) {
    // What is under each name now, whether the rename (or the steps standing in for it) went
    // through or not: a rename between two links of one file leaves both.
    const CFolderListings::Edit source{NameOf(from), Exists(from)};
    const CFolderListings::Edit target{NameOf(to), Exists(to)};
    if (ParentOf(from) == ParentOf(to)) {
        listings.Changed(ParentOf(from), status.from, {source, target});
    } else {
        listings.Changed(ParentOf(from), status.from, {source});
        listings.Changed(ParentOf(to), status.to, {target});
    }
}

std::string CPosixFileSystem::ToNativePath(const std::string& path, CharsetKind kind) {
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid) return {};
    return resolved.folderOnly && resolved.path != "/" ? resolved.path + "/" : resolved.path;
}
