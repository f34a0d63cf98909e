#include "core/SystemPath.h"

#include <algorithm>

#include "core/TextEncoding.h"

bool ToSystemSeparators(const std::string& path, CharsetKind kind, std::string& result) {
    result = ToUtf8(path, kind);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result.find('\0') == std::string::npos;
}

namespace {

void AppendComponents(std::string_view path, std::vector<std::string>& components) {
    size_t start = 0;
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
        if (EqualsIgnoringAsciiCase(entry, wanted) && (best == nullptr || entry < *best)) best = &entry;
    }
    return best;
}
