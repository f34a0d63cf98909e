#include <gtest/gtest.h>

#include "SoundTestKit.h"
#include "core/TweenRegistry.h"
#include "media/sound/SoundManager.h"
#include "media/sound/Vorbis.h"
#include "media/sound/Wave.h"
#include "support/TempDir.h"

namespace {

// Makes real players and keeps an eye on each, so tests can read the volume a player was given.
class CWatchedFactory : public ISoundPlayerFactory {
public:
    explicit CWatchedFactory(std::shared_ptr<CMixer> mixer) : mixer(std::move(mixer)) {}
    void CreatePlayer(SoundPlayerPtr& out) override {
        out = std::make_shared<CSoundPlayer>(mixer);
        players.push_back(out);
    }
    int VolumeOf(size_t index) { return players.at(index).lock()->GetVolume(); }

    std::shared_ptr<CMixer> mixer;
    std::vector<std::weak_ptr<ISoundPlayer>> players;
};

class SoundManagerTest : public ::testing::Test {
protected:
    SoundManagerTest() {
        EXPECT_FALSE(loaders->AddLoader(std::make_shared<CVorbisLoader>()));
        EXPECT_FALSE(loaders->AddLoader(std::make_shared<CWaveLoader>()));
    }
    void TearDown() override { ClearTweenRegistries(); }
    int LoadWave() { return music.Load(TestDataPath("sounds/wav_s16_mono_22050"), 100); }

    MixerRig rig;
    std::shared_ptr<CWatchedFactory> factory = std::make_shared<CWatchedFactory>(rig.mixer);
    std::shared_ptr<CSoundLoaders> loaders =
        std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
    CSoundManager music{factory, loaders};
    CSoundManager effects{factory, loaders};
};

TEST_F(SoundManagerTest, IdsAndThePurgeOfStoppedSounds) {
    EXPECT_EQ(music.Load(TestDataPath("sounds/missing"), 100), 0);
    const int first = LoadWave();
    EXPECT_EQ(first, 1); // a failed load takes no id
    const int effect = effects.Load(TestDataPath("sounds/vorbis_stereo_44100.ogg"), -1);
    EXPECT_EQ(effect, 1);
    ASSERT_FALSE(effects.Play(effect, 0, false));
    // Loading again purges every stopped sound of every manager: the unstarted first one goes.
    const int second = LoadWave();
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(music.HasSound(first));
    EXPECT_TRUE(effects.HasSound(effect));
    EXPECT_EQ(effects.GetState(effect), SOUND_PLAYING);
    EXPECT_NE(effects.GetStartTime(effect), 0u);
    EXPECT_TRUE(music.Play(first, 0, false));
    EXPECT_EQ(music.GetState(first), 0);
    EXPECT_EQ(music.GetGainFactor(first, GAIN_KEY_TAG), -1);
    EXPECT_EQ(music.GetPan(first), 0);
    EXPECT_EQ(music.GetStartTime(first), 0u);
    music.Stop(second, 0);
    EXPECT_FALSE(music.HasSound(second));
    EXPECT_EQ(rig.mixer->GetVoiceCount(), 1u); // the erased sounds' players are gone
}

TEST_F(SoundManagerTest, VolumeIsMasterTimesEveryGainAndMuteHoldsIt) {
    const int id = LoadWave();
    music.SetMasterVolume(800);
    music.SetGain(id, GAIN_KEY_TAG, 500, 0);
    music.SetGain(id, GAIN_KEY_SETTING, 1000, 0);
    ASSERT_FALSE(music.Play(id, 0, true));
    EXPECT_EQ(factory->VolumeOf(0), 400);
    EXPECT_EQ(music.GetGain(id), 500);
    EXPECT_EQ(music.GetGainFactor(id, 7), 1000);
    music.SetGain(id, 7, 333, 0); // 800 x 0.5 x 0.333 = 133.2
    EXPECT_EQ(factory->VolumeOf(0), 133);
    music.SetGain(id, 7, 1000, 0);

    music.SetMute(true);
    EXPECT_EQ(factory->VolumeOf(0), 0);
    music.SetGain(id, GAIN_KEY_TAG, 250, 0);
    music.SetMasterVolume(1000);
    EXPECT_EQ(factory->VolumeOf(0), 0);
    EXPECT_EQ(music.GetMasterVolume(), 1000);
    music.SetMute(false);
    EXPECT_EQ(factory->VolumeOf(0), 250);
    music.SetPan(id, -300, 0);
    EXPECT_EQ(music.GetPan(id), -300);
}

TEST_F(SoundManagerTest, FadesInOutAndResume) {
    const int id = LoadWave();
    ASSERT_FALSE(music.Play(id, 2000, true));
    EXPECT_EQ(music.GetState(id), SOUND_LOOPING); // playing while it fades in
    EXPECT_EQ(music.GetGainFactor(id, GAIN_KEY_FADE), 0);
    UpdateTweens(10000);
    UpdateTweens(11000);
    EXPECT_EQ(music.GetGainFactor(id, GAIN_KEY_FADE), 500);
    EXPECT_EQ(factory->VolumeOf(0), 500);

    // The fade-out starts where the fade-in stands.
    music.Stop(id, 1000);
    UpdateTweens(11000);
    UpdateTweens(11500);
    EXPECT_EQ(music.GetGainFactor(id, GAIN_KEY_FADE), 250);
    UpdateTweens(12100);
    EXPECT_EQ(music.GetGainFactor(id, GAIN_KEY_FADE), 0);
    EXPECT_EQ(music.GetState(id), SOUND_STOPPED);
    EXPECT_TRUE(music.HasSound(id)); // until the next load

    ASSERT_FALSE(music.Play(id, 0, false));
    EXPECT_EQ(factory->VolumeOf(0), 0); // the fade factor keeps its last value
    music.Stop(id, 0);
    EXPECT_FALSE(music.HasSound(id));
}

TEST_F(SoundManagerTest, TimedGainAndPanCancelTheirRunningTween) {
    const int id = LoadWave();
    ASSERT_FALSE(music.Play(id, 0, true));
    music.SetGain(id, GAIN_KEY_TAG, 0, 1000);
    music.SetPan(id, 1000, 1000);
    UpdateTweens(1000);
    UpdateTweens(1500);
    EXPECT_EQ(music.GetGain(id), 500);
    EXPECT_EQ(music.GetPan(id), 500);
    music.SetGain(id, GAIN_KEY_TAG, 800, 0); // cancels the running gain tween
    music.SetPan(id, -1000, 1000);           // from 500, on its first sweep
    UpdateTweens(2000);
    UpdateTweens(2500);
    EXPECT_EQ(music.GetGain(id), 800);
    EXPECT_EQ(music.GetPan(id), -250);
    UpdateTweens(3100);
    EXPECT_EQ(music.GetPan(id), -1000);
}

// Finish functions run inside Update and may erase or load sounds of the manager being updated,
// their own included.
TEST_F(SoundManagerTest, FinishFunctionsMayChangeTheSounds) {
    std::vector<int> ids;
    int ended = 0;
    for (int i = 0; i < 4; ++i) {
        // Each is started before the next load, which would purge it otherwise.
        const int id = music.Load(TestDataPath("sounds/wav_u8_mono_11025.wav"), -1);
        ids.push_back(id);
        ASSERT_FALSE(music.Play(id, 0, false));
    }
    for (int id : ids) {
        music.SetFinishCallback(id, [&, id] {
            ++ended;
            for (int other : ids)
                music.Stop(other, 0);
            EXPECT_NE(music.Load(TestDataPath("sounds/wav_u8_mono_11025.wav"), -1), 0);
            (void)id;
        });
    }
    music.ClearFinishCallback(ids[3]);
    rig.device->Pull(44100); // every sound plays to its end
    music.Update();
    EXPECT_EQ(ended, 1);
    for (int id : ids)
        EXPECT_FALSE(music.HasSound(id));
    music.Update();
}

} // namespace
