/*
 * Switches the play modes kept by CModeTags: automatic mode, the two skips, the avoid screen,
 * already-read marks and the suspended message window. Each switch stores its flag and mirrors it
 * in an s.status variable. Auto mode and the skips fire their system event only when the value
 * really changes. Disallowing skips first turns both skips off, and MarkRead can end command skip
 * at unread text. OnLayerEvent fires layer events at once or queues them, by caret status.
 */
#include <string>

#include "context/Caret.h"
#include "core/Clock.h"
#include "display/OrvanteLayer.h"
#include "media/SurfaceManager.h"
#include "script/OrvanteVariables.h"
#include "shell/OrvanteTouch.h"
#include "stage/Stage.h"
#include "tags/LayerFades.h"
#include "tags/ModeTags.h"
#include "tags/SceneTweens.h"
#include "tags/UnusableFiles.h"
#include "text/LinkableTextLayer.h"

// force lets auto mode turn on while autoModeAllowed is false; switching it off is never refused.
void CModeTags::SetAutoMode(bool on, bool force) {
    if (on && !force && !autoModeAllowed) return;
    if (on == autoMode) return;
    autoMode = on;
    // The current message layer's indicator: shown when switched on, hidden whenever it
    // names a layer.
    const CIconInfo& icon = autoModeIcons[engine.CurrentMessageLayerName()];
    CStage* stage = engine.Stage();
    // An empty icon layer is left alone, and with iconOn false the icon is only ever hidden. For
    // example, with on true and iconOn false the condition fails and the layer keeps its
    // visibility.
    if (stage && !icon.iconLayer.empty() && (icon.iconOn || !on)) {
        if (const auto layer = stage->RootLayer()->FindLayer(icon.iconLayer)) layer->SetVisible(on);
    }
    engine.Variables().SetInt("s.status.automode", on ? 1 : 0);
    // Leaving automatic mode cancels a pending automatic advance, not a timed wait.
    CCaret& caret = engine.Caret();
    if (!on && !caret.IsWaiting()) caret.waitUntil = 0;
    engine.FireSystemEvent(on ? IEngineContext::EVENT_AUTOMODE_IN : IEngineContext::EVENT_AUTOMODE_OUT);
}

void CModeTags::SetSkipAllowed(bool allowed) {
    // Turning the skips off passes their guards, since only switching on is checked against
    // skipAllowed.
    if (!allowed) {
        SetCommandSkip(false, false);
        SetControlSkip(false);
    }
    skipAllowed = allowed;
}

void CModeTags::SetCommandSkip(bool on, bool force) {
    if (on && !force && !skipAllowed) return;
    if (on == commandSkip) return;
    commandSkip = on;
    engine.Variables().SetInt("s.status.commandskip", on ? 1 : 0);
    engine.FireSystemEvent(on ? IEngineContext::EVENT_COMMANDSKIP_IN : IEngineContext::EVENT_COMMANDSKIP_OUT);
}

void CModeTags::SetControlSkip(bool on) {
    if (on && !skipAllowed) return;
    if (on == controlSkip) return;
    controlSkip = on;
    engine.Variables().SetInt("s.status.controlskip", on ? 1 : 0);
    engine.FireSystemEvent(on ? IEngineContext::EVENT_CONTROLSKIP_IN : IEngineContext::EVENT_CONTROLSKIP_OUT);
}

// Returns false when the mode is already as asked; without a stage only the flag and the variable
// change.
bool CModeTags::SetAvoid(bool on) {
    if (on == avoidMode) return false;
    avoidMode = on;
    if (CStage* stage = engine.Stage()) {
        if (on) {
            SurfacePtr picture = stage->Surfaces()->GetSurface(avoidFile);
            if (!picture) {
                if (!avoidFile.empty()) ReportUnusablePicture(engine, avoidFile);
                // The game must not show through when the picture is missing: black instead.
                picture = stage->Renderer()->CreateSurface();
                (void)picture->Create(stage->GetScreenWidth(), stage->GetScreenHeight(), SURFACE_RGB32, 0);
                picture->Fill(int(0xFF000000u));
            }
            stage->ShowAvoidPicture(picture);
        } else {
            stage->HideAvoidPicture();
        }
        // Dragging stays suspended while the avoid picture is shown.
        stage->RootLayer()->SuspendDragging(on);
    }
    engine.Variables().SetInt("s.status.avoid", on ? 1 : 0);
    return true;
}

// True when the block was read before, or is unread but is the caret's block and is marked now. It
// is false when the block is unread and the caret is elsewhere, and then no mark is added.
bool CModeTags::MarkRead(const std::string& file, int32_t index) {
    std::set<int>& marks = alreadyRead[file];
    if (marks.count(index) != 0) {
        if (!currentBlockAlreadyRead) {
            engine.Variables().SetInt("s.status.alreadyread", 1);
            currentBlockAlreadyRead = true;
        }
        return true;
    }
    // Command skip stops at unread text (control skip does not). Its "commandskipout" event
    // may move the caret: the block is then no longer next.
    if (!unreadSkipAllowed) SetCommandSkip(false, false);
    const CCaret& caret = engine.Caret();
    if (caret.file.empty() || caret.file != file || caret.index != index) return false;
    alreadyRead[file].insert(index);
    // s.status.alreadyread is written only when the state flips, so a run of read blocks sets it
    // once.
    if (currentBlockAlreadyRead) {
        engine.Variables().SetInt("s.status.alreadyread", 0);
        currentBlockAlreadyRead = false;
    }
    return true;
}

// The status is set first. Then the fade set's layers fade out, and the current message layer's
// links are disabled and its HIDE tweens restarted. ResumeMessageWindow undoes this in the same
// order with SHOW tweens.
void CModeTags::SuspendMessageWindow(IEngineContext::STATUS status, const std::set<std::string>& fadeOut) {
    engine.SetStatus(status);
    CStage* stage = engine.Stage();
    if (stage) stage->RootLayer()->SuspendDragging(true);
    for (const std::string& path : fadeOut)
        FadeOutLayer(stage, path);
    if (stage && stage->CurrentMessageLayer()) {
        stage->CurrentMessageLayer()->DisableLinks();
        stage->CurrentMessageLayer()->ResetSceneTweens();
        stage->CurrentMessageLayer()->StartSceneTweens(
            engine.SceneTweens().Of(CSceneTweens::HIDE, engine.CurrentMessageLayerName()), false);
    }
    engine.HideClickGlyph();
}

void CModeTags::ResumeMessageWindow(const std::set<std::string>& fadeIn) {
    engine.RestoreStatus();
    CStage* stage = engine.Stage();
    if (stage) stage->RootLayer()->SuspendDragging(false);
    for (const std::string& path : fadeIn)
        FadeInLayer(stage, path);
    if (stage && stage->CurrentMessageLayer()) {
        stage->CurrentMessageLayer()->EnableLinks();
        stage->CurrentMessageLayer()->ResetSceneTweens();
        stage->CurrentMessageLayer()->StartSceneTweens(
            engine.SceneTweens().Of(CSceneTweens::SHOW, engine.CurrentMessageLayerName()), false);
    }
}

void CModeTags::OnLayerEvent(int eventType, bool unlimited, const CScriptBlock& block) {
    if (avoidMode) return;
    if (!unlimited) {
        // Click (0) and rollover (1) events run once while their guard flag is set; unlimited
        // events and other types have no guard.
        bool* guard = eventType == 0 ? &clickEventGuard : eventType == 1 ? &rolloverEventGuard : nullptr;
        if (guard) {
            if (*guard) return;
            *guard = true;
        }
    }
    // In these statuses the event fires now; in any other it waits in the pending queue.
    switch (engine.Caret().status) {
    case IEngineContext::STATUS_RUN:
    case IEngineContext::STATUS_CLICK_WAIT:
    case IEngineContext::STATUS_STOP:
    case IEngineContext::STATUS_WAIT:
        // A place that cannot be reached runs nothing, as for any event.
        (void)engine.FireEvent(block);
        break;
    default: engine.QueuePendingEvent(block); break;
    }
}
