/*
 * Turns engine paths into system paths and splits system paths into components. ToSystemSeparators
 * converts the charset, makes every backslash a "/", and then RestoreKeptFolder puts back the
 * backslashes of folders that KeepSystemFolder registered. That list sits behind one mutex, and an
 * atomic flag lets conversions skip the lock until something is kept. SplitSystemPath,
 * JoinSystemPath and PickEntryIgnoringCase work on the converted result.
 */
#include "core/SystemPath.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/TextEncoding.h"

namespace {

// Both spellings have the same length, because only backslashes differ, so a prefix length
// measured in one is valid in the other.
struct KeptFolder {
    std::string named; // as the system names it
    std::string read;  // as the border reads its engine path: every backslash a "/"
};

std::mutex& KeptMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<KeptFolder>& KeptFolders() {
    static std::vector<KeptFolder> folders;
    return folders;
}

// Stored only after an entry is in the list, so conversions take no lock while no folder has ever
// been kept.
std::atomic<bool> anyKept{false};

// Gives the beginning of `path` (backslashes read as "/") that is a kept folder, or a folder
// above one, its system name. True when the path stops between two parts of a kept folder's
// name: no system name is meant.
bool RestoreKeptFolder(std::string& path) {
    if (!anyKept.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(KeptMutex());
    // The deepest kept folder that the path is in.
    const KeptFolder* in = nullptr;
    // A read counts only up to a separator or the path's end: "/home/a/b" covers
    // "/home/a/b/save.dat" but not "/home/a/bc". The longest such read wins when kept folders
    // nest.
    for (const KeptFolder& folder : KeptFolders()) {
        const std::string& read = folder.read;
        if (path.compare(0, read.size(), read) == 0 &&
            (path.size() == read.size() || path[read.size()] == '/') &&
            (in == nullptr || read.size() > in->read.size()))
            in = &folder;
    }
    if (in != nullptr) {
        path.replace(0, in->read.size(), in->named);
        return false;
    }
    // A folder above one (a folder made on the way to a file goes through them all).
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    // Only the first kept folder in list order that the trimmed path leads into decides. With
    // named "/x\y/z\w", "/x/y" becomes "/x\y", while "/x/y/z" stops where the kept name has a
    // backslash and gives true.
    for (const KeptFolder& folder : KeptFolders()) {
        if (end >= folder.read.size() || folder.read[end] != '/' ||
            folder.read.compare(0, end, path, 0, end) != 0)
            continue;
        if (folder.named[end] == '\\') return true;
        path.replace(0, end, folder.named, 0, end);
        return false;
    }
    return false;
}

} // namespace

bool ToSystemSeparators(const std::string& path, CharsetKind kind, std::string& result) {
    result = ToUtf8(path, kind);
    std::replace(result.begin(), result.end(), '\\', '/');
    // Because of the short circuit, a path holding a zero byte returns false without kept folders
    // restored.
    return result.find('\0') == std::string::npos && !RestoreKeptFolder(result);
}

std::string ReadablePath(const std::string& path, CharsetKind kind) {
    std::string readable;
    (void)ToSystemSeparators(path, kind, readable);
    return readable;
}

void KeepSystemFolder(const std::string& systemPath) {
    if (systemPath.empty() || systemPath[0] != '/' || systemPath.find('\\') == std::string::npos) return;
    KeptFolder folder{systemPath, systemPath};
    // Trailing "/" are trimmed, but a lone root keeps its one character; a trailing backslash
    // belongs to a name and stays.
    while (folder.named.size() > 1 && folder.named.back() == '/')
        folder.named.pop_back();
    folder.read = folder.named;
    std::replace(folder.read.begin(), folder.read.end(), '\\', '/');
    std::lock_guard lock(KeptMutex());
    auto& folders = KeptFolders();
    if (std::none_of(folders.begin(), folders.end(),
                     [&](const KeptFolder& kept) { return kept.named == folder.named; }))
        folders.push_back(std::move(folder));
    anyKept.store(true, std::memory_order_release);
}

namespace {

void AppendComponents(std::string_view path, std::vector<std::string>& components) {
    size_t start = 0;
    // The last part is read even when it is empty, because start may equal the size; start then
    // passes the size and the loop ends. For example, "a//b/../c/" appends "a" and "c".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!components.empty()) components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.emplace_back(part);
        }
        start = end + 1;
    }
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

SystemPath SplitSystemPath(std::string_view base, std::string_view path) {
    SystemPath result;
    // An empty path counts as relative and yields base itself. With base "/g" and path "../s/",
    // the result is "g", then popped, then "s", with the trailing separator set.
    if (path.empty() || path.front() != '/') AppendComponents(base, result.components);
    AppendComponents(path, result.components);
    result.trailingSeparator = !path.empty() && path.back() == '/';
    return result;
}

std::string JoinSystemPath(const std::vector<std::string>& components, size_t count) {
    if (count == 0) return "/";
    std::string joined;
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        joined += '/';
        joined += components[i];
    }
    return joined;
}

std::string JoinSystemPath(const std::vector<std::string>& components) {
    return JoinSystemPath(components, components.size());
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

const std::string* PickEntryIgnoringCase(const std::vector<std::string>& entries, const std::string& wanted) {
    const std::string* best = nullptr;
    for (const auto& entry : entries) {
        if (entry == wanted) return &entry;
        // Byte-order minimum, so the choice is the same whatever order the listing came in; the
        // pointer refers into entries.
        if (EqualsIgnoringAsciiCase(entry, wanted) && (best == nullptr || entry < *best)) best = &entry;
    }
    return best;
}
