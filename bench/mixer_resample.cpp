// What the mixer's rate conversion gives and costs. Voices at 22050, 32000 and 48000 Hz are mixed
// to a 44100 Hz stereo device three ways: by the mixer itself (its own windowed-sinc filter,
// SincResampler.h), by the linear interpolation it used first (its loop as it was, on the same
// voices, into the same float accumulator and 16-bit output), and by libsamplerate's medium
// sinc, which it used next (each voice converted in pieces into a scratch buffer, then added,
// as the mixer did).
//
// BM_Quality/<method>/<rate>: one voice holding a tone at -1 dBFS, compared with the ideal (the
// same sine evaluated at the device's sample times): snr_1k_db, snr_mid_db and snr_top_db for
// tones at 1 kHz, 0.25 and 0.4 of the lower of the two rates (18 kHz for 48 kHz sources), and
// top_gain_db, the level of the top tone against the source's (0 is flat). Rounding the source
// and the mix to 16 bits alone bounds the ratio near 94 dB.
//
// BM_Mix/<method>: 8 looping voices at those rates (mono and stereo) mixed in periods of 1024
// frames, as SDL's device asks, for 10 s of audio; the time is the CPU time of the thread,
// mix_cpu_percent the same in percent of one core per second of audio. The ratios printed at
// the end are the mixer's cost against the two references.

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "BenchRatio.h"
#include "ProcessStats.h"
#include "media/sound/Mixer.h"

namespace {

constexpr int kDeviceRate = 44100;
constexpr int kPeriod = 1024;
constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 0.89 * 32767.0;

// A device that hands the mixer a buffer of its own on request.
class CPulledDevice : public IAudioDevice {
public:
    bool Open(const Format& wanted, Callback newCallback, Format& obtained) override {
        callback = std::move(newCallback);
        obtained = wanted;
        return false;
    }
    void Close() override { callback = nullptr; }
    void Lock() override { mutex.lock(); }
    void Unlock() override { mutex.unlock(); }
    void Fill(int16_t* samples, int frames) {
        std::lock_guard lock(mutex);
        if (callback) callback(samples, frames);
    }

private:
    std::mutex mutex;
    Callback callback;
};

struct SourceVoice {
    int rate;
    int channels;
    std::vector<uint8_t> pcm; // 16-bit little-endian, at unity gain
};

std::vector<uint8_t> Tones(int rate, int channels, int frames, const std::vector<double>& hz) {
    std::vector<uint8_t> bytes;
    const double each = kAmplitude / double(hz.size());
    for (int i = 0; i < frames; ++i) {
        double value = 0;
        for (double f : hz)
            value += each * std::sin(2 * kPi * f * i / rate);
        const auto sample = int16_t(std::lrint(value));
        for (int c = 0; c < channels; ++c) {
            bytes.push_back(uint8_t(sample & 0xFF));
            bytes.push_back(uint8_t((sample >> 8) & 0xFF));
        }
    }
    return bytes;
}

// The reference: the mixer's linear interpolation as it was, for 16-bit voices at unity gain.
class CLinearMix {
public:
    explicit CLinearMix(const std::vector<SourceVoice>& sources)
        : sources(sources), positions(sources.size()) {}
    void Fill(int16_t* samples, int frames, bool loop) {
        accumulator.assign(size_t(frames) * 2, 0.0f);
        for (size_t v = 0; v < sources.size(); ++v)
            MixOne(sources[v], positions[v], frames, loop);
        for (size_t i = 0; i < accumulator.size(); ++i)
            samples[i] = int16_t(std::clamp(std::lrint(accumulator[i] * 32768.0f), -32768L, 32767L));
    }

private:
    static float At(const SourceVoice& voice, size_t frame, int channel) {
        const uint8_t* p = voice.pcm.data() + (frame * voice.channels + channel) * 2;
        return int16_t(uint16_t(p[0] | p[1] << 8)) / 32768.0f;
    }
    void MixOne(const SourceVoice& voice, double& position, int frames, bool loop) {
        const double step = double(voice.rate) / kDeviceRate;
        const size_t count = voice.pcm.size() / (2 * size_t(voice.channels));
        const double end = double(count);
        const int right = voice.channels == 2 ? 1 : 0;
        for (int i = 0; i < frames; ++i) {
            if (position >= end) {
                if (!loop) break;
                position = std::fmod(position, end);
            }
            const size_t frame = size_t(position);
            const float fraction = float(position - double(frame));
            size_t next = frame + 1;
            if (next >= count) next = loop ? 0 : frame;
            float l = At(voice, frame, 0);
            float r = At(voice, frame, right);
            if (fraction > 0.0f) {
                l += (At(voice, next, 0) - l) * fraction;
                r += (At(voice, next, right) - r) * fraction;
            }
            accumulator[2 * size_t(i)] += l;
            accumulator[2 * size_t(i) + 1] += r;
            position += step;
        }
    }

    const std::vector<SourceVoice>& sources;
    std::vector<double> positions;
    std::vector<float> accumulator;
};

// The second reference: libsamplerate's medium sinc, as the mixer drove it, for 16-bit voices at
// unity gain. Each voice's converter is handed the source frames its next output frames need,
// plus the 64 (scaled when the rate falls) it looks ahead, and its output is added.
class CLibsamplerateMix {
public:
    explicit CLibsamplerateMix(const std::vector<SourceVoice>& sources) : sources(sources) {
        for (const SourceVoice& voice : sources) {
            int error = 0;
            states.push_back(src_new(SRC_SINC_MEDIUM_QUALITY, voice.channels, &error));
            fed.push_back(0);
            produced.push_back(0);
        }
        in.resize(2 * kChunk);
        converted.resize(2 * kChunk);
    }
    ~CLibsamplerateMix() {
        for (SRC_STATE* state : states)
            src_delete(state);
    }
    CLibsamplerateMix(const CLibsamplerateMix&) = delete;
    CLibsamplerateMix& operator=(const CLibsamplerateMix&) = delete;
    bool Valid() const { return std::find(states.begin(), states.end(), nullptr) == states.end(); }
    void Fill(int16_t* samples, int frames, bool loop) {
        accumulator.assign(size_t(frames) * 2, 0.0f);
        for (size_t v = 0; v < sources.size(); ++v)
            MixOne(v, frames, loop);
        for (size_t i = 0; i < accumulator.size(); ++i)
            samples[i] = int16_t(std::clamp(std::lrint(accumulator[i] * 32768.0f), -32768L, 32767L));
    }

private:
    static constexpr int kChunk = 512;
    void MixOne(size_t v, int frames, bool loop) {
        const SourceVoice& voice = sources[v];
        const int channels = voice.channels;
        const uint64_t count = voice.pcm.size() / (2 * size_t(channels));
        const double step = double(voice.rate) / kDeviceRate;
        const double lookahead = 64.0 * std::max(1.0, step);
        int done = 0;
        int stalls = 0;
        while (done < frames && stalls < 64) {
            const int want = std::min(frames - done, kChunk);
            const double ahead = double(fed[v]) - double(produced[v]) * step;
            const int offer =
                int(std::clamp(std::ceil(want * step + lookahead - ahead), 0.0, double(kChunk)));
            for (int i = 0; i < offer; ++i) {
                uint64_t frame = fed[v] + uint64_t(i);
                if (loop) frame %= count;
                for (int c = 0; c < channels; ++c) {
                    const uint8_t* p = voice.pcm.data() + (frame * uint64_t(channels) + uint64_t(c)) * 2;
                    in[size_t(i * channels + c)] =
                        frame < count ? float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f : 0.0f;
                }
            }
            SRC_DATA pass{};
            pass.data_in = in.data();
            pass.data_out = converted.data();
            pass.input_frames = offer;
            pass.output_frames = want;
            pass.src_ratio = 1.0 / step;
            if (src_process(states[v], &pass) != 0) return;
            fed[v] += uint64_t(pass.input_frames_used);
            produced[v] += uint64_t(pass.output_frames_gen);
            const int right = channels == 2 ? 1 : 0;
            for (long i = 0; i < pass.output_frames_gen; ++i) {
                accumulator[2 * size_t(done + i)] += converted[size_t(i * channels)];
                accumulator[2 * size_t(done + i) + 1] += converted[size_t(i * channels + right)];
            }
            done += int(pass.output_frames_gen);
            if (pass.output_frames_gen < want) ++stalls;
        }
    }

    const std::vector<SourceVoice>& sources;
    std::vector<SRC_STATE*> states;
    std::vector<uint64_t> fed;
    std::vector<uint64_t> produced;
    std::vector<float> in;
    std::vector<float> converted;
    std::vector<float> accumulator;
};

enum class Method { Mixer, Linear, Libsamplerate };

// Mixes the voices (looping or once) through the mixer or a reference for `frames`
// device frames in periods; the thread's CPU seconds spent in the fills come back.
template <typename Mix> double RenderReference(Mix& mix, bool loop, int frames, std::vector<int16_t>* kept) {
    std::vector<int16_t> period(size_t(kPeriod) * 2);
    double seconds = 0;
    for (int done = 0; done < frames; done += kPeriod) {
        const double before = ThreadCpuSeconds();
        mix.Fill(period.data(), kPeriod, loop);
        seconds += ThreadCpuSeconds() - before;
        benchmark::DoNotOptimize(period.data());
        if (kept) kept->insert(kept->end(), period.begin(), period.end());
    }
    return seconds;
}

double Render(const std::vector<SourceVoice>& sources, Method method, bool loop, int frames,
              std::vector<int16_t>* kept) {
    if (method == Method::Linear) {
        CLinearMix mix(sources);
        return RenderReference(mix, loop, frames, kept);
    }
    if (method == Method::Libsamplerate) {
        CLibsamplerateMix mix(sources);
        return mix.Valid() ? RenderReference(mix, loop, frames, kept) : -1;
    }
    std::vector<int16_t> period(size_t(kPeriod) * 2);
    double seconds = 0;
    auto device = std::make_shared<CPulledDevice>();
    CMixer mixer(device);
    for (const SourceVoice& source : sources) {
        const int voice = mixer.CreateVoice({source.rate, source.channels, 16}, source.pcm.size());
        if (voice == 0 || mixer.Write(voice, 0, source.pcm.data(), source.pcm.size()) ||
            mixer.Play(voice, loop))
            return -1;
    }
    for (int done = 0; done < frames; done += kPeriod) {
        const double before = ThreadCpuSeconds();
        device->Fill(period.data(), kPeriod);
        seconds += ThreadCpuSeconds() - before;
        benchmark::DoNotOptimize(period.data());
        if (kept) kept->insert(kept->end(), period.begin(), period.end());
    }
    return seconds;
}

// SNR in dB of a tone against the ideal, and its level against the source's.
void MeasureTone(int rate, double hz, Method method, double& snrDb, double& gainDb) {
    const std::vector<SourceVoice> sources{{rate, 2, Tones(rate, 2, rate / 2, {hz})}};
    std::vector<int16_t> mixed;
    Render(sources, method, false, 10 * kPeriod, &mixed);
    double signal = 0, noise = 0, inPhase = 0, quadrature = 0;
    const long from = 256, to = 10 * kPeriod - 256;
    for (long k = from; k < to; ++k) {
        const double phase = 2 * kPi * hz * double(k) / kDeviceRate;
        const double ideal = kAmplitude * std::sin(phase);
        for (int c = 0; c < 2; ++c) {
            const double got = mixed[size_t(2 * k + c)];
            signal += ideal * ideal;
            noise += (got - ideal) * (got - ideal);
            inPhase += got * std::sin(phase);
            quadrature += got * std::cos(phase);
        }
    }
    snrDb = 10 * std::log10(signal / noise);
    gainDb = 20 * std::log10(2 * std::hypot(inPhase, quadrature) / (2.0 * double(to - from)) / kAmplitude);
}

void BM_Quality(benchmark::State& state, Method method) {
    const int rate = int(state.range(0));
    const double low = std::min(rate, kDeviceRate);
    double snr1k = 0, snrMid = 0, snrTop = 0, gain = 0, topGain = 0;
    for (auto _ : state) {
        MeasureTone(rate, 1000, method, snr1k, gain);
        MeasureTone(rate, 0.25 * low, method, snrMid, gain);
        MeasureTone(rate, 0.4 * low, method, snrTop, topGain);
    }
    state.counters["snr_1k_db"] = snr1k;
    state.counters["snr_mid_db"] = snrMid;
    state.counters["snr_top_db"] = snrTop;
    state.counters["top_gain_db"] = topGain;
}

constexpr double kMixSeconds = 10;

void BM_Mix(benchmark::State& state, Method method) {
    std::vector<SourceVoice> sources;
    const int rates[] = {22050, 32000, 48000, 48000, 22050, 32000, 48000, 22050};
    for (int i = 0; i < 8; ++i) {
        const int rate = rates[i];
        const int channels = i % 3 == 2 ? 1 : 2;
        sources.push_back(
            {rate, channels, Tones(rate, channels, rate * 3 / 2 + 17 * i, {440.0 + 50 * i, 0.3 * rate})});
    }
    for (auto _ : state) {
        const double seconds = Render(sources, method, true, int(kMixSeconds * kDeviceRate), nullptr);
        if (seconds < 0) {
            state.SkipWithError("a voice was refused");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["mix_cpu_percent"] = 100 * seconds / kMixSeconds;
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Quality, mixer, Method::Mixer)->Arg(22050)->Arg(32000)->Arg(48000)->Iterations(1);
BENCHMARK_CAPTURE(BM_Quality, linear_before, Method::Linear)
    ->Arg(22050)
    ->Arg(32000)
    ->Arg(48000)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Quality, libsamplerate_medium_before, Method::Libsamplerate)
    ->Arg(22050)
    ->Arg(32000)
    ->Arg(48000)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Mix, mixer, Method::Mixer)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mix, linear_before, Method::Linear)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mix, libsamplerate_medium_before, Method::Libsamplerate)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"8 voices at other rates: mixer's sinc / linear (mixing CPU)",
          "BM_Mix/mixer/iterations:1/manual_time", "BM_Mix/linear_before/iterations:1/manual_time"},
         {"8 voices at other rates: mixer's sinc / libsamplerate medium (mixing CPU)",
          "BM_Mix/mixer/iterations:1/manual_time",
          "BM_Mix/libsamplerate_medium_before/iterations:1/manual_time"}});
}
