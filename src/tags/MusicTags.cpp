#include <string>

#include "core/TextHelpers.h"
#include "media/sound/SoundManager.h"
#include "save/SaveData.h"
#include "tags/SoundTags.h"

bool CSoundTags::LoadMusic(const CScriptBlock& block, bool restore) {
    currentMusicId = musicManager->Load(block.GetParam("file"), ParamInt(block, "buffer"));
    if (currentMusicId != 0) return false;
    ReportMissingFile(block);
    // The old track is stopped or on its way out: a loaded game must not start it again.
    if (!restore) engine.SaveData().bgmPlaying = false;
    return true;
}

void CSoundTags::RecordMusic(const CScriptBlock& block, bool loop, bool restore) {
    if (restore) return;
    CSaveData& save = engine.SaveData();
    // Only a looping track outlives the moment; a track that plays once is not restored.
    save.bgmPlaying = loop;
    if (loop) save.bgmBlock = block;
}

void CSoundTags::TagSplay(CScriptBlock& block, bool restore) {
    const bool loop = block.IsFlagOnUnlessZero("loop");
    if (engine.RunToIndex() == 0) {
        musicManager->Stop(currentMusicId, 0);
        musicManager->Stop(fadingMusicId, 0);
        fadingMusicId = 0;
        if (LoadMusic(block, restore)) return;
        StartSound(*musicManager, currentMusicId, block, loop);
    }
    RecordMusic(block, loop, restore);
}

void CSoundTags::TagSxfade(CScriptBlock& block, bool restore) {
    const bool loop = block.IsFlagOnUnlessZero("loop");
    if (engine.RunToIndex() == 0) {
        // Two tracks at most: the oldest goes at once, the current one crosses with the new.
        musicManager->Stop(fadingMusicId, 0);
        fadingMusicId = currentMusicId;
        musicManager->Stop(fadingMusicId, ParamInt(block, "time"));
        if (LoadMusic(block, restore)) return;
        StartSound(*musicManager, currentMusicId, block, loop);
    }
    RecordMusic(block, loop, restore);
}

void CSoundTags::TagSfadeout(CScriptBlock& block, bool restore) {
    musicManager->Stop(currentMusicId, ParamInt(block, "time"));
    if (!restore) engine.SaveData().bgmPlaying = false;
}

void CSoundTags::TagSfade(CScriptBlock& block, bool restore) {
    musicManager->SetGain(currentMusicId, GAIN_KEY_TAG, ParamInt(block, "gain"), ParamInt(block, "time"));
    if (!restore) engine.SaveData().bgmBlock.params["gain"] = block.GetParam("gain");
}

void CSoundTags::TagSpan(CScriptBlock& block, bool restore) {
    musicManager->SetPan(currentMusicId, ParamInt(block, "pan"), ParamInt(block, "time"));
    if (!restore) engine.SaveData().bgmBlock.params["pan"] = block.GetParam("pan");
}
