#include "shell/SystemIni.h"

#include <cstring>
#include <string_view>

#include "core/CharsetKind.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/FileSystem.h"
#include "core/Ini.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/PackFile.h"
#include "core/SystemPath.h"
#include "core/TextHelpers.h"

namespace {

enum class Kind { INT, BOOL, TEXT };

struct IniKey {
    const char* key;
    const char* setting;
    Kind kind;
    int intDefault;
    const char* textDefault;
    bool storeDefault;
};

// In the order the section is read (WIDTH first, PREVENT_MULTIPLE_PROCESS last).
constexpr IniKey kKeys[] = {
    {"WIDTH", "ini.Width", Kind::INT, 800, "", true},
    {"HEIGHT", "ini.Height", Kind::INT, 600, "", true},
    {"SIDECUT", "ini.SideCut", Kind::BOOL, 0, "", true},
    {"SIDE_PICTURE", "ini.SidePicture", Kind::TEXT, 0, "", true},
    {"SURFACE_CACHE_SIZE", "ini.SurfaceCacheSize", Kind::INT, 0, "", true},
    {"FONT_CACHE_SIZE", "ini.FontCacheSize", Kind::INT, 0, "", false},
    {"POWER_SAVING", "ini.PowerSaving", Kind::INT, 0, "", true},
    {"BOOT", "ini.Boot", Kind::TEXT, 0, "main.iet", true},
    {"CHARSET", "ini.Charset", Kind::TEXT, 0, "SHIFT_JIS", true},
    {"NO_SAVE", "ini.NoSave", Kind::BOOL, 0, "", true},
    {"DEBUG_MODE", "ini.DebugMode", Kind::INT, 0, "", true},
    {"DEBUG_LEVEL", "ini.DebugLevel", Kind::INT, 0, "", true},
    {"SCREEN_SAVER", "ini.ScreenSaver", Kind::BOOL, 0, "", true},
    {"SCREEN_SAVER_TITLE", "ini.ScreenSaverTitle", Kind::TEXT, 0, "", true},
    {"SAVEPATH", "ini.SavePath", Kind::TEXT, 0, "", true},
    {"SAVEPATH_CSIDL", "ini.SavePathCSIDL", Kind::INT, -1, "", true},
    {"FRAMELESS", "ini.Frameless", Kind::BOOL, 0, "", true},
    {"RESIZABLE", "ini.Resizable", Kind::BOOL, 0, "", true},
    {"FIXED_ASPECT_RATIO", "ini.FixedAspectRatio", Kind::BOOL, 0, "", true},
    {"FORCE_SOFTWARE_RENDER", "ini.ForceSoftwareRender", Kind::BOOL, 0, "", true},
    {"PREVENT_MULTIPLE_PROCESS", "ini.PreventMultipleProcess", Kind::TEXT, 0, "", true},
};

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether a line of the text reads as a section header or a key with a value. The reader
// stops at the first zero byte, and so does this.
bool HasReadableLine(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && IsBlankByte(line.front()))
            line.remove_prefix(1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' ? line.find(']') != std::string_view::npos
                                : line.find('=') != std::string_view::npos)
            return true;
    }
    return false;
}

// Where the file was read from, for a person: the plain file's system path, or its pack.
std::string DescribeSource(const COrvantePackFile& file) {
    if (const std::string pack = file.GetPackName(); !pack.empty())
        return "パック " + ReadablePath(pack, GetCharsetKind()) + " の中の system.ini";
    const auto fileSystem = GetFileSystem();
    const std::string readable =
        fileSystem ? fileSystem->ToNativePath("system.ini", GetCharsetKind()) : std::string();
    return readable.empty() ? std::string("system.ini") : readable;
}

// The text the reader gets, and a warning naming the file when none of it can be read: a
// game whose settings are all lost would otherwise start in a default window without a word.
std::string_view CheckedIniText(std::string_view text, const COrvantePackFile& file) {
    // Editors on Windows like to start UTF-8 with a byte-order mark; it is no part of the first
    // line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const bool utf16 = text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF";
    if (utf16) {
        LogMessage(LOG_WARNING, DescribeSource(file) +
                                    " は UTF-16 で保存されていて読めないため、すべての設定は既定値のままです "
                                    "(UTF-8 か Shift_JIS で保存してください)");
        return {};
    }
    if (!HasReadableLine(text)) {
        LogMessage(LOG_WARNING, DescribeSource(file) +
                                    " には設定として読める行 ([SECTION] や KEY=VALUE) がないため、"
                                    "すべての設定は既定値のままです");
    }
    return text;
}

// What the current folder's "system.ini" is when no file was taken for it: nothing when the
// name holds nothing, else what stands there, or the size of a regular file too large to read.
SystemIniTrouble PassedOver() {
    SystemIniTrouble trouble;
    const auto fileSystem = GetFileSystem();
    if (!fileSystem) return trouble;
    trouble.file = fileSystem->ExamineFile("system.ini", GetCharsetKind());
    if (trouble.file.kind == FileTrouble::Kind::MISSING) trouble.file = {};
    if (trouble.file.kind != FileTrouble::Kind::NONE) return trouble;
    CFile plain;
    plain.SetNameCharset(GetCharsetKind());
    if (const int64_t size = plain.OpenRegular("system.ini") ? 0 : plain.GetSize(); size > kMaxTextFileSize)
        trouble.size = size;
    return trouble;
}

} // namespace

void StoreSystemIniDefaults(CDynamicVariables& settings) {
    for (const IniKey& entry : kKeys) {
        if (!entry.storeDefault) continue;
        switch (entry.kind) {
        case Kind::INT: settings.SetInt(entry.setting, entry.intDefault); break;
        case Kind::BOOL: settings.SetBool(entry.setting, entry.intDefault != 0); break;
        case Kind::TEXT: settings.SetString(entry.setting, entry.textDefault); break;
        }
    }
}

void ReadIniSection(CDynamicVariables& settings, const std::string& section, const CIni& ini) {
    for (const IniKey& entry : kKeys) {
        const bool present = settings.Has(entry.setting);
        switch (entry.kind) {
        case Kind::INT:
            settings.SetInt(entry.setting,
                            ini.GetInt(section, entry.key, present ? settings.GetInt(entry.setting) : 0));
            break;
        case Kind::BOOL:
            settings.SetBool(entry.setting,
                             ini.GetBool(section, entry.key, present && settings.GetBool(entry.setting)));
            break;
        case Kind::TEXT: {
            // An empty value counts as absent, as it does for numbers.
            std::string value = ini.GetValue(section, entry.key);
            if (value.empty() && present) value = settings.GetString(entry.setting);
            if (std::strcmp(entry.key, "CHARSET") == 0) value = ToUpperMultibyte(value, ini.GetCharset());
            settings.SetString(entry.setting, value);
            break;
        }
        }
    }
}

SystemIniTrouble LoadSystemIni(CDynamicVariables& settings) {
    CIni ini(GetCharsetKind());
    // Something else in the place of the game's own file, or a file that is no settings file of
    // any game for its size, is passed over, as a pack's is, never waited on or read. With no
    // copy in the packs either, the game would be taken for one without settings and started as
    // some other game: the caller says what is wrong instead.
    SystemIniTrouble trouble;
    COrvantePackFile file;
    file.SetRegularOnly(true);
    file.SetPlainSizeLimit(kMaxTextFileSize);
    if (file.Open("system.ini")) {
        trouble = PassedOver();
    } else if (const int64_t size = file.GetSize(); size > kMaxTextFileSize) {
        trouble.size = size;
        trouble.pack = ReadablePath(file.GetPackName(), GetCharsetKind());
        file.Close();
    } else {
        const auto bytes = ReadWholeFile(file, kMaxTextFileSize);
        const std::string_view text =
            bytes ? std::string_view(reinterpret_cast<const char*>(bytes->GetData()), bytes->GetSize())
                  : std::string_view();
        ini.Parse(CheckedIniText(text, file));
        file.Close();
    }
    StoreSystemIniDefaults(settings);
    ReadIniSection(settings, kSystemIniSection, ini);
    SetCharsetKind(settings.GetString("ini.Charset") == "UTF-8" ? UTF_8 : SHIFT_JIS);
    return trouble;
}
