#pragma once

#include <string>

#include "core/CharsetKind.h"

// Where the tags put and find the player's files: a name inside the save folder (the setting
// "SaveDataPath"; without it the game folder). The name is joined to the folder rather than
// the folder made current, since other threads (the surface loader) resolve relative names
// meanwhile. Absolute names and ":alias/" names stay as they are. Engine paths, in the
// engine's charset.
std::string InSaveFolder(const std::string& file);
// The name of a picture the tags write: ".png" added when the last name of `file` has no
// extension (a dot after its last separator).
std::string WithPictureExtension(const std::string& file, CharsetKind kind);
