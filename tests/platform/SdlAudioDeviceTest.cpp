#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "media/sound/Mixer.h"
#include "platform/sdl/SdlAudioDevice.h"

namespace {

// Waits (at most a generous while) for a condition that the device thread makes true.
template <class F> bool Eventually(F condition) {
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

class SdlAudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(SdlAudioDeviceTest, PullsFramesFromItsThreadUntilClosed) {
    CSdlAudioDevice device;
    std::atomic<int> calls{0};
    std::atomic<bool> wellFormed{true};
    IAudioDevice::Format obtained;
    obtained.sampleRate = 0;
    ASSERT_FALSE(device.Open(
        {},
        [&](int16_t* samples, int frames) {
            if (frames <= 0) wellFormed = false;
            for (int i = 0; i < frames * 2; ++i)
                samples[i] = 0;
            ++calls;
        },
        obtained));
    EXPECT_EQ(obtained.sampleRate, 44100);
    EXPECT_EQ(obtained.channels, 2);
    EXPECT_TRUE(device.Open(
        {}, [](int16_t*, int) {}, obtained)); // one device per object
    EXPECT_TRUE(Eventually([&] { return calls > 1; }));
    device.Lock();
    int held = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, held); // no callback while the lock is held
    device.Unlock();
    device.Close();
    int closed = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, closed);
    EXPECT_TRUE(wellFormed);
}

TEST_F(SdlAudioDeviceTest, MixerPlaysAVoiceToItsEnd) {
    auto mixer = std::make_shared<CMixer>(std::make_shared<CSdlAudioDevice>());
    int voice = mixer->CreateVoice({44100, 2, 16}, 4 * 2205); // 50 ms
    ASSERT_NE(voice, 0);
    ASSERT_FALSE(mixer->Play(voice, false));
    EXPECT_TRUE(Eventually([&] {
        bool playing = true;
        mixer->IsPlaying(voice, playing);
        return !playing;
    }));
    size_t cursor = 0;
    EXPECT_FALSE(mixer->GetPosition(voice, cursor));
    EXPECT_EQ(cursor, 4u * 2205);
}

} // namespace
