#include <string>

#include "core/DynamicVariables.h"
#include "media/sound/SoundManager.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "script/OrvanteInput.h"
#include "shell/OrvanteTouch.h"
#include "stage/Stage.h"

namespace {

int SettingInt(const CDynamicVariables& settings, const char* name) {
    return settings.Has(name) ? settings.GetInt(name) : 0;
}

} // namespace

bool COrvante::Reset(bool keepData) {
    const CDynamicVariables& settings = CDynamicVariables::GetInstance();
    std::string boot = "main.iet";
    settings.LookupString("ini.Boot", boot);

    // Avoid mode and the two skips stay as they are.
    HideClickGlyph();
    SetAutoMode(false, false);
    if (touch) touch->SetLongPressEnabled(false);
    autoModeAllowed = false;
    SetSkipAllowed(true);
    keyConfig = std::make_shared<COrvanteKeyConfig>(input.get());

    autoModeStopByClick = true;
    autoModeStopByStop = true;
    autoModeSyncSounds.clear();
    avoidFile.clear();
    currentMessageLayerName.clear();
    hideAllowed = false;
    hideList.clear();
    glyphs.clear();
    deferredCalls.clear(); // dropped, not run
    macroFiles = {"macro.iet"};
    alreadyReadTracking = true;
    currentBlockAlreadyRead = false;

    // The local-variable frames belong to the calls: they go with the call stack.
    *caret = CCaret(boot, 0);
    callStack.clear();
    variables->ClearFrames();
    pendingEvents.clear();

    rightClickRequested = hideRequested = backlogRequested = rightClickAllowed = false;
    rightClickFile = "rclick.iet";
    rightClickFlag = false;
    rightClickDepth = 0;
    autosaveMode = 0;
    runToIndex = 0;
    debugMode = SettingInt(settings, "ini.DebugMode");
    debugLevel = SettingInt(settings, "ini.DebugLevel");
    cursorHideTime = 0;
    lastMouseMoveTime = 0;
    ShowSystemCursor(true);
    cursorHidden = false; // the cursor shows again, so the "mouse" tag's hiding is over

    // The message-layer stack, the fonts, scene tweens, ruby, backlog options, the tween
    // queues and the Lua hooks are reset here as each joins the engine.
    pushHandlers.clear();
    repeatPushHandlers.clear();
    // The window-button blocks stay: they belong to the window, not to the game.
    for (CScriptBlock& block : systemEventBlocks)
        block = CScriptBlock();
    // New managers on the same players and loaders: the old ones and their sounds go.
    currentMusicId = nextMusicId = 0;
    seChannels.clear();
    musicManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
    seManager = std::make_shared<CSoundManager>(soundPlayerFactory, soundLoaders);
    if (stage) stage->ResetLayers();

    if (!keepData) {
        for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
            variables->SetInt(name, 1000);
        // "saveg.dat" and "system.dat" are read over these defaults once the save data
        // joins.
        InitSystemVariables();
    }
    ApplyVolumes();
    // The save data's recorded tags are dropped here once the save data joins.

    if (LoadScript(boot)) {
        Log(1, "%s: boot script cannot be loaded", caret->file.c_str());
        return true;
    }
    // The loader may have appended ".iet": the caret takes the name the blocks are filed
    // under, or the first frame would find no blocks and end the game without a word.
    caret->file = boot;
    return false;
}
