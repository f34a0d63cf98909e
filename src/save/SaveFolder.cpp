#include "save/SaveFolder.h"

#include "core/DynamicVariables.h"
#include "core/TextEncoding.h"

namespace {

// Whether the last name of the path has an extension: a dot after its last separator. The
// path is walked by characters, since a Shift_JIS character may end in the backslash byte.
bool HasExtension(const std::string& path, CharsetKind kind) {
    bool dot = false;
    const char* end = path.data() + path.size();
    for (const char* p = path.data(); p < end;) {
        const size_t length = CharLength(p, end, kind);
        if (length == 0) break;
        if (length == 1 && (*p == '\\' || *p == '/')) dot = false;
        if (length == 1 && *p == '.') dot = true;
        p += length;
    }
    return dot;
}

} // namespace

std::string InSaveFolder(const std::string& file) {
    std::string folder;
    (void)CDynamicVariables::GetInstance().LookupString("SaveDataPath", folder); // absent: the game folder
    if (folder.empty() || file.empty() || file[0] == '/' || file[0] == '\\' || file[0] == ':') return file;
    // A doubled separator is harmless; testing the last byte is not (it may end a character).
    return folder + "\\" + file;
}

std::string WithPictureExtension(const std::string& file, CharsetKind kind) {
    return HasExtension(file, kind) ? file : file + ".png";
}
