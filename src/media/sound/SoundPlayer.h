#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/sound/Sound.h"

enum SoundPlayState { SOUND_STOPPED = 0, SOUND_PLAYING = 1, SOUND_LOOPING = 2 };

// One output channel playing one sound, from a buffer holding all of it or streamed through a
// ring of two halves that Update refills. Volume and pan are per mille (pan -1000..1000).
class ISoundPlayer {
public:
    using FinishCallback = std::function<void()>;

    virtual ~ISoundPlayer() = default;
    // bufferMs -1: one buffer for the whole sound; otherwise streamed with halves of bufferMs
    // (2 s when 0 or below). True on failure.
    [[nodiscard]] virtual bool Open(SoundPtr sound, int bufferMs) = 0;
    virtual void Close() = 0;
    // Refills a streamed buffer and reports the end of a sound played once; call every frame.
    virtual void Update() = 0;
    // True on failure; a player already playing goes on unchanged (false).
    [[nodiscard]] virtual bool Play(bool loop) = 0;
    virtual void Stop() = 0;
    virtual int GetState() = 0;
    // Millisecond clock (32-bit view) of the last start, 0 when stopped.
    virtual uint32_t GetStartTime() = 0;
    virtual int GetVolume() = 0;
    virtual int GetPan() = 0;
    virtual FinishCallback GetFinishCallback() = 0;
    virtual void SetVolume(int volume) = 0;
    virtual void SetPan(int pan) = 0;
    virtual void SetFinishCallback(FinishCallback callback) = 0;
    virtual void ClearFinishCallback() = 0;
};

using SoundPlayerPtr = std::shared_ptr<ISoundPlayer>;

class ISoundPlayerFactory {
public:
    virtual ~ISoundPlayerFactory() = default;
    virtual void CreatePlayer(SoundPlayerPtr& out) = 0;
};

// Volume per mille as a gain in hundredths of a decibel: 1000 and above 0, 0 and below -10000.
int VolumeToHundredthsDb(int volume);
// Pan per mille as a pan in hundredths of a decibel: negative turns the right side down.
int PanToHundredthsDb(int pan);

class CMixer;

// The player: one mixer voice per opened sound. The voice stands in for a device buffer; its
// play cursor drives the refills of a streamed sound.
class CSoundPlayer : public ISoundPlayer {
public:
    explicit CSoundPlayer(std::shared_ptr<CMixer> mixer);
    ~CSoundPlayer() override;
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    [[nodiscard]] bool Open(SoundPtr sound, int bufferMs) override;
    void Close() override;
    void Update() override;
    [[nodiscard]] bool Play(bool loop) override;
    void Stop() override;
    int GetState() override { return state; }
    uint32_t GetStartTime() override { return startTime; }
    int GetVolume() override { return volume; }
    int GetPan() override { return pan; }
    FinishCallback GetFinishCallback() override { return finish; }
    void SetVolume(int volume) override;
    void SetPan(int pan) override;
    void SetFinishCallback(FinishCallback callback) override { finish = std::move(callback); }
    void ClearFinishCallback() override { finish = nullptr; }

    // The size of one half of the streaming ring, in bytes.
    uint32_t GetHalfSize() const { return halfSize; }
    bool IsStatic() const { return isStatic; }

private:
    void UpdateStatic();
    void UpdateStreamed();
    // Reads `size` bytes into `data`; short sounds are padded with silence (once) or repeated
    // (loop). True when the sound delivers nothing.
    [[nodiscard]] bool FillFirst(uint8_t* data, int size, bool loop);
    void Finish();
    uint8_t Silence() const { return bitsPerSample == 8 ? 128 : 0; }

    std::shared_ptr<CMixer> mixer;
    int voice = 0;
    uint16_t channels = 0;
    int sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t halfSize = 0;
    int state = SOUND_STOPPED;
    uint32_t startTime = 0;
    int volume = 1000;
    int pan = 0;
    FinishCallback finish;
    SoundPtr sound;
    bool isStatic = false;
    bool nextHalfSecond = false;
    size_t lastCursor = 0;
    int endCountdown = 0;
};

// Makes CSoundPlayer objects on the engine's one mixer.
class CSoundPlayerFactory : public ISoundPlayerFactory {
public:
    explicit CSoundPlayerFactory(std::shared_ptr<CMixer> mixer) : mixer(std::move(mixer)) {}
    void CreatePlayer(SoundPlayerPtr& out) override { out = std::make_shared<CSoundPlayer>(mixer); }

private:
    std::shared_ptr<CMixer> mixer;
};
