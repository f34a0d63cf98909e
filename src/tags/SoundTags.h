#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/EngineContext.h"
#include "tags/TagFamily.h"

class CSoundLoaders;
class CSoundManager;
class ISoundPlayerFactory;
class CFileFactory;

// The engine's sound: the loaders, the players' factory, the music and the sound-effect
// managers, the music playing and the one coming, and the sound-effect channels (name ->
// sound id). The volume variables reach the managers every frame through ApplyVolumes. The
// music, sound-effect and voice tags join this family with their issue.
class CSoundTags {
public:
    // Sounds open through `files`; without `players` (headless) no sound loads.
    CSoundTags(IEngineContext& engine, std::shared_ptr<CFileFactory> files,
               std::shared_ptr<ISoundPlayerFactory> players);
    ~CSoundTags();
    CSoundTags(const CSoundTags&) = delete;
    CSoundTags& operator=(const CSoundTags&) = delete;

    void AddTags(TagMap& map);

    // The frame's step: every player refills its buffer and reports its end.
    void Update();
    // Feeds "s.bgmvol", "s.sevol" and the "s.segain." channel gains into the managers; a
    // channel whose sound is gone or stopped is forgotten.
    void ApplyVolumes();
    // Avoid mode mutes both managers.
    void SetMute(bool mute);
    // The reset: new managers on the same players and loaders (the old ones and their sounds
    // go), no channels, no music ids.
    void Reset();

    CSoundManager& Music() { return *musicManager; }
    CSoundManager& Effects() { return *seManager; }
    // Sound-effect channel name -> sound id.
    std::map<std::string, int32_t>& EffectChannels() { return seChannels; }
    // The music playing and the one coming (ids of the music manager; 0 = none).
    int32_t CurrentMusicId() const { return currentMusicId; }
    void SetMusicIds(int32_t current, int32_t next) {
        currentMusicId = current;
        nextMusicId = next;
    }
    // A channel's sound plays once (a looping one does not count).
    bool IsPlayingOnce(const std::string& channel) const;

private:
    IEngineContext& engine;
    std::shared_ptr<CSoundLoaders> soundLoaders;
    std::shared_ptr<ISoundPlayerFactory> soundPlayerFactory;
    std::shared_ptr<CSoundManager> musicManager;
    int32_t currentMusicId = 0;
    int32_t nextMusicId = 0;
    std::shared_ptr<CSoundManager> seManager;
    std::map<std::string, int32_t> seChannels;
};
