#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileSystem.h"

class CFile;
class CFileFactory;

// Why a file that a loader could not use failed, for a game maker to read: the file its name
// resolved to (a plain file as the system resolves it, or an entry of a pack) and whether it
// is missing, of a format the engine does not read for that use, or damaged (of a format the
// engine reads, so the decoder failed on its data). Formats are told by the file's first
// bytes, never by its extension: a WebP picture named ".png" is a WebP picture. The engine
// logs the worded result at debug level 2, after the message of the tag that failed, so the
// work is done only then and never on the way of a file that loads.
//
// Any thread may call these; each call opens the file anew and reads only its head (a JPEG's
// markers up to its frame header, a WAVE file's chunks up to "fmt ", an Ogg file's first
// pages).

// What the file was to be used as. Each use has its own formats that the engine reads:
//   PICTURE  PNG; JPEG (8-bit samples, one or three components, not lossless or
//            hierarchical); PSD (version 1, 8-bit RGB)
//   SOUND    WAVE (integer PCM of 8 or 16 bits, one or two channels); Ogg Vorbis
//   VIDEO    a movie in a layer: Ogg Theora; MJA
//   MOVIE    a movie over the window, played by the system's media framework: the engine
//            cannot tell which containers and codecs it plays, so a movie container that
//            opened is "refused" rather than damaged or unsupported
//   FONT     TrueType, OpenType and their collections, WOFF, WOFF2, Type 1 (what FreeType
//            draws as outlines); pre-rendered RFT fonts
//   SCRIPT   any bytes up to kMaxTextFileSize (core/File.h): a script that opens can be read
//            unless it is larger
//   LINE_TAGS tag.ini, the line tags' names: as a script
//   PACK     a pack of the engine's own format (PFS)
//   SHADER   a shader's source (lyshader): as a script, the compiler's errors being its own
//   DATA     a file that Lua reads whole as bytes (engine:file()), or that the debug server
//            sends: as a script
enum class FileUse { PICTURE, SOUND, VIDEO, MOVIE, FONT, SCRIPT, LINE_TAGS, PACK, SHADER, DATA };

struct FileDiagnosis {
    enum Outcome {
        NOT_NAMED,   // the name is empty
        MISSING,     // no name tried opens, and none holds anything (a folder of the bare name
                     // aside, when extensions were tried after it: the loader went on past it)
        NOT_A_FILE,  // a name tried holds no regular file (`notAFile`), which is not waited on
        UNREADABLE,  // a regular file of a name tried exists but does not open
        UNSUPPORTED, // opened; of a format the engine does not read for this use
        DAMAGED,     // opened; of a format the engine reads: its decoder failed on the data
        REFUSED,     // opened; a movie container the media framework may or may not play
        TOO_LARGE,   // opened; larger than the engine reads whole for this use (`size`)
        USABLE,      // opened; nothing wrong can be seen (a script that opens)
    };
    Outcome outcome = MISSING;
    // UTF-8: the plain file with every link resolved, or the pack file holding the entry; for
    // MISSING the name, for NOT_A_FILE and UNREADABLE the name tried that holds it, as the
    // system finds it against the game folder, links not resolved: the game's own name for it,
    // not the device or the file that a link leads to.
    std::string path;
    // NOT_A_FILE: what the name holds, FileTrouble::Kind::FOLDER, SPECIAL (a FIFO, a device, a
    // socket) or BROKEN_LINK.
    FileTrouble::Kind notAFile = FileTrouble::Kind::NONE;
    // UTF-8 with "/" between folders: the entry's name inside the pack at `path`; empty for
    // a plain file.
    std::string entry;
    // The format that the first bytes show ("PNG", "WebP", "JPEG (CMYK)", "WAVE (24-bit PCM)",
    // "空のファイル" for an empty file); empty when they show none.
    std::string format;
    // MISSING: the extensions that were tried after the bare name (each case of a letter
    // once), when the name has none of its own.
    std::vector<std::string> triedExtensions;
    // UNREADABLE: why, in the player's words ("読み取る権限がありません"); empty when the system
    // does not tell.
    std::string reason;
    // TOO_LARGE: the file's size in bytes.
    int64_t size = 0;
};

// Tries `name`, then `name` + "." + each of `extensions` in order, as the loaders do, through
// `files` (null: plain files and packs, as the engine opens them); the first that opens is
// the file examined. When none opens, what each name holds on the disk is looked at
// (IFileSystem::ExamineFile), and the first that holds something is the one named. Nothing is
// opened in a way that could wait: a FIFO or a device is looked at, never read.
FileDiagnosis DiagnoseFile(FileUse use, const std::string& name, CFileFactory* files,
                           const std::vector<std::string>& extensions);

// The diagnosis of `name`, an engine path in `kind` that holds something that does not open as
// a regular file, from what IFileSystem::ExamineFile found there (`trouble`, neither NONE nor
// MISSING): NOT_A_FILE or UNREADABLE, as DiagnoseFile gives it, for a caller that looked first.
FileDiagnosis DiagnoseTrouble(const std::string& name, const FileTrouble& trouble, CharsetKind kind);

// The format of an open file as its first bytes show it, and whether the engine reads it for
// `use` (see FileUse). An empty name: no format is recognised.
struct RecognisedFormat {
    std::string name;
    bool readable = false;
};
RecognisedFormat RecogniseFormat(CFile& file, FileUse use);

// What follows the name of something that is no regular file, in the words that every message
// of the engine gives it: "は通常のファイルではありません (パイプかデバイスです)" (SPECIAL),
// "はファイルではなく、フォルダです" (FOLDER), "は行き先のないリンクです" (BROKEN_LINK); empty for
// any other kind.
std::string NotAFileWords(FileTrouble::Kind kind);
// What follows the name of a file that holds `size` bytes, more than kMaxTextFileSize, in the
// words that every message of the engine gives it: "は大きすぎます (67,108,865 バイト。上限は 64 MiB)".
std::string TooLargeWords(int64_t size);

// The diagnosis as one line of the log, in UTF-8, e.g.
//   画像ファイルが見つかりません: /game/bg/sky.png
//   画像ファイル /game/bg/sky.png は通常のファイルではありません (パイプかデバイスです)
//   画像ファイル /game/bg/sky.png を開けません (読み取る権限がありません)
//   画像ファイル /game/bg/sky.png は対応していない形式です (WebP)
//   画像ファイル /game/data.pfs の中の bg/sky.png は壊れています (PNG)
//   スクリプトファイル /game/main.iet は大きすぎます (4,294,967,296 バイト。上限は 64 MiB)
// Empty for USABLE: there is nothing to say.
std::string DescribeFileProblem(FileUse use, const FileDiagnosis& diagnosis);
