#include "core/FileHelpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "core/Clock.h"
#include "core/FileName.h"

bool SetCurrentFolder(const std::string& path, CharsetKind kind) {
    return GetFileSystem()->SetCurrentFolder(path, kind);
}

namespace {

// The folder that holds the engine path (a path with backslashes) without its last separator,
// "." for a bare name (the border's current folder), "\\" for a name in the root.
std::string FolderOf(const CFileName& path) {
    std::string folder = path.GetDirectory();
    if (folder.empty()) folder = path.GetPath().compare(0, 1, "\\") == 0 ? "\\" : ".";
    return folder;
}

// Makes every missing folder of the path to a file. Folders that exist already or cannot be
// made are left for the creation of the file to judge.
void CreateFoldersOf(const std::string& path, CharsetKind kind, IFileSystem& fileSystem) {
    const char* begin = path.data();
    const char* end = begin + path.size();
    for (const char* p = begin; p < end;) {
        const size_t length = CharLength(p, end, kind);
        if (length == 0) break;
        if (length == 1 && *p == '\\' && p != begin)
            (void)fileSystem.CreateFolder(std::string(begin, p), kind);
        p += length;
    }
}

std::string WithBackslashes(const std::string& path) {
    std::string copy = path;
    std::replace(copy.begin(), copy.end(), '/', '\\');
    return copy;
}

// 64 bits that no other process is likely to draw: the system's random source, mixed with a
// counter and the clock in case that source is weak or missing.
uint64_t RandomBits() {
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull ^
                    uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        std::random_device device;
        bits ^= uint64_t(device()) << 32 ^ uint64_t(device());
    } catch (const std::exception&) {
        // No random source: the counter and the clock stay, and exclusive creation still
        // keeps two writers apart.
    }
    return bits;
}

// Creates a new temporary file for `path`; its name goes to `temporary`. A name that is
// taken is drawn again a few times; any other failure ends at once.
std::unique_ptr<IFileStream> CreateTemporaryFile(const std::string& path, CharsetKind kind,
                                                 IFileSystem& fileSystem, std::string& temporary) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = TemporaryNameFor(path);
        if (auto stream = fileSystem.CreateNew(temporary, kind)) return stream;
        if (!fileSystem.FileExists(temporary, kind)) break;
    }
    return nullptr;
}

// Removes the temporary files of `name` in `folder` whose writers are gone (killed while
// they wrote): those no live writer holds locked. How old a file is says nothing of that: a
// writer stopped in a debugger or a suspended machine may rename its file minutes later.
void RemoveAbandonedTemporaries(const std::string& folder, const std::string& name, CharsetKind kind,
                                IFileSystem& fileSystem) {
    std::vector<std::string> entries;
    if (fileSystem.ListFolder(folder, kind, entries)) return;
    for (const std::string& entry : entries)
        if (IsTemporaryNameOf(entry, name)) (void)fileSystem.RemoveAbandoned(folder + "\\" + entry, kind);
}

} // namespace

bool CreateFileAndFolders(const std::string& path, std::unique_ptr<IFileStream>* out, CharsetKind kind) {
    const std::string copy = WithBackslashes(path);
    const auto fileSystem = GetFileSystem();
    CreateFoldersOf(copy, kind, *fileSystem);
    std::unique_ptr<IFileStream> stream = fileSystem->CreateWrite(copy, kind);
    if (!stream) return true;
    if (out != nullptr) *out = std::move(stream);
    return false;
}

std::unique_ptr<IFileStream> CreateFileAndFolders(const std::string& path, CharsetKind kind) {
    std::unique_ptr<IFileStream> stream;
    if (CreateFileAndFolders(path, &stream, kind)) return nullptr;
    return stream;
}

std::string TemporaryNameFor(const std::string& path) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const uint64_t bits = RandomBits();
    std::string suffix(16, '0');
    for (int i = 0; i < 16; ++i)
        suffix[size_t(i)] = kDigits[(bits >> (60 - 4 * i)) & 15];
    return path + "." + suffix + ".tmp";
}

bool IsTemporaryNameOf(const std::string& entry, const std::string& name) {
    if (name.empty() || entry.compare(0, name.size(), name) != 0) return false;
    const std::string rest = entry.substr(name.size());
    if (rest == ".tmp") return true;
    if (rest.size() != 1 + 16 + 4 || rest[0] != '.' || rest.compare(17, 4, ".tmp") != 0) return false;
    return std::all_of(rest.begin() + 1, rest.begin() + 17,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool WriteFileReplacing(const std::string& path, const void* data, size_t size, CharsetKind kind) {
    const std::string written = WithBackslashes(path);
    const auto fileSystem = GetFileSystem();
    CreateFoldersOf(written, kind, *fileSystem);
    // Through a link the file it leads to is replaced, and the link stays.
    std::string target;
    if (fileSystem->ReplacementTarget(written, kind, target)) return true;
    target = WithBackslashes(target);
    const CFileName file(target, '\\', kind);
    const std::string folder = FolderOf(file), name = file.GetFileName();
    if (name.empty()) return true;
    std::string temporary;
    std::unique_ptr<IFileStream> stream;
    {
        // Leftovers go first: on a full disk they may hold the room this write needs. The
        // folder's lock keeps the other writers' clean-up away from a temporary file between
        // its creation and the lock its writer then holds on it.
        const auto folderLock = LockFolderOf(target, kind);
        if (!folderLock) return true;
        RemoveAbandonedTemporaries(folder, name, kind, *fileSystem);
        stream = CreateTemporaryFile(target, kind, *fileSystem, temporary);
    }
    if (!stream) return true;
    // Down to the disk before the rename: renamed first, a power cut could leave the real
    // name on an empty file.
    bool failed = stream->Write(data, size) != size || stream->Flush();
    if (!failed) {
        // Under the folder's lock, so that whoever holds it (a save moving a file that did not
        // load aside) checks a file and moves it with no rename coming between.
        const auto folderLock = LockFolderOf(target, kind);
        failed = !folderLock || fileSystem->RenameFile(temporary, target, kind);
    }
    if (failed) (void)fileSystem->RemoveFile(temporary, kind);
    // Only now does the temporary file's lock go: until its rename or removal it is a live
    // writer's.
    stream.reset();
    if (failed) return true;
    // The rename itself is an entry of the folder. A folder that cannot be flushed is not
    // reported: the new file is in place either way, and only a power cut could undo it.
    (void)fileSystem->SyncFolder(folder, kind);
    return false;
}

std::unique_ptr<IFileLock> LockFolderOf(const std::string& path, CharsetKind kind) {
    return GetFileSystem()->LockFolder(FolderOf(CFileName(WithBackslashes(path), '\\', kind)), kind);
}

bool IsFolderWritable(const std::string& folder, CharsetKind kind) {
    const auto fileSystem = GetFileSystem();
    // A doubled separator is harmless; testing the last byte is not (it may end a character).
    const std::string probe = WithBackslashes(folder) + "\\.orvante-write-check";
    std::string temporary;
    if (!CreateTemporaryFile(probe, kind, *fileSystem, temporary)) return false;
    (void)fileSystem->RemoveFile(temporary, kind);
    return true;
}

void RemoveFile(const std::string& path, CharsetKind kind) { (void)GetFileSystem()->RemoveFile(path, kind); }

int64_t GetFileModifiedTime(const std::string& path, std::tm* out, CharsetKind kind) {
    int64_t seconds = 0;
    if (GetFileSystem()->GetModifiedTime(path, kind, seconds)) return 0;
    // The moment itself is returned; only the broken-down copy is local, and it carries the
    // zone's real daylight-saving flag so that a summer time is not an hour off.
    if (out != nullptr) {
        const std::time_t time = static_cast<std::time_t>(seconds);
        std::tm local{};
        if (!ToLocalTime(time, local)) *out = local;
    }
    return seconds;
}

int64_t FindFirstOfBytes(const char* text, size_t length, size_t start, const char* set, size_t setSize) {
    if (text == nullptr || set == nullptr || setSize == 0 || start >= length) return -1;
    for (size_t i = start; i < length; ++i) {
        if (std::memchr(set, static_cast<unsigned char>(text[i]), setSize) != nullptr) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}
