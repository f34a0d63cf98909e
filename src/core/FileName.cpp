#include "core/FileName.h"

namespace {

// Index of the last separator that stands outside a multibyte character: in Shift_JIS the
// backslash byte is also the second byte of characters such as "表" and "ソ".
size_t FindLastSeparator(const std::string& path, char separator, CharsetKind charset) {
    size_t found = std::string::npos;
    const char* begin = path.data();
    const char* end = begin + path.size();
    for (const char* p = begin; p < end;) {
        const size_t length = CharLength(p, end, charset);
        if (length == 0) {
            // A zero byte or a character cut short by the end: neither hides a separator.
            if (*p == separator) found = static_cast<size_t>(p - begin);
            ++p;
            continue;
        }
        if (length == 1 && *p == separator) found = static_cast<size_t>(p - begin);
        p += length;
    }
    return found;
}

} // namespace

std::string CFileName::GetDirectory() const {
    const size_t last = FindLastSeparator(path, separator, charset);
    return last == std::string::npos ? std::string() : path.substr(0, last);
}

std::string CFileName::GetDirectoryWithSeparator() const {
    std::string directory = GetDirectory();
    if (!directory.empty()) directory += separator;
    return directory;
}

std::string CFileName::GetFileName() const {
    const size_t last = FindLastSeparator(path, separator, charset);
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string CFileName::GetStem() const {
    const std::string name = GetFileName();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CFileName::GetExtension() const {
    const std::string name = GetFileName();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string CFileName::GetPathWithoutExtension() const { return GetDirectoryWithSeparator() + GetStem(); }
