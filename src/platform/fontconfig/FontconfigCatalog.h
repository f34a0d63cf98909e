#pragma once

#include <set>
#include <string>
#include <utility>

#include "shell/SystemServices.h"

struct _FcConfig;

// The installed font families as fontconfig knows them. The Windows filters become:
// "TrueType" — an outline font in TrueType or OpenType (CFF) form; "fixed pitch" — monospaced,
// dual-width (full-width CJK with half-width Latin, as the Japanese fixed-pitch faces are) or
// character-cell spacing; "Shift_JIS" — the font covers Japanese. Every family name a font
// carries (the English and the localised one) is listed. There are no "@" vertical variants
// here: vertical forms live inside the fonts.
//
// A file that fontconfig's cache describes is only taken when the file itself still says so.
// Debian's Japanese font packages share the link fonts-japanese-gothic.ttf (and -mincho) through
// the alternatives system; installing one repoints the link without touching its folder, so
// the folder's cache keeps describing the old face under the link's name, and a match for
// "IPAGothic" could hand out another face entirely.
class CFontconfigCatalog : public IFontCatalog {
public:
    // The system's configuration (or the one FONTCONFIG_FILE names), or the configuration file
    // `configFile` alone.
    explicit CFontconfigCatalog(std::string configFile = {}) : configFile(std::move(configFile)) {}
    ~CFontconfigCatalog() override;
    CFontconfigCatalog(const CFontconfigCatalog&) = delete;
    CFontconfigCatalog& operator=(const CFontconfigCatalog&) = delete;

    void EnumerateFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly,
                           bool shiftJisOnly) override;
    // fontconfig's best match for the family and style, accepted only when one of the matched
    // font's family names is the one asked for (letter case aside) and it is an outline font.
    [[nodiscard]] bool FindFamilyFile(const std::string& family, bool bold, bool italic,
                                      FontFileLocation& out) override;
    // fontconfig's best match for "serif" or "sans-serif" in Japanese ("ja").
    [[nodiscard]] bool FindJapaneseFile(bool serif, bool bold, bool italic, FontFileLocation& out) override;

private:
    _FcConfig* Config();

    // A configuration of its own, loaded on first use: the library's shared one is never
    // released and would outlive everything.
    _FcConfig* config = nullptr;
    std::string configFile;
};
