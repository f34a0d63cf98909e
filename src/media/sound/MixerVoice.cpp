// The mixing itself: runs in the audio device's callback, with the device lock held.
#include <algorithm>
#include <cmath>

#include "core/LittleEndian.h"
#include "media/sound/Mixer.h"

namespace {

// One sample of frame `frame`, channel `channel`, as -1..1.
inline float SampleAt(const uint8_t* data, size_t frameBytes, int bits, size_t frame, int channel) {
    if (bits == 8) return (static_cast<int>(data[frame * frameBytes + channel]) - 128) / 128.0f;
    const uint8_t* p = data + frame * frameBytes + channel * 2;
    return static_cast<int16_t>(ReadLe16(p)) / 32768.0f;
}

} // namespace

void CMixer::Mix(int16_t* samples, int frames) {
    if (frames <= 0) return;
    const size_t count = static_cast<size_t>(frames) * output.channels;
    if (accumulator.size() < count) accumulator.resize(count);
    std::fill(accumulator.begin(), accumulator.begin() + count, 0.0f);
    for (auto& entry : voices)
        if (entry.second.playing) {
            if (entry.second.converter)
                MixConverted(entry.second, accumulator.data(), frames);
            else
                MixVoice(entry.second, accumulator.data(), frames);
        }
    for (size_t i = 0; i < count; ++i) {
        long value = std::lrint(accumulator[i] * 32768.0f);
        samples[i] = static_cast<int16_t>(std::clamp(value, -32768L, 32767L));
    }
}

// Voices at the device's rate (step 1: every sample as it is) and, linearly interpolated, those
// at rates beyond the converter's range (sources more than 16 times the device's rate).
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

void CMixer::MixConverted(Voice& voice, float* out, int frames) {
    const uint64_t inRate = static_cast<uint64_t>(voice.format.sampleRate);
    const uint64_t outRate = static_cast<uint64_t>(output.sampleRate);
    const double step = static_cast<double>(inRate) / static_cast<double>(outRate);
    const int channels = voice.format.channels;
    const int bits = voice.format.bitsPerSample;
    const int right = channels == 2 ? 1 : 0;
    const uint8_t* data = voice.data.data();
    // A voice played once gives the output frames whose source time lies before its end.
    const uint64_t lastOutput = voice.anchor >= voice.frameCount
                                    ? 0
                                    : ((voice.frameCount - voice.anchor) * outRate + inRate - 1) / inRate;
    int done = 0;
    int stalls = 0;
    while (done < frames) {
        int want = std::min(frames - done, kConvertFrames);
        if (!voice.loop) {
            if (voice.produced >= lastOutput) break;
            want = static_cast<int>(
                std::min<uint64_t>(static_cast<uint64_t>(want), lastOutput - voice.produced));
        }
        // Hand over only what the next `want` frames need: the ring's half beyond that may not
        // be refilled yet.
        const double ahead = static_cast<double>(voice.fed) - static_cast<double>(voice.produced) * step;
        const double need = std::ceil(want * step + voice.lookahead - ahead);
        const int offer = static_cast<int>(std::clamp(need, 0.0, static_cast<double>(kConvertFrames)));
        float* in = convertIn.data();
        for (int i = 0; i < offer; ++i) {
            uint64_t frame = voice.anchor + voice.fed + static_cast<uint64_t>(i);
            if (voice.loop) frame %= voice.frameCount;
            if (frame < voice.frameCount) {
                in[i * channels] = SampleAt(data, voice.frameBytes, bits, frame, 0);
                if (right) in[i * channels + 1] = SampleAt(data, voice.frameBytes, bits, frame, 1);
            } else {
                // Past the end of a sound played once: silence lets the filter's tail out.
                for (int c = 0; c < channels; ++c)
                    in[i * channels + c] = 0.0f;
            }
        }
        int used = 0;
        int made = 0;
        voice.converter->Process(in, offer, used, convertOut.data(), want, made);
        voice.fed += static_cast<uint64_t>(used);
        voice.produced += static_cast<uint64_t>(made);
        const float* converted = convertOut.data();
        float* to = out + static_cast<ptrdiff_t>(done) * output.channels;
        for (int i = 0; i < made; ++i) {
            const float l = converted[i * channels] * voice.left;
            const float r = converted[i * channels + right] * voice.right;
            if (output.channels == 2) {
                to[2 * i] += l;
                to[2 * i + 1] += r;
            } else {
                to[i] += 0.5f * (l + r);
            }
        }
        done += made;
        if (made < want && need <= kConvertFrames) {
            // The converter wanted more ahead than it was handed: hand it more from now on.
            // Bounded, so a converter that gives nothing cannot hold the device's thread.
            if (voice.lookahead < kConvertFrames / 2) voice.lookahead += 8.0;
            if (++stalls > 64) break;
        }
    }
    if (!voice.loop && voice.produced >= lastOutput) {
        // A voice played once stops as soon as its last frame is out.
        voice.playing = false;
        voice.position = static_cast<double>(voice.frameCount);
        return;
    }
    // The source time of the next output frame, in whole numbers and then its fraction.
    const uint64_t scaled = voice.produced * inRate;
    uint64_t whole = voice.anchor + scaled / outRate;
    if (voice.loop) whole %= voice.frameCount;
    voice.position =
        static_cast<double>(whole) + static_cast<double>(scaled % outRate) / static_cast<double>(outRate);
}
