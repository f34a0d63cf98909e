#include "core/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/TemporaryFileRecord.h"

namespace {

// Stands in until start-up installs the real border: nothing exists, nothing can be made.
class CAbsentFileSystem final : public IFileSystem {
public:
    // The bool operations answer true, which by the border's convention means failure. Only the
    // existence tests answer false, and ToNativePath hands the path back unchanged.
    std::unique_ptr<IFileStream> OpenRead(const std::string&, CharsetKind) override { return nullptr; }
    std::unique_ptr<IFileStream> CreateWrite(const std::string&, CharsetKind) override { return nullptr; }
    bool CreateFolder(const std::string&, CharsetKind) override { return true; }
    bool RemoveFile(const std::string&, CharsetKind) override { return true; }
    bool RenameFile(const std::string&, const std::string&, CharsetKind) override { return true; }
    bool GetModifiedTime(const std::string&, CharsetKind, int64_t&) override { return true; }
    bool FileExists(const std::string&, CharsetKind) override { return false; }
    bool FolderExists(const std::string&, CharsetKind) override { return false; }
    bool ListFolder(const std::string&, CharsetKind, std::vector<std::string>&) override { return true; }
    bool SetCurrentFolder(const std::string&, CharsetKind) override { return true; }
    std::string GetCurrentFolder(CharsetKind) override { return {}; }
    std::string ToNativePath(const std::string& path, CharsetKind) override { return path; }
};

std::shared_ptr<IFileSystem>& Current() {
    static std::shared_ptr<IFileSystem> current = std::make_shared<CAbsentFileSystem>();
    return current;
}

} // namespace

IFileSystem::IFileSystem() : temporaryFiles(std::make_unique<CTemporaryFileRecord>()) {}

IFileSystem::~IFileSystem() = default;

// One mutex is shared by every stream that does not override ReadAt, so such reads wait on each
// other across the whole process, not per stream.
size_t IFileStream::ReadAt(void* buffer, size_t count, int64_t offset) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const int64_t position = Tell();
    // Seek answers true on failure. A position that cannot be learnt, a negative offset or a
    // failed seek returns 0 without reading.
    if (position < 0 || offset < 0 || Seek(offset, 0)) return 0;
    const size_t got = Read(buffer, count);
    (void)Seek(position, 0); // back to where it was, which the stream has just been at
    return got;
}

std::unique_ptr<IFileStream> IFileSystem::CreateNew(const std::string& path, CharsetKind kind) {
    // The test and the creation are two calls, so another process could make the name between the
    // test and CreateWrite.
    if (FileExists(path, kind) || FolderExists(path, kind)) return nullptr;
    return CreateWrite(path, kind);
}

std::unique_ptr<IFileStream> IFileSystem::OpenReadRegular(const std::string& path, CharsetKind kind,
                                                          FileIdentity& identity, OpenFailure& failure) {
    failure = OpenFailure::NONE;
    // A folder is refused before the identity lookup, because GetIdentity answers false for a
    // folder with an all-zero identity and so would not flag it.
    if (FolderExists(path, kind)) {
        failure = OpenFailure::NOT_A_FILE;
        return nullptr;
    }
    // GetIdentity also answers true when the modification time cannot be read, and that case is
    // reported here as MISSING.
    if (GetIdentity(path, kind, identity)) {
        failure = OpenFailure::MISSING;
        return nullptr;
    }
    auto stream = OpenRead(path, kind);
    // By this point identity already holds the file's time, so an UNREADABLE result still
    // describes the file under the name.
    if (!stream) failure = OpenFailure::UNREADABLE;
    return stream;
}

FileTrouble IFileSystem::ExamineFile(const std::string& path, CharsetKind kind) {
    FileTrouble trouble;
    // The test stream is a temporary that is closed as soon as the condition is evaluated. reason
    // and reasonInEnglish stay empty, and BROKEN_LINK, SPECIAL and NO_PERMISSION never come from
    // this default.
    if (FolderExists(path, kind)) {
        trouble.kind = FileTrouble::Kind::FOLDER;
    } else if (!FileExists(path, kind)) {
        trouble.kind = FileTrouble::Kind::MISSING;
    } else if (!OpenRead(path, kind)) {
        trouble.kind = FileTrouble::Kind::UNREADABLE;
    }
    return trouble;
}

namespace {

class CNoLock final : public IFileLock {};

} // namespace

std::unique_ptr<IFileLock> IFileSystem::LockFolder(const std::string& path, CharsetKind kind) {
    (void)path;
    (void)kind;
    // Returns a lock that holds nothing and is never null, so callers go on at once.
    return std::make_unique<CNoLock>();
}

bool IFileSystem::ReplacementTarget(const std::string& path, CharsetKind kind, std::string& target) {
    // A folder is the one case refused. Any other name, whether it exists or not, is its own
    // target.
    if (FolderExists(path, kind)) return true;
    target = path;
    return false;
}

bool IFileSystem::GetIdentity(const std::string& path, CharsetKind kind, FileIdentity& identity) {
    identity = FileIdentity();
    // A folder counts as an entry: it answers false with every field zero. Of a file only the time
    // is filled, in nanoseconds (3 s becomes 3000000000), while device, inode and size stay 0.
    if (FolderExists(path, kind)) return false;
    int64_t seconds = 0;
    if (!FileExists(path, kind) || GetModifiedTime(path, kind, seconds)) return true;
    identity.modifiedNanoseconds = seconds * 1000000000;
    return false;
}

bool IFileSystem::RenameFileNoReplace(const std::string& from, const std::string& to, CharsetKind kind) {
    // Checks for both a file and a folder under the target name, then hands over to RenameFile.
    if (FileExists(to, kind) || FolderExists(to, kind)) return true;
    return RenameFile(from, to, kind);
}

std::shared_ptr<IFileSystem> GetFileSystem() { return std::atomic_load(&Current()); }

void SetFileSystem(std::shared_ptr<IFileSystem> fileSystem) {
    if (!fileSystem) fileSystem = std::make_shared<CAbsentFileSystem>();
    std::atomic_store(&Current(), std::move(fileSystem));
}

std::string write_failure::InEnglish(const std::string& reason) {
    static constexpr struct {
        const char* text;
        const char* english;
    } kReasons[] = {
        {kNoSpace, "the disk is full"},
        {kTooLarge, "the file is too large"},
        {kNoPermission, "no permission to write"},
        {kReadOnly, "the disk is read-only"},
        {kNameTooLong, "the name is too long"},
        {kNameOverLimit, "the name is longer than the file system takes"},
        {kDiskError, "the disk could not be read or written"},
        {kNoFolder, "the folder does not exist"},
        {kFolderBusy, "another program keeps using the folder"},
        {kLinkLoop, "the links loop or run too deep"},
        {kNotAFile, "the name, or where its link leads, is no regular file"},
        {kNoName, "the file has no name"},
    };
    // Strings are compared by content (a std::string against a C string), so a reason built
    // elsewhere with the same bytes still matches.
    for (const auto& known : kReasons)
        if (reason == known.text) return known.english;
    // An empty reason passes this test and comes back empty. Any byte of 0x80 or above, as in any
    // Japanese text, gives an empty string.
    const bool ascii = std::all_of(reason.begin(), reason.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? reason : std::string();
}
