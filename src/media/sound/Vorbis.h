/*
 * Declares the Ogg Vorbis sound and its loader. CVorbis keeps the vorbisfile decoder, its callback
 * table and the source it reads (the file or a memory copy), plus an optional loop part that Read
 * switches to once the main stream ends.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "media/sound/Sound.h"
#include "media/sound/SoundLoader.h"

// Ogg Vorbis decoded to 16-bit signed samples through vorbisfile, reading the engine's file
// (or, after LoadIntoMemory, a copy of it in memory).
class CVorbis : public ISound {
public:
    CVorbis();
    ~CVorbis() override;
    CVorbis(const CVorbis&) = delete;
    CVorbis& operator=(const CVorbis&) = delete;

    [[nodiscard]] bool Open(std::shared_ptr<CFile> file) override;
    void LoadIntoMemory() override;
    int Read(void* buffer, int bytes) override;
    void Rewind() override;
    int GetSampleRate() override { return sampleRate; }
    uint16_t GetBitsPerSample() override { return 16; }
    uint16_t GetChannels() override { return channels; }
    int GetDataSize() override { return dataSize; }
    int GetLoopDataSize() override { return loop ? loop->GetDataSize() : 0; }

private:
    static size_t ReadCallback(void* buffer, size_t size, size_t count, void* source);
    static int SeekCallback(void* source, ogg_int64_t offset, int whence);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);
    [[nodiscard]] bool OpenDecoder();
    void CloseDecoder();

    // Filled once by the constructor. The static functions receive this object as their data
    // source.
    ov_callbacks callbacks;
    std::shared_ptr<CFile> file;
    std::shared_ptr<std::vector<uint8_t>> memory;
    size_t memoryPosition = 0;
    size_t memoryLength = 0;
    int sampleRate = 0;
    uint16_t channels = 0;
    int dataSize = 0;
    OggVorbis_File decoder;
    // Set only while ov_open_callbacks has succeeded and the decoder has not yet been cleared, so
    // ov_clear runs once per open.
    bool decoderOpen = false;
    std::shared_ptr<CVorbis> loop;
    // Once set, Read and Rewind go to the loop part only.
    bool readingLoop = false;
};

class CVorbisLoader : public ISoundLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    [[nodiscard]] bool Load(SoundPtr& out, std::shared_ptr<CFile> file) override;
};
