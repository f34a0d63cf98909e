/*
 * Keeps an in-memory file tree: a sorted map from system path to shared file contents and a sorted
 * set of folder paths, both guarded by one mutex. Public calls first turn the caller's path into a
 * system path, through Resolve (exact match first, then PickEntryIgnoringCase) or, for the test
 * helpers, Literal, and then act on the two containers. Streams hold a shared pointer to a file's
 * FileData and lock only its mutex, so replacing, renaming or removing a file leaves streams
 * already open on it undisturbed. No call holds the table lock and a file's lock at the same time.
 */
#include "platform/null/MemoryFileSystem.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/SystemPath.h"
#include "core/TextEncoding.h"

namespace {

using FileData = CMemoryFileSystem::FileData;

// 2^31 bytes, the limit a write's end may not pass.
constexpr int64_t kLargestFile = int64_t{1} << 31;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// A position on shared file contents. Reads and writes lock the contents, so a reader and
// a writer of one file may run on different threads.
class CMemoryFileStream final : public IFileStream {
public:
    CMemoryFileStream(std::shared_ptr<FileData> data, bool writable)
        : data(std::move(data)), writable(writable) {}

    // A stream opened for writing never reads. A position at or past the end, which Seek allows,
    // reads 0 bytes.
    size_t Read(void* buffer, size_t count) override {
        if (writable || buffer == nullptr) return 0;
        std::lock_guard lock(data->mutex);
        const auto size = static_cast<int64_t>(data->bytes.size());
        if (position >= size) return 0;
        const size_t n = std::min(count, static_cast<size_t>(size - position));
        std::memcpy(buffer, data->bytes.data() + position, n);
        position += static_cast<int64_t>(n);
        return n;
    }
    size_t Write(const void* buffer, size_t count) override {
        if (!writable || buffer == nullptr || count == 0) return 0;
        // A test file system: a write far past any sensible size fails instead of allocating.
        if (position > kLargestFile || count > static_cast<size_t>(kLargestFile - position)) return 0;
        std::lock_guard lock(data->mutex);
        const size_t end = static_cast<size_t>(position) + count;
        // A write past the end fills the gap with NULs: at size 4, seeking to 10 and writing 2
        // bytes leaves 12 bytes, with bytes 4 through 9 zero.
        if (data->bytes.size() < end) data->bytes.resize(end, '\0');
        std::memcpy(data->bytes.data() + position, buffer, count);
        position = static_cast<int64_t>(end);
        data->modified = Now();
        return count;
    }
    // Origin 0 counts from the start, 1 from the position and 2 from the current size; any other
    // origin fails. True on failure, which leaves the position unchanged.
    bool Seek(int64_t offset, int origin) override {
        int64_t base = 0;
        if (origin == 1) {
            base = position;
        } else if (origin == 2) {
            // Only the size needs the file's lock; the position belongs to this stream alone.
            std::lock_guard lock(data->mutex);
            base = static_cast<int64_t>(data->bytes.size());
        } else if (origin != 0) {
            return true;
        }
        // Rejects a result below 0 and a sum past the int64_t maximum; a position past the end is
        // allowed.
        if ((offset < 0 && base + offset < 0) ||
            (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset))
            return true;
        position = base + offset;
        return false;
    }
    int64_t Tell() override { return position; }
    bool Flush() override { return false; }
    // Like Read, but at an explicit offset and without moving the position.
    size_t ReadAt(void* buffer, size_t count, int64_t offset) override {
        if (writable || buffer == nullptr || offset < 0) return 0;
        std::lock_guard lock(data->mutex);
        const auto size = static_cast<int64_t>(data->bytes.size());
        if (offset >= size) return 0;
        const size_t n = std::min(count, static_cast<size_t>(size - offset));
        std::memcpy(buffer, data->bytes.data() + offset, n);
        return n;
    }

private:
    std::shared_ptr<FileData> data;
    bool writable;
    int64_t position = 0;
};

// The folder part of a system path: "/a/b" gives "/a", while "/a" and a name with no slash give
// "/".
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return (slash == 0 || slash == std::string::npos) ? "/" : path.substr(0, slash);
}

} // namespace

CMemoryFileSystem::CMemoryFileSystem() { folders.insert("/"); }

// Both containers are sorted, so the keys under `prefix` follow lower_bound(prefix) in one run;
// take returns false at the first key outside it, which ends the walk.
std::vector<std::string> CMemoryFileSystem::EntriesOf(const std::string& folder) const {
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::vector<std::string> names;
    // Keys below one folder sort together, right after its own prefix.
    auto take = [&](const std::string& key) {
        if (key.compare(0, prefix.size(), prefix) != 0) return false;
        const std::string rest = key.substr(prefix.size());
        // Only direct children count: for folder "/a", "/a/x" gives "x" but "/a/b/y" gives
        // nothing. The empty-rest test keeps the folder "/" itself out of the root's listing.
        if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
        return true;
    };
    for (auto it = files.lower_bound(prefix); it != files.end() && take(it->first); ++it) {
    }
    for (auto it = folders.lower_bound(prefix); it != folders.end() && take(*it); ++it) {
    }
    // Files and folders end up merged into one sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

// Walks from the root along the components split against currentFolder, giving each existing
// component its stored spelling.
CMemoryFileSystem::Resolved CMemoryFileSystem::Resolve(const std::string& path, CharsetKind kind) const {
    Resolved result;
    std::string system;
    if (path.empty() || !ToSystemSeparators(path, kind, system)) return result;
    const SystemPath split = SplitSystemPath(currentFolder, system);
    result.valid = true;
    result.folderOnly = split.trailingSeparator;
    std::string current = "/";
    size_t matched = 0;
    for (; matched < split.components.size(); ++matched) {
        const std::string& part = split.components[matched];
        // Stops when the path so far is not a folder, for example when it runs through a file.
        if (!folders.count(current)) break;
        const std::string exact = (current == "/" ? "" : current) + "/" + part;
        // An exact match wins, so PickEntryIgnoringCase runs only for names that are not stored as
        // written.
        if (Exists(exact)) {
            current = exact;
            continue;
        }
        const std::vector<std::string> entries = EntriesOf(current);
        const std::string* entry = PickEntryIgnoringCase(entries, part);
        if (entry == nullptr) break;
        current = (current == "/" ? "" : current) + "/" + *entry;
    }
    result.complete = matched == split.components.size();
    // Unmatched components are appended as written: with folder "/Data", resolving "data/New.txt"
    // from the root gives "/Data/New.txt" with parent "/Data" and complete false.
    for (size_t i = matched; i < split.components.size(); ++i) {
        current = (current == "/" ? "" : current) + "/" + split.components[i];
    }
    result.path = current;
    result.parent = ParentOf(current);
    return result;
}

// The path as written, split against currentFolder and joined again, with no matching against what
// exists; nullopt for an empty path or one ToSystemSeparators rejects.
std::optional<std::string> CMemoryFileSystem::Literal(const std::string& path, CharsetKind kind) const {
    std::string system;
    if (path.empty() || !ToSystemSeparators(path, kind, system)) return std::nullopt;
    return JoinSystemPath(SplitSystemPath(currentFolder, system).components);
}

void CMemoryFileSystem::MakeFolders(const std::string& path) {
    // Adds the path and each missing ancestor, stopping at the root or at the first folder that
    // exists: with "/a" present, "/a/b/c" adds "/a/b/c" and "/a/b".
    for (std::string folder = path; folder != "/" && !folders.count(folder); folder = ParentOf(folder)) {
        folders.insert(folder);
    }
}

void CMemoryFileSystem::AddFile(const std::string& path, std::string bytes, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const auto literal = Literal(path, kind);
    // Refuses the root and any path that is already a folder.
    if (!literal || *literal == "/" || folders.count(*literal)) return;
    MakeFolders(ParentOf(*literal));
    auto data = std::make_shared<FileData>();
    data->bytes = std::move(bytes);
    data->modified = Now();
    // A fresh FileData, so streams open on a replaced file keep its old bytes.
    files[*literal] = std::move(data);
}

void CMemoryFileSystem::AddFolder(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const auto literal = Literal(path, kind);
    // A path already held by a file is left alone.
    if (literal && !files.count(*literal)) MakeFolders(*literal);
}

// Holds the table lock only for the lookup; the returned pointer keeps the contents alive while
// the caller locks them.
std::shared_ptr<CMemoryFileSystem::FileData> CMemoryFileSystem::FindLiteral(const std::string& path,
                                                                            CharsetKind kind) {
    std::lock_guard lock(mutex);
    const auto literal = Literal(path, kind);
    if (!literal) return nullptr;
    const auto it = files.find(*literal);
    return it == files.end() ? nullptr : it->second;
}

std::optional<std::string> CMemoryFileSystem::GetFileBytes(const std::string& path, CharsetKind kind) {
    const auto data = FindLiteral(path, kind);
    if (!data) return std::nullopt;
    std::lock_guard lock(data->mutex);
    // A copy, taken under the file's lock.
    return data->bytes;
}

bool CMemoryFileSystem::SetModifiedTime(const std::string& path, int64_t seconds, CharsetKind kind) {
    const auto data = FindLiteral(path, kind);
    if (!data) return true;
    std::lock_guard lock(data->mutex);
    data->modified = seconds;
    return false;
}

std::unique_ptr<IFileStream> CMemoryFileSystem::OpenRead(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    // A path with a trailing separator names a folder and never opens as a file.
    if (!resolved.valid || resolved.folderOnly) return nullptr;
    const auto it = files.find(resolved.path);
    if (it == files.end()) return nullptr;
    return std::make_unique<CMemoryFileStream>(it->second, false);
}

std::unique_ptr<IFileStream> CMemoryFileSystem::CreateWrite(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    // The parent folder must already exist and the path must not be a folder; an existing file is
    // replaced.
    if (!resolved.valid || resolved.folderOnly || !folders.count(resolved.parent) ||
        folders.count(resolved.path)) {
        return nullptr;
    }
    // A new contents object: streams still reading the old file keep its bytes.
    auto data = std::make_shared<FileData>();
    data->modified = Now();
    files[resolved.path] = data;
    return std::make_unique<CMemoryFileStream>(std::move(data), true);
}

bool CMemoryFileSystem::CreateFolder(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    // Fails when a file or folder already has the path or when its parent is missing; no ancestors
    // are made.
    if (!resolved.valid || Exists(resolved.path) || !folders.count(resolved.parent)) return true;
    folders.insert(resolved.path);
    return false;
}

bool CMemoryFileSystem::RemoveFile(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || resolved.folderOnly) return true;
    // True when nothing was removed; streams open on the file keep its contents.
    return files.erase(resolved.path) == 0;
}

bool CMemoryFileSystem::RenameFile(const std::string& from, const std::string& to, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved source = Resolve(from, kind);
    const Resolved target = Resolve(to, kind);
    if (!source.valid || source.folderOnly || !target.valid || target.folderOnly) return true;
    const auto it = files.find(source.path);
    // The target's parent must exist and the target must not be a folder; an existing target file
    // is overwritten.
    if (it == files.end() || !folders.count(target.parent) || folders.count(target.path)) return true;
    auto data = it->second;
    files.erase(it);
    // The same contents object moves, so streams open on the source keep reading and writing it.
    files[target.path] = std::move(data);
    return false;
}

bool CMemoryFileSystem::GetModifiedTime(const std::string& path, CharsetKind kind, int64_t& seconds) {
    std::shared_ptr<FileData> data;
    {
        std::lock_guard lock(mutex);
        const Resolved resolved = Resolve(path, kind);
        // The lookup runs before the validity check; the table lock is released before the file's
        // lock is taken.
        const auto it = files.find(resolved.path);
        if (!resolved.valid || resolved.folderOnly || it == files.end()) return true;
        data = it->second;
    }
    std::lock_guard lock(data->mutex);
    seconds = data->modified;
    return false;
}

bool CMemoryFileSystem::FileExists(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    return resolved.valid && !resolved.folderOnly && files.count(resolved.path) != 0;
}

bool CMemoryFileSystem::FolderExists(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    return resolved.valid && folders.count(resolved.path) != 0;
}

bool CMemoryFileSystem::ListFolder(const std::string& path, CharsetKind kind,
                                   std::vector<std::string>& names) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid || !folders.count(resolved.path)) return true;
    // Cleared only on success; each name is converted back to the caller's charset.
    names.clear();
    for (const auto& name : EntriesOf(resolved.path))
        names.push_back(FromUtf8(name, kind));
    return false;
}

bool CMemoryFileSystem::SetCurrentFolder(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    // Only an existing folder becomes current; later relative paths resolve against it.
    if (!resolved.valid || !folders.count(resolved.path)) return true;
    currentFolder = resolved.path;
    return false;
}

std::string CMemoryFileSystem::GetCurrentFolder(CharsetKind kind) {
    std::lock_guard lock(mutex);
    return FromUtf8(currentFolder, kind);
}

std::string CMemoryFileSystem::ToNativePath(const std::string& path, CharsetKind kind) {
    std::lock_guard lock(mutex);
    const Resolved resolved = Resolve(path, kind);
    if (!resolved.valid) return {};
    // Folder paths other than the root keep a trailing separator; an invalid path gives an empty
    // string.
    return resolved.folderOnly && resolved.path != "/" ? resolved.path + "/" : resolved.path;
}
