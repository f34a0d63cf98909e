#include <boost/crc.hpp>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/EngineContext.h"
#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "core/TextHelpers.h"
#include "save/SaveFolder.h"
#include "script/OrvanteVariables.h"
#include "script/ScriptBlock.h"
#include "shell/SystemServices.h"
#include "tags/VariableFunctions.h"

namespace {

// Games branch on this to choose between the desktop feature set (window buttons, full
// screen, native calls, keyboard and mouse) and that of other ports; this engine offers the
// desktop one, so it answers as the desktop engine does.
constexpr const char* kOsName = "windows";
constexpr const char* kDefaultDatePattern = "yyyy/MM/dd hh:mm:ss";
constexpr size_t kCrcPiece = 1 << 20;

// The variable store holds 32-bit integers; a time beyond them is kept whole as its text.
void SetTime(IEngineContext& engine, const std::string& name, int64_t seconds) {
    if (seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max()) {
        engine.Variables().SetInt(name, static_cast<int32_t>(seconds));
    } else {
        engine.Variables().SetString(name, std::to_string(seconds));
    }
}

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The value with a leading zero below 10 when twoDigits, else as it is.
std::string Digits(int value, bool twoDigits) {
    // Formatted rather than padded afterwards: GCC's -O3 warns falsely about an insert at 0.
    char text[16];
    std::snprintf(text, sizeof text, twoDigits ? "%02d" : "%d", value);
    return text;
}

// Each token pair is replaced where it occurs; only where it does not does its single-letter
// form stand for the field (so "d" inside a word becomes the day when "dd" is absent).
std::string FormatDate(const std::string& pattern, const LocalTime& t, CharsetKind kind) {
    std::string text = pattern.empty() ? std::string(kDefaultDatePattern) : pattern;
    // Replacements are digits, so a changed text means the token was there.
    auto replaceEither = [&text, kind](const std::string& longForm, const std::string& longValue,
                                       const std::string& shortForm, const std::string& shortValue) {
        std::string replaced = ReplaceAll(text, longForm, longValue, kind);
        text = replaced != text ? std::move(replaced) : ReplaceAll(text, shortForm, shortValue, kind);
    };
    // "y" alone is no token: the year has only its four- and two-digit forms.
    replaceEither("yyyy", std::to_string(t.year), "yy", Digits(((t.year % 100) + 100) % 100, true));
    const std::pair<char, int> fields[] = {
        {'M', t.month}, {'d', t.day}, {'h', t.hour}, {'m', t.minute}, {'s', t.second},
    };
    for (const auto& [letter, value] : fields)
        replaceEither(std::string(2, letter), Digits(value, true), std::string(1, letter),
                      Digits(value, false));
    return text;
}

} // namespace

void VarDate(IEngineContext& engine, const CScriptBlock& block) {
    const int64_t time =
        block.HasParam("unixtime") ? ParseDecimalInt64(block.GetParam("unixtime")) : GetUnixTime();
    LocalTime t;
    // Times before 1970 have no local calendar form here: nothing is written.
    if (SplitLocalTime(t.year, t.month, t.day, t.hour, t.minute, t.second, time)) return;
    const std::string& name = block.GetParam("name");
    engine.Variables().SetInt(name + ".year", t.year);
    engine.Variables().SetInt(name + ".month", t.month);
    engine.Variables().SetInt(name + ".day", t.day);
    engine.Variables().SetInt(name + ".hour", t.hour);
    engine.Variables().SetInt(name + ".minute", t.minute);
    engine.Variables().SetInt(name + ".second", t.second);
}

void VarUnixtime(IEngineContext& engine, const CScriptBlock& block) {
    SetTime(engine, block.GetParam("name"), GetUnixTime());
}

void VarOs(IEngineContext& engine, const CScriptBlock& block) {
    engine.Variables().SetString(block.GetParam("name"), kOsName);
}

// With "save" the file is a plain file of the save folder; otherwise a plain file of the game
// folder or a pack entry.
void VarFileExists(IEngineContext& engine, const CScriptBlock& block) {
    const std::string& file = block.GetParam("file");
    bool found = false;
    if (block.IsFlagOn("save") && !file.empty() && file[0] != ':') {
        CFile plain;
        plain.SetNameCharset(engine.Charset());
        found = !plain.Open(InSaveFolder(file));
    } else {
        COrvantePackFile packed;
        packed.SetNameCharset(engine.Charset());
        found = !packed.Open(file);
    }
    engine.Variables().SetInt(block.GetParam("name"), found ? 1 : 0);
}

// The last write of a plain file of the save folder, as local time in the "format" pattern;
// the "noexist" text when there is no such file. Written with SetString, so a "g." name marks
// the global data changed like any assignment.
void VarFileUpdateTime(IEngineContext& engine, const CScriptBlock& block) {
    const std::string& name = block.GetParam("name");
    // Both answers are read whether or not the file is there, which is the save folder's state.
    const std::string& pattern = block.GetParam("format");
    const std::string& missing = block.GetParam("noexist");
    int64_t seconds = 0;
    if (GetFileSystem()->GetModifiedTime(InSaveFolder(block.GetParam("file")), engine.Charset(), seconds)) {
        engine.Variables().SetString(name, missing);
        return;
    }
    LocalTime t;
    // A file dated before 1970 shows as the epoch's first second rather than as missing.
    (void)SplitLocalTime(t.year, t.month, t.day, t.hour, t.minute, t.second, seconds);
    engine.Variables().SetString(name, FormatDate(pattern, t, engine.Charset()));
}

void VarFileCrc(IEngineContext& engine, const CScriptBlock& block) {
    const std::string& name = block.GetParam("name");
    // The form of the digits is read whether or not the file is there.
    const bool zeroX = block.IsFlagOn("zerox");
    const bool capitals = block.IsFlagOn("caps");
    COrvantePackFile file;
    file.SetNameCharset(engine.Charset());
    if (file.Open(block.GetParam("file"))) {
        engine.Variables().SetString(name, std::string());
        return;
    }
    boost::crc_32_type crc;
    std::vector<char> piece(kCrcPiece);
    for (size_t got; (got = file.Read(piece.data(), piece.size())) != 0;)
        crc.process_bytes(piece.data(), got);
    engine.Variables().SetString(name, FormatHex(crc.checksum(), zeroX, capitals));
}

// The command line arrives in UTF-8; variables hold the engine's encoding.
void VarGetExeParameter(IEngineContext& engine, const CScriptBlock& block) {
    const std::string prefix = block.GetParam("name") + ".";
    CDynamicVariables::StringMap arguments;
    if (CDynamicVariables::GetInstance().LookupStringMap("ApplicationArguments", arguments)) return;
    for (const auto& [key, value] : arguments)
        engine.Variables().SetString(prefix + engine.FromUtf8(key), engine.FromUtf8(value));
}

// Names starting with "@" are the faces for vertical writing: listed only with "vertical".
void VarGetFont(IEngineContext& engine, const CScriptBlock& block) {
    std::set<std::string> families;
    EnumerateFontFamilies(families, true, block.IsFlagOn("monospace"), true);
    const bool vertical = block.IsFlagOn("vertical");
    const std::string prefix = block.GetParam("name") + ".";
    int32_t count = 0;
    for (const std::string& family : families) {
        if ((!family.empty() && family[0] == '@') != vertical) continue;
        engine.Variables().SetString(prefix + std::to_string(count++), engine.FromUtf8(family));
    }
    engine.Variables().SetInt(prefix + "size", count);
}
