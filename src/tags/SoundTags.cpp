/*
 * Runs the engine's sound through two sound managers, one for music and one for sound effects,
 * built over the same loader set and player factory. The table binds tag names to handlers, and
 * StartSound sets a loaded sound's gain and pan before playing it. Each frame, Update advances
 * both managers, and ApplyVolumes pushes the volume variables into them and drops channels whose
 * sound has ended. Reset swaps in new managers and clears the music ids and the channels; the
 * finish-event tags find their sound through FinishTarget.
 */
#include "tags/SoundTags.h"

#include <string>

#include "core/TextHelpers.h"
#include "media/sound/SoundLoaders.h"
#include "media/sound/SoundManager.h"
#include "media/sound/Vorbis.h"
#include "media/sound/Wave.h"
#include "script/OrvanteVariables.h"
#include "tags/EventTags.h"
#include "tags/ModeTags.h"
#include "tags/TagMessages.h"

namespace {

// Several names share one handler: splay and sfadein, sfadeout and sstop, and the matching se
// pairs.
constexpr TTagEntry<CSoundTags> kSoundTagsTable[] = {
    {"splay", &CSoundTags::TagSplay},
    {"sfadein", &CSoundTags::TagSplay},
    {"sfadeout", &CSoundTags::TagSfadeout},
    {"sstop", &CSoundTags::TagSfadeout},
    {"sxfade", &CSoundTags::TagSxfade},
    {"sfade", &CSoundTags::TagSfade},
    {"span", &CSoundTags::TagSpan},
    {"seplay", &CSoundTags::TagSeplay},
    {"sefadein", &CSoundTags::TagSeplay},
    {"sefadeout", &CSoundTags::TagSefadeout},
    {"sestop", &CSoundTags::TagSefadeout},
    {"sefade", &CSoundTags::TagSefade},
    {"sepan", &CSoundTags::TagSepan},
    {"voice", &CSoundTags::TagVoice},
    {"/voice", &CSoundTags::TagSlashVoice},
    {"setonsoundfinish", &CSoundTags::TagSetonSoundFinish},
    {"delonsoundfinish", &CSoundTags::TagDelonSoundFinish},
};

} // namespace

CSoundTags::CSoundTags(IEngineContext& engine, CModeTags& modes, std::shared_ptr<CFileFactory> files,
                       std::shared_ptr<ISoundPlayerFactory> players)
    : engine(engine), modes(modes), soundLoaders(std::make_shared<CSoundLoaders>(std::move(files))),
      soundPlayerFactory(std::move(players)) {
    // Ogg Vorbis is asked first. Two distinct loaders: neither is refused.
    (void)soundLoaders->AddLoader(std::make_shared<CVorbisLoader>());
    (void)soundLoaders->AddLoader(std::make_shared<CWaveLoader>());
    // Both managers get the same factory and loader set, so music and effects resolve files the
    // same way.
    musicManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
    seManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
}

CSoundTags::~CSoundTags() = default;

void CSoundTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kSoundTagsTable); }

int CSoundTags::ParamInt(const CScriptBlock& block, const char* name) {
    return ParseDecimalInt(block.GetParam(name));
}

void CSoundTags::ReportMissingFile(const CScriptBlock& block) {
    // The error is always reported; the files tried and the extensions accepted are added only at
    // debug level 2.
    engine.ReportError(block, tag_messages::kFileUnusable);
    if (engine.LogsAt(2))
        engine.ReportUnusableFile(FileUse::SOUND, block.GetParam("file"), soundLoaders->Files(),
                                  soundLoaders->Extensions());
}

void CSoundTags::StartSound(CSoundManager& manager, int32_t id, const CScriptBlock& block, bool loop,
                            std::optional<int32_t> settingGain) {
    // Gains and pan take a fade time of 0, so they are in place before Play starts the sound; the
    // tag's gain and the channel setting are kept under separate keys, and ApplyVolumes later
    // touches only the setting key.
    if (block.HasParam("gain")) manager.SetGain(id, GAIN_KEY_TAG, ParseDecimalInt(block.GetParam("gain")), 0);
    if (block.HasParam("pan")) manager.SetPan(id, ParseDecimalInt(block.GetParam("pan")), 0);
    if (settingGain) manager.SetGain(id, GAIN_KEY_SETTING, *settingGain, 0);
    // A player that cannot start stays silent; the sound is already the track or channel's.
    (void)manager.Play(id, ParseDecimalInt(block.GetParam("time")), loop);
}

void CSoundTags::Update() {
    musicManager->Update();
    seManager->Update();
}

void CSoundTags::ApplyVolumes() {
    COrvanteVariables& variables = engine.Variables();
    const int32_t musicVolume = variables.GetInt("s.bgmvol");
    // The master volume is set only when the variable differs from it, so an unchanged volume
    // costs one compare per frame.
    if (musicVolume != musicManager->GetMasterVolume()) musicManager->SetMasterVolume(musicVolume);
    const int32_t effectVolume = variables.GetInt("s.sevol");
    if (effectVolume != seManager->GetMasterVolume()) seManager->SetMasterVolume(effectVolume);

    for (auto channel = seChannels.begin(); channel != seChannels.end();) {
        const int32_t id = channel->second;
        if (!seManager->HasSound(id) || seManager->GetState(id) == SOUND_STOPPED) {
            // erase hands back the next channel, so the loop continues without the increment at
            // its end.
            channel = seChannels.erase(channel);
            continue;
        }
        // A channel named rain reads its setting from s.segain.rain; without that variable the
        // sound keeps its current setting gain.
        const std::string setting = "s.segain." + channel->first;
        if (variables.Find(setting)) {
            const int32_t gain = variables.GetInt(setting);
            if (gain != seManager->GetGainFactor(id, GAIN_KEY_SETTING))
                seManager->SetGain(id, GAIN_KEY_SETTING, gain, 0);
        }
        ++channel;
    }
}

void CSoundTags::SetMute(bool mute) {
    musicManager->SetMute(mute);
    seManager->SetMute(mute);
}

void CSoundTags::Reset() {
    currentMusicId = fadingMusicId = 0;
    seChannels.clear();
    // Fresh managers replace the old ones, so a reference from Music() or Effects() must be
    // fetched again after a reset rather than kept.
    musicManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
    seManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
}

bool CSoundTags::IsPlayingOnce(const std::string& channel) const {
    const auto found = seChannels.find(channel);
    return found != seChannels.end() && seManager->GetState(found->second) == SOUND_PLAYING;
}

CSoundManager* CSoundTags::FinishTarget(const CScriptBlock& block, int32_t& id) {
    if (!block.HasParam("id")) {
        // Without id the target is the music playing now; when no music plays, that id is 0.
        id = currentMusicId;
        return musicManager.get();
    }
    const auto channel = seChannels.find(block.GetParam("id"));
    // An unknown channel gives null, and both finish tags then do nothing.
    if (channel == seChannels.end()) return nullptr;
    id = channel->second;
    return seManager.get();
}

void CSoundTags::TagSetonSoundFinish(CScriptBlock& block, bool) {
    GiveEventBlockItsFile(engine, block);
    int32_t id = 0;
    if (CSoundManager* manager = FinishTarget(block, id))
        manager->SetFinishCallback(id, modes.BindFinishEvent(block));
}

void CSoundTags::TagDelonSoundFinish(CScriptBlock& block, bool) {
    int32_t id = 0;
    if (CSoundManager* manager = FinishTarget(block, id)) manager->ClearFinishCallback(id);
}
