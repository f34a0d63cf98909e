#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "context/EngineContext.h"
#include "tags/TagFamily.h"

class CSoundLoaders;
class CSoundManager;
class ISoundPlayerFactory;
class CFileFactory;
class CModeTags;

// The engine's sound: the loaders, the players' factory, the music and the sound-effect
// managers, the music playing and the one fading out, and the sound-effect channels (name ->
// sound id), with the music, sound-effect and voice tags. The volume variables reach the
// managers every frame through ApplyVolumes.
//
// The save data keeps, for the music and for each channel, the block that started a looping
// sound, so that a loaded game starts it again. The stop tags drop that record, and so does
// a start that fails after the old sound was stopped: a loaded game must not bring back a
// sound that no longer plays. While the engine runs to an index, the tags that start sounds
// only record.
class CSoundTags {
public:
    // Sounds open through `files`; without `players` (headless) no sound loads. The end of a
    // sound fires its event through the mode family's event gate.
    CSoundTags(IEngineContext& engine, CModeTags& modes, std::shared_ptr<CFileFactory> files,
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
    // The music playing and the one a cross-fade is fading out (ids of the music manager;
    // 0 = none).
    int32_t CurrentMusicId() const { return currentMusicId; }
    int32_t FadingMusicId() const { return fadingMusicId; }
    void SetMusicIds(int32_t current, int32_t fading) {
        currentMusicId = current;
        fadingMusicId = fading;
    }
    // A channel's sound plays once (a looping one does not count).
    bool IsPlayingOnce(const std::string& channel) const;

    // "splay" and "sfadein"; "sfadeout" and "sstop".
    void TagSplay(CScriptBlock& block, bool restore);
    void TagSfadeout(CScriptBlock& block, bool restore);
    void TagSxfade(CScriptBlock& block, bool restore);
    void TagSfade(CScriptBlock& block, bool restore);
    void TagSpan(CScriptBlock& block, bool restore);
    // "seplay" and "sefadein"; "sefadeout" and "sestop".
    void TagSeplay(CScriptBlock& block, bool restore);
    void TagSefadeout(CScriptBlock& block, bool restore);
    void TagSefade(CScriptBlock& block, bool restore);
    void TagSepan(CScriptBlock& block, bool restore);
    void TagVoice(CScriptBlock& block, bool restore);
    void TagSlashVoice(CScriptBlock& block, bool restore);
    // "setonsoundfinish"/"delonsoundfinish": the event of the music playing now, or with "id"
    // of the sound playing now on that channel.
    void TagSetonSoundFinish(CScriptBlock& block, bool restore);
    void TagDelonSoundFinish(CScriptBlock& block, bool restore);

private:
    // Loads "file" into the music manager as the current track; on failure reports it and
    // drops the music record (the old track is stopped or fading already). True = failure.
    [[nodiscard]] bool LoadMusic(const CScriptBlock& block, bool restore);
    // Gain, pan and start of a loaded sound from the block's "gain", "pan" and "time";
    // `settingGain`, when given, is the player's own gain for the sound's channel.
    static void StartSound(CSoundManager& manager, int32_t id, const CScriptBlock& block, bool loop,
                           std::optional<int32_t> settingGain = std::nullopt);
    void ReportMissingFile(const CScriptBlock& block);
    // A decimal parameter of the block; 0 when absent.
    static int ParamInt(const CScriptBlock& block, const char* name);
    void RecordMusic(const CScriptBlock& block, bool loop, bool restore);
    // The manager and id of the sound a finish event tag names; null when it names none.
    CSoundManager* FinishTarget(const CScriptBlock& block, int32_t& id);

    IEngineContext& engine;
    CModeTags& modes;
    std::shared_ptr<CSoundLoaders> soundLoaders;
    std::shared_ptr<ISoundPlayerFactory> soundPlayerFactory;
    std::shared_ptr<CSoundManager> musicManager;
    int32_t currentMusicId = 0;
    int32_t fadingMusicId = 0;
    std::shared_ptr<CSoundManager> seManager;
    std::map<std::string, int32_t> seChannels;
};
