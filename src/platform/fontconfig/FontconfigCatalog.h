#pragma once

#include <set>
#include <string>

#include "shell/SystemServices.h"

struct _FcConfig;

// The installed font families as fontconfig knows them. The Windows filters become:
// "TrueType" — an outline font in TrueType or OpenType (CFF) form; "fixed pitch" — monospaced,
// dual-width (full-width CJK with half-width Latin, as the Japanese fixed-pitch faces are) or
// character-cell spacing; "Shift_JIS" — the font covers Japanese. Every family name a font
// carries (the English and the localised one) is listed. There are no "@" vertical variants
// here: vertical forms live inside the fonts.
class CFontconfigCatalog : public IFontCatalog {
public:
    CFontconfigCatalog() = default;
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
};
