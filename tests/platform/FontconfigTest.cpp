#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fontconfig/FontconfigCatalog.h"

namespace {

bool Installed(const char* file) { return std::filesystem::exists(file); }

TEST(FontconfigTest, InstalledFamiliesAreListed) {
    const bool dejaVu = Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const bool ipa = Installed("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
    if (!dejaVu && !ipa) GTEST_SKIP() << "neither DejaVu nor the IPA Gothic font is installed";
    CFontconfigCatalog catalog;
    std::set<std::string> names{"kept from before"};
    catalog.EnumerateFamilies(names, false, false, false);
    EXPECT_TRUE(names.count("kept from before"));
    if (dejaVu) {
        EXPECT_TRUE(names.count("DejaVu Sans"));
    }
    if (ipa) {
        EXPECT_TRUE(names.count("IPAGothic"));
    }
}

TEST(FontconfigTest, FiltersSelectOutlinePitchAndJapanese) {
    if (!Installed("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf") ||
        !Installed("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
        GTEST_SKIP() << "DejaVu Sans and DejaVu Sans Mono are not installed";
    }
    CFontconfigCatalog catalog;
    std::set<std::string> trueType, fixed, japanese;
    catalog.EnumerateFamilies(trueType, true, false, false);
    catalog.EnumerateFamilies(fixed, false, true, false);
    catalog.EnumerateFamilies(japanese, false, false, true);
    EXPECT_TRUE(trueType.count("DejaVu Sans"));
    EXPECT_TRUE(fixed.count("DejaVu Sans Mono"));
    EXPECT_FALSE(fixed.count("DejaVu Sans"));
    EXPECT_FALSE(japanese.count("DejaVu Sans"));
    if (Installed("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) {
        EXPECT_TRUE(japanese.count("IPAGothic"));
    }
}

} // namespace
