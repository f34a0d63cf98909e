#include "core/FileHelpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "core/FileName.h"
#include "core/StopRequest.h"
#include "core/TemporaryFileRecord.h"
#include "core/TextEncoding.h"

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

// Creates a new temporary file for `path`, whose folder takes names of up to `nameLimit`
// bytes; its name goes to `temporary`. A name that is taken is drawn again a few times; any
// other failure ends at once.
std::unique_ptr<IFileStream> CreateTemporaryFile(const std::string& path, CharsetKind kind, size_t nameLimit,
                                                 IFileSystem& fileSystem, std::string& temporary) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = TemporaryNameFor(path, kind, nameLimit);
        if (auto stream = fileSystem.CreateNew(temporary, kind)) return stream;
        if (!fileSystem.FileExists(temporary, kind)) break;
    }
    return nullptr;
}

// What TemporaryNameFor puts after the name: a mark that no other program's files carry, so
// that no file of theirs is ever taken for one of ours, the random digits, and the ending.
constexpr std::string_view kTemporaryMark = ".orvante-";
constexpr size_t kTemporaryDigits = 16;
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kTemporarySuffix = kTemporaryMark.size() + kTemporaryDigits + kTemporaryEnd.size();

// What the temporary files of the file called `name` begin with: the name, or as many of its
// first characters as leave room for the rest within `nameLimit` bytes of UTF-8. A name of
// which not even one character fits stays whole: its file cannot be made, and says why.
std::string_view TemporaryStem(std::string_view name, CharsetKind kind, size_t nameLimit) {
    if (nameLimit == kNoNameLimit || nameLimit <= kTemporarySuffix) return name;
    const size_t room = nameLimit - kTemporarySuffix;
    if (name.size() <= room / 3 || ToUtf8(name, kind).size() <= room) return name;
    const char* const begin = name.data();
    const char* const end = begin + name.size();
    const char* p = begin;
    for (size_t used = 0; p < end;) {
        const size_t length = CharLength(p, end, kind);
        if (length == 0) break;
        const size_t bytes = kind == UTF_8 ? length : ToUtf8(std::string_view(p, length), kind).size();
        if (used + bytes > room) break;
        used += bytes;
        p += length;
    }
    return p == begin ? name : name.substr(0, size_t(p - begin));
}

// The length of the name whose temporary file `entry` is, or 0 when it is none.
size_t NameLengthOfTemporary(std::string_view entry) {
    if (entry.size() <= kTemporarySuffix) return 0;
    const size_t length = entry.size() - kTemporarySuffix;
    const std::string_view suffix = entry.substr(length);
    if (suffix.substr(0, kTemporaryMark.size()) != kTemporaryMark || !suffix.ends_with(kTemporaryEnd))
        return 0;
    const std::string_view digits = suffix.substr(kTemporaryMark.size(), kTemporaryDigits);
    const bool hexadecimal = std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    return hexadecimal ? length : 0;
}

std::optional<FileIdentity> FolderIdentity(const std::string& folder, CharsetKind kind,
                                           IFileSystem& fileSystem) {
    FileIdentity identity;
    if (fileSystem.GetIdentity(folder, kind, identity)) return std::nullopt;
    return identity;
}

// Removes the temporary files of `name` in `folder` whose writers are gone (killed while
// they wrote): those no live writer holds locked. How old a file is says nothing of that: a
// writer stopped in a debugger or a suspended machine may rename its file minutes later. The
// folder is listed only when the border's record does not know its temporary files. Returns
// the temporary files (of any name) left in the folder; nothing when it cannot be listed.
std::optional<std::vector<std::string>> RemoveAbandonedTemporaries(const std::string& folder,
                                                                   const std::string& name, CharsetKind kind,
                                                                   size_t nameLimit,
                                                                   IFileSystem& fileSystem) {
    std::optional<std::vector<std::string>> temporaries;
    if (const auto identity = FolderIdentity(folder, kind, fileSystem))
        temporaries = fileSystem.TemporaryFiles().Known(folder, *identity);
    if (!temporaries) {
        std::vector<std::string> entries;
        if (fileSystem.ListFolder(folder, kind, entries)) return std::nullopt;
        temporaries.emplace();
        for (std::string& entry : entries)
            if (NameLengthOfTemporary(entry) != 0) temporaries->push_back(std::move(entry));
    }
    std::vector<std::string> left;
    for (std::string& entry : *temporaries)
        if (!IsTemporaryNameOf(entry, name, kind, nameLimit) ||
            fileSystem.RemoveAbandoned(folder + "\\" + entry, kind))
            left.push_back(std::move(entry));
    return left;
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

std::string TemporaryNameFor(const std::string& path, CharsetKind kind, size_t nameLimit) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const uint64_t bits = RandomBits();
    std::string digits(kTemporaryDigits, '0');
    for (size_t i = 0; i < kTemporaryDigits; ++i)
        digits[i] = kDigits[(bits >> (60 - 4 * i)) & 15];
    const CFileName file(WithBackslashes(path), '\\', kind);
    const size_t nameStart = path.size() - file.GetFileName().size();
    const std::string_view name = std::string_view(path).substr(nameStart);
    return path.substr(0, nameStart) + std::string(TemporaryStem(name, kind, nameLimit)) +
           std::string(kTemporaryMark) + digits + std::string(kTemporaryEnd);
}

bool IsTemporaryNameOf(const std::string& entry, const std::string& name, CharsetKind kind,
                       size_t nameLimit) {
    const std::string_view stem = TemporaryStem(name, kind, nameLimit);
    return !stem.empty() && NameLengthOfTemporary(entry) == stem.size() &&
           entry.compare(0, stem.size(), stem) == 0;
}

bool WriteFileReplacing(const std::string& path, const void* data, size_t size, CharsetKind kind,
                        std::string* reason, const std::function<void()>& inPlace) {
    // However slow the disk, the deadline on a requested end does not count it.
    const CEngineWriting writing;
    const std::string written = WithBackslashes(path);
    const auto fileSystem = GetFileSystem();
    // True, with why when the caller asks: the border's own reason for what the system refused.
    const auto fail = [&](const char* why) {
        if (reason) *reason = why ? why : fileSystem->LastWriteFailure();
        return true;
    };
    CreateFoldersOf(written, kind, *fileSystem);
    // Through a link the file it leads to is replaced, and the link stays.
    std::string target;
    if (fileSystem->ReplacementTarget(written, kind, target)) {
        // The system's reason when it gave one (a name too long, no permission to look).
        const std::string why = fileSystem->LastWriteFailure();
        return fail(why.empty() ? write_failure::kNotAFile : why.c_str());
    }
    target = WithBackslashes(target);
    const CFileName file(target, '\\', kind);
    const std::string folder = FolderOf(file), name = file.GetFileName();
    if (name.empty()) return fail(write_failure::kNoName);
    const size_t nameLimit = fileSystem->NameLimit(folder, kind);
    std::string temporary;
    std::unique_ptr<IFileStream> stream;
    {
        // Leftovers go first: on a full disk they may hold the room this write needs. The
        // folder's lock keeps the other writers' clean-up away from a temporary file between
        // its creation and the lock its writer then holds on it.
        const auto folderLock = LockFolderOf(target, kind);
        if (!folderLock) return fail(nullptr);
        const auto temporaries = RemoveAbandonedTemporaries(folder, name, kind, nameLimit, *fileSystem);
        stream = CreateTemporaryFile(target, kind, nameLimit, *fileSystem, temporary);
        if (!stream && reason) *reason = fileSystem->LastWriteFailure();
        // Under the lock no other writer has made or renamed a temporary file since they were
        // found, so they are what the folder holds besides this write's own file.
        const auto now = FolderIdentity(folder, kind, *fileSystem);
        if (temporaries && now)
            fileSystem->TemporaryFiles().Learn(folder, *now, *temporaries);
        else
            fileSystem->TemporaryFiles().Forget(folder);
    }
    if (!stream) return true;
    // Down to the disk before the rename: renamed first, a power cut could leave the real
    // name on an empty file.
    bool failed = stream->Write(data, size) != size || stream->Flush();
    // The rename and the caller's word that the file is in place, as one for the end.
    std::optional<CRenamingIntoPlace> renaming;
    if (!failed) {
        // Under the folder's lock, so that whoever holds it (a save moving a file that did not
        // load aside) checks a file and moves it with no rename coming between.
        const auto folderLock = LockFolderOf(target, kind);
        const auto before = FolderIdentity(folder, kind, *fileSystem);
        renaming.emplace();
        failed = !folderLock || fileSystem->RenameFile(temporary, target, kind);
        const auto after = FolderIdentity(folder, kind, *fileSystem);
        if (!failed && before && after)
            fileSystem->TemporaryFiles().Moved(folder, *before, *after);
        else
            fileSystem->TemporaryFiles().Forget(folder);
    }
    if (failed && reason) *reason = fileSystem->LastWriteFailure();
    if (failed) (void)fileSystem->RemoveFile(temporary, kind);
    // Only now does the temporary file's lock go: until its rename or removal it is a live
    // writer's.
    stream.reset();
    if (failed) return true;
    // Outside the folder's lock: whatever the caller does then may write in the folder too.
    if (inPlace) inPlace();
    renaming.reset();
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
    if (!CreateTemporaryFile(probe, kind, kNoNameLimit, *fileSystem, temporary)) return false;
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
