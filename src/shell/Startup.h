#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/CharsetKind.h"
#include "shell/CommandLine.h"
#include "shell/SystemServices.h"

class CDynamicVariables;

// The start-up sequence up to the main window, as steps that can run one by one. Engine paths
// use "\" between folders and the charset kind of the settings; the operating system's paths
// (UTF-8, "/") become engine paths through ToEnginePath.

inline constexpr const char* kStartupErrorCaption = "起動エラー";
// The caption of a start-up error box that shows its text in English (StartupMessage).
inline constexpr const char* kStartupErrorCaptionInEnglish = "Orvante: start-up error";

// A start-up error: `text` in the engine's language, which standard error always gets, and the
// same in plain English, which the box shows where the display cannot draw `text`
// (IMessageBox::CanShowText: an X server without Japanese fonts).
struct StartupMessage {
    std::string text;
    std::string english;
    // Appends `reason` to both texts after an empty line; an empty reason adds nothing.
    StartupMessage& Append(const StartupMessage& reason);
};

// The largest side of the game screen, in pixels. Graphics hardware holds no larger texture
// (16384 is the common limit), and at four bytes a pixel one such surface already takes 1 GiB:
// a larger setting is a typing error, not a game.
inline constexpr int kMaxScreenSide = 16384;

// What start-up settled on; the same texts as the settings of those names.
struct StartupPaths {
    std::string executablePath; // "ApplicationPath"
    std::string gameFolder;     // "GameDataPath"
    std::string rootPackPath;   // the pack chosen in step 5
    std::string saveFolder;     // "SaveDataPath"
    // Not empty: "system.ini" is there but opens as no regular file, or is too large, and no pack
    // holds one that can be read (LoadSystemIni), and the settings hold their defaults. The
    // start-up error that names the file and what is wrong with it, as for a pack, with its path;
    // the game does not start.
    StartupMessage settingsError;
};

// A system path (UTF-8, "/") as an engine path: "/" becomes "\". A path whose names hold a
// backslash is kept by the file system border (KeepSystemFolder), which gives it back as the
// system names it.
std::string ToEnginePath(const std::string& systemPath);

// The game folder as a UTF-8 engine path without a trailing separator: the value of
// "-gamedir" (relative to `workingFolder`) when given and not empty, else the folder of
// `executablePath` (the working folder when that is empty). Both are system paths.
std::string ChooseGameFolder(const CommandLineMap& arguments, const std::string& executablePath,
                             const std::string& workingFolder);

// The root pack: a pack beside the game named after the executable (its extension replaced by
// ".pfs"), else "root.pfs" in the game folder, else the executable itself (a pack appended to
// it, or none). Each candidate is tested by opening it as a regular file in `kind`, without
// waiting: a FIFO, a folder, a link that leads nowhere or a file this user cannot read is passed
// over (and named by BuildBootError when no game is found, and at debug level 2 by
// LogPassedOverPacks when the game plays without it).
std::string ChooseRootPack(const std::string& executablePath, const std::string& gameFolder,
                           CharsetKind kind);

// The single-instance rule: true when "ini.PreventMultipleProcess" names a lock that another
// process holds (start-up then ends without a word).
bool IsSecondInstance(const CDynamicVariables& settings, IInstanceLock* lock);

// The screen-saver rule: true when start-up ends here. With "ini.ScreenSaver" on, "p" or "P"
// on the command line ends it silently; neither "s" nor "S" shows "ini.ScreenSaverTitle" in a
// box (caption empty) and ends it; "s" or "S" goes on.
bool EndsForScreenSaver(const CDynamicVariables& settings, const CommandLineMap& arguments, IMessageBox* box);

// The save folder for the settings: the game folder when "ini.SavePath" is empty; else
// base + "\" + "ini.SavePath", where the base is the game folder for a negative
// "ini.SavePathCSIDL" and the special folder of that number otherwise (UTF-8 from
// `specialFolders`, converted to `kind`). A number with no folder falls back to the game folder.
using SpecialFolderLookup = std::function<std::string(int number)>;
std::string ComputeSaveFolder(const CDynamicVariables& settings, const std::string& gameFolder,
                              CharsetKind kind, const SpecialFolderLookup& specialFolders);

// The save folder of a game that names none ("ini.SavePath" empty) when the game folder cannot
// be written, as an installed game's often cannot: a folder of its own for every game folder,
//   `dataHome`\orvante\<name>-<hash>
// as an engine path in `kind`. `dataHome` is the user's data folder ($XDG_DATA_HOME) and
// `systemGameFolder` the game folder's absolute path with its links resolved, both UTF-8 system
// paths. <name> is the game folder's last name as the file system holds it, each character that
// `kind` cannot hold, each control character and each separator ("\", "/") made "_", cut at a
// character to at most kMaxFallbackNameBytes bytes; "game" when that leaves nothing, "." or "..".
// <hash> is the first 12 hexadecimal digits of the SHA-1 of `systemGameFolder`, so that two game
// folders of one name (two games installed as ".../game", a UTF-8 and a Shift_JIS game both named
// ゲーム, names that differ only in what `kind` cannot hold) never share their saves. "" when
// `dataHome` is empty.
inline constexpr size_t kMaxFallbackNameBytes = 200;
std::string FallbackSaveFolder(const std::string& systemGameFolder, const std::string& dataHome,
                               CharsetKind kind);
// The folder that earlier versions gave the same game instead, shared by every game folder of
// one last name: `dataHome` + "\" + the last name of `gameFolder` (an engine path in `kind`),
// control characters made "_", and "orvante-game" for an empty, "." or ".." name.
std::string SharedFallbackSaveFolder(const std::string& gameFolder, const std::string& dataHome,
                                     CharsetKind kind);

// Creates the folder and every missing folder above it; failures are ignored.
void CreateFolders(const std::string& folder, CharsetKind kind);

// Whether the game's boot script ("ini.Boot", or that name with ".iet" as the loader also tries)
// is a file of the game folder or an entry of its packs: whether a game was found at all.
bool IsBootScriptThere(const CDynamicVariables& settings);

// The texts of the start-up error box, the cause first in a short line of its own and the
// details on lines of their own, each within 80 columns (a Japanese character takes two) but
// for the lines that hold a path, one path a line: SDL's X11 box does not wrap, and it must fit
// a 1280-pixel screen.
//
// The text of the box shown when the window exists but the engine could not be made or booted.
// The cause: a game folder that does not exist, and how to name another (-gamedir). Else a boot
// script that is not there (IsBootScriptThere), for which the folder's files are looked at as
// another folder would not help when they show a game:
// - the boot script (or that name with ".iet") in the game folder, there but opening as no
//   regular file: its name and what is wrong with it, in the words for a pack that does not open
//   (a folder under a name without an extension aside: the loader goes on past it, and the
//   script missing, which the causes below name, is that name with ".iet");
// - the root pack damaged (GetPackDamage): its name and what is wrong with it (not a pack; cut
//   short, with its size and where its index or entries reach; an index that does not read) and
//   to get the game again (or the key, for a scrambled index);
// - without a pack in the program, a file that should have been the root pack but does not open
//   as a regular file: its name and why (a folder; a pipe or a device; a link that leads nowhere;
//   a file that cannot be read, with the reason) and what to do (mend the permissions or the
//   link, or get the game again);
// - a part pack damaged or not opening: the boot script's name, then each such part pack as
//   above and to get the game again;
// - "system.ini" there (a plain file or in a pack): the boot script's name, that neither the
//   folder nor its packs hold it, and to check BOOT= or get the game again.
// Else that no game was found in that folder, and how to name another. Else the boot script
// could not be loaded. Then where the engine looked, each with its label: the root pack and
// whether it reads whole as a pack (not merely as a file: the executable without a pack
// appended is no pack; a pack whose entries were left out is cut short), or the file that should
// have been it and does not open; the part pack files that are there (their numbers, each
// followed by a space; the English names those that read whole as packs), the game and save
// folders, and the boot script.
StartupMessage BuildBootError(const CDynamicVariables& settings, const std::string& rootPackPath,
                              CharsetKind kind);
// The text of the box shown before the game starts when its boot script is there but its root
// pack or a part pack of it is damaged or does not open, as for BuildBootError: each pack and
// what is wrong with it, what mends it, and that the game goes on without what could not be
// read. Empty when nothing is wrong (no packs, packs read whole, the program without a pack), or
// when the boot script is not there (the start-up error names the damage then).
StartupMessage PackDamageWarning(const CDynamicVariables& settings, const std::string& rootPackPath,
                                 CharsetKind kind);
// At debug level 2 (a log that shows LOG_WARNING lines), one line for each file that should have
// been the root pack but was passed over by ChooseRootPack before `rootPackPath`, as it holds
// something that opens as no regular file (a folder, a FIFO, a device, a socket, a link that
// leads nowhere or round in a loop, a file this user may not read): the game plays without it,
// from its folder's files or the pack chosen after it, and nothing else would say so. The line
// is the one level 2 gives any file that does not open (DescribeFileProblem), under the game's
// own name for it, e.g. "パックファイル /games/demo/root.pfs は通常のファイルではありません
// (パイプかデバイスです)". Where the log does not show the line, nothing is looked at; what is
// there is looked at, never opened to be read.
void LogPassedOverPacks(const CDynamicVariables& settings, const std::string& rootPackPath, CharsetKind kind);
// The text of the box shown when the window could not be made: `failure` (the window system's
// words) on the line below, or the likely reason when it is empty.
StartupMessage WindowError(const std::string& failure);

// The start-up error where no display can be reached: how to give the game one. Standard error
// alone shows it, as no box can be shown either.
inline constexpr const char* kNoDisplayText =
    "ウィンドウを出せるディスプレイが見つかりません。\n"
    "デスクトップの中で起動するか、DISPLAY (X11) か WAYLAND_DISPLAY (Wayland) で\n"
    "使えるディスプレイを指定してください。\n"
    "ウィンドウなしで動かすには SDL_VIDEODRIVER=dummy を指定します。";

// The game screen's size ("ini.Width" x "ini.Height"; 0 takes the desktop's) checked before
// anything is made of it: true, with the start-up error's text in `reason`, when a side is
// negative or larger than kMaxScreenSide.
[[nodiscard]] bool CheckScreenSize(int width, int height, StartupMessage& reason);

// Writes a start-up error to standard error (UTF-8), whether or not a box shows it too.
void WriteStartupError(const std::string& text);

// Steps 2 to 11 of start-up with the given command-line tokens (after the program name):
// settings, game folder (the file border's current folder from then on), root pack, "system.ini"
// (StartupPaths::settingsError when it opens as no regular file or is too large, and no pack
// holds one that can be read), single-instance and screen-saver rules, save folder. A game that
// names no save folder and whose folder cannot be written saves in FallbackSaveFolder, or in its
// SharedFallbackSaveFolder while that one holds saves ("saveg.dat" or "system.dat") and its own
// does not exist yet, so that a player's saves from earlier versions stay with the game. That
// folder is made by the first save written there, and only for a game that was found
// (IsBootScriptThere): a mistyped -gamedir makes nothing. True when start-up ends quietly here.
[[nodiscard]] bool PrepareStartup(const std::vector<std::string>& tokens, const SystemServices& services,
                                  CDynamicVariables& settings, StartupPaths& paths);
