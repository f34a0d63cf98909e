#pragma once

#include <mutex>
#include <vector>

#include "media/sound/AudioDevice.h"

// An audio device without sound output: a test pulls mixed frames by hand, from any thread,
// the way a real device's thread would (the callback runs with the device lock held).
class CManualAudioDevice : public IAudioDevice {
public:
    [[nodiscard]] bool Open(const Format& wanted, Callback callback, Format& obtained) override;
    void Close() override;
    void Lock() override { mutex.lock(); }
    void Unlock() override { mutex.unlock(); }

    // Pulls `frames` frames; empty when the device is not open.
    std::vector<int16_t> Pull(int frames);
    bool IsOpen();
    int GetOpenCount();
    // The next opens fail (a machine without a sound card).
    void SetFailOpen(bool fail);

private:
    std::mutex mutex;
    Callback callback;
    Format format;
    bool open = false;
    bool failOpen = false;
    int openCount = 0;
};
