// Voices at other rates than the device's, measured against the ideal: a sine evaluated at the
// device's own sample times. The source holds the same sine rounded to 16 bits and the mix is
// rounded to 16 bits again, which alone bounds the signal-to-noise ratio of a tone at -1 dBFS
// near 94 dB; a resampler that keeps the band adds little to that.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "SoundTestKit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDeviceRate = 44100;
// -1 dBFS, in sample units.
constexpr double kToneAmplitude = 0.89 * 32767.0;

// `frames` frames of 16-bit little-endian PCM holding a sine of `hz` in every channel, rounded.
std::vector<uint8_t> TonePcm(int rate, int channels, int frames, double hz) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(frames) * channels * 2);
    for (int i = 0; i < frames; ++i) {
        const auto value =
            static_cast<int16_t>(std::lrint(kToneAmplitude * std::sin(2.0 * kPi * hz * i / rate)));
        for (int c = 0; c < channels; ++c) {
            bytes.push_back(static_cast<uint8_t>(value & 0xFF));
            bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    }
    return bytes;
}

// The ideal output sample of device frame `frame` when that frame sits at source time `start`
// plus frame / device rate.
double IdealTone(double hz, int rate, double start, long frame) {
    const double t = start / rate + static_cast<double>(frame) / kDeviceRate;
    return kToneAmplitude * std::sin(2.0 * kPi * hz * t);
}

struct ToneFit {
    double snrDb = 0;  // against the ideal, both channels
    double gainDb = 0; // the tone's level in the output against the source's
};

// Compares stereo frames [from, to) of `mixed` (frame 0 at source time `start`) with the ideal.
ToneFit FitTone(const std::vector<int16_t>& mixed, double hz, int rate, double start, long from, long to) {
    double signal = 0, noise = 0, inPhase = 0, quadrature = 0;
    for (long k = from; k < to; ++k) {
        const double ideal = IdealTone(hz, rate, start, k);
        const double t = start / rate + static_cast<double>(k) / kDeviceRate;
        for (int c = 0; c < 2; ++c) {
            const double got = mixed[static_cast<size_t>(2 * k + c)];
            signal += ideal * ideal;
            noise += (got - ideal) * (got - ideal);
            inPhase += got * std::sin(2.0 * kPi * hz * t);
            quadrature += got * std::cos(2.0 * kPi * hz * t);
        }
    }
    ToneFit fit;
    fit.snrDb = noise > 0 ? 10.0 * std::log10(signal / noise) : 200.0;
    const double amplitude = 2.0 * std::hypot(inPhase, quadrature) / (2.0 * static_cast<double>(to - from));
    fit.gainDb = 20.0 * std::log10(amplitude / kToneAmplitude);
    return fit;
}

// Frames the converter needs from a cold start (or a seek) before its window is full of the
// sound: its output before that is compared with nothing.
constexpr long kSettleFrames = 200;

struct ToneCase {
    int rate;
    int channels;
    double hz;
};

// Tones across the band, the treble above 12 kHz included, up to 0.4 of the lower rate's
// sampling frequency.
const ToneCase kToneCases[] = {
    {48000, 2, 1000}, {48000, 2, 12500}, {48000, 1, 15000}, {48000, 2, 17600},
    {32000, 2, 440},  {32000, 1, 9000},  {32000, 2, 12800}, {22050, 2, 1000},
    {22050, 1, 5000}, {22050, 2, 8800},  {11025, 1, 4400},
};

TEST(MixerResampleTest, TonesAtOtherRatesMatchTheIdealAtTheDeviceRate) {
    for (const ToneCase& tone : kToneCases) {
        SCOPED_TRACE(testing::Message() << tone.rate << " Hz source, " << tone.channels << " channel(s), "
                                        << tone.hz << " Hz tone");
        MixerRig rig;
        const int sourceFrames = tone.rate / 2;
        const std::vector<uint8_t> pcm = TonePcm(tone.rate, tone.channels, sourceFrames, tone.hz);
        const int voice = rig.mixer->CreateVoice({tone.rate, tone.channels, 16}, pcm.size());
        ASSERT_NE(voice, 0);
        ASSERT_FALSE(rig.mixer->Write(voice, 0, pcm.data(), pcm.size()));
        ASSERT_FALSE(rig.mixer->Play(voice, false));
        // Pulled in device-sized periods, as SDL pulls.
        std::vector<int16_t> mixed;
        for (int i = 0; i < 10; ++i) {
            std::vector<int16_t> period = rig.device->Pull(1024);
            mixed.insert(mixed.end(), period.begin(), period.end());
        }
        const ToneFit fit = FitTone(mixed, tone.hz, tone.rate, 0.0, kSettleFrames, 10 * 1024 - 1);
        EXPECT_GE(fit.snrDb, 90.0);
        EXPECT_NEAR(fit.gainDb, 0.0, 0.1);
    }
}

// A loop whose length holds whole periods of a treble tone plays as one endless tone: the
// converter reads across the loop's end, so no seam shows at the wrap, and the reported cursor is
// exactly the source frame of the next output frame, however the device splits its pulls.
TEST(MixerResampleTest, LoopIsSeamlessAndTheCursorIsExact) {
    constexpr int kRate = 48000;
    constexpr int kLoopFrames = 4800; // 0.1 s: 1500 periods of 15 kHz
    constexpr double kHz = 15000;
    MixerRig rig;
    const std::vector<uint8_t> pcm = TonePcm(kRate, 2, kLoopFrames, kHz);
    const int voice = rig.mixer->CreateVoice({kRate, 2, 16}, pcm.size());
    ASSERT_NE(voice, 0);
    ASSERT_FALSE(rig.mixer->Write(voice, 0, pcm.data(), pcm.size()));
    ASSERT_FALSE(rig.mixer->Play(voice, true));
    std::vector<int16_t> mixed;
    long pulled = 0;
    const int pulls[] = {1024, 37, 513, 1, 4410, 147, 2000, 999, 4096, 3000, 1024, 1000};
    for (int frames : pulls) {
        std::vector<int16_t> part = rig.device->Pull(frames);
        mixed.insert(mixed.end(), part.begin(), part.end());
        pulled += frames;
        // Output frame n sits at source time n * 48000 / 44100, taken modulo the loop.
        const long expected = (pulled * kRate / kDeviceRate) % kLoopFrames;
        size_t cursor = 0;
        ASSERT_FALSE(rig.mixer->GetPosition(voice, cursor));
        EXPECT_EQ(cursor, static_cast<size_t>(expected) * 4) << "after " << pulled << " frames";
    }
    ASSERT_GT(pulled, 4 * kLoopFrames * kDeviceRate / kRate);
    const ToneFit fit = FitTone(mixed, kHz, kRate, 0.0, kSettleFrames, pulled);
    EXPECT_GE(fit.snrDb, 90.0);
    EXPECT_NEAR(fit.gainDb, 0.0, 0.1);
    // The frames around each wrap on their own: a click there would be lost in a long average.
    for (int wrap = 1; wrap <= 3; ++wrap) {
        const long at = static_cast<long>(wrap) * kLoopFrames * kDeviceRate / kRate;
        EXPECT_GE(FitTone(mixed, kHz, kRate, 0.0, at - 64, at + 64).snrDb, 88.0) << "wrap " << wrap;
    }
}

// A sound played once stops with the output frame of its last source frame, and reports its end.
TEST(MixerResampleTest, PlayedOnceEndsWithItsLastFrame) {
    constexpr int kRate = 48000;
    constexpr int kFrames = 960; // 0.02 s: 882 frames at 44100 Hz
    MixerRig rig;
    const std::vector<uint8_t> pcm = TonePcm(kRate, 2, kFrames, 3000);
    const int voice = rig.mixer->CreateVoice({kRate, 2, 16}, pcm.size());
    ASSERT_NE(voice, 0);
    ASSERT_FALSE(rig.mixer->Write(voice, 0, pcm.data(), pcm.size()));
    ASSERT_FALSE(rig.mixer->Play(voice, false));
    std::vector<int16_t> first = rig.device->Pull(881);
    bool playing = false;
    ASSERT_FALSE(rig.mixer->IsPlaying(voice, playing));
    EXPECT_TRUE(playing);
    std::vector<int16_t> rest = rig.device->Pull(100);
    ASSERT_FALSE(rig.mixer->IsPlaying(voice, playing));
    EXPECT_FALSE(playing);
    size_t cursor = 0;
    ASSERT_FALSE(rig.mixer->GetPosition(voice, cursor));
    EXPECT_EQ(cursor, pcm.size());
    // Frame 881 is the last (source time 958.9); nothing follows it.
    EXPECT_NE(rest[0], 0);
    for (size_t i = 2; i < rest.size(); ++i)
        ASSERT_EQ(rest[i], 0) << "sample " << i;
    EXPECT_GE(FitTone(first, 3000, kRate, 0.0, kSettleFrames, 800).snrDb, 90.0);
}

// A seek starts the converter afresh at the new place; a pause (stop, then play without a seek)
// resumes it exactly where it was, so the sound goes on as if never paused.
TEST(MixerResampleTest, SeekStartsAtTheNewPlaceAndPauseResumesSeamlessly) {
    constexpr int kRate = 22050;
    constexpr double kHz = 6000;
    const std::vector<uint8_t> pcm = TonePcm(kRate, 2, kRate, kHz);

    MixerRig straight;
    const int a = straight.mixer->CreateVoice({kRate, 2, 16}, pcm.size());
    ASSERT_FALSE(straight.mixer->Write(a, 0, pcm.data(), pcm.size()));
    ASSERT_FALSE(straight.mixer->Play(a, false));
    const std::vector<int16_t> whole = straight.device->Pull(3000);

    MixerRig paused;
    const int b = paused.mixer->CreateVoice({kRate, 2, 16}, pcm.size());
    ASSERT_FALSE(paused.mixer->Write(b, 0, pcm.data(), pcm.size()));
    ASSERT_FALSE(paused.mixer->Play(b, false));
    std::vector<int16_t> resumed = paused.device->Pull(1234);
    ASSERT_FALSE(paused.mixer->Stop(b));
    EXPECT_EQ(paused.device->Pull(50), std::vector<int16_t>(100, 0));
    size_t cursor = 0;
    ASSERT_FALSE(paused.mixer->GetPosition(b, cursor));
    EXPECT_EQ(cursor, static_cast<size_t>(1234 * kRate / kDeviceRate) * 4);
    ASSERT_FALSE(paused.mixer->Play(b, false));
    std::vector<int16_t> more = paused.device->Pull(3000 - 1234);
    resumed.insert(resumed.end(), more.begin(), more.end());
    EXPECT_EQ(resumed, whole);

    // Seek to frame 11025 (0.5 s) and compare with the tone from there.
    ASSERT_FALSE(paused.mixer->SetPosition(b, 11025 * 4));
    ASSERT_FALSE(paused.mixer->GetPosition(b, cursor));
    EXPECT_EQ(cursor, 11025u * 4);
    const std::vector<int16_t> afterSeek = paused.device->Pull(4000);
    EXPECT_GE(FitTone(afterSeek, kHz, kRate, 11025.0, kSettleFrames, 4000).snrDb, 90.0);
}

// An 8-bit mono source reaches both sides alike, within what 8 bits can hold of the tone.
TEST(MixerResampleTest, EightBitMonoReachesBothSides) {
    constexpr int kRate = 22050;
    constexpr double kHz = 1000;
    std::vector<uint8_t> pcm;
    for (int i = 0; i < kRate / 4; ++i)
        pcm.push_back(
            static_cast<uint8_t>(128 + std::lrint(0.89 * 127 * std::sin(2.0 * kPi * kHz * i / kRate))));
    MixerRig rig;
    const int voice = rig.mixer->CreateVoice({kRate, 1, 8}, pcm.size());
    ASSERT_NE(voice, 0);
    ASSERT_FALSE(rig.mixer->Write(voice, 0, pcm.data(), pcm.size()));
    ASSERT_FALSE(rig.mixer->Play(voice, false));
    const std::vector<int16_t> mixed = rig.device->Pull(8000);
    for (size_t i = 0; i < mixed.size(); i += 2)
        ASSERT_EQ(mixed[i], mixed[i + 1]) << "frame " << i / 2;
    // The ideal at 8 bits' scale: 0.89 * 127 / 128 of full scale.
    double signal = 0, noise = 0;
    for (long k = kSettleFrames; k < 8000; ++k) {
        const double ideal = 0.89 * 127 * 256 * std::sin(2.0 * kPi * kHz * k / kDeviceRate);
        const double got = mixed[static_cast<size_t>(2 * k)];
        signal += ideal * ideal;
        noise += (got - ideal) * (got - ideal);
    }
    // Rounding to 8 bits alone leaves about 49 dB.
    EXPECT_GE(10.0 * std::log10(signal / noise), 45.0);
}

// Sources at the device's rate are not filtered at all: their samples come out as they are.
TEST(MixerResampleTest, DeviceRateSourcesPassThroughBitExact) {
    MixerRig rig;
    std::vector<uint8_t> pcm;
    uint32_t state = 12345;
    std::vector<int16_t> samples;
    for (int i = 0; i < 2 * 5000; ++i) {
        state = state * 1664525u + 1013904223u;
        const auto value = static_cast<int16_t>(state >> 16);
        samples.push_back(value);
        pcm.push_back(static_cast<uint8_t>(value & 0xFF));
        pcm.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
    const int voice = rig.mixer->CreateVoice({kDeviceRate, 2, 16}, pcm.size());
    ASSERT_FALSE(rig.mixer->Write(voice, 0, pcm.data(), pcm.size()));
    ASSERT_FALSE(rig.mixer->Play(voice, false));
    std::vector<int16_t> mixed = rig.device->Pull(1000);
    std::vector<int16_t> rest = rig.device->Pull(4000);
    mixed.insert(mixed.end(), rest.begin(), rest.end());
    EXPECT_EQ(mixed, samples);
}

// A streamed sound at 48 kHz through the player's ring of two small halves: the converter reads
// ahead of the cursor only so far that the half it reads is always the one already refilled.
TEST(MixerResampleTest, StreamedSoundThroughTheRingMatchesTheIdeal) {
    constexpr int kRate = 48000;
    constexpr double kHz = 14000;
    MixerRig rig;
    auto sound = std::make_shared<CMemorySound>(TonePcm(kRate, 2, kRate, kHz), kRate);
    CSoundPlayer player(rig.mixer);
    ASSERT_FALSE(player.Open(sound, 40)); // halves of 1920 frames
    ASSERT_FALSE(player.Play(false));
    std::vector<int16_t> mixed;
    // Frames of a 60 fps loop: 735 device frames, then the player's refill.
    for (int i = 0; i < 40; ++i) {
        player.Update();
        std::vector<int16_t> part = rig.device->Pull(735);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    const ToneFit fit = FitTone(mixed, kHz, kRate, 0.0, kSettleFrames, 40 * 735);
    EXPECT_GE(fit.snrDb, 90.0);
    EXPECT_NEAR(fit.gainDb, 0.0, 0.1);
}

} // namespace
