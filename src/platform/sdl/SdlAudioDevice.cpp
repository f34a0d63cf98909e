#include "platform/sdl/SdlAudioDevice.h"

#include <SDL.h>

#include "platform/sdl/SdlStart.h"

CSdlAudioDevice::~CSdlAudioDevice() { Close(); }

bool CSdlAudioDevice::Open(const Format& wanted, Callback function, Format& obtained) {
    if (device) return true;
    if (StartSdlSubsystem(SDL_INIT_AUDIO)) return true;
    callback = std::move(function);
    channels = wanted.channels;
    SDL_AudioSpec want{};
    want.freq = wanted.sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(wanted.channels);
    want.samples = 1024;
    want.callback = &CSdlAudioDevice::Trampoline;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No format changes allowed: SDL converts, so the callback always fills the wanted format.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        callback = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return true;
    }
    obtained = wanted;
    SDL_PauseAudioDevice(device, 0);
    return false;
}

void CSdlAudioDevice::Close() {
    if (!device) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    callback = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void CSdlAudioDevice::Lock() {
    if (device) SDL_LockAudioDevice(device);
}

void CSdlAudioDevice::Unlock() {
    if (device) SDL_UnlockAudioDevice(device);
}

void CSdlAudioDevice::Trampoline(void* self, uint8_t* stream, int bytes) {
    auto* owner = static_cast<CSdlAudioDevice*>(self);
    const int frames = bytes / static_cast<int>(sizeof(int16_t) * owner->channels);
    owner->callback(reinterpret_cast<int16_t*>(stream), frames);
}
