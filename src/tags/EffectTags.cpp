#include <optional>
#include <string>

#include "core/TextHelpers.h"
#include "media/sound/SoundManager.h"
#include "save/SaveData.h"
#include "script/OrvanteVariables.h"
#include "tags/SoundTags.h"

void CSoundTags::TagSeplay(CScriptBlock& block, bool restore) {
    const std::string& channel = block.GetParam("id");
    const bool loop = block.IsFlagOn("loop");
    if (engine.RunToIndex() == 0) {
        // Without an "id" nothing is replaced: the old sound of the unnamed channel plays on.
        const bool named = block.HasParam("id");
        if (named) {
            const auto playing = seChannels.find(channel);
            if (playing != seChannels.end()) seManager->Stop(playing->second, 0);
        }
        if (ParamInt(block, "skippable") != 0 && engine.IsSkipping()) {
            // The sound the tag would play is the script's all the same: its parameters count
            // as read, skipping or not.
            for (const char* key : {"file", "buffer", "time", "gain", "pan"})
                block.MarkRead(key);
            return;
        }
        const int32_t id = seManager->Load(block.GetParam("file"), ParamInt(block, "buffer"));
        if (id == 0) {
            ReportMissingFile(block);
            // The channel's old sound is gone: a loaded game must not start it again.
            if (named && !restore) engine.SaveData().seBlocks.erase(channel);
            return;
        }
        seChannels[channel] = id;
        const std::string setting = "s.segain." + channel;
        COrvanteVariables& variables = engine.Variables();
        std::optional<int32_t> settingGain;
        if (variables.Find(setting)) settingGain = variables.GetInt(setting);
        StartSound(*seManager, id, block, loop, settingGain);
    }
    if (!restore) engine.SaveData().seBlocks[channel] = loop ? block : CScriptBlock();
}

// The three changes of a channel read their parameters before they look the channel up:
// whether it plays anything now is the game's state.
void CSoundTags::TagSefadeout(CScriptBlock& block, bool restore) {
    const std::string& channel = block.GetParam("id");
    const int time = ParamInt(block, "time");
    const auto playing = seChannels.find(channel);
    if (playing != seChannels.end()) seManager->Stop(playing->second, time);
    if (!restore) engine.SaveData().seBlocks.erase(channel);
}

void CSoundTags::TagSefade(CScriptBlock& block, bool restore) {
    const std::string& channel = block.GetParam("id");
    const int gain = ParamInt(block, "gain");
    const int time = ParamInt(block, "time");
    const auto playing = seChannels.find(channel);
    if (playing != seChannels.end()) seManager->SetGain(playing->second, GAIN_KEY_TAG, gain, time);
    if (!restore) engine.SaveData().seBlocks[channel].params["gain"] = block.GetParam("gain");
}

void CSoundTags::TagSepan(CScriptBlock& block, bool restore) {
    const std::string& channel = block.GetParam("id");
    const int pan = ParamInt(block, "pan");
    const int time = ParamInt(block, "time");
    const auto playing = seChannels.find(channel);
    if (playing != seChannels.end()) seManager->SetPan(playing->second, pan, time);
    if (!restore) engine.SaveData().seBlocks[channel].params["pan"] = block.GetParam("pan");
}

void CSoundTags::TagVoice(CScriptBlock& block, bool restore) {
    // A loaded game does not replay voices; the backlog plays them again with their page.
    if (restore) return;
    TagSeplay(block, false);
    engine.SaveData().messageBlocks[engine.CurrentMessageLayerName()].push_back(block);
}

void CSoundTags::TagSlashVoice(CScriptBlock& block, bool restore) {
    // Closes the text the voice belongs to inside the page's blocks.
    if (!restore) engine.SaveData().messageBlocks[engine.CurrentMessageLayerName()].push_back(block);
}
