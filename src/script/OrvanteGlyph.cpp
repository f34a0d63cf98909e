/*
 * Shows and hides the click-wait glyph and fades the hide-list layers when the message window is
 * hidden or shown. It also stores glyph and icon settings under numbered fields, and routes layer
 * events to FireEvent or a pending queue, depending on caret status. ShowClickGlyph records what
 * it showed in shownGlyph, shownGlyphLayer and shownGlyphHoming. HideClickGlyph undoes exactly
 * that record, so the two calls must alternate. Hiding the window sets STATUS_HIDDEN, which
 * ShowMessageWindow undoes through RestoreStatus.
 */
#include <memory>
#include <string>

#include "display/OrvanteLayer.h"
#include "core/Tween.h"
#include "core/TweenRegistry.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "stage/Stage.h"
#include "text/LinkableTextLayer.h"

namespace {

// One fade length, used for both fading in and fading out.
constexpr uint32_t kFadeMs = 1000;

// The layer's opacity from `from` to `to` over a second, remembered by the layer so that its
// next fade (or its death) ends this one.
void StartFade(const std::shared_ptr<COrvanteLayer>& layer, float from, float to) {
    // A weak reference keeps the tween from keeping the layer alive. Once the layer is gone, each
    // step of the tween does nothing.
    std::weak_ptr<COrvanteLayer> target = layer;
    auto tween = std::make_unique<TTween<float>>(
        [target](float alpha) {
            if (auto node = target.lock()) node->SetAlpha(alpha);
        },
        from, to, kFadeMs, 0);
    // The tween id stays on the layer, so the layer's FinishTweens can end this fade.
    layer->AddTweenId(RegisterTween(std::move(tween)));
}

} // namespace

void COrvante::CGlyphInfo::Serialize(CSerializer& archive) {
    // The numbers are field tags. Deserialize reads the same tags, so a new field needs one unused
    // tag in both methods.
    archive.WriteField(homing, 1);
    archive.WriteField(lineGlyphOn, 2);
    archive.WriteField(pageGlyphOn, 3);
    archive.WriteString(lineGlyphLayer, 4);
    archive.WriteString(pageGlyphLayer, 5);
    archive.WriteField(lineGlyphOffset.x, 6);
    archive.WriteField(lineGlyphOffset.y, 7);
    archive.WriteField(pageGlyphOffset.x, 8);
    archive.WriteField(pageGlyphOffset.y, 9);
}

void COrvante::CGlyphInfo::Deserialize(CSerializer& archive) {
    archive.ReadField(homing, 1);
    archive.ReadField(lineGlyphOn, 2);
    archive.ReadField(pageGlyphOn, 3);
    archive.ReadString(lineGlyphLayer, 4);
    archive.ReadString(pageGlyphLayer, 5);
    archive.ReadField(lineGlyphOffset.x, 6);
    archive.ReadField(lineGlyphOffset.y, 7);
    archive.ReadField(pageGlyphOffset.x, 8);
    archive.ReadField(pageGlyphOffset.y, 9);
}

void COrvante::CIconInfo::Serialize(CSerializer& archive) {
    archive.WriteField(iconOn, 1);
    archive.WriteString(iconLayer, 2);
}

void COrvante::CIconInfo::Deserialize(CSerializer& archive) {
    archive.ReadField(iconOn, 1);
    archive.ReadString(iconLayer, 2);
}

void COrvante::ShowClickGlyph() {
    if (!shownGlyph.empty() || !stage) return;
    const CGlyphInfo& info = glyphs[currentMessageLayerName];
    // The page glyph when a page break follows the wait.
    bool page = false;
    // caret->index is the block after the wait. For example, with index 12 in a 20-block script
    // whose block 12 is "rp", the page glyph is used. An out-of-range index gets the line glyph.
    const auto script = scriptLibrary.scripts.find(caret->file);
    if (script != scriptLibrary.scripts.end() && caret->index >= 0 &&
        static_cast<size_t>(caret->index) < script->second.size()) {
        const CScriptBlock* next = script->second[static_cast<size_t>(caret->index)].get();
        page = next && next->name == "rp";
    }
    const bool on = page ? info.pageGlyphOn : info.lineGlyphOn;
    const std::string& path = page ? info.pageGlyphLayer : info.lineGlyphLayer;
    // A glyph that is switched off, or has no layer path, is not shown and is not recorded.
    if (!on || path.empty()) return;
    const LayerSetPtr layer = stage->rootLayer->FindLayer(path);
    // A path that names no layer shows nothing, and nothing counts as shown: otherwise no
    // glyph could ever be shown again.
    if (!layer) return;
    // A non-homing glyph only becomes visible where it is. A homing glyph is placed at its offset
    // inside glyphHolder, attached to the message layer and taken out of the root tree at its
    // path.
    if (!info.homing) {
        layer->SetVisible(true);
    } else {
        // Without a holder or a message layer, nothing is shown and shownGlyph stays empty.
        if (!glyphHolder || !stage->currentMessageLayer) return;
        const TPoint<int>& offset = page ? info.pageGlyphOffset : info.lineGlyphOffset;
        layer->SetLeft(static_cast<float>(offset.x));
        layer->SetTop(static_cast<float>(offset.y));
        layer->SetVisible(true);
        glyphHolder->SetLayer("", layer);
        glyphHolder->CommitBackPage();
        stage->currentMessageLayer->AttachGlyph(glyphHolder);
        stage->rootLayer->SetLayer(path, nullptr);
        stage->rootLayer->CommitBackPage();
    }
    // While shownGlyph is set, ShowClickGlyph returns at once, until HideClickGlyph clears it.
    shownGlyph = path;
    shownGlyphLayer = layer;
    shownGlyphHoming = info.homing;
}

void COrvante::HideClickGlyph() {
    if (shownGlyph.empty()) return;
    // Hidden the way it was shown, whatever the glyph settings say by now.
    if (shownGlyphLayer) shownGlyphLayer->SetVisible(false);
    if (shownGlyphHoming && stage) {
        if (glyphHolder) {
            glyphHolder->SetLayer("", nullptr);
            glyphHolder->CommitBackPage();
        }
        if (stage->currentMessageLayer) stage->currentMessageLayer->AttachGlyph(nullptr);
        // Puts the homing layer back into the root tree at the path it was taken from.
        stage->rootLayer->SetLayer(shownGlyph, shownGlyphLayer);
    }
    shownGlyph.clear();
    shownGlyphLayer.reset();
    shownGlyphHoming = false;
}

void COrvante::FadeInLayer(const std::string& path) {
    const auto layer = stage ? stage->rootLayer->FindOrvanteLayer(path) : nullptr;
    if (!layer) return;
    // A fade still running is ended first, so two tweens never drive the same alpha.
    layer->FinishTweens();
    layer->SetAlpha(0.0f);
    layer->SetVisible(true);
    // Fades up to the layer's own show alpha rather than to full opacity.
    StartFade(layer, 0.0f, layer->GetShowAlpha());
}

void COrvante::FadeOutLayer(const std::string& path) {
    const auto layer = stage ? stage->rootLayer->FindOrvanteLayer(path) : nullptr;
    if (!layer) return;
    layer->FinishTweens();
    // It stays visible at opacity 0, so fading in again needs no other state.
    StartFade(layer, layer->GetAlpha(), 0.0f);
}

void COrvante::OnLayerEvent(int eventType, bool unlimited, const CScriptBlock& block) {
    if (avoidMode) return;
    if (!unlimited) {
        // Only click (0) and rollover (1) events are limited. Each guard lets one event through
        // and is not cleared here.
        bool* guard = eventType == 0 ? &clickEventGuard : eventType == 1 ? &rolloverEventGuard : nullptr;
        if (guard) {
            if (*guard) return;
            *guard = true;
        }
    }
    switch (caret->status) {
    case STATUS_RUN:
    case STATUS_CLICK_WAIT:
    case STATUS_STOP:
    case STATUS_WAIT: FireEvent(block); break;
    // In any other status the event waits in pendingEvents instead of firing.
    default: pendingEvents.push_back(block); break;
    }
}

void COrvante::OnTransitionFinished() {
    // The back page becomes visible before the status from before the transition returns.
    if (stage) stage->FlipPages();
    RestoreStatus();
}

void COrvante::FinishTransition() {
    FinishTweenById(transitionTweenId);
    OnTransitionFinished();
}

void COrvante::SetVariableFromUtf8(const std::string& name, const std::string& text) {
    variables->SetString(name, FromUtf8(text));
}

void COrvante::HideMessageWindow() {
    // The status changes first. ShowMessageWindow undoes it with RestoreStatus.
    SetStatus(STATUS_HIDDEN);
    if (stage) stage->rootLayer->SuspendDragging(true);
    for (const std::string& path : hideList)
        FadeOutLayer(path);
    if (stage && stage->currentMessageLayer) {
        stage->currentMessageLayer->DisableLinks();
        stage->currentMessageLayer->ResetSceneTweens();
        // The hide scene tweens of the "scetween" tag play here once that tag is part of the
        // engine; without them the message layer stays as it is.
        stage->currentMessageLayer->StartSceneTweens(CTextLayer::TweenList(), false);
    }
    // The glyph goes with the window, so a later wait can show it afresh.
    HideClickGlyph();
}

void COrvante::ShowMessageWindow() {
    RestoreStatus();
    if (stage) stage->rootLayer->SuspendDragging(false);
    for (const std::string& path : hideList)
        FadeInLayer(path);
    if (stage && stage->currentMessageLayer) {
        stage->currentMessageLayer->EnableLinks();
        stage->currentMessageLayer->ResetSceneTweens();
        // Restarts the scene tweens with an empty list, so the message layer keeps its current
        // look.
        stage->currentMessageLayer->StartSceneTweens(CTextLayer::TweenList(), false);
    }
}
