#pragma once

// Shared body of the sound-reader targets: the input is a whole sound file, present both as a
// plain file and as the intro of an intro-plus-loop pair (the loop part holds the same bytes).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/File.h"
#include "core/FileSystem.h"
#include "media/sound/Sound.h"
#include "platform/null/MemoryFileSystem.h"

template <class T> void FuzzSound(const uint8_t* data, size_t size) {
    auto fileSystem = std::make_shared<CMemoryFileSystem>();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fileSystem->AddFile("/input", bytes);
    fileSystem->AddFile("/song_a", bytes);
    fileSystem->AddFile("/song_b", bytes);
    SetFileSystem(fileSystem);
    for (const char* name : {"/input", "/song_a"}) {
        auto file = std::make_shared<CFile>();
        if (file->Open(name)) continue;
        T sound;
        if (sound.Open(file)) continue;
        if (sound.GetChannels() < 1 || sound.GetDataSize() < 0 || sound.GetLoopDataSize() < 0)
            __builtin_trap();
        std::vector<uint8_t> buffer(4099);
        // Reads are bounded (a loop part repeats for ever) and never exceed the request.
        for (int pass = 0; pass < 2; ++pass) {
            size_t total = 0;
            for (int request = 1; total < (1u << 20); request = request * 7 % 4099 + 1) {
                int got = sound.Read(buffer.data(), request);
                if (got < -1 || got > request) __builtin_trap();
                if (got <= 0) break;
                total += static_cast<size_t>(got);
            }
            sound.Rewind();
            sound.LoadIntoMemory();
        }
    }
}
