#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "media/sound/SoundLoaders.h"
#include "media/sound/SoundPlayer.h"

// Keys of a sound's gain factors; the same keys name its gain tweens. Callers may add others.
enum SoundGainKey : int { GAIN_KEY_FADE = -1, GAIN_KEY_TAG = 0, GAIN_KEY_SETTING = 1 };
// The key of the pan tween in a sound's tween ids.
constexpr int PAN_TWEEN_KEY = -2;

// A group of sounds addressed by integer ids (from 1, never reused): music is one group,
// sound effects and voices another. A player's volume is the master volume times every gain
// factor of its sound. Fades and timed changes are tweens of the process-wide registry.
// Main thread only.
class CSoundManager {
public:
    class CSoundObject {
    public:
        CSoundObject(CSoundManager* manager, SoundPlayerPtr player)
            : manager(manager), player(std::move(player)) {}
        virtual ~CSoundObject();
        CSoundObject(const CSoundObject&) = delete;
        CSoundObject& operator=(const CSoundObject&) = delete;

        void SetGainFactor(int key, int gain);
        int GetGainFactor(int key) const;
        void ApplyVolume();
        // Stops the tween last registered under `key`, if it still runs.
        void StopTween(int key);

        CSoundManager* manager;
        SoundPlayerPtr player;
        std::map<int, int> gains;
        std::map<int, int> tweens;
    };

    CSoundManager(std::shared_ptr<ISoundPlayerFactory> factory, std::shared_ptr<CSoundLoaders> loaders);
    virtual ~CSoundManager();
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    // The new sound's id; 0 when the file is missing, unsupported or cannot be played.
    int Load(const std::string& name, int bufferMs);
    // True for an absent id or when the player cannot start.
    [[nodiscard]] bool Play(int id, int fadeInMs, bool loop);
    // 0 ms removes the sound at once; otherwise it fades out and stops, and goes at a later Load.
    void Stop(int id, int fadeOutMs);
    void SetGain(int id, int key, int gain, int ms);
    void SetPan(int id, int pan, int ms);
    // SoundPlayState; 0 for an absent id.
    int GetState(int id) const;
    // 1000 for an unset key, -1 for an absent id.
    int GetGainFactor(int id, int key) const;
    int GetGain(int id) const { return GetGainFactor(id, GAIN_KEY_TAG); }
    int GetPan(int id) const;
    // The millisecond time of the sound's last start; 0 for an absent or stopped sound.
    uint32_t GetStartTime(int id) const;
    bool HasSound(int id) const { return sounds.count(id) != 0; }
    void SetMasterVolume(int volume);
    int GetMasterVolume() const { return masterVolume; }
    void SetMute(bool mute);
    bool IsMute() const { return muted; }
    void SetFinishCallback(int id, std::function<void()> callback);
    void ClearFinishCallback(int id);
    // Every sound's player Update; finish functions run inside and may change this manager.
    void Update();

private:
    CSoundObject* Find(int id) const;
    // Erases every stopped sound of every live manager.
    static void PurgeStopped();

    std::shared_ptr<ISoundPlayerFactory> factory;
    std::shared_ptr<CSoundLoaders> loaders;
    std::unordered_map<int, std::shared_ptr<CSoundObject>> sounds;
    int nextId = 1;
    int masterVolume = 1000;
    bool muted = false;
};
