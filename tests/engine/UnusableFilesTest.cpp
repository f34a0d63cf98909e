/*
 * Writes files that cannot be used into the game folder (a truncated PNG, WebP and SVG bytes under
 * .png names, a 24-bit WAVE, a truncated Ogg, a broken font, PNG bytes named .ogv, a pack holding
 * a cut PNG), then runs each tag at debug level 1 and again at level 2. Level 2 must add exactly
 * one line, right after the tag's message, naming the file and the reason; other mode and level
 * pairs must log nothing. The fixture gives the engine sound players on a mixer, so sound tags
 * reach their decoders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/PackFile.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundPlayer.h"
#include "platform/null/ManualAudioDevice.h"
#include "support/PackBuilder.h"
#include "support/StageEngineFixture.h"

namespace {

// An unreadable file comes back as an empty string; the size assertions in the test catch that.
std::string TestData(const std::string& relative) {
    std::ifstream in(std::string(ORVANTE_TESTDATA_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian bytes: Le16(0x1234) gives 0x34 then 0x12, and Le32 is its low half followed by its
// high half.
std::string Le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A stereo WAVE file of 24-bit samples: well formed, but not a sample format the mixer plays.
std::string Wave24() {
    // PCM format 1, 2 channels at 44100 Hz; a frame is 2 × 3 bytes = 6, so the byte rate is 44100
    // × 6 and the block align is 6. These fields make the 16 bytes the chunk size states.
    const std::string fmt = Le16(1) + Le16(2) + Le32(44100) + Le32(44100 * 6) + Le16(6) + Le16(24);
    const std::string body = "WAVEfmt " + Le32(16) + fmt + "data" + Le32(6) + std::string(6, '\0');
    // The RIFF size counts everything after itself: 4 + 4 + 4 + 16 + 4 + 4 + 6 = 42 bytes.
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// An engine with a stage and sound players, whose game folder holds pictures, sounds, fonts
// and videos that cannot be used.
class UnusableFilesTest : public StageEngineFixture {
protected:
    UnusableFilesTest() : StageEngineFixture(64, 48) {}
    // Sound players on the fixture's mixer let the sound tags open and decode their files instead
    // of skipping them.
    std::unique_ptr<COrvante> MakeEngine() override {
        return std::make_unique<COrvante>(&window, keys, std::make_shared<CSoundPlayerFactory>(mixer));
    }
    void TearDown() override {
        StageEngineFixture::TearDown();
        SetRootPackName("root.pfs");
    }
    // std::filesystem::canonical throws for a path that does not exist, so Missing is used to
    // build the expected path of absent files.
    std::string Real(const std::string& name) const {
        return std::filesystem::canonical(dir.Path() / name).string();
    }
    std::string Missing(const std::string& name) const { return (dir.Path() / name).string(); }

    // The device is declared before the mixer, so it already exists when the mixer's initializer
    // reads it.
    std::shared_ptr<CManualAudioDevice> device = std::make_shared<CManualAudioDevice>();
    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(device);
};

// At debug level 2 the tag's own message is followed by a line naming the file that was
// tried and why it cannot be used; below level 2, or without debug mode, the log is as it was.
TEST_F(UnusableFilesTest, TheLineAfterTheTagsMessageNamesTheFileAndWhyItFailed) {
    const std::string png = TestData("images/png_rgb8.png");
    const std::string ogg = TestData("sounds/vorbis_mono_22050.ogg");
    // Guards against missing test data, which would turn every cut file into an empty one.
    ASSERT_GT(png.size(), 100u);
    ASSERT_GT(ogg.size(), 4096u);
    dir.WriteFile("cut.png", png.substr(0, png.size() / 2));
    dir.WriteFile("photo.png", "RIFF" + Le32(30) + "WEBPVP8 " + std::string(22, '\0'));
    dir.WriteFile("logo.png", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    dir.WriteFile("deep.wav", Wave24());
    dir.WriteFile("cut.ogg", ogg.substr(0, 100));
    dir.WriteFile("fonts/broken.ttf", std::string("\0\x01\0\0", 4) + std::string(64, '\0'));
    dir.WriteFile("clip.ogv", png);
    SetRootPackName("root.pfs");
    // The pack stores the name with a backslash while the script writes ev/cut.png; the expected
    // line shows it with a slash, inside root.pfs.
    dir.WriteFile("root.pfs", BuildPack({{"ev\\cut.png", png.substr(0, 60)}}, PackBuildOptions()));
    Boot("[stop]\n");

    struct Case {
        const char* script;
        const char* message; // the tag's own error, which stays as it was; none for a font
        std::string line;
    };
    const Case cases[] = {
        {"[lyc id=a file=nothere.png]", "指定されたファイルは見つからないか、非対応形式です。",
         "画像ファイルが見つかりません: " + Missing("nothere.png")},
        {"[lyc id=a file=cut.png]", "指定されたファイルは見つからないか、非対応形式です。",
         "画像ファイル " + Real("cut.png") + " は壊れています (PNG)"},
        {"[lyc id=a file=photo.png]", "指定されたファイルは見つからないか、非対応形式です。",
         "画像ファイル " + Real("photo.png") + " は対応していない形式です (WebP)"},
        {"[anime id=a mode=init file=logo]", "指定されたファイルは見つからないか、非対応形式です。",
         "画像ファイル " + Real("logo.png") + " は対応していない形式です (SVG)"},
        {"[lyc id=a file=ev/cut.png]", "指定されたファイルは見つからないか、非対応形式です。",
         "画像ファイル " + Real("root.pfs") + " の中の ev/cut.png は壊れています (PNG)"},
        {"[seplay file=nosound]", "指定されたファイルは見つからないか、非対応形式です。",
         "音声ファイルが見つかりません: " + Missing("nosound") +
             " (拡張子 .ogg .wav を付けた名前も探しました)"},
        {"[splay file=deep.wav]", "指定されたファイルは見つからないか、非対応形式です。",
         "音声ファイル " + Real("deep.wav") + " は対応していない形式です (WAVE (24-bit PCM))"},
        {"[seplay file=cut.ogg]", "指定されたファイルは見つからないか、非対応形式です。",
         "音声ファイル " + Real("cut.ogg") + " は壊れています (Ogg Vorbis)"},
        {"[jump file=nothere.iet label=top]", "指定された場所は見つかりません。",
         "スクリプトファイルが見つかりません: " + Missing("nothere.iet")},
        {"[font face=fonts/nothere.ttf]", nullptr,
         "フォントファイルが見つかりません: " + Missing("fonts/nothere.ttf")},
        {"[fontdefault rubyface=fonts/broken.ttf]", nullptr,
         "フォントファイル " + Real("fonts/broken.ttf") + " は壊れています (TrueType)"},
        {"[video id=v file=clip.ogv]", "指定されたファイルは非対応形式です。",
         "動画ファイル " + Real("clip.ogv") + " は対応していない形式です (PNG)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Level 1 in debug mode gives the baseline: the tag's message alone, or nothing at all for
        // a font.
        engine->SetDebugMode(1);
        engine->SetDebugLevel(1);
        const Lines before = Run(c.script);
        engine->SetDebugLevel(2);
        Lines after = Run(c.script);
        // The new line comes right after the tag's message, which is what level 1 shows.
        const auto found = std::find(after.begin(), after.end(), c.line);
        ASSERT_NE(found, after.end()) << ::testing::PrintToString(after);
        if (c.message) {
            ASSERT_NE(found, after.begin());
            EXPECT_NE((found - 1)->find(c.message), std::string::npos) << *(found - 1);
            // Level 1 must show exactly the message line that precedes the new line at level 2.
            EXPECT_EQ(before, Lines{*(found - 1)});
        } else {
            EXPECT_EQ(before, Lines{});
        }
        // Taking out the one new line must leave the level 1 log unchanged, so level 2 adds
        // nothing else.
        after.erase(found);
        EXPECT_EQ(after, before) << "level 2 adds the one line";

        // Level 0 in debug mode, and level 2 without debug mode, must both keep the log empty.
        for (const auto& [mode, level] : {std::pair{1, 0}, std::pair{0, 2}}) {
            engine->SetDebugMode(mode);
            engine->SetDebugLevel(level);
            EXPECT_EQ(Run(c.script), Lines{}) << "mode " << mode << ", level " << level;
        }
    }
}

} // namespace
