#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "context/Caret.h"
#include "engine/Orvante.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundManager.h"
#include "media/sound/SoundPlayer.h"
#include "platform/null/ManualAudioDevice.h"
#include "save/SaveData.h"
#include "support/EngineFixture.h"
#include "text/BackLog.h"

namespace {

// An engine whose sounds mix into a device the test pulls by hand, with a WAVE file in its
// game folder.
class OrvanteSoundTest : public EngineFixture {
protected:
    std::unique_ptr<COrvante> MakeEngine() override {
        std::filesystem::copy_file(std::string(ORVANTE_TESTDATA_DIR) + "/sounds/wav_s16_mono_22050.wav",
                                   dir.Path() / "se1.wav");
        return std::make_unique<COrvante>(nullptr, keys, std::make_shared<CSoundPlayerFactory>(mixer));
    }
    // A sound effect playing on channel `name`, as the sound-effect tags leave it.
    int PlayEffect(const std::string& name, bool loop = false) {
        const int id = engine->Sound().Effects().Load("se1.wav", 1000);
        EXPECT_NE(id, 0);
        EXPECT_FALSE(engine->Sound().Effects().Play(id, 0, loop));
        engine->Sound().EffectChannels()[name] = id;
        return id;
    }

    std::shared_ptr<CManualAudioDevice> device = std::make_shared<CManualAudioDevice>();
    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(device);
};

TEST_F(OrvanteSoundTest, VolumeVariablesReachTheManagersEveryFrame) {
    Boot("[stop]\n");
    const int id = PlayEffect("voice");
    engine->Variables().SetInt("s.bgmvol", 600);
    engine->Variables().SetInt("s.sevol", 700);
    engine->Variables().SetInt("s.segain.voice", 500);
    NextFrame();
    EXPECT_EQ(engine->Sound().Music().GetMasterVolume(), 600);
    EXPECT_EQ(engine->Sound().Effects().GetMasterVolume(), 700);
    EXPECT_EQ(engine->Sound().Effects().GetGainFactor(id, GAIN_KEY_SETTING), 500);
    // A channel whose sound is gone is forgotten.
    engine->Sound().Effects().Stop(id, 0);
    NextFrame();
    EXPECT_TRUE(engine->Sound().EffectChannels().empty());
}

TEST_F(OrvanteSoundTest, WaitingForASoundEffectEndsWhenItStops) {
    Boot("[wait se=voice]\n[debugprint data=after level=1]\n[wait se=nothing]\n[debugprint data=unknown "
         "level=1]\n"
         "[stop]\n");
    const int id = PlayEffect("voice");
    EXPECT_EQ(NextFrame(), Lines{});
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    EXPECT_TRUE(engine->Caret().waitSe);
    EXPECT_EQ(NextFrame(), Lines{}); // still playing
    engine->Sound().Effects().Stop(id, 0);
    // A channel nobody mapped makes the tag do nothing.
    EXPECT_EQ(NextFrame(), (Lines{"main.iet(2): after", "main.iet(4): unknown"}));
}

TEST_F(OrvanteSoundTest, TheScriptWaitsForAnEffectItStarted) {
    Boot("[seplay id=voice file=se1 loop=0]\n[wait se=voice]\n[debugprint data=after level=1]\n[stop]\n");
    EXPECT_EQ(NextFrame(), Lines{});
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    const int id = engine->Sound().EffectChannels().at("voice");
    EXPECT_EQ(engine->SaveData().seBlocks.count("voice"), 1u);
    engine->Sound().Effects().Stop(id, 0);
    EXPECT_EQ(NextFrame(), (Lines{"main.iet(3): after"}));
}

// The end of a sound effect or of the music runs its event; the delon tag and a channel
// nobody mapped leave nothing to run.
TEST_F(OrvanteSoundTest, TheEndOfASoundRunsItsFinishEvent) {
    struct Case {
        const char* tags; // run once the sound plays on channel "voice"
        bool fires;
    } cases[] = {
        {"[setonsoundfinish id=voice label=done]", true},
        {"[setonsoundfinish id=voice label=done][delonsoundfinish id=voice]", false},
        {"[setonsoundfinish id=other label=done]", false},
        {"[splay file=se1 loop=0][setonsoundfinish label=done]", true}, // the music's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        Boot("[stop]\n*done\n[debugprint data=finished level=1]\n[stop]\n");
        NextFrame();
        PlayEffect("voice");
        Tag(c.tags);
        EXPECT_EQ(NextFrame(), Lines{}); // still playing
        // A tenth of a second of sound a frame, for five seconds: the sound lasts one, and a
        // streamed sound is over two refills of one-second halves later.
        Lines printed;
        for (int frame = 0; frame < 50; ++frame) {
            EXPECT_FALSE(device->Pull(4410).empty());
            for (const auto& line : NextFrame())
                printed.push_back(line);
        }
        EXPECT_EQ(printed, c.fires ? Lines{"main.iet(3): finished"} : Lines{});
    }
}

TEST_F(OrvanteSoundTest, ABacklogVoiceLinkPlaysTheVoiceWithoutRecordingIt) {
    Boot("[stop]\n");
    CScriptBlock voice("voice");
    voice.params = {{"id", "v"}, {"file", "se1"}, {"loop", "1"}};
    engine->Backlog().PlayVoice(voice, nullptr);
    const auto channel = engine->Sound().EffectChannels().find("v");
    ASSERT_NE(channel, engine->Sound().EffectChannels().end());
    EXPECT_EQ(engine->Sound().Effects().GetState(channel->second), SOUND_LOOPING);
    EXPECT_TRUE(engine->SaveData().seBlocks.empty());
}

TEST_F(OrvanteSoundTest, ATimedWaitOnASoundCountsFromItsStart) {
    Boot("[wait se=voice time=100]\n[debugprint data=after level=1]\n[stop]\n");
    PlayEffect("voice"); // starts at the current clock
    clock += 60;
    EXPECT_EQ(RunFrame(), Lines{});
    EXPECT_EQ(engine->Caret().waitUntil, clock - 60 + 100);
    clock += 41;
    EXPECT_EQ(RunFrame(), (Lines{"main.iet(2): after"}));
}

TEST_F(OrvanteSoundTest, AutomaticModeWaitsForAListedEffectThatPlaysOnce) {
    Boot("[@]\n[debugprint data=advanced level=1]\n[stop]\n");
    Tag("[automode syncse=voice]");
    engine->Variables().SetInt("s.automodewait", 0);
    engine->Modes().SetAutoMode(true, true);
    const int id = PlayEffect("voice");
    NextFrame();
    NextFrame(); // the automatic advance is due now
    EXPECT_EQ(NextFrame(), Lines{});
    // Looping sounds do not hold it.
    engine->Sound().Effects().Stop(id, 0);
    PlayEffect("voice", true);
    EXPECT_EQ(NextFrame(), (Lines{"main.iet(2): advanced"}));
}

TEST_F(OrvanteSoundTest, AvoidModeMutesAndTheResetGivesNewManagers) {
    Boot("[stop]\n");
    const int id = PlayEffect("voice");
    engine->SetAvoid(true);
    EXPECT_TRUE(engine->Sound().Music().IsMute());
    EXPECT_TRUE(engine->Sound().Effects().IsMute());
    engine->SetAvoid(false);
    EXPECT_FALSE(engine->Sound().Effects().IsMute());
    engine->Sound().SetMusicIds(3, 4);
    ASSERT_FALSE(engine->Reset(true));
    // New managers: the old one's sounds are gone with it.
    EXPECT_FALSE(engine->Sound().Effects().HasSound(id));
    EXPECT_TRUE(engine->Sound().EffectChannels().empty());
    EXPECT_EQ(engine->Sound().CurrentMusicId(), 0);
    // The volume variables are applied to the new managers at once.
    EXPECT_EQ(engine->Sound().Effects().GetMasterVolume(), engine->Variables().GetInt("s.sevol"));
}

TEST_F(OrvanteSoundTest, TheVariableTagReadsTheEnginesSoundsAlsoAfterAReset) {
    Boot("[stop]\n");
    PlayEffect("voice", true);
    Tag("[var name=r system=get_sound_info id=voice]");
    EXPECT_EQ(engine->Variables().GetInt("r.playing"), 2);
    EXPECT_EQ(engine->Variables().GetInt("r.gain"), 1000);
    ASSERT_FALSE(engine->Reset(true));
    PlayEffect("other");
    engine->Variables().Clear("r");
    Tag("[var name=r system=get_sound_info]");
    EXPECT_EQ(engine->Variables().GetInt("r.size"), 1);
    EXPECT_EQ(engine->Variables().GetString("r.0.id"), "other");
    EXPECT_EQ(engine->Variables().GetInt("r.0.playing"), 1);
}

} // namespace
