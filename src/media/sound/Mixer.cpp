#include "media/sound/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The converter for voices at other rates is a windowed-sinc filter of our own (SincResampler.h):
// one table of taps per pair of rates, made once, and a dot product of 80 taps a channel per
// output frame (88 from 48 kHz) in vector registers. Measured on the tones of
// tests/media/MixerResampleTest (up to 0.4 of the lower rate; worst case against the ideal, then
// % of one core per stereo voice from 22050, 32000 and 48000 Hz, converter alone):
//   this filter                 93.4 dB   0.07 / 0.07 / 0.07
//   libsamplerate medium sinc   93.1 dB   0.66 / 0.69 / 0.81   (the converter before)
//   libsamplerate fastest sinc  11.2 dB   0.35 / 0.35 / 0.36   (falls 2.8 dB at 0.4)
//   speexdsp quality 7          91.5 dB   0.11 / 0.78 / 0.84
//   speexdsp quality 8, 9, 10   85.6, 81.4, 73.1 dB from 11025 Hz; 0.13 to 1.97
// The 16-bit rounding of source and mix alone stops near 94 dB. speexdsp is cheap only where the
// ratio has few phases (1:2 from 22050 Hz); for 147 (48000 Hz) or 441 (32000 Hz) Debian's build
// interpolates its filter between oversampled taps, at libsamplerate's cost, and qualities 8 and
// up reach so far back that their output from a cold start settles after more than 200 frames.
// In the mixer, 8 looping voices at those rates take 0.61 % of one core, against 5.3 % with
// libsamplerate's medium sinc and 0.23 % with linear interpolation (bench/mixer_resample).

class CMixer::CDeviceLock {
public:
    explicit CDeviceLock(CMixer& mixer) : device(mixer.deviceOpen ? mixer.device.get() : nullptr) {
        if (device) device->Lock();
    }
    ~CDeviceLock() {
        if (device) device->Unlock();
    }
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;

private:
    IAudioDevice* device;
};

CMixer::CMixer(std::shared_ptr<IAudioDevice> device)
    : device(std::move(device)), convertIn(2 * kConvertFrames), convertOut(2 * kConvertFrames) {}

CMixer::~CMixer() {
    // The callback must be gone before the voices are.
    if (deviceOpen) device->Close();
}

float CMixer::GainToAmplitude(int hundredthsDb) {
    if (hundredthsDb <= -10000) return 0.0f;
    if (hundredthsDb >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

bool CMixer::OpenDevice() {
    if (deviceOpen) return false;
    if (!device) return true;
    IAudioDevice::Format wanted;
    IAudioDevice::Format obtained;
    if (device->Open(
            wanted, [this](int16_t* samples, int frames) { Mix(samples, frames); }, obtained))
        return true;
    if (obtained.sampleRate <= 0 || obtained.channels < 1 || obtained.channels > 2) {
        device->Close();
        return true;
    }
    output = obtained;
    deviceOpen = true;
    return false;
}

int CMixer::CreateVoice(const VoiceFormat& format, size_t bytes) {
    if (format.sampleRate <= 0 || (format.channels != 1 && format.channels != 2) ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16))
        return 0;
    const size_t frameBytes = static_cast<size_t>(format.channels) * (format.bitsPerSample / 8);
    if (bytes < frameBytes || OpenDevice()) return 0;
    Voice voice;
    voice.format = format;
    voice.frameBytes = frameBytes;
    voice.frameCount = bytes / frameBytes;
    // Silence of the voice's sample kind, so a buffer never played in full stays quiet.
    voice.data.assign(voice.frameCount * frameBytes, format.bitsPerSample == 8 ? 128 : 0);
    if (format.sampleRate != output.sampleRate) {
        auto& table = filterTables[format.sampleRate];
        if (!table) table = CSincTable::Make(format.sampleRate, output.sampleRate);
        if (table) {
            voice.converter = std::make_unique<CSincResampler>(table, format.channels);
            voice.lookahead = voice.converter->Lookahead();
        }
    }
    CDeviceLock lock(*this);
    int id = nextId++;
    voices.emplace(id, std::move(voice));
    return id;
}

void CMixer::DestroyVoice(int id) {
    // Freed outside the lock: the callback need not wait for the buffer's release.
    std::vector<uint8_t> released;
    Converter releasedConverter;
    CDeviceLock lock(*this);
    auto it = voices.find(id);
    if (it == voices.end()) return;
    released.swap(it->second.data);
    releasedConverter = std::move(it->second.converter);
    voices.erase(it);
}

CMixer::Voice* CMixer::Find(int id) {
    auto it = voices.find(id);
    return it == voices.end() ? nullptr : &it->second;
}

bool CMixer::Write(int id, size_t offset, const void* data, size_t size) {
    CDeviceLock lock(*this);
    Voice* voice = Find(id);
    if (!voice || offset > voice->data.size() || size > voice->data.size() - offset) return true;
    if (size) std::memcpy(voice->data.data() + offset, data, size);
    return false;
}

bool CMixer::Play(int id, bool loop) {
    CDeviceLock lock(*this);
    Voice* voice = Find(id);
    if (!voice) return true;
    // A voice that ran to its end starts over, as a stopped one does from its cursor.
    if (voice->position >= static_cast<double>(voice->frameCount)) Restart(*voice, 0);
    voice->playing = true;
    voice->loop = loop;
    return false;
}

bool CMixer::Stop(int id) {
    CDeviceLock lock(*this);
    Voice* voice = Find(id);
    if (!voice) return true;
    voice->playing = false;
    return false;
}

bool CMixer::SetPosition(int id, size_t byteOffset) {
    CDeviceLock lock(*this);
    Voice* voice = Find(id);
    if (!voice) return true;
    Restart(*voice, std::min(byteOffset / voice->frameBytes, voice->frameCount));
    return false;
}

bool CMixer::GetPosition(int id, size_t& byteOffset) {
    CDeviceLock lock(*this);
    Voice* voice = Find(id);
    if (!voice) return true;
    byteOffset = static_cast<size_t>(voice->position) * voice->frameBytes;
    return false;
}

bool CMixer::IsPlaying(int id, bool& playing) {
    CDeviceLock lock(*this);
    Voice* voice = Find(id);
    if (!voice) return true;
    playing = voice->playing;
    return false;
}

void CMixer::Restart(Voice& voice, size_t frame) {
    voice.position = static_cast<double>(frame);
    voice.anchor = frame;
    voice.produced = voice.fed = 0;
    // Clears the frames it held; it allocates nothing.
    if (voice.converter) voice.converter->Reset();
}

void CMixer::UpdateGains(Voice& voice) {
    const float amplitude = GainToAmplitude(voice.volume);
    // A positive pan turns the left side down, a negative one the right side.
    voice.left = amplitude * (voice.pan > 0 ? GainToAmplitude(-voice.pan) : 1.0f);
    voice.right = amplitude * (voice.pan < 0 ? GainToAmplitude(voice.pan) : 1.0f);
}

bool CMixer::SetVolume(int id, int hundredthsDb) {
    CDeviceLock lock(*this);
    Voice* voice = Find(id);
    if (!voice) return true;
    voice->volume = std::clamp(hundredthsDb, -10000, 0);
    UpdateGains(*voice);
    return false;
}

bool CMixer::SetPan(int id, int hundredthsDb) {
    CDeviceLock lock(*this);
    Voice* voice = Find(id);
    if (!voice) return true;
    voice->pan = std::clamp(hundredthsDb, -10000, 10000);
    UpdateGains(*voice);
    return false;
}

size_t CMixer::GetVoiceCount() {
    CDeviceLock lock(*this);
    return voices.size();
}
