#include "platform/sdl/SdlAudioDevice.h"

#include <SDL.h>

#include <string>

#include "core/Log.h"
#include "platform/sdl/SdlStart.h"

namespace {

// SDL's output that plays nothing, at the pace of a real one.
constexpr const char* kSilentDriver = "dummy";

// Whether the system's output failed once in this process (main thread only).
bool systemOutputFailed = false;

// Starts SDL's audio and opens its default output; 0 on failure, with SDL's audio stopped
// again and its reason in SDL_GetError.
SDL_AudioDeviceID OpenOutput(const SDL_AudioSpec& want) {
    if (StartSdlSubsystem(SDL_INIT_AUDIO)) return 0;
    SDL_AudioSpec have{};
    // No format changes allowed: SDL converts, so the callback always fills the wanted format.
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (opened == 0) {
        // Stopping the subsystem must not clear the reason the caller reads.
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_SetError("%s", reason.c_str());
    }
    return opened;
}

} // namespace

CSdlAudioDevice::~CSdlAudioDevice() { Close(); }

bool CSdlAudioDevice::Open(const Format& wanted, Callback function, Format& obtained) {
    if (device) return true;
    callback = std::move(function);
    channels = wanted.channels;
    SDL_AudioSpec want{};
    want.freq = wanted.sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(wanted.channels);
    want.samples = 1024;
    want.callback = &CSdlAudioDevice::Trampoline;
    want.userdata = this;
    if (!systemOutputFailed) {
        device = OpenOutput(want);
        if (device == 0) {
            systemOutputFailed = true;
            LogMessage(LOG_ERROR, std::string("サウンドデバイスを開けないため、音を出さずに続けます: ") +
                                      SDL_GetError());
            // Asked over whatever the environment names: that is what just failed.
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, kSilentDriver, SDL_HINT_OVERRIDE);
        }
    }
    if (device == 0) device = OpenOutput(want);
    if (device == 0) {
        callback = nullptr;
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
