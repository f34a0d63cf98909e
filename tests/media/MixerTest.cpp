/*
 * Tests the mixer through the MixerRig kit: which voices can be created and when the device opens,
 * how voices sum with volume, pan and 16-bit clamping, where a voice stops or wraps and what
 * cursor it reports, and voice changes made while another thread pulls mixed frames. Each test
 * creates a voice, writes PCM bytes into it, calls Play and pulls interleaved stereo frames from
 * the rig's device. CreateVoice returns 0 on refusal, and the other calls return false on success.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SoundTestKit.h"

namespace {

// Packs the samples as 16-bit little-endian bytes, low byte first; four samples give two stereo
// frames, eight bytes.
std::vector<uint8_t> Stereo16(std::initializer_list<int16_t> samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

TEST(MixerTest, OpensTheDeviceOnlyForAPlayableVoice) {
    MixerRig rig;
    EXPECT_EQ(rig.mixer->CreateVoice({44100, 3, 16}, 64), 0);
    EXPECT_EQ(rig.mixer->CreateVoice({44100, 2, 24}, 64), 0);
    EXPECT_EQ(rig.mixer->CreateVoice({0, 2, 16}, 64), 0);
    EXPECT_EQ(rig.mixer->CreateVoice({44100, 2, 16}, 3), 0); // less than one frame
    // None of the refused voices opened the device; the first valid voice below is what opens it.
    EXPECT_FALSE(rig.device->IsOpen());
    EXPECT_NE(rig.mixer->CreateVoice({44100, 2, 16}, 64), 0);
    EXPECT_TRUE(rig.device->IsOpen());

    MixerRig broken;
    broken.device->SetFailOpen(true);
    // A device that cannot open makes voice creation fail as well.
    EXPECT_EQ(broken.mixer->CreateVoice({44100, 2, 16}, 64), 0);
}

TEST(MixerTest, SumsVoicesWithGainsAndClamps) {
    MixerRig rig;
    int a = rig.mixer->CreateVoice({44100, 2, 16}, 8);
    int b = rig.mixer->CreateVoice({44100, 2, 16}, 8);
    ASSERT_FALSE(rig.mixer->Write(a, 0, Stereo16({1000, -2000, 30000, 30000}).data(), 8));
    ASSERT_FALSE(rig.mixer->Write(b, 0, Stereo16({500, 500, 10000, -32768}).data(), 8));
    // Six bytes from offset 4 would end at byte 10 of an 8-byte voice, so the write is refused;
    // the pull below still shows b's second frame intact.
    EXPECT_TRUE(rig.mixer->Write(b, 4, Stereo16({1, 2, 3}).data(), 6)); // past the end
    EXPECT_FALSE(rig.mixer->Play(a, false));
    EXPECT_FALSE(rig.mixer->Play(b, false));
    // Frame 0: 1000+500 and -2000+500; frame 1: 30000+10000 clamps to 32767 and 30000-32768 gives
    // -2768; frame 2 lies past both two-frame voices, so it is silent.
    EXPECT_EQ(rig.device->Pull(3), (std::vector<int16_t>{1500, -1500, 32767, -2768, 0, 0}));

    // -602 hundredths of a decibel is half the amplitude; pan 10000 silences the left side.
    EXPECT_FALSE(rig.mixer->SetPosition(a, 0));
    // Voice a ended after its two frames in the pull above, so it needs the rewind and a new Play.
    EXPECT_FALSE(rig.mixer->Play(a, false));
    EXPECT_FALSE(rig.mixer->SetVolume(a, -602));
    EXPECT_FALSE(rig.mixer->SetPan(a, 10000));
    std::vector<int16_t> out = rig.device->Pull(1);
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[1], -1000, 2);
    EXPECT_FALSE(rig.mixer->SetPan(a, -10000));
    // At -10000 hundredths of a decibel the voice is silent, which the pull below checks as exact
    // zeros.
    EXPECT_FALSE(rig.mixer->SetVolume(a, -10000));
    EXPECT_FALSE(rig.mixer->SetPosition(a, 0));
    EXPECT_EQ(rig.device->Pull(1), (std::vector<int16_t>{0, 0}));
}

TEST(MixerTest, PlayedOnceStopsAtTheEndAndLoopWraps) {
    MixerRig rig;
    int once = rig.mixer->CreateVoice({44100, 2, 16}, 12);
    EXPECT_FALSE(rig.mixer->Write(once, 0, Stereo16({1, 1, 2, 2, 3, 3}).data(), 12));
    EXPECT_FALSE(rig.mixer->Play(once, false));
    EXPECT_EQ(LeftSamples(rig.device->Pull(3)), (std::vector<int16_t>{1, 2, 3}));
    bool playing = true;
    rig.mixer->IsPlaying(once, playing);
    EXPECT_FALSE(playing); // ended with its last frame, not one callback later
    size_t cursor = 0;
    EXPECT_FALSE(rig.mixer->GetPosition(once, cursor));
    EXPECT_EQ(cursor, 12u);

    // A Play of a voice that has reached its end starts it again from frame 0.
    EXPECT_FALSE(rig.mixer->Play(once, true));
    EXPECT_EQ(LeftSamples(rig.device->Pull(7)), (std::vector<int16_t>{1, 2, 3, 1, 2, 3, 1}));
    EXPECT_FALSE(rig.mixer->GetPosition(once, cursor));
    // After 7 frames of a 3-frame loop the next frame is 7 mod 3 = 1, which is byte 4.
    EXPECT_EQ(cursor, 4u);
}

// The device thread mixes while the main thread changes voices; run under ThreadSanitizer.
TEST(MixerTest, VoicesChangeWhileTheDeviceThreadMixes) {
    MixerRig rig;
    ASSERT_NE(rig.mixer->CreateVoice({44100, 2, 16}, 4096), 0);
    std::atomic<bool> done{false};
    std::atomic<long> pulled{0};
    std::thread device([&] {
        while (!done)
            pulled += static_cast<long>(rig.device->Pull(256).size());
    });
    // Main thread: 100 voices alternating 22050 and 44100 Hz, created, written, played (every
    // third looped) and adjusted while the device thread pulls.
    std::vector<uint8_t> block = CountingFrames(256);
    for (int i = 0; i < 100; ++i) {
        int voice = rig.mixer->CreateVoice({i % 2 ? 22050 : 44100, 2, 16}, block.size());
        ASSERT_NE(voice, 0);
        EXPECT_FALSE(rig.mixer->Write(voice, 0, block.data(), block.size()));
        EXPECT_FALSE(rig.mixer->Play(voice, i % 3 == 0));
        EXPECT_FALSE(rig.mixer->SetVolume(voice, -(i * 10)));
        EXPECT_FALSE(rig.mixer->SetPan(voice, i * 20 - 3000));
        size_t cursor = 0;
        EXPECT_FALSE(rig.mixer->GetPosition(voice, cursor));
        EXPECT_LT(cursor, block.size() + 1);
        // Only voices with i divisible by 4 survive: 0, 4, ..., 96 make 25, plus the voice created
        // before the thread, hence 26 below.
        if (i % 4) rig.mixer->DestroyVoice(voice);
    }
    // Waits until the device thread has mixed at least once, so its work really overlapped the
    // changes.
    while (pulled == 0)
        std::this_thread::yield();
    done = true;
    device.join();
    EXPECT_EQ(rig.mixer->GetVoiceCount(), 26u);
}

} // namespace
