#include "core/FileHelpers.h"

#include <algorithm>
#include <cstring>

#include "core/Clock.h"

bool SetCurrentFolder(const std::string& path, CharsetKind kind) {
    return GetFileSystem()->SetCurrentFolder(path, kind);
}

bool CreateFileAndFolders(const std::string& path, std::unique_ptr<IFileStream>* out, CharsetKind kind) {
    std::string copy = path;
    std::replace(copy.begin(), copy.end(), '/', '\\');
    const auto fileSystem = GetFileSystem();

    // Every backslash outside a multibyte character ends a folder that may be missing;
    // folders that exist already or cannot be made are left for the final creation to judge.
    const char* begin = copy.data();
    const char* end = begin + copy.size();
    for (const char* p = begin; p < end;) {
        const size_t length = CharLength(p, end, kind);
        if (length == 0) break;
        if (length == 1 && *p == '\\' && p != begin) {
            (void)fileSystem->CreateFolder(std::string(begin, p), kind);
        }
        p += length;
    }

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

bool WriteFileReplacing(const std::string& path, const void* data, size_t size, CharsetKind kind) {
    const std::string temporary = path + ".tmp";
    std::unique_ptr<IFileStream> stream;
    if (CreateFileAndFolders(temporary, &stream, kind)) return true;
    const bool failed = stream->Write(data, size) != size || stream->Flush();
    stream.reset();
    if (failed || GetFileSystem()->RenameFile(temporary, path, kind)) {
        RemoveFile(temporary, kind);
        return true;
    }
    return false;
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
