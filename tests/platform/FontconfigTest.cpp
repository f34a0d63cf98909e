#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fontconfig/FontconfigCatalog.h"
#include "support/TempDir.h"

namespace {

bool FontInstalled(const char* file) { return std::filesystem::exists(file); }

TEST(FontconfigTest, InstalledFamiliesAreListed) {
    const bool dejaVu = FontInstalled("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const bool ipa = FontInstalled("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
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
    if (!FontInstalled("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf") ||
        !FontInstalled("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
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
    if (FontInstalled("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) {
        EXPECT_TRUE(japanese.count("IPAGothic"));
    }
}

// Debian's Japanese font packages share a link (fonts-japanese-gothic.ttf) that installing
// another of them repoints without changing the link's folder, so fontconfig's cache of that
// folder still names the old face under the link. A face asked for by name, or the Japanese
// face, is only taken from a file that holds what the cache says.
TEST(FontconfigTest, AStaleCacheNeverHandsOutAnotherFace) {
    namespace fs = std::filesystem;
    const fs::path gothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    const fs::path proportional = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
    ASSERT_TRUE(fs::exists(gothic) && fs::exists(proportional)) << "scripts/install-deps.sh installs them";
    TempDir dir;
    const fs::path links = dir.Path() / "links";
    fs::create_directories(links);
    fs::create_symlink(gothic, links / "fonts-japanese-gothic.ttf");
    // The link's folder comes first, so that its face is the first of equal matches.
    const std::string config = dir / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << links.string()
                          << "</dir>\n<dir>" << gothic.parent_path().string() << "</dir>\n<cachedir>"
                          << (dir / "cache") << "</cachedir>\n</fontconfig>\n";
    FontFileLocation found;
    ASSERT_FALSE(CFontconfigCatalog(config).FindFamilyFile("IPAGothic", false, false, found));
    EXPECT_EQ(fs::canonical(found.path), gothic);

    // Another package takes the link over; the folder's time stays, and so does its cache.
    const fs::file_time_type cached = fs::last_write_time(links);
    fs::remove(links / "fonts-japanese-gothic.ttf");
    fs::create_symlink(proportional, links / "fonts-japanese-gothic.ttf");
    fs::last_write_time(links, cached);

    CFontconfigCatalog catalog(config);
    for (const char* family : {"IPAGothic", "IPAPGothic"}) {
        ASSERT_FALSE(catalog.FindFamilyFile(family, false, false, found)) << family;
        EXPECT_EQ(fs::canonical(found.path), family == std::string("IPAGothic") ? gothic : proportional)
            << family;
    }
}

} // namespace
