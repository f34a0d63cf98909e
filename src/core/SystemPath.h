#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/CharsetKind.h"

// The rules that every file system border applies to an engine path on its way to the
// system: the name becomes UTF-8 with "/" between folders, relative paths hang off the
// border's current folder, and "." and ".." are folded away as the game's original file
// system did (by text, not by following links).

// An engine path as UTF-8 with "/" separators. The charset conversion comes first, since
// 0x5C can be the second byte of a Shift_JIS character. A path that begins with a kept folder
// (KeepSystemFolder) begins with it as the system names it. False when the result holds a zero
// byte, or stops inside a name of a kept folder (no system name is either).
[[nodiscard]] bool ToSystemSeparators(const std::string& path, CharsetKind kind, std::string& result);
// An engine path as a person reads it in the log or a box: ToSystemSeparators's result, also
// where it is no system name (a zero byte is shown as it is).
std::string ReadablePath(const std::string& path, CharsetKind kind);

// A system folder (UTF-8, absolute, "/" separators) whose names may hold a backslash, which on
// the way back from an engine path would part folders: its engine path, backslashes and all,
// reaches the system again as the folder it is. The separators of the names inside it stay the
// script's. A path without a backslash is not kept. For the start-up, which turns the system's
// folders into engine paths (the game folder among them); any thread may convert meanwhile.
void KeepSystemFolder(const std::string& systemPath);

struct SystemPath {
    // The folders and the name below the root, without empty, "." or ".." parts.
    std::vector<std::string> components;
    // The path ended with a separator: it can only name a folder.
    bool trailingSeparator = false;
};

// Splits a "/"-separated path; a relative one is taken below `base` (an absolute path).
// A ".." above the root stays at the root.
SystemPath SplitSystemPath(std::string_view base, std::string_view path);

// "/" followed by the first `count` components joined with "/".
std::string JoinSystemPath(const std::vector<std::string>& components, size_t count);
std::string JoinSystemPath(const std::vector<std::string>& components);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The entry of a folder that stands for `wanted` on a case-insensitive file system: the
// exact name when present, else the first name in byte order that differs only in ASCII
// letter case (so the choice does not depend on the order the system lists them). Null
// when there is none.
const std::string* PickEntryIgnoringCase(const std::vector<std::string>& entries, const std::string& wanted);
