#pragma once

#include <cstdint>

#include "media/sound/AudioDevice.h"

// The default SDL audio output, signed 16-bit; SDL converts to whatever the hardware takes.
//
// A machine without a sound device (a virtual machine, a container, a remote display) plays
// on as one whose sound is muted: when the system's output cannot be opened, the device opens
// SDL's silent "dummy" output instead, which pulls frames at the rate they would be heard, so
// sounds run their time and a wait for one ends when it would. The system's output is tried
// once per process: that failure is logged once (level 1, with SDL's reason), and every later
// device goes straight to the silent output, without the sound library's complaints again.
//
// Threading: Open and Close on the main thread; the callback runs on SDL's audio thread with
// the device lock held, and Lock/Unlock take that lock (media/sound/AudioDevice.h).
class CSdlAudioDevice : public IAudioDevice {
public:
    CSdlAudioDevice() = default;
    ~CSdlAudioDevice() override;
    CSdlAudioDevice(const CSdlAudioDevice&) = delete;
    CSdlAudioDevice& operator=(const CSdlAudioDevice&) = delete;

    // Fails only when not even the silent output opens.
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
