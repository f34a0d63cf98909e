#include "platform/fontconfig/FontconfigCatalog.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace {

bool IsTrueTypeOrOpenType(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || format == nullptr)
        return false;
    const char* text = reinterpret_cast<const char*>(format);
    return std::strcmp(text, "TrueType") == 0 || std::strcmp(text, "CFF") == 0;
}

bool IsFixedPitch(FcPattern* font) {
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) return false;
    return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
}

bool CoversJapanese(FcPattern* font) {
    FcLangSet* languages = nullptr;
    if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch || languages == nullptr)
        return false;
    return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

} // namespace

CFontconfigCatalog::~CFontconfigCatalog() {
    if (config != nullptr) FcConfigDestroy(config);
}

void CFontconfigCatalog::EnumerateFamilies(std::set<std::string>& names, bool trueTypeOnly,
                                           bool fixedPitchOnly, bool shiftJisOnly) {
    if (config == nullptr) config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_SPACING, FC_LANG, static_cast<char*>(nullptr));
    FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* font = fonts->fonts[i];
            if (trueTypeOnly && !IsTrueTypeOrOpenType(font)) continue;
            if (fixedPitchOnly && !IsFixedPitch(font)) continue;
            if (shiftJisOnly && !CoversJapanese(font)) continue;
            FcChar8* family = nullptr;
            for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
                if (family != nullptr) names.insert(reinterpret_cast<const char*>(family));
            }
        }
        FcFontSetDestroy(fonts);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
}
