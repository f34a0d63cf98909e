#include "tags/SaveFolder.h"

#include "core/DynamicVariables.h"

std::string InSaveFolder(const std::string& file) {
    std::string folder;
    (void)CDynamicVariables::GetInstance().LookupString("SaveDataPath", folder); // absent: the game folder
    if (folder.empty() || file.empty() || file[0] == '/' || file[0] == '\\' || file[0] == ':') return file;
    // A doubled separator is harmless; testing the last byte is not (it may end a character).
    return folder + "\\" + file;
}
