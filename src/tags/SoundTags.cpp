#include "tags/SoundTags.h"

#include <string>

#include "media/sound/SoundLoaders.h"
#include "media/sound/SoundManager.h"
#include "media/sound/Vorbis.h"
#include "media/sound/Wave.h"
#include "script/OrvanteVariables.h"

CSoundTags::CSoundTags(IEngineContext& engine, std::shared_ptr<CFileFactory> files,
                       std::shared_ptr<ISoundPlayerFactory> players)
    : engine(engine), soundLoaders(std::make_shared<CSoundLoaders>(std::move(files))),
      soundPlayerFactory(std::move(players)) {
    // Ogg Vorbis is asked first. Two distinct loaders: neither is refused.
    (void)soundLoaders->AddLoader(std::make_shared<CVorbisLoader>());
    (void)soundLoaders->AddLoader(std::make_shared<CWaveLoader>());
    musicManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
    seManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
}

CSoundTags::~CSoundTags() = default;

void CSoundTags::AddTags(TagMap&) {}

void CSoundTags::Update() {
    musicManager->Update();
    seManager->Update();
}

void CSoundTags::ApplyVolumes() {
    COrvanteVariables& variables = engine.Variables();
    const int32_t musicVolume = variables.GetInt("s.bgmvol");
    if (musicVolume != musicManager->GetMasterVolume()) musicManager->SetMasterVolume(musicVolume);
    const int32_t effectVolume = variables.GetInt("s.sevol");
    if (effectVolume != seManager->GetMasterVolume()) seManager->SetMasterVolume(effectVolume);

    for (auto channel = seChannels.begin(); channel != seChannels.end();) {
        const int32_t id = channel->second;
        if (!seManager->HasSound(id) || seManager->GetState(id) == SOUND_STOPPED) {
            channel = seChannels.erase(channel);
            continue;
        }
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
    currentMusicId = nextMusicId = 0;
    seChannels.clear();
    musicManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
    seManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
}

bool CSoundTags::IsPlayingOnce(const std::string& channel) const {
    const auto found = seChannels.find(channel);
    return found != seChannels.end() && seManager->GetState(found->second) == SOUND_PLAYING;
}
