#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/File.h"
#include "core/TweenRegistry.h"
#include "media/SoundTestKit.h"
#include "media/sound/SoundManager.h"
#include "support/TempDir.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"

namespace {

using Strings = std::vector<std::string>;

// The sound family on a fake engine, its players mixing into a device nobody pulls.
class SoundTagsTest : public ::testing::Test {
protected:
    SoundTagsTest() { sound.AddTags(map); }
    void TearDown() override { ClearTweenRegistries(); }
    // Tag text with every "WAVE" replaced by a quoted path to a real sound file.
    void Run(std::string script, bool restore = false) {
        const std::string wave = "\"" + TestDataPath("sounds/wav_s16_mono_22050") + "\"";
        for (size_t at = script.find("WAVE"); at != std::string::npos; at = script.find("WAVE", at))
            script.replace(at, 4, wave);
        engine.Run(map, script, restore);
    }
    CSoundManager& Music() { return sound.Music(); }
    CSoundManager& Effects() { return sound.Effects(); }
    int32_t Channel(const std::string& name) {
        const auto found = sound.EffectChannels().find(name);
        return found == sound.EffectChannels().end() ? 0 : found->second;
    }
    bool Plays(CSoundManager& manager, int32_t id) {
        return manager.HasSound(id) && manager.GetState(id) != SOUND_STOPPED;
    }
    std::string MusicBlockParam(const char* name) { return engine.SaveData().bgmBlock.GetParam(name); }
    // Channel -> "name param=value ..." of each stored sound-effect block ("" for an empty one).
    Strings EffectRecord() {
        Strings out;
        for (const auto& [channel, block] : engine.SaveData().seBlocks)
            out.push_back(channel + ":" +
                          (block.name.empty() ? "" : block.name + " loop=" + block.GetParam("loop")));
        return out;
    }

    CFakeEngine engine;
    CModeTags modes{engine};
    MixerRig rig;
    CSoundTags sound{engine, modes, std::make_shared<CFileFactory>(),
                     std::make_shared<CSoundPlayerFactory>(rig.mixer)};
    TagMap map;
};

constexpr const char* kMissingFile = "指定されたファイルは見つからないか、非対応形式です。";

TEST_F(SoundTagsTest, MusicRecordFollowsWhatPlays) {
    struct Case {
        const char* script;
        bool playing;  // a current track sounds
        bool recorded; // a loaded game would start the music again
        bool error;
    };
    const Case cases[] = {
        {"[splay file=WAVE]", true, true, false},
        {"[sfadein file=WAVE time=500]", true, true, false},
        {"[splay file=WAVE loop=0]", true, false, false},
        {"[splay file=WAVE][sstop]", false, false, false},
        {"[splay file=WAVE][sfadeout time=0]", false, false, false},
        {"[splay file=WAVE][sxfade file=WAVE loop=0 time=100]", true, false, false},
        // A failed start leaves no record of the track it stopped or is fading out.
        {"[splay file=WAVE][splay file=nothing]", false, false, true},
        {"[splay file=WAVE][sxfade file=nothing time=100]", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        sound.Reset();
        engine.SaveData().bgmPlaying = false;
        engine.log.clear();
        Run(c.script);
        EXPECT_EQ(Plays(Music(), sound.CurrentMusicId()), c.playing);
        EXPECT_EQ(engine.SaveData().bgmPlaying, c.recorded);
        EXPECT_EQ(engine.log.size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_NE(engine.log[0].find(kMissingFile), std::string::npos);
        }
    }
}

TEST_F(SoundTagsTest, MusicGainPanAndTheirRecord) {
    Run("[splay file=WAVE gain=800 pan=300 buffer=200]");
    const int32_t id = sound.CurrentMusicId();
    EXPECT_EQ(Music().GetGain(id), 800);
    EXPECT_EQ(Music().GetPan(id), 300);
    Run("[sfade gain=400][span pan=-700]");
    EXPECT_EQ(Music().GetGain(id), 400);
    EXPECT_EQ(Music().GetPan(id), -700);
    EXPECT_EQ(MusicBlockParam("gain"), "400");
    EXPECT_EQ(MusicBlockParam("pan"), "-700");
    EXPECT_EQ(engine.SaveData().bgmBlock.name, "splay");
    // Without "gain" the track fades to silence but plays on.
    Run("[sfade]");
    EXPECT_EQ(Music().GetGain(id), 0);
    EXPECT_TRUE(Plays(Music(), id));
    // Restored tags change the sound, not the record.
    Run("[sfade gain=900][span pan=100][sstop]", true);
    EXPECT_EQ(MusicBlockParam("pan"), "-700");
    EXPECT_TRUE(engine.SaveData().bgmPlaying);
    EXPECT_FALSE(Music().HasSound(id));
}

TEST_F(SoundTagsTest, CrossFadesKeepTwoTracksAtMost) {
    Run("[splay file=WAVE]");
    const int32_t first = sound.CurrentMusicId();
    Run("[sxfade file=WAVE time=2000]");
    const int32_t second = sound.CurrentMusicId();
    EXPECT_EQ(sound.FadingMusicId(), first);
    EXPECT_TRUE(Plays(Music(), first));
    Run("[sxfade file=WAVE time=2000]");
    EXPECT_FALSE(Music().HasSound(first));
    EXPECT_EQ(sound.FadingMusicId(), second);
    EXPECT_TRUE(Plays(Music(), second));
    EXPECT_TRUE(Plays(Music(), sound.CurrentMusicId()));
    // "splay" ends both at once.
    const int32_t third = sound.CurrentMusicId();
    Run("[splay file=WAVE]");
    EXPECT_FALSE(Music().HasSound(second));
    EXPECT_FALSE(Music().HasSound(third));
    EXPECT_EQ(sound.FadingMusicId(), 0);
}

TEST_F(SoundTagsTest, RunningToAnIndexOnlyRecordsStarts) {
    Run("[splay file=WAVE]");
    const int32_t id = sound.CurrentMusicId();
    engine.runToIndex = 7;
    Run("[splay file=other][seplay id=a file=other loop=1][voice id=v file=other]");
    EXPECT_TRUE(engine.log.empty());
    EXPECT_EQ(sound.CurrentMusicId(), id);
    EXPECT_EQ(MusicBlockParam("file"), "other");
    EXPECT_EQ(EffectRecord(), (Strings{"a:seplay loop=1", "v:"}));
    EXPECT_TRUE(sound.EffectChannels().empty());
    // Stops and changes still act.
    Run("[sfade gain=300][sstop]");
    EXPECT_FALSE(Music().HasSound(id));
}

TEST_F(SoundTagsTest, EffectChannels) {
    Run("[seplay id=a file=WAVE][seplay file=WAVE]");
    const int32_t a = Channel("a");
    const int32_t unnamed = Channel("");
    // A new sound on a named channel replaces the old one at once.
    Run("[seplay id=a file=WAVE]");
    EXPECT_FALSE(Effects().HasSound(a));
    EXPECT_TRUE(Plays(Effects(), Channel("a")));
    // Without "id" nothing is replaced.
    Run("[seplay file=WAVE]");
    EXPECT_TRUE(Plays(Effects(), unnamed));
    EXPECT_NE(Channel(""), unnamed);
    // A channel that never played: nothing stops, but its record goes.
    engine.SaveData().seBlocks["never"] = CScriptBlock("seplay");
    Run("[sestop id=never][sefadeout id=a time=300]");
    EXPECT_TRUE(Plays(Effects(), Channel("a"))); // fading out
    EXPECT_EQ(EffectRecord(), (Strings{":"}));
}

TEST_F(SoundTagsTest, EffectGainsPansAndRecords) {
    ASSERT_FALSE(engine.variables.SetInt("s.segain.b", 500));
    Run("[seplay id=b file=WAVE gain=1000 pan=-200 loop=1]");
    const int32_t b = Channel("b");
    EXPECT_EQ(Effects().GetGainFactor(b, GAIN_KEY_TAG), 1000);
    EXPECT_EQ(Effects().GetGainFactor(b, GAIN_KEY_SETTING), 500);
    EXPECT_EQ(Effects().GetPan(b), -200);
    EXPECT_EQ(EffectRecord(), (Strings{"b:seplay loop=1"}));
    Run("[sefade id=b gain=250][sepan id=b pan=600][sefade id=c gain=10]");
    EXPECT_EQ(Effects().GetGain(b), 250);
    EXPECT_EQ(Effects().GetPan(b), 600);
    EXPECT_EQ(engine.SaveData().seBlocks["b"].GetParam("gain"), "250");
    EXPECT_EQ(engine.SaveData().seBlocks["b"].GetParam("pan"), "600");
    EXPECT_EQ(engine.SaveData().seBlocks["c"].GetParam("gain"), "10");
    Run("[sestop id=b]");
    EXPECT_FALSE(Effects().HasSound(b));
    EXPECT_EQ(engine.SaveData().seBlocks.count("b"), 0u);
}

TEST_F(SoundTagsTest, EffectStartsThatDoNotPlay) {
    // Skippable during a skip: nothing plays and the record stays.
    Run("[seplay id=a file=WAVE loop=1]");
    engine.skipping = true;
    Run("[seplay id=s file=WAVE skippable=1]");
    EXPECT_EQ(Channel("s"), 0);
    EXPECT_EQ(EffectRecord(), (Strings{"a:seplay loop=1"}));
    engine.skipping = false;
    Run("[seplay id=s file=WAVE skippable=1]");
    EXPECT_TRUE(Plays(Effects(), Channel("s")));
    // A failed start on a channel stops its looping sound, and so drops its record.
    const int32_t a = Channel("a");
    Run("[seplay id=a file=nothing loop=1]");
    EXPECT_FALSE(Effects().HasSound(a));
    EXPECT_EQ(EffectRecord(), (Strings{"s:"}));
    ASSERT_EQ(engine.log.size(), 1u);
    EXPECT_NE(engine.log[0].find(kMissingFile), std::string::npos);
}

TEST_F(SoundTagsTest, VoicesJoinThePage) {
    engine.SetCurrentMessageLayerName("msg");
    Run("[voice id=v file=WAVE][/voice]");
    EXPECT_TRUE(Plays(Effects(), Channel("v")));
    EXPECT_EQ(EffectRecord(), (Strings{"v:"}));
    const auto& page = engine.SaveData().messageBlocks["msg"];
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].name, "voice");
    EXPECT_EQ(page[1].name, "/voice");
    // A loaded game neither plays nor records voices.
    sound.Reset();
    Run("[voice id=w file=WAVE][/voice]", true);
    EXPECT_EQ(Channel("w"), 0);
    EXPECT_EQ(engine.SaveData().messageBlocks["msg"].size(), 2u);
}

} // namespace
