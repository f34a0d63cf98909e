#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/sound/Mixer.h"
#include "media/sound/Sound.h"
#include "media/sound/SoundPlayer.h"
#include "platform/null/ManualAudioDevice.h"

// A sound held in memory, 16-bit stereo by default, with an optional loop part and a read
// that can be made to fail.
class CMemorySound : public ISound {
public:
    CMemorySound(std::vector<uint8_t> bytes, int rate = 44100, uint16_t channels = 2, uint16_t bits = 16)
        : data(std::move(bytes)), rate(rate), channels(channels), bits(bits) {}

    bool Open(std::shared_ptr<CFile>) override { return true; }
    void LoadIntoMemory() override {}
    int Read(void* buffer, int bytes) override {
        ++reads;
        if (failAfterReads >= 0 && reads > failAfterReads) return -1;
        if (inLoop) return loop->Read(buffer, bytes);
        int count = std::min<int>(bytes, static_cast<int>(data.size() - position));
        if (count > 0) std::memcpy(buffer, data.data() + position, static_cast<size_t>(count));
        position += static_cast<size_t>(count);
        if (count == bytes || !loop) return count;
        inLoop = true;
        return count + loop->Read(static_cast<uint8_t*>(buffer) + count, bytes - count);
    }
    void Rewind() override {
        if (inLoop)
            loop->Rewind();
        else
            position = 0;
    }
    int GetSampleRate() override { return rate; }
    uint16_t GetBitsPerSample() override { return bits; }
    uint16_t GetChannels() override { return channels; }
    int GetDataSize() override { return static_cast<int>(data.size()); }
    int GetLoopDataSize() override { return loop ? loop->GetDataSize() : 0; }

    std::vector<uint8_t> data;
    std::shared_ptr<CMemorySound> loop;
    int failAfterReads = -1;
    int reads = 0;

private:
    size_t position = 0;
    bool inLoop = false;
    int rate;
    uint16_t channels;
    uint16_t bits;
};

// Stereo 16-bit frames whose left and right samples are (first + i) and -(first + i).
inline std::vector<uint8_t> CountingFrames(int frames, int first = 1) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < frames; ++i)
        for (int16_t value : {static_cast<int16_t>(first + i), static_cast<int16_t>(-(first + i))}) {
            bytes.push_back(static_cast<uint8_t>(value & 0xFF));
            bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    return bytes;
}

// The left samples of pulled stereo frames.
inline std::vector<int16_t> LeftSamples(const std::vector<int16_t>& samples) {
    std::vector<int16_t> left;
    for (size_t i = 0; i < samples.size(); i += 2)
        left.push_back(samples[i]);
    return left;
}

// A mixer on a hand-driven device at 44100 Hz stereo.
struct MixerRig {
    std::shared_ptr<CManualAudioDevice> device = std::make_shared<CManualAudioDevice>();
    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(device);
};
