#include "media/sound/Mixer.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The converter for voices at other rates. libsamplerate's medium sinc keeps the band flat
// (within 0.01 dB) and 94 dB or more clear of error up to 0.41 of the lower rate, 18 kHz at
// 44.1 kHz, which the fastest one does not: it falls by 0.15 dB at 16 kHz and 4 dB at 18 kHz
// from 48 kHz sources, and by 4 dB at 9 kHz from 22.05 kHz ones. It costs about 1% of one core
// per voice (bench/mixer_resample), twice the fastest and a quarter of the best, which a game's
// few voices at other rates afford on two cores beside a 60 fps frame loop.
constexpr int kConverterQuality = SRC_SINC_MEDIUM_QUALITY;
// Source frames ahead of the output a fresh converter is handed: it gives an output frame once
// about 48 frames lie beyond it (its medium filter's half-width when it raises the rate, scaled
// by the ratio when it lowers it).
constexpr double kLookaheadFrames = 64.0;

} // namespace

void CMixer::ConverterDeleter::operator()(SRC_STATE_tag* state) const { src_delete(state); }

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
    const double ratio = static_cast<double>(output.sampleRate) / format.sampleRate;
    if (format.sampleRate != output.sampleRate && src_is_valid_ratio(ratio)) {
        int error = 0;
        voice.converter.reset(src_new(kConverterQuality, format.channels, &error));
        if (!voice.converter) return 0;
        voice.lookahead = kLookaheadFrames * std::max(1.0, 1.0 / ratio);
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
    if (voice.converter) src_reset(voice.converter.get());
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
