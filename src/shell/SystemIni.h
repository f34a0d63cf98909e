#pragma once

#include <cstdint>
#include <string>

#include "core/FileSystem.h"

class CDynamicVariables;
class CIni;

// The section of "system.ini" that the engine reads; nothing else in the file is looked at.
inline constexpr const char* kSystemIniSection = "WINDOWS";

// Stores the default of every "ini." setting (all but "ini.FontCacheSize"), replacing earlier
// values.
void StoreSystemIniDefaults(CDynamicVariables& settings);

// Copies the keys of `section` into their "ini." settings. A key that is absent or empty keeps
// the setting's current value; "CHARSET" is upper-cased (ASCII letters only).
void ReadIniSection(CDynamicVariables& settings, const std::string& section, const CIni& ini);

// Why the game's own "system.ini" was not read; nothing (Any() false) when one was read or none
// is there.
struct SystemIniTrouble {
    // What the name holds in the current folder when it opens as no regular file.
    FileTrouble file;
    // The size of a file that holds more than kMaxTextFileSize bytes (core/File.h), which is not
    // read; 0 for none.
    int64_t size = 0;
    // With `size`: the pack whose entry it is (its system path, UTF-8); empty for the plain file.
    std::string pack;

    bool Any() const { return file.kind != FileTrouble::Kind::NONE || size != 0; }
};

// Reads "system.ini" (a plain file in the current folder first, else a pack entry) with the
// UTF-8 rule, stores the defaults, then the file's values, and sets the process's charset kind:
// UTF-8 when "ini.Charset" is exactly "UTF-8", else Shift_JIS. A missing file leaves every
// setting at its default. A UTF-8 byte-order mark is skipped; a file saved as UTF-16 (with its
// byte-order mark) is not read, and it, like a file without one line that reads as a section
// header or a key with a value, gives a warning in the log naming the file. A "system.ini" in
// the current folder that is there but opens as no regular file (a folder, a FIFO or a device,
// a link that leads nowhere, a file this user may not read) is neither waited on nor read, and
// neither is one larger than kMaxTextFileSize, which is refused from its size: a pack's is read
// in its place, as for a missing one. With no pack's either, or with a pack's that is larger
// too (unread as well), every setting keeps its default and what is wrong is returned.
[[nodiscard]] SystemIniTrouble LoadSystemIni(CDynamicVariables& settings);
