#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "media/sound/AudioDevice.h"

// Mixes the voices of all sound players into one audio device. A voice is a byte buffer of
// PCM frames with a play cursor that advances while the voice plays, either once to the end
// of the buffer or round and round (a streaming ring or a looping sound). Gains are in
// hundredths of a decibel (0 = unity, -10000 = silence); pan attenuates one side the same way.
//
// Voices are changed on the main thread and mixed on the device's thread; every access to
// them holds the device lock. Operations on an unknown id fail (true) or do nothing.
class CMixer {
public:
    struct VoiceFormat {
        int sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;
    };

    explicit CMixer(std::shared_ptr<IAudioDevice> device);
    ~CMixer();
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    // A silent, stopped voice of `bytes` bytes (whole frames) at cursor 0; the device is opened on
    // first use. 0 when the format is not playable (1 or 2 channels, 8 or 16 bits) or the
    // device cannot be opened.
    int CreateVoice(const VoiceFormat& format, size_t bytes);
    void DestroyVoice(int id);
    // Copies bytes into the voice's buffer at `offset`; true when they do not fit.
    [[nodiscard]] bool Write(int id, size_t offset, const void* data, size_t size);
    [[nodiscard]] bool Play(int id, bool loop);
    [[nodiscard]] bool Stop(int id);
    [[nodiscard]] bool SetPosition(int id, size_t byteOffset);
    // The play cursor as a byte offset (whole frames).
    [[nodiscard]] bool GetPosition(int id, size_t& byteOffset);
    bool IsPlaying(int id, bool& playing);
    [[nodiscard]] bool SetVolume(int id, int hundredthsDb);
    [[nodiscard]] bool SetPan(int id, int hundredthsDb);
    size_t GetVoiceCount();

    // Amplitude factor of a gain in hundredths of a decibel; -10000 and below is silence.
    static float GainToAmplitude(int hundredthsDb);

private:
    struct Voice {
        VoiceFormat format;
        size_t frameBytes = 0;
        size_t frameCount = 0;
        std::vector<uint8_t> data;
        double position = 0.0; // frames, with the fraction between two frames
        bool playing = false;
        bool loop = false;
        int volume = 0;
        int pan = 0;
        float left = 1.0f;
        float right = 1.0f;
    };
    class CDeviceLock;

    [[nodiscard]] bool OpenDevice();
    Voice* Find(int id);
    static void UpdateGains(Voice& voice);
    void Mix(int16_t* samples, int frames);
    void MixVoice(Voice& voice, float* out, int frames);

    std::shared_ptr<IAudioDevice> device;
    bool deviceOpen = false;
    IAudioDevice::Format output;
    std::map<int, Voice> voices;
    int nextId = 1;
    std::vector<float> accumulator;
};
