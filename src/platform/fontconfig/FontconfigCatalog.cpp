/*
 * Answers font questions from a fontconfig configuration of its own, which Config loads on first
 * use and the destructor releases. EnumerateFamilies lists every font with the properties its
 * filters need and gathers all of each font's family names. FindFamilyFile and FindJapaneseFile
 * build a pattern with weight, slant and outline, then MatchAndDestroy takes fontconfig's best
 * match, or the first font of the sorted list, that passes an acceptance test and whose file still
 * holds a face the cache names. TakeLocation turns that match into a path and face index. Each
 * find returns true on failure.
 */
#include "platform/fontconfig/FontconfigCatalog.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace {

bool IsTrueTypeOrOpenType(FcPattern* font) {
    FcChar8* format = nullptr;
    // A font with no format property is not counted as TrueType or OpenType.
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr)
        return false;
    const char* text = reinterpret_cast<const char*>(format);
    return std::strcmp(text, "TrueType") == 0 || std::strcmp(text, "CFF") == 0;
}

bool IsFixedPitch(FcPattern* font) {
    int spacing = FC_PROPORTIONAL;
    // A font with no spacing property counts as proportional.
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) return false;
    return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
}

bool CoversJapanese(FcPattern* font) {
    FcLangSet* languages = nullptr;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch || languages == nullptr)
        return false;
    // A match that differs only in territory still counts; only a different language is turned
    // away.
    return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

void AddStyle(FcPattern* pattern, bool bold, bool italic) {
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Asking for outline steers the match away from bitmap faces; IsOutline checks the result.
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
}

bool HasFamily(FcPattern* font, const char* family) {
    FcChar8* name = nullptr;
    // Walks each family name by index until the pattern has no more; the comparison ignores letter
    // case.
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
        if (name != nullptr && FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0)
            return true;
    }
    return false;
}

bool IsOutline(FcPattern* font) {
    FcBool outline = FcFalse;
    return FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline == FcTrue;
}

// Whether the font file still holds the face the cache describes: its first family name, as
// the file itself gives it, is among the described ones.
bool FileIsAsDescribed(FcPattern* font) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return false;
    int index = 0;
    // A missing index is read as face 0.
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    int count = 0;
    // The file is read afresh rather than trusting the cache; a file that cannot be read or lacks
    // the face gives null and is refused.
    FcPattern* actual = FcFreeTypeQuery(file, static_cast<unsigned>(index), nullptr, &count);
    if (actual == nullptr) return false;
    FcChar8* family = nullptr;
    const bool same = FcPatternGetString(actual, FC_FAMILY, 0, &family) == FcResultMatch &&
                      family != nullptr && HasFamily(font, reinterpret_cast<const char*>(family));
    FcPatternDestroy(actual);
    return same;
}

// The best installed match for the pattern that `accept` takes and whose file is as the
// cache describes it, or null; destroys the pattern. The best match nearly always is one; the
// sorted list of all is only walked when it is not.
template <typename Accept> FcPattern* MatchAndDestroy(FcConfig* config, FcPattern* pattern, Accept accept) {
    FcPattern* found = nullptr;
    // If substitution fails, nothing is searched and null comes back, but the pattern is still
    // destroyed.
    if (FcConfigSubstitute(config, pattern, FcMatchPattern)) {
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match != nullptr && accept(match) && FileIsAsDescribed(match)) {
            found = match;
        } else {
            if (match != nullptr) FcPatternDestroy(match);
            // FcFcFalse keeps every font in the sorted list, not only those covering new
            // characters, so the walk can reach past the best few.
            FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
            for (int i = 0; sorted != nullptr && i < sorted->nfont && found == nullptr; ++i) {
                FcPattern* candidate = sorted->fonts[i];
                // Duplicated because the set and its patterns are destroyed just after; the caller
                // owns what is returned.
                if (accept(candidate) && FileIsAsDescribed(candidate)) found = FcPatternDuplicate(candidate);
            }
            if (sorted != nullptr) FcFontSetDestroy(sorted);
        }
    }
    FcPatternDestroy(pattern);
    return found;
}

// Takes the file and face index of a match. True when it has no file.
bool TakeLocation(FcPattern* match, FontFileLocation& out) {
    FcChar8* file = nullptr;
    // On a missing file, out is left as it was.
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return true;
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    out.path = reinterpret_cast<const char*>(file);
    // The high bits of a variable font's index name an instance; the face is the low bits.
    out.faceIndex = index & 0xFFFF;
    return false;
}

} // namespace

CFontconfigCatalog::~CFontconfigCatalog() {
    if (config != nullptr) FcConfigDestroy(config);
}

void CFontconfigCatalog::EnumerateFamilies(std::set<std::string>& names, bool trueTypeOnly,
                                           bool fixedPitchOnly, bool shiftJisOnly) {
    // Without a configuration, names is left unchanged.
    if (Config() == nullptr) return;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_SPACING, FC_LANG, static_cast<char*>(nullptr));
    // An empty pattern matches every installed font; the object set limits each result to the
    // properties the filters and the names need.
    FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            // The filters combine: a font must pass each one that is asked for.
            if (trueTypeOnly && !IsTrueTypeOrOpenType(font)) continue;
            if (fixedPitchOnly && !IsFixedPitch(font)) continue;
            if (shiftJisOnly && !CoversJapanese(font)) continue;
            FcChar8* family = nullptr;
            for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
                // The set removes names repeated across a family's styles.
                if (family != nullptr) names.insert(reinterpret_cast<const char*>(family));
            }
        }
        FcFontSetDestroy(fonts);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
}

FcConfig* CFontconfigCatalog::Config() {
    // With no file named, the system's configuration is loaded; once loaded, it is returned as it
    // is. A failed load leaves null, and the next call tries again.
    if (config != nullptr || configFile.empty()) {
        if (config == nullptr) config = FcInitLoadConfigAndFonts();
        return config;
    }
    config = FcConfigCreate();
    if (config != nullptr &&
        (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(configFile.c_str()), FcTrue) ||
         !FcConfigBuildFonts(config))) {
        FcConfigDestroy(config);
        config = nullptr;
    }
    return config;
}

bool CFontconfigCatalog::FindFamilyFile(const std::string& family, bool bold, bool italic,
                                        FontFileLocation& out) {
    // An empty family fails at once, without loading the configuration.
    if (family.empty() || Config() == nullptr) return true;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return true;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    AddStyle(pattern, bold, italic);
    // fontconfig always offers something; only the family asked for counts here.
    FcPattern* match = MatchAndDestroy(config, pattern, [&family](FcPattern* font) {
        return HasFamily(font, family.c_str()) && IsOutline(font);
    });
    if (match == nullptr) return true;
    const bool failed = TakeLocation(match, out);
    FcPatternDestroy(match);
    return failed;
}

bool CFontconfigCatalog::FindJapaneseFile(bool serif, bool bold, bool italic, FontFileLocation& out) {
    if (Config() == nullptr) return true;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return true;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(serif ? "serif" : "sans-serif"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    AddStyle(pattern, bold, italic);
    // The language "ja" only steers the match; acceptance checks the outline alone, not Japanese
    // coverage.
    FcPattern* match = MatchAndDestroy(config, pattern, IsOutline);
    if (match == nullptr) return true;
    const bool failed = TakeLocation(match, out);
    FcPatternDestroy(match);
    return failed;
}
