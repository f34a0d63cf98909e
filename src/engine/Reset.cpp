#include <string>

#include "core/DynamicVariables.h"
#include "engine/Orvante.h"
#include "media/ImageLoaders.h"
#include "save/SaveData.h"
#include "stage/Stage.h"
#include "tags/BacklogTags.h"
#include "tags/ConditionalTags.h"
#include "tags/EventTags.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/NetTags.h"
#include "tags/SaveTags.h"
#include "tags/SoundTags.h"
#include "tags/SystemTags.h"
#include "tags/TextTags.h"
#include "tags/TransitionTags.h"
#include "tags/TweenTags.h"
#include "text/BackLog.h"

namespace {

int SettingInt(const CDynamicVariables& settings, const char* name) {
    return settings.Has(name) ? settings.GetInt(name) : 0;
}

} // namespace

// The boot state, step by step in the order the steps must run; each step belongs to the
// family that owns what it resets. The script variables are not cleared: the "reset" tag does
// that itself.
bool COrvante::Reset(bool keepData) {
    const CDynamicVariables& settings = CDynamicVariables::GetInstance();
    // 1. The boot script.
    std::string boot = "main.iet";
    (void)settings.LookupString("ini.Boot", boot); // absent: the default name
    // 2. Automatic mode off and not allowed, skipping allowed; avoid mode and the skips stay.
    modes->ResetModes();
    // 3. The default key bindings.
    keyConfig = std::make_shared<COrvanteKeyConfig>(input.get());
    // 4. Deferred calls are dropped, not run.
    deferredCalls.clear();
    // 5. The macro files and already-read tracking.
    conditional->ResetMacroFiles();
    modes->ResetReadTracking();
    // 6. The caret on the boot script; the local-variable frames belong to the calls and go
    // with the call stack.
    caret = CCaret(boot, 0);
    callStack.clear();
    variables->ClearFrames();
    pendingEvents.clear();
    // 7. The right click and the "exec" requests; the autosave mode; the run-to
    // index.
    modes->ClearRequests();
    systemTags->ResetRightClick();
    // The boxes that asked the player for the game that is gone close unanswered.
    systemTags->ResetDialog();
    text->ResetTextEntry();
    rightClickFlag = false;
    rightClickDepth = 0;
    saveTags->ResetAutosave();
    // A request still pending would outlive the wait it belonged to and refuse the next one.
    netTags->Http().Drop();
    runToIndex = 0;
    // 8. The debug settings.
    debugMode = SettingInt(settings, "ini.DebugMode");
    debugLevel = SettingInt(settings, "ini.DebugLevel");
    PublishLogLevel();
    // At boot, once the log's settings are known, the log says which renderer draws, and why
    // the picture beside the game screen that the settings name is not shown (the stage
    // loaded it before there was a log).
    if (!keepData) {
        LogRendererChoice();
        const std::string sidePicture = settings.GetString("ini.SidePicture");
        if (stage && !stage->HasSidePicture() && !sidePicture.empty())
            ReportUnusableFile(FileUse::PICTURE, sidePicture, stage->Files().get(),
                               stage->ImageLoaders()->Extensions());
    }
    // 9. The automatic-mode options and the avoid picture; the current message layer and
    // the message-layer stack.
    modes->ResetAutoModeOptions();
    text->ResetMessageLayers();
    // 10. The default font and the font stacks.
    text->ResetFonts();
    // 11. The scene tweens; the ruby state.
    sceneTweens.Clear();
    text->ResetRuby();
    // 12. The hide options and the automatic-mode indicators; the backlog options (backlog);
    // the glyph settings.
    modes->ResetHideOptions();
    backlogTags->ResetOptions();
    clickGlyph->ClearSettings();
    // 13. A running transition ends now; the tween queue being filled goes, unrun.
    transitions->Reset();
    tweens->ResetQueue();
    // 14. The cursor.
    systemTags->ResetCursor();
    // 15. The push and engine-event blocks; the window-button blocks stay.
    events->Reset();
    // 16. The music and the sound effects.
    sound->Reset();
    // 17. The Lua hooks.
    luaTags->ResetHooks();
    // 18. A new layer tree and new message layers; the backlog's scroll mode types its pages
    // into copies of the backlog's message layer as it is made here.
    if (stage) {
        stage->ResetLayers();
        const auto found = stage->MessageLayers().find(backlogTags->LayerId());
        backlog->SetTemplateLayer(found != stage->MessageLayers().end() ? found->second.layer : nullptr);
    }
    // 19. At boot, the volume defaults; the global and system data are read over them (save
    // data); the system variables.
    if (!keepData) {
        for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
            variables->SetInt(name, 1000);
        // A game that never saved has neither file: the defaults stay. So do they when a file
        // is there but does not load; the save data then move it aside before the first
        // write of its name, so it is never written over.
        (void)LoadGame(CSaveData::kGlobalDataFile, false);
        (void)LoadGame(CSaveData::kSystemDataFile, false);
        InitSystemVariables();
    }
    // 20. The volumes reach the sound managers.
    sound->ApplyVolumes();
    // 21. The save data's recorded tags and stored blocks.
    saveData->Clear();
    // 22. The boot script.
    if (LoadScript(boot)) {
        Log(1, "%s: 起動スクリプトを読み込めません。", caret.file.c_str());
        ReportUnusableFile(FileUse::SCRIPT, boot, nullptr, {kScriptExtension});
        return true;
    }
    // The loader may have appended ".iet": the caret takes the name the blocks are filed
    // under, or the first frame would find no blocks and end the game without a word.
    caret.file = boot;
    return false;
}
