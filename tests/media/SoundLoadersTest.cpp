/*
 * Tests how CSoundLoaders picks a loader for a sound file: by the exact name, by adding a loader's
 * extension, or by trying every loader on the content. The fixture wraps a Vorbis loader and a
 * WAVE loader in CRecordingLoader, and both write to one shared log, so a test can check which
 * loaders were asked and in what order. Calls here return false on success and true on failure.
 * Find clears the log before each lookup. The last test loads from a pack through the pack file
 * factory and checks that the loop part is joined.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "media/sound/SoundLoaders.h"
#include "media/sound/Vorbis.h"
#include "media/sound/Wave.h"
#include "support/PackBuilder.h"
#include "support/StreamBytes.h"
#include "support/TempDir.h"

namespace {

// Records which loaders were asked, in order, and passes on to the real one.
class CRecordingLoader : public ISoundLoader {
public:
    // The log is held by reference, so the fixture's vector must outlive every loader that writes
    // to it.
    CRecordingLoader(SoundLoaderPtr inner, std::string tag, std::vector<std::string>& log)
        : inner(std::move(inner)), tag(std::move(tag)), log(log) {}
    void GetExtensions(std::vector<std::string>& extensions) override { inner->GetExtensions(extensions); }
    bool Load(SoundPtr& out, std::shared_ptr<CFile> file) override {
        // Logs only the part after the last '/', e.g. "ogg:bgm01.ogg"; with no slash rfind gives
        // npos, and npos + 1 wraps to 0, so the whole path is logged.
        log.push_back(tag + ":" + file->GetPath().substr(file->GetPath().rfind('/') + 1));
        return inner->Load(out, file);
    }

private:
    SoundLoaderPtr inner;
    std::string tag;
    std::vector<std::string>& log;
};

class SoundLoadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ogg = Slurp(TestDataPath("sounds/vorbis_mono_22050.ogg"));
        wav = Slurp(TestDataPath("sounds/wav_s16_mono_22050.wav"));
        // The order of adding sets the order of trying: Vorbis first, then WAVE, which the log
        // checks below rely on.
        EXPECT_FALSE(loaders.AddLoader(
            std::make_shared<CRecordingLoader>(std::make_shared<CVorbisLoader>(), "ogg", log)));
        EXPECT_FALSE(loaders.AddLoader(
            std::make_shared<CRecordingLoader>(std::make_shared<CWaveLoader>(), "wav", log)));
    }
    std::string Find(const std::string& name) {
        log.clear();
        SoundPtr out;
        // LoadFile returns true when no loader succeeds; the name is taken under the temp dir.
        if (loaders.LoadFile(out, dir / name)) return "none";
        EXPECT_TRUE(out);
        // Anything that is not a CVorbis counts as wave, since only these two loaders are
        // registered.
        return dynamic_cast<CVorbis*>(out.get()) ? "vorbis" : "wave";
    }

    TempDir dir;
    std::string ogg;
    std::string wav;
    std::vector<std::string> log;
    // A plain file factory, so names resolve to files on disk.
    CSoundLoaders loaders{std::make_shared<CFileFactory>()};
};

TEST_F(SoundLoadersTest, AddsEachLoaderOnce) {
    CSoundLoaders group(std::make_shared<CFileFactory>());
    auto vorbis = std::make_shared<CVorbisLoader>();
    // A null loader is refused, while adding the same pointer a second time still reports success.
    EXPECT_TRUE(group.AddLoader(nullptr));
    EXPECT_FALSE(group.AddLoader(vorbis));
    EXPECT_FALSE(group.AddLoader(vorbis));
    std::vector<std::string> extensions{"kept"};
    group.GetExtensions(extensions);
    EXPECT_EQ(extensions, std::vector<std::string>{"kept"});
    // The loader's own GetExtensions replaces the contents, since "kept" is gone afterwards.
    vorbis->GetExtensions(extensions);
    EXPECT_EQ(extensions, (std::vector<std::string>{"ogg", "OGG"}));
    // One Vorbis loader tried once: a WAVE file fails.
    dir.WriteFile("x.wav", wav);
    SoundPtr out;
    EXPECT_TRUE(group.LoadFile(out, dir / "x.wav"));
    // A failed load leaves out null.
    EXPECT_FALSE(out);
}

TEST_F(SoundLoadersTest, FindsByNameExtensionAndContent) {
    dir.WriteFile("bgm01.ogg", ogg);
    dir.WriteFile("bgm01.OGG", ogg);
    dir.WriteFile("se01.WAV", wav);
    dir.WriteFile("music.dat", ogg);
    dir.WriteFile("lying.ogg", wav);
    dir.WriteFile("broken.wav", "RIFF....WAVE");

    // With no extension the ogg name is tried first, and the single log entry shows the WAVE
    // loader is never asked.
    EXPECT_EQ(Find("bgm01"), "vorbis");
    EXPECT_EQ(log, (std::vector<std::string>{"ogg:bgm01.ogg"}));
    EXPECT_EQ(Find("bgm01.OGG"), "vorbis");
    EXPECT_EQ(log, (std::vector<std::string>{"ogg:bgm01.OGG"}));
    EXPECT_EQ(Find("se01"), "wave");
    // The file border matches names case-insensitively, so "se01.wav" already opens se01.WAV.
    EXPECT_EQ(log, (std::vector<std::string>{"wav:se01.wav"}));
    // An unknown extension falls back to trying loaders on content in order, and Vorbis succeeds
    // at the first try.
    EXPECT_EQ(Find("music.dat"), "vorbis");
    EXPECT_EQ(log, (std::vector<std::string>{"ogg:music.dat"}));
    // A wrong extension: its own loader fails, then every loader is tried in order.
    EXPECT_EQ(Find("lying.ogg"), "wave");
    // Vorbis appears twice: once for the .ogg name, then again as the first of the full round.
    EXPECT_EQ(log, (std::vector<std::string>{"ogg:lying.ogg", "ogg:lying.ogg", "wav:lying.ogg"}));
    // The header stub is refused by every loader, and the missing name finds no file; both give
    // none.
    EXPECT_EQ(Find("broken.wav"), "none");
    EXPECT_EQ(Find("missing"), "none");
}

// Pack entries are files like any other: found without extension, with their loop part.
TEST_F(SoundLoadersTest, PlaysPackEntriesWithTheirLoopPart) {
    PackBuildOptions options;
    // Entry names use backslashes, and the _a/_b pair makes theme_b the loop part of theme_a.
    dir.WriteFile("root.pfs", BuildPack({{"bgm\\theme_a.ogg", Slurp(TestDataPath("sounds/bgm_a.ogg"))},
                                         {"bgm\\theme_b.ogg", Slurp(TestDataPath("sounds/bgm_b.ogg"))}},
                                        options));
    // The root pack name is relative, so the current folder is moved to the temp dir first.
    ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
    ClearPackCaches();
    SetRootPackName("root.pfs");
    CSoundLoaders packed(std::make_shared<COrvantePackFileFactory>());
    EXPECT_FALSE(packed.AddLoader(std::make_shared<CVorbisLoader>()));
    SoundPtr out;
    EXPECT_FALSE(packed.LoadFile(out, "bgm\\theme_a"));
    ASSERT_TRUE(out);
    // The intro's size and its loop part's size, the same values read from these files on disk in
    // the source tests.
    EXPECT_EQ(out->GetDataSize(), 176400);
    EXPECT_EQ(out->GetLoopDataSize(), 352800);
    // Clears again so the cached pack does not carry into later tests.
    ClearPackCaches();
}

} // namespace
