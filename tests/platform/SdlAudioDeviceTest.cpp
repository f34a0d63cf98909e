#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "media/sound/Mixer.h"
#include "platform/sdl/SdlAudioDevice.h"

namespace {

// Waits (at most a generous while) for a condition that the device thread makes true.
template <class F> bool Eventually(F condition) {
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

// Waits for a voice that plays to end.
bool Ends(CMixer& mixer, int voice) {
    return Eventually([&] {
        bool playing = true;
        mixer.IsPlaying(voice, playing);
        return !playing;
    });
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
    EXPECT_TRUE(Ends(*mixer, voice));
    size_t cursor = 0;
    EXPECT_FALSE(mixer->GetPosition(voice, cursor));
    EXPECT_EQ(cursor, 4u * 2205);
}

// A machine without a sound device, made on any machine: ALSA without its configuration knows
// no device. The game plays on as with its sound muted, and says so once.
TEST_F(SdlAudioDeviceTest, WithoutASoundDeviceSoundsRunTheirTimeUnheard) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
    std::vector<std::pair<LogLevel, std::string>> logged;
    SetLogSink([&](LogLevel level, const std::string& text) { logged.emplace_back(level, text); });
    auto mixer = std::make_shared<CMixer>(std::make_shared<CSdlAudioDevice>());
    const auto start = std::chrono::steady_clock::now();
    const int voice = mixer->CreateVoice({44100, 2, 16}, 4 * 22050); // 0.5 s
    ASSERT_NE(voice, 0);
    ASSERT_FALSE(mixer->Play(voice, false));
    EXPECT_TRUE(Ends(*mixer, voice));
    // Unheard, not skipped: the silent output pulls frames at the pace of a real one.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    // A later device goes straight to the silent output: the system's is not asked again.
    mixer.reset();
    CSdlAudioDevice second;
    IAudioDevice::Format obtained;
    EXPECT_FALSE(second.Open(
        {}, [](int16_t* samples, int frames) { std::fill(samples, samples + 2 * frames, int16_t(0)); },
        obtained));
    second.Close();
    SetLogSink(nullptr);
    unsetenv("ALSA_CONFIG_PATH");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, LOG_ERROR);
    EXPECT_EQ(logged[0].second.rfind("サウンドデバイスを開けないため、音を出さずに続けます: ALSA: ", 0), 0u)
        << logged[0].second;
}

} // namespace
