#pragma once

#include <cstdint>
#include <functional>

// The sound output the mixer needs: one device playing interleaved signed 16-bit frames,
// pulled from a callback. The callback runs on the device's own thread with the device lock
// held; Lock/Unlock take that lock, so state shared with the callback is changed between them.
class IAudioDevice {
public:
    struct Format {
        int sampleRate = 44100;
        int channels = 2;
    };
    // Fills `frames` frames of `format.channels` samples each.
    using Callback = std::function<void(int16_t* samples, int frames)>;

    virtual ~IAudioDevice() = default;
    // Opens the device and starts pulling. `obtained` is the format the callback must fill.
    // True on failure.
    [[nodiscard]] virtual bool Open(const Format& wanted, Callback callback, Format& obtained) = 0;
    virtual void Close() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};
