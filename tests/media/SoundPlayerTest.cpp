/*
 * Tests CSoundPlayer against a mixer on a hand-driven device: opening with a buffer time, streamed
 * halves versus one static buffer, the end of play, looping through a loop part, volume and pan,
 * and read errors. Run pulls frames from the device and calls Update after each pull; that is when
 * the player refills and notices the end. SetUp counts finish callbacks. Samples come from
 * CountingFrames, so each left sample names its frame, and gaps or repeats show up directly. A
 * free test checks how volume and pan turn into hundredths of a decibel.
 */
#include <gtest/gtest.h>

#include "SoundTestKit.h"
#include "core/Clock.h"

namespace {

// Returns count values from first upward, e.g. Range(1, 3) is {1, 2, 3}, the left samples
// CountingFrames(count, first) should produce.
std::vector<int16_t> Range(int first, int count) {
    std::vector<int16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(static_cast<int16_t>(first + i));
    return values;
}

class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        player.SetFinishCallback([this] { ++finished; });
    }
    // Pulls `frames` frames in steps of `step`, updating the player after each, and returns
    // the left samples.
    std::vector<int16_t> Run(int frames, int step = 100) {
        std::vector<int16_t> left;
        for (int done = 0; done < frames; done += step) {
            // The last step is shortened so exactly frames frames are pulled, e.g. 2700 in steps
            // of 147 ends with a pull of 54.
            std::vector<int16_t> part = LeftSamples(rig.device->Pull(std::min(step, frames - done)));
            left.insert(left.end(), part.begin(), part.end());
            // Tests count refills by these calls, since the player only moves on inside Update.
            player.Update();
        }
        return left;
    }

    MixerRig rig;
    CSoundPlayer player{rig.mixer};
    int finished = 0;
};

TEST(SoundGainTest, VolumeAndPanInHundredthsOfADecibel) {
    // Volume 1000 is 0 dB and higher values clamp to 0; 500 gives -602 and 100 gives -2000
    // (20·log10 of the ratio, in hundredths); 1 gives -6000, and 0 or below clamps to -10000.
    const std::pair<int, int> volumes[] = {{1000, 0},  {5000, 0},   {500, -602}, {100, -2000},
                                           {1, -6000}, {0, -10000}, {-5, -10000}};
    for (auto [volume, db] : volumes)
        EXPECT_EQ(VolumeToHundredthsDb(volume), db) << volume;
    // The sign of pan picks the side and 1000 minus its magnitude is treated like a volume: 500
    // leaves 500, giving 602; 999 leaves 1, giving 6000; ±1000 and beyond clamp to ±10000.
    const std::pair<int, int> pans[] = {{-1000, -10000}, {-2000, -10000}, {-500, -602}, {0, 0},
                                        {500, 602},      {1000, 10000},   {999, 6000}};
    for (auto [pan, db] : pans)
        EXPECT_EQ(PanToHundredthsDb(pan), db) << pan;
}

TEST_F(SoundPlayerTest, HalfSizesFollowTheBufferTime) {
    // A half holds the buffer time at 44100 Hz with 4-byte frames: 1000 ms is 176400, 10 ms is
    // 1764, 1 ms is 176 (176.4 truncated); 0 and -5 fall back to 352800.
    const std::pair<int, uint32_t> cases[] = {
        {1000, 176400}, {0, 352800}, {-5, 352800}, {10, 1764}, {1, 176}};
    for (auto [ms, half] : cases) {
        auto sound = std::make_shared<CMemorySound>(CountingFrames(10));
        ASSERT_FALSE(player.Open(sound, ms)) << ms;
        EXPECT_EQ(player.GetHalfSize(), half) << ms;
        EXPECT_FALSE(player.IsStatic());
    }
    // A buffer time of -1 selects one static buffer instead of streamed halves.
    ASSERT_FALSE(player.Open(std::make_shared<CMemorySound>(CountingFrames(10)), -1));
    EXPECT_TRUE(player.IsStatic());
    EXPECT_EQ(rig.mixer->GetVoiceCount(), 1u); // each open released the previous voice
}

TEST_F(SoundPlayerTest, RefusesWhatCannotPlay) {
    // Play before any Open fails, as do a null sound, a three-channel sound, and an empty sound
    // opened as static.
    EXPECT_TRUE(player.Play(false));
    EXPECT_TRUE(player.Open(nullptr, 100));
    EXPECT_TRUE(player.Open(std::make_shared<CMemorySound>(CountingFrames(4), 44100, 3), 100));
    EXPECT_TRUE(player.Open(std::make_shared<CMemorySound>(std::vector<uint8_t>{}), -1)); // empty, static
    auto silent = std::make_shared<CMemorySound>(std::vector<uint8_t>{});
    ASSERT_FALSE(player.Open(silent, 100));
    EXPECT_TRUE(player.Play(false)); // nothing to read closes the player
    EXPECT_EQ(player.GetState(), SOUND_STOPPED);
    MixerRig noDevice;
    // The device refuses to open, so Open fails even on a good sound.
    noDevice.device->SetFailOpen(true);
    CSoundPlayer orphan(noDevice.mixer);
    EXPECT_TRUE(orphan.Open(std::make_shared<CMemorySound>(CountingFrames(4)), 100));
}

TEST_F(SoundPlayerTest, ShortStreamedSoundEndsTwoRefillsAfterItsLastRead) {
    // 10 ms at 44100 Hz gives halves of 441 frames, so the 300-frame sound fits in the first half
    // with a short read.
    ASSERT_FALSE(
        player.Open(std::make_shared<CMemorySound>(CountingFrames(300)), 10)); // halves of 441 frames
    player.SetVolume(1000);
    ASSERT_FALSE(player.Play(false));
    EXPECT_EQ(player.GetState(), SOUND_PLAYING);
    EXPECT_NE(player.GetStartTime(), 0u);
    player.Update(); // refills the second half: the first refill after the short read
    EXPECT_EQ(finished, 0);
    // After the 300 counted frames the rest of the 500 are silence, and the end is reported during
    // this Run.
    std::vector<int16_t> left = Run(500);
    EXPECT_EQ(std::vector<int16_t>(left.begin(), left.begin() + 300), Range(1, 300));
    EXPECT_EQ(std::vector<int16_t>(left.begin() + 300, left.end()), std::vector<int16_t>(200, 0));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(player.GetState(), SOUND_STOPPED);
    // Stopping resets the start time to 0.
    EXPECT_EQ(player.GetStartTime(), 0u);
    // Further pulls and updates after the end do not call the finish function again.
    Run(1000);
    EXPECT_EQ(finished, 1);
}

TEST_F(SoundPlayerTest, StreamedIntroThenLoopPartRepeatsWithoutAGap) {
    // Intro frames count from 1 and loop frames from 1001, so the left samples show where each
    // part starts.
    auto intro = std::make_shared<CMemorySound>(CountingFrames(300, 1));
    intro->loop = std::make_shared<CMemorySound>(CountingFrames(200, 1001));
    ASSERT_FALSE(player.Open(intro, 10));
    ASSERT_FALSE(player.Play(true));
    EXPECT_EQ(player.GetState(), SOUND_LOOPING);
    std::vector<int16_t> expected = Range(1, 300);
    // 2700 frames are the 300-frame intro plus twelve whole 200-frame loops, pulled in odd steps
    // of 147 so refills land mid-part.
    for (int i = 0; i < 12; ++i) {
        std::vector<int16_t> loop = Range(1001, 200);
        expected.insert(expected.end(), loop.begin(), loop.end());
    }
    EXPECT_EQ(Run(2700, 147), expected);
    EXPECT_EQ(finished, 0);
}

TEST_F(SoundPlayerTest, StaticBufferLoopsWholeOrEndsOnce) {
    auto intro = std::make_shared<CMemorySound>(CountingFrames(30, 1));
    intro->loop = std::make_shared<CMemorySound>(CountingFrames(20, 101));
    // One static buffer holds intro and loop part, 50 frames in all.
    ASSERT_FALSE(player.Open(intro, -1));
    ASSERT_FALSE(player.Play(true));
    std::vector<int16_t> whole = Range(1, 30);
    std::vector<int16_t> loop = Range(101, 20);
    whole.insert(whole.end(), loop.begin(), loop.end());
    std::vector<int16_t> twice = whole;
    twice.insert(twice.end(), whole.begin(), whole.end()); // the intro comes round again
    // 100 frames in steps of 7 cover exactly two 50-frame passes.
    EXPECT_EQ(Run(100, 7), twice);

    player.Stop();
    ASSERT_FALSE(player.Open(std::make_shared<CMemorySound>(CountingFrames(30, 1)), -1));
    ASSERT_FALSE(player.Play(false));
    // 60 frames pull past the 30-frame sound; only the first 30 are compared, and the end is seen
    // in an Update.
    std::vector<int16_t> once = Run(60, 10);
    EXPECT_EQ(std::vector<int16_t>(once.begin(), once.begin() + 30), Range(1, 30));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(player.GetState(), SOUND_STOPPED);
}

TEST_F(SoundPlayerTest, PlayWhilePlayingChangesNothing) {
    ASSERT_FALSE(player.Open(std::make_shared<CMemorySound>(CountingFrames(3000)), 10));
    ASSERT_FALSE(player.Play(false));
    // 200 frames are consumed, so the next pulled frame is number 201.
    Run(200);
    // Play on a playing sound reports success but neither restarts it nor turns on looping.
    EXPECT_FALSE(player.Play(true));
    EXPECT_EQ(player.GetState(), SOUND_PLAYING);
    EXPECT_EQ(LeftSamples(rig.device->Pull(3)), Range(201, 3));
    // Volume and pan reach the mix: half the amplitude, the left side silenced.
    player.SetVolume(500);
    player.SetPan(1000);
    std::vector<int16_t> frame = rig.device->Pull(1);
    EXPECT_EQ(frame[0], 0);
    // This is frame 204, whose right sample is -204; volume 500 halves it to about -102, allowing
    // one step of rounding.
    EXPECT_NEAR(frame[1], -204 / 2, 1);
    EXPECT_EQ(player.GetVolume(), 500);
    EXPECT_EQ(player.GetPan(), 1000);
}

// A source that fails mid-stream ends the sound: the player reports stopped and calls its finish
// function instead of playing its ring round for ever.
TEST_F(SoundPlayerTest, ReadErrorStopsTheSound) {
    auto sound = std::make_shared<CMemorySound>(CountingFrames(3000));
    // The first read succeeds and every later one returns -1.
    sound->failAfterReads = 1;
    ASSERT_FALSE(player.Open(sound, 10));
    ASSERT_FALSE(player.Play(true));
    player.Update();
    EXPECT_EQ(player.GetState(), SOUND_STOPPED);
    EXPECT_EQ(finished, 1);
    // After the stop the device outputs silence: 10 stereo frames are 20 zero samples.
    EXPECT_EQ(rig.device->Pull(10), std::vector<int16_t>(20, 0));
}

} // namespace
