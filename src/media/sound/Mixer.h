#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "media/sound/AudioDevice.h"
#include "media/sound/SincResampler.h"

// Mixes the voices of all sound players into one audio device. A voice is a byte buffer of
// PCM frames with a play cursor that advances while the voice plays, either once to the end
// of the buffer or round and round (a streaming ring or a looping sound). Gains are in
// hundredths of a decibel (0 = unity, -10000 = silence); pan attenuates one side the same way.
//
// A voice at the device's rate is mixed sample for sample, unchanged. A voice at another rate
// goes through a band-limited (windowed-sinc) converter of its own, made with the voice on a
// filter table shared by the voices at its rate (SincResampler.h). It reads the buffer a little
// ahead of the cursor (half the filter's taps: 41 frames from lower rates, 45 from 48 kHz, never
// more than a mixing period's worth plus that) and keeps the frames behind it, so a ring or a
// loop plays on across its end without a seam. The cursor is the source frame of the next
// output frame, exactly: the converter's delay never shows in it. A seek starts the converter
// afresh; a stop followed by a play without a seek resumes it where it was.
//
// Voices are changed on the main thread and mixed on the device's thread; every access to
// them holds the device lock. Operations on an unknown id fail (true) or do nothing. The
// converters add no allocation and no lock to the device's callback: they and their scratch
// buffers are made on the main thread, and a seek clears a converter there.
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
    using Converter = std::unique_ptr<CSincResampler>;
    // Frames a converter is handed or asked for at once (the scratch buffers' size).
    static constexpr int kConvertFrames = 512;

    struct Voice {
        VoiceFormat format;
        size_t frameBytes = 0;
        size_t frameCount = 0;
        std::vector<uint8_t> data;
        double position = 0.0; // frames, with the fraction between two frames
        // Null at the device's rate (and for sources more than 16 times the device's rate, which
        // are interpolated linearly).
        Converter converter;
        // Since the converter last started: the source frame it started at, the output frames
        // it has given and the source frames it has been handed. The cursor follows from the
        // first two in whole numbers, so it never drifts.
        uint64_t anchor = 0;
        uint64_t produced = 0;
        uint64_t fed = 0;
        // Source frames the converter is handed beyond the source time of its next output
        // frame (what its filter reaches); grows by itself should the converter want more.
        double lookahead = 0.0;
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
    // Moves the cursor to `frame`; the converter starts afresh there.
    static void Restart(Voice& voice, size_t frame);
    void Mix(int16_t* samples, int frames);
    void MixVoice(Voice& voice, float* out, int frames);
    void MixConverted(Voice& voice, float* out, int frames);

    std::shared_ptr<IAudioDevice> device;
    bool deviceOpen = false;
    IAudioDevice::Format output;
    std::map<int, Voice> voices;
    int nextId = 1;
    std::vector<float> accumulator;
    // The converters' input and output, made once: the callback must not allocate.
    std::vector<float> convertIn;
    std::vector<float> convertOut;
    // The filter of each source rate met so far, made on the main thread and kept: voices at
    // one rate share it, and the callback never frees one.
    std::map<int, std::shared_ptr<const CSincTable>> filterTables;
};
