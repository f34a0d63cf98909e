// The mixing itself: runs in the audio device's callback, with the device lock held.
#include <algorithm>
#include <cmath>

#include "media/sound/Mixer.h"

namespace {

// One sample of frame `frame`, channel `channel`, as -1..1.
inline float SampleAt(const uint8_t* data, size_t frameBytes, int bits, size_t frame, int channel) {
    if (bits == 8) return (static_cast<int>(data[frame * frameBytes + channel]) - 128) / 128.0f;
    const uint8_t* p = data + frame * frameBytes + channel * 2;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)) / 32768.0f;
}

} // namespace

void CMixer::Mix(int16_t* samples, int frames) {
    if (frames <= 0) return;
    const size_t count = static_cast<size_t>(frames) * output.channels;
    if (accumulator.size() < count) accumulator.resize(count);
    std::fill(accumulator.begin(), accumulator.begin() + count, 0.0f);
    for (auto& entry : voices)
        if (entry.second.playing) MixVoice(entry.second, accumulator.data(), frames);
    for (size_t i = 0; i < count; ++i) {
        long value = std::lrint(accumulator[i] * 32768.0f);
        samples[i] = static_cast<int16_t>(std::clamp(value, -32768L, 32767L));
    }
}

void CMixer::MixVoice(Voice& voice, float* out, int frames) {
    const double step = static_cast<double>(voice.format.sampleRate) / output.sampleRate;
    const double end = static_cast<double>(voice.frameCount);
    const int bits = voice.format.bitsPerSample;
    const int right = voice.format.channels == 2 ? 1 : 0;
    const uint8_t* data = voice.data.data();
    for (int i = 0; i < frames; ++i) {
        if (voice.position >= end) {
            if (!voice.loop) break;
            voice.position = std::fmod(voice.position, end);
        }
        const size_t frame = static_cast<size_t>(voice.position);
        const float fraction = static_cast<float>(voice.position - static_cast<double>(frame));
        // The frame after the last one is the first again in a ring, else the last one itself.
        size_t next = frame + 1;
        if (next >= voice.frameCount) next = voice.loop ? 0 : frame;
        float l = SampleAt(data, voice.frameBytes, bits, frame, 0);
        float r = SampleAt(data, voice.frameBytes, bits, frame, right);
        if (fraction > 0.0f) {
            l += (SampleAt(data, voice.frameBytes, bits, next, 0) - l) * fraction;
            r += (SampleAt(data, voice.frameBytes, bits, next, right) - r) * fraction;
        }
        l *= voice.left;
        r *= voice.right;
        if (output.channels == 2) {
            out[2 * i] += l;
            out[2 * i + 1] += r;
        } else {
            out[i] += 0.5f * (l + r);
        }
        voice.position += step;
    }
    // A voice played once stops as soon as its last frame is out, as a device buffer does.
    if (!voice.loop && voice.position >= end) {
        voice.playing = false;
        voice.position = end;
    }
}
