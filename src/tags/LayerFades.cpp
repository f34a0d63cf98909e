/*
 * Fades a named stage layer in or out by registering a float tween that drives its alpha and
 * giving the tween's id to the layer; each fade calls FinishTweens on the layer first, so two
 * fades never run together.
 */
#include "tags/LayerFades.h"

#include <memory>

#include "core/Tween.h"
#include "core/TweenRegistry.h"
#include "display/OrvanteLayer.h"
#include "stage/Stage.h"
#include "tags/LayerTarget.h"

namespace {

constexpr uint32_t kFadeMs = 1000;

void StartFade(const std::shared_ptr<COrvanteLayer>& layer, float from, float to) {
    // The tween holds the layer weakly, so a tween that outlives its layer sets nothing.
    std::weak_ptr<COrvanteLayer> target = layer;
    auto tween = std::make_unique<TTween<float>>(
        [target](float alpha) {
            if (auto node = target.lock()) node->SetAlpha(alpha);
        },
        from, to, kFadeMs, 0);
    layer->AddTweenId(RegisterTween(std::move(tween)));
}

} // namespace

void FadeInLayer(CStage* stage, const std::string& path) {
    const auto layer = FindTreeLayer(stage, path);
    if (!layer) return;
    layer->FinishTweens();
    // Alpha goes to 0 before the layer is made visible, so it never shows a frame at its old
    // opacity.
    layer->SetAlpha(0.0f);
    layer->SetVisible(true);
    StartFade(layer, 0.0f, layer->GetShowAlpha());
}

void FadeOutLayer(CStage* stage, const std::string& path) {
    const auto layer = FindTreeLayer(stage, path);
    if (!layer) return;
    layer->FinishTweens();
    StartFade(layer, layer->GetAlpha(), 0.0f);
}
