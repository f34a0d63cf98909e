#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/File.h"

// A decoded PCM sound: interleaved little-endian samples, 16-bit signed or 8-bit unsigned
// (silence at 128). A source may carry a loop part that follows the main part once it has
// been read to the end; from then on the source stays on the loop part.
class ISound {
public:
    virtual ~ISound() = default;
    // Takes the opened file. True on failure.
    [[nodiscard]] virtual bool Open(std::shared_ptr<CFile> file) = 0;
    virtual void LoadIntoMemory() = 0;
    // Bytes delivered (fewer at the end of the data), -1 on error.
    virtual int Read(void* buffer, int bytes) = 0;
    virtual void Rewind() = 0;
    virtual int GetSampleRate() = 0;
    virtual uint16_t GetBitsPerSample() = 0;
    virtual uint16_t GetChannels() = 0;
    // PCM bytes of the main part.
    virtual int GetDataSize() = 0;
    // PCM bytes of the loop part, 0 without one.
    virtual int GetLoopDataSize() = 0;
};

using SoundPtr = std::shared_ptr<ISound>;

// The path of the loop part of `path`: "dir/theme_a.ogg" -> "dir/theme_b.ogg". Empty when the
// path without extension does not end with "_a" (exact case).
std::string GetLoopPartPath(const std::string& path);

// A loader's Load: a new source of type T opened on the file; `out` stays null on failure.
template <class T> bool OpenSoundAs(SoundPtr& out, std::shared_ptr<CFile> file) {
    auto sound = std::make_shared<T>();
    if (sound->Open(std::move(file))) {
        out.reset();
        return true;
    }
    out = std::move(sound);
    return false;
}

// Opens the loop part of an opened source's file on a clone of it and hands it to `open`
// (the new source's Open). Null when there is none or it fails: the sound then simply has none.
template <class T> std::shared_ptr<T> OpenLoopPart(CFile& file) {
    std::string loopPath = GetLoopPartPath(file.GetPath());
    if (loopPath.empty()) return nullptr;
    std::shared_ptr<CFile> loopFile = file.Clone(false);
    if (!loopFile || loopFile->Open(loopPath)) return nullptr;
    auto part = std::make_shared<T>();
    if (part->Open(loopFile)) return nullptr;
    return part;
}
