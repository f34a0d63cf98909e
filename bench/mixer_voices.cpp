// What sound costs while 16 voices play: 8 Ogg Vorbis sounds streamed through their two-half
// rings and 8 WAVE sounds held whole, all looping at assorted volumes, pans and sample rates
// (44100, 22050 and 11025 Hz, mono and stereo, 8 and 16 bits), mixed to 44100 Hz stereo.
// A stand-in device calls the mixer's fill function with 1024 frames, as SDL's device does,
// once every 1024 / 44100 s of real time for 5 s of audio, and the players' refills run between
// calls as the frame loop runs them. The figures are CPU seconds of the benchmark's thread
// per second of audio, in percent of one core: mix_cpu_percent for the fill function alone
// (the device's thread), refill_cpu_percent for the players' updates (Vorbis decoding, on the
// main thread) and total_cpu_percent for both.
//
// Goal: mixing under 1 % of one core. It holds, at about 0.6 % (Release build, 2.1 GHz x86-64),
// most of it the 6 mono voices at 22050 and 11025 Hz: each goes through the mixer's
// windowed-sinc converter (80 taps per output frame), which costs about 2.7 times the linear
// interpolation it replaced and keeps the treble that one lost (bench/mixer_resample); with
// libsamplerate's medium sinc, the converter in between, mixing took 4 to 5.8 % here (total 5.1
// to 7 %). The total is not under 1 and the mixer cannot make it so: it is 1.65 to 1.9 %, as
// decoding the 8 Vorbis streams alone takes 1.0 to 1.25 %.
//
// References paced the same way: one looping WAVE voice, and a plain memcpy of the PCM the 16
// voices hand over per period into one output buffer (the least any mixer must touch). The
// reported time per iteration is the mixing CPU time, so the ratios compare mixing costs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "ProcessStats.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundPlayer.h"
#include "media/sound/Vorbis.h"
#include "media/sound/Wave.h"
#include "platform/null/MemoryFileSystem.h"
#include "support/TempDir.h"

namespace {

constexpr int kRate = 44100;
constexpr int kPeriodFrames = 1024;
constexpr double kAudioSeconds = 5.0;

// The device as SDL runs it: the callback fills a buffer of the device's own with its lock held.
class CPacedDevice : public IAudioDevice {
public:
    bool Open(const Format& wanted, Callback newCallback, Format& obtained) override {
        callback = std::move(newCallback);
        obtained = wanted;
        buffer.assign(size_t(kPeriodFrames) * size_t(wanted.channels), 0);
        return false;
    }
    void Close() override { callback = nullptr; }
    void Lock() override { mutex.lock(); }
    void Unlock() override { mutex.unlock(); }
    void Fill() {
        std::lock_guard lock(mutex);
        if (callback) callback(buffer.data(), kPeriodFrames);
        benchmark::DoNotOptimize(buffer.data());
    }

private:
    std::mutex mutex;
    Callback callback;
    std::vector<int16_t> buffer;
};

std::string ReadSoundFile(const std::string& name) {
    std::ifstream in(TestDataPath("sounds/" + name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Voice {
    const char* file;
    bool streamed;
    int volume;
    int pan;
};

// 8 streamed Vorbis sounds and 8 whole WAVE sounds.
const Voice kSixteen[] = {
    {"bgm_b.ogg", true, 1000, 0},
    {"bgm_b.ogg", true, 800, -300},
    {"bgm_b.ogg", true, 600, 300},
    {"bgm_a.ogg", true, 900, 0},
    {"bgm_a.ogg", true, 700, -600},
    {"vorbis_stereo_44100.ogg", true, 500, 600},
    {"vorbis_stereo_44100.ogg", true, 400, 0},
    {"vorbis_mono_22050.ogg", true, 800, -200},
    {"wav_s16_stereo_44100.wav", false, 1000, 0},
    {"wav_s16_stereo_44100.wav", false, 700, 500},
    {"wav_s16_stereo_44100.wav", false, 500, -500},
    {"wav_s16_mono_22050.wav", false, 800, 0},
    {"wav_s16_mono_22050.wav", false, 600, 200},
    {"wav_u8_mono_11025.wav", false, 900, -100},
    {"wav_list_info.wav", false, 700, 0},
    {"wav_odd_chunks.wav", false, 500, 400},
};
const Voice kOne[] = {{"wav_s16_stereo_44100.wav", false, 800, 0}};

// Plays the voices for kAudioSeconds at the device's pace; the CPU seconds of the fills and of
// the players' updates come back. False when a sound cannot be played.
bool PlayPaced(const Voice* voices, size_t count, double& mixSeconds, double& refillSeconds) {
    auto fileSystem = std::make_shared<CMemoryFileSystem>();
    for (size_t i = 0; i < count; ++i)
        fileSystem->AddFile(std::string("/") + voices[i].file, ReadSoundFile(voices[i].file));
    SetFileSystem(fileSystem);
    auto device = std::make_shared<CPacedDevice>();
    auto mixer = std::make_shared<CMixer>(device);
    std::vector<std::shared_ptr<CSoundPlayer>> players;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
        auto file = std::make_shared<CFile>();
        SoundPtr sound;
        if (std::strstr(voices[i].file, ".ogg"))
            sound = std::make_shared<CVorbis>();
        else
            sound = std::make_shared<CWave>();
        auto player = std::make_shared<CSoundPlayer>(mixer);
        player->SetVolume(voices[i].volume);
        player->SetPan(voices[i].pan);
        ok = !file->Open(std::string("/") + voices[i].file) && !sound->Open(file) &&
             !player->Open(sound, voices[i].streamed ? 0 : -1) && !player->Play(true);
        players.push_back(player);
    }
    mixSeconds = refillSeconds = 0;
    const int periods = int(kAudioSeconds * kRate / kPeriodFrames);
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(double(kPeriodFrames) / kRate);
    const auto started = Clock::now();
    for (int n = 0; ok && n < periods; ++n) {
        std::this_thread::sleep_until(started + n * period);
        const double before = ThreadCpuSeconds();
        device->Fill();
        const double mixed = ThreadCpuSeconds();
        for (auto& player : players)
            player->Update();
        const double refilled = ThreadCpuSeconds();
        mixSeconds += mixed - before;
        refillSeconds += refilled - mixed;
        // A player that failed closes itself and stops: the figure would no longer hold 16 voices.
        for (auto& player : players)
            ok = ok && player->GetState() == SOUND_LOOPING;
    }
    players.clear();
    mixer.reset();
    SetFileSystem(nullptr);
    return ok;
}

void Report(benchmark::State& state, double mixSeconds, double refillSeconds, double audioSeconds) {
    state.SetIterationTime(mixSeconds);
    state.counters["mix_cpu_percent"] = 100.0 * mixSeconds / audioSeconds;
    state.counters["refill_cpu_percent"] = 100.0 * refillSeconds / audioSeconds;
    state.counters["total_cpu_percent"] = 100.0 * (mixSeconds + refillSeconds) / audioSeconds;
}

double PlayedSeconds() { return double(int(kAudioSeconds * kRate / kPeriodFrames) * kPeriodFrames) / kRate; }

void MixPaced(benchmark::State& state, const Voice* voices, size_t count) {
    for (auto _ : state) {
        double mix = 0, refill = 0;
        if (!PlayPaced(voices, count, mix, refill)) {
            state.SkipWithError("a test sound cannot be played");
            return;
        }
        Report(state, mix, refill, PlayedSeconds());
    }
}

void BM_Mix16Voices(benchmark::State& state) { MixPaced(state, kSixteen, std::size(kSixteen)); }
void BM_Mix1Voice(benchmark::State& state) { MixPaced(state, kOne, std::size(kOne)); }

// The reference: each period, 16 voices' worth of 16-bit stereo PCM copied into one buffer.
void BM_CopyReference(benchmark::State& state) {
    const size_t periodBytes = size_t(kPeriodFrames) * 2 * sizeof(int16_t);
    std::vector<std::vector<uint8_t>> sources(16, std::vector<uint8_t>(size_t(kRate) * 4));
    for (size_t v = 0; v < sources.size(); ++v)
        for (size_t i = 0; i < sources[v].size(); ++i)
            sources[v][i] = uint8_t(i * 31 + v);
    std::vector<uint8_t> out(periodBytes);
    for (auto _ : state) {
        const int periods = int(kAudioSeconds * kRate / kPeriodFrames);
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration<double>(double(kPeriodFrames) / kRate);
        const auto started = Clock::now();
        double seconds = 0;
        size_t offset = 0;
        for (int n = 0; n < periods; ++n) {
            std::this_thread::sleep_until(started + n * period);
            const double before = ThreadCpuSeconds();
            for (auto& source : sources) {
                std::memcpy(out.data(), source.data() + offset, periodBytes);
                benchmark::ClobberMemory();
            }
            seconds += ThreadCpuSeconds() - before;
            offset = (offset + periodBytes) % (sources[0].size() - periodBytes);
        }
        Report(state, seconds, 0, PlayedSeconds());
    }
}

} // namespace

BENCHMARK(BM_Mix16Voices)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix1Voice)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyReference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"16 voices / one voice (mixing CPU)", "BM_Mix16Voices/iterations:1/manual_time",
          "BM_Mix1Voice/iterations:1/manual_time"},
         {"16 voices / memcpy of their PCM (mixing CPU)", "BM_Mix16Voices/iterations:1/manual_time",
          "BM_CopyReference/iterations:1/manual_time"}});
}
