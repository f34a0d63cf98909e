#include "shell/SystemIni.h"

#include <cstring>

#include "core/CharsetKind.h"
#include "core/DynamicVariables.h"
#include "core/Ini.h"
#include "core/Memory.h"
#include "core/PackFile.h"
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

void LoadSystemIni(CDynamicVariables& settings) {
    CIni ini(GetCharsetKind());
    COrvantePackFile file;
    if (!file.Open("system.ini")) {
        const auto bytes = ReadWholeFile(file);
        file.Close();
        if (bytes)
            ini.Parse(std::string_view(reinterpret_cast<const char*>(bytes->GetData()), bytes->GetSize()));
    }
    StoreSystemIniDefaults(settings);
    ReadIniSection(settings, kSystemIniSection, ini);
    SetCharsetKind(settings.GetString("ini.Charset") == "UTF-8" ? UTF_8 : SHIFT_JIS);
}
