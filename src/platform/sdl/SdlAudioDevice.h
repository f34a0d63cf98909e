#pragma once

#include <cstdint>

#include "media/sound/AudioDevice.h"

// The default SDL audio output, signed 16-bit; SDL converts to whatever the hardware takes.
class CSdlAudioDevice : public IAudioDevice {
public:
    CSdlAudioDevice() = default;
    ~CSdlAudioDevice() override;
    CSdlAudioDevice(const CSdlAudioDevice&) = delete;
    CSdlAudioDevice& operator=(const CSdlAudioDevice&) = delete;

    [[nodiscard]] bool Open(const Format& wanted, Callback callback, Format& obtained) override;
    void Close() override;
    void Lock() override;
    void Unlock() override;

private:
    static void Trampoline(void* self, uint8_t* stream, int bytes);

    uint32_t device = 0;
    Callback callback;
    int channels = 2;
};
