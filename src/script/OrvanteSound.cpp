/*
 * Copies the volume settings held in script variables onto the music and sound-effect managers and
 * trims the table of sound-effect channels; the engine's update and reset steps call it.
 */
#include <string>

#include "media/sound/SoundManager.h"
#include "script/Orvante.h"

void COrvante::ApplyVolumes() {
    const int32_t musicVolume = variables->GetInt("s.bgmvol");
    // The manager is only touched when the value differs, so a call made every frame with
    // unchanged settings does nothing.
    if (musicVolume != musicManager->GetMasterVolume()) musicManager->SetMasterVolume(musicVolume);
    const int32_t effectVolume = variables->GetInt("s.sevol");
    if (effectVolume != seManager->GetMasterVolume()) seManager->SetMasterVolume(effectVolume);

    // Channels whose sound is gone or stopped are forgotten; the others take their setting.
    for (auto channel = seChannels.begin(); channel != seChannels.end();) {
        const int32_t id = channel->second;
        if (!seManager->HasSound(id) || seManager->GetState(id) == SOUND_STOPPED) {
            channel = seChannels.erase(channel);
            continue;
        }
        // A channel named "voice", for example, reads its gain from "s.segain.voice"; a channel
        // without such a variable keeps its present gain.
        const std::string setting = "s.segain." + channel->first;
        if (variables->Find(setting)) {
            const int32_t gain = variables->GetInt(setting);
            if (gain != seManager->GetGainFactor(id, GAIN_KEY_SETTING))
                seManager->SetGain(id, GAIN_KEY_SETTING, gain, 0);
        }
        ++channel;
    }
}
