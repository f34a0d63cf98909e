/*
 * Declares the WAVE sound and its loader. CWave reads PCM straight from the file between dataStart
 * and dataStart + dataSize, and hands over to an optional loop part at the end.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "media/sound/Sound.h"
#include "media/sound/SoundLoader.h"

// Uncompressed PCM from a RIFF WAVE file (8-bit unsigned or 16-bit signed, mono or stereo),
// read straight from the file.
class CWave : public ISound {
public:
    [[nodiscard]] bool Open(std::shared_ptr<CFile> file) override;
    // Nothing is copied: reads keep going to the file.
    void LoadIntoMemory() override {}
    int Read(void* buffer, int bytes) override;
    void Rewind() override;
    int GetSampleRate() override { return static_cast<int>(sampleRate); }
    uint16_t GetBitsPerSample() override { return bitsPerSample; }
    uint16_t GetChannels() override { return channels; }
    int GetDataSize() override { return static_cast<int>(dataSize); }
    int GetLoopDataSize() override { return loop ? loop->GetDataSize() : 0; }

private:
    [[nodiscard]] bool ReadFormat(CFile& source);

    std::shared_ptr<CFile> file;
    bool open = false;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    uint32_t dataSize = 0;
    uint32_t dataStart = 0;
    // Bytes already served from the data, from 0 to dataSize.
    uint32_t readPosition = 0;
    std::shared_ptr<CWave> loop;
    // Once set, Read and Rewind go to the loop part only.
    bool readingLoop = false;
};

class CWaveLoader : public ISoundLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    [[nodiscard]] bool Load(SoundPtr& out, std::shared_ptr<CFile> file) override;
};
