#include "tags/TransitionTags.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "context/Caret.h"
#include "context/OrvanteInput.h"
#include "core/CharsetKind.h"
#include "core/FileHelpers.h"
#include "core/TextHelpers.h"
#include "core/Tween.h"
#include "core/TweenRegistry.h"
#include "media/Png.h"
#include "render/software/Blitters.h"
#include "save/SaveFolder.h"
#include "script/OrvanteVariables.h"
#include "stage/Stage.h"
#include "tags/TagMessages.h"
#include "tags/UnusableFiles.h"

namespace {

constexpr const char* kRuleNotLoaded = "エクスターナルトランジション用のルール画像が読み込めません。";
constexpr const char* kRuleNotGray =
    "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。";
constexpr const char* kInvalidParameter = "不正なパラメータです。";
constexpr const char* kNoScreenshot = "takessタグを実行せずにsavessタグが実行されました。";
using tag_messages::kCannotCreate;

// The largest side of a saved screenshot: far above any screen, and small enough that the
// scaled copy is allocated rather than ending the program.
constexpr int kMaxScreenshotSide = 16384;
// The soft edge's width is kept where the step's range, -vague to 255 + vague, fits an int.
constexpr int kMaxVague = INT_MAX - 255;

constexpr TTagEntry<CTransitionTags> kTransitionTagsTable[] = {
    {"flip", &CTransitionTags::TagFlip},
    {"trans", &CTransitionTags::TagTrans},
    {"takess", &CTransitionTags::TagTakess},
    {"savess", &CTransitionTags::TagSavess},
};

// A tween's length in ms from the "time" parameter; a negative time is none.
uint32_t Duration(const CScriptBlock& block) {
    return static_cast<uint32_t>(std::max(ParseDecimalInt(block.GetParam("time")), 0));
}

} // namespace

CTransitionTags::~CTransitionTags() {
    if (ITween* tween = FindTweenById(transitionTweenId)) tween->Stop();
}

void CTransitionTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kTransitionTagsTable); }

void CTransitionTags::TagFlip(CScriptBlock&, bool) {
    // A debugger run to a block leaves the back page uncommitted until it arrives.
    CStage* stage = engine.Stage();
    if (stage && engine.RunToIndex() == 0) stage->FlipPages();
}

void CTransitionTags::TagTrans(CScriptBlock& block, bool) {
    CStage* stage = engine.Stage();
    if (!stage || engine.RunToIndex() != 0) return;
    const std::string& type = block.GetParam("type");
    if (type == "0") {
        stage->FlipPages();
        // The script goes on in the next frame, once the flipped page has been drawn.
        engine.SetStatus(IEngineContext::STATUS_WAIT);
        engine.Caret().waitUntil = engine.FrameTime();
        return;
    }
    const auto finished = [this] { OnTransitionFinished(); };
    std::unique_ptr<ITween> tween;
    if (type == "1") {
        LayerPtr layer = stage->BeginFade();
        auto fade = std::make_unique<TTween<float>>([layer](float alpha) { layer->SetAlpha(alpha); }, 0.0,
                                                    1.0, Duration(block), 0);
        fade->SetOnComplete(finished);
        tween = std::move(fade);
    } else if (type == "2") {
        const SurfacePtr rule = stage->Renderer()->CreateSurface();
        if (stage->ImageLoaders()->LoadFile(rule, block.GetParam("rule"))) {
            engine.ReportError(block, kRuleNotLoaded);
            ReportUnusablePicture(engine, block.GetParam("rule"));
            return;
        }
        if (rule->GetFormat() != SURFACE_A8) {
            engine.ReportError(block, kRuleNotGray);
            return;
        }
        const int width = stage->GetScreenWidth();
        const int height = stage->GetScreenHeight();
        SurfacePtr wipeRule = rule;
        if (rule->GetWidth() != width || rule->GetHeight() != height) {
            // A smaller (or larger) rule is repeated across and down a surface of the game's
            // size, so that it covers the whole screen.
            SurfacePtr tiled = stage->Renderer()->CreateSurface();
            if (tiled->Create(width, height, SURFACE_A8, 0)) {
                engine.ReportError(block, kRuleNotLoaded);
                return;
            }
            BlitTile(*tiled, *rule);
            wipeRule = std::move(tiled);
        }
        const int vague = std::clamp(ParseDecimalInt(block.GetParam("vague")), -kMaxVague, kMaxVague);
        stage->BeginWipe(std::move(wipeRule), vague);
        auto wipe = std::make_unique<TTween<int>>([stage](int step) { stage->SetTransitionStep(step); },
                                                  -vague, 255.0 + vague, Duration(block), 0);
        wipe->SetOnComplete(finished);
        tween = std::move(wipe);
    } else {
        return;
    }
    transitionTweenId = RegisterTween(std::move(tween));

    // A click ends the transition unless "input" is "0", or "2" while not skipping; then the
    // script waits for the tween.
    IEngineContext::STATUS status = IEngineContext::STATUS_TRANSITION;
    if (block.HasParam("input")) {
        const std::string& input = block.GetParam("input");
        if (input == "0" || (input == "2" && !engine.IsSkipping())) status = IEngineContext::STATUS_WAIT;
    }
    engine.SetStatus(status);
}

void CTransitionTags::TagTakess(CScriptBlock&, bool) {
    CStage* stage = engine.Stage();
    if (!stage) return;
    stage->TakeScreenshot();
}

void CTransitionTags::TagSavess(CScriptBlock& block, bool) {
    CStage* stage = engine.Stage();
    if (!stage) return;
    const int width =
        block.HasParam("width") ? ParseDecimalInt(block.GetParam("width")) : stage->GetScreenWidth();
    const int height =
        block.HasParam("height") ? ParseDecimalInt(block.GetParam("height")) : stage->GetScreenHeight();
    if (width < 1 || height < 1 || width > kMaxScreenshotSide || height > kMaxScreenshotSide) {
        engine.ReportError(block, kInvalidParameter);
        return;
    }
    const SurfacePtr scaled = stage->ScaleScreenshot(width, height);
    if (!scaled) {
        engine.ReportError(block, kNoScreenshot);
        return;
    }
    PngWriteBuffer buffer;
    CPng png;
    const std::string name = WithPictureExtension(block.GetParam("file"), engine.Charset());
    // The save folder is joined to the name, never made current: the loader thread opens
    // relative names meanwhile. A file that cannot be written whole is not left half written.
    if (png.Save(scaled, buffer, -1) ||
        WriteFileReplacing(InSaveFolder(name), buffer.data.get(), size_t(buffer.size), engine.Charset())) {
        engine.ReportError(block, kCannotCreate);
        return;
    }
    // A later load of the name shows the new picture, not a cached old one.
    stage->Surfaces()->PurgeCached(name);
}

void CTransitionTags::CheckTransition() {
    if (!engine.KeyConfig().IsRoleTriggered(ROLE_CLICK) && !engine.IsSkipping()) return;
    FinishTransition();
    engine.Variables().SetInt("s.clickskip", 1);
}

bool CTransitionTags::IsRunning() const {
    CStage* stage = engine.Stage();
    return stage && stage->InTransition();
}

void CTransitionTags::FinishTransition() {
    // The tween's completion flips and restores; without a running tween that is done here, so
    // that it happens exactly once.
    if (transitionTweenId != 0 && FindTweenById(transitionTweenId)) {
        FinishTweenById(transitionTweenId);
        if (transitionTweenId == 0) return;
    }
    OnTransitionFinished();
}

void CTransitionTags::Reset() {
    if (transitionTweenId != 0) FinishTweenById(transitionTweenId);
    transitionTweenId = 0;
}

void CTransitionTags::OnTransitionFinished() {
    transitionTweenId = 0;
    if (CStage* stage = engine.Stage()) stage->FlipPages();
    engine.RestoreStatus();
}
