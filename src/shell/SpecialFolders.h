#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where the folders that Windows numbers (CSIDL) are found on a desktop that follows the XDG
// base-directory and user-directory conventions. The folders the system keeps per machine
// ("common" numbers) become the user's own: a game expects to write there, and nothing on a
// Linux desktop is both shared and writable by every user.
//
//   number                                   folder
//   0 desktop, 16 desktop folder, 25 common  XDG_DESKTOP_DIR     ($HOME/Desktop)
//   5 documents, 46 common documents         XDG_DOCUMENTS_DIR   ($HOME/Documents)
//   13 music, 53 common music                XDG_MUSIC_DIR       ($HOME/Music)
//   14 videos, 55 common videos              XDG_VIDEOS_DIR      ($HOME/Videos)
//   39 pictures, 54 common pictures          XDG_PICTURES_DIR    ($HOME/Pictures)
//   21 templates, 45 common templates        XDG_TEMPLATES_DIR   ($HOME/Templates)
//   26 roaming, 28 local, 35 common app data $XDG_DATA_HOME      ($HOME/.local/share)
//   2 programs, 23 common programs           $XDG_DATA_HOME/applications
//   20 fonts                                 $XDG_DATA_HOME/fonts
//   7 startup, 24 common startup             $XDG_CONFIG_HOME/autostart ($HOME/.config/autostart)
//   32 internet cache                        $XDG_CACHE_HOME     ($HOME/.cache)
//   40 profile                               $HOME
//   every other number (Windows, system, program files, ...): none
//
// The user directories come from "user-dirs.dirs" (in $XDG_CONFIG_HOME); one that it does not
// name falls back to the folder in brackets. Base variables that are unset, empty or not
// absolute fall back likewise, as the XDG rules say.

// The value of an environment variable, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The value of `key` (such as "XDG_DOCUMENTS_DIR") in the text of a "user-dirs.dirs" file, with
// a leading "$HOME" replaced by `home`; nothing when the file does not name it or the value is
// neither absolute nor relative to "$HOME".
std::optional<std::string> FindXdgUserDir(std::string_view userDirsText, std::string_view key,
                                          const std::string& home);

// The folder standing for a special-folder number (UTF-8, "/" separators, no trailing
// separator); "" when there is none or $HOME is unknown. `userDirsText` is the content of the
// user's "user-dirs.dirs" ("" when there is none).
std::string ResolveSpecialFolder(int number, const EnvironmentLookup& environment,
                                 std::string_view userDirsText);

// The folder of "user-dirs.dirs": $XDG_CONFIG_HOME, else $HOME/.config; "" without $HOME.
std::string XdgConfigHome(const EnvironmentLookup& environment);
