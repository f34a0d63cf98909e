#include "stage/Stage.h"

#include <utility>

#include "core/MoveMapEntries.h"
#include "core/PackFile.h"
#include "core/TweenRegistry.h"
#include "media/Jpg.h"
#include "media/Png.h"
#include "media/PsdLoader.h"
#include "media/RenderWindow.h"
#include "stage/StageRenderer.h"
#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"
#include "text/LinkableTextLayer.h"
#include "text/RenderedFont.h"
#include "text/SystemFont.h"

namespace {

// Whether the software renderer can show the game in the window (one without a size counts).
bool SoftwareFits(IRenderWindow* window, const CDynamicVariables& settings) {
    int width = 0, height = 0;
    if (window == nullptr || window->GetClientSize(width, height)) return true;
    return SoftwareRendererFits(settings, width, height);
}

} // namespace

CStage::CStage(IRenderWindow* window, const CDynamicVariables& settings, CInputBase* input)
    : window(window), input(input) {
    // The software renderer shows the game screen one to one: a window of another size (a game
    // larger than the desktop) needs OpenGL, even where it draws in software.
    StageRendererChoice choice = CreateStageRenderer(
        window, SoftwareRenderForcedBy(settings), GpuRenderForced(settings), SoftwareFits(window, settings));
    renderer = std::move(choice.renderer);
    softwareRenderer = choice.IsSoftware();
    rendererReason = choice.reason;
    rendererDetail = std::move(choice.detail);
    rendererGpuForced = choice.gpuForced;

    gameWidth = settings.GetInt("ini.Width");
    gameHeight = settings.GetInt("ini.Height");
    sideCut = settings.GetBool("ini.SideCut");
    if (gameWidth == 0) gameWidth = renderer->GetWidth();
    if (gameHeight == 0) gameHeight = renderer->GetHeight();

    fileFactory = std::make_shared<COrvantePackFileFactory>();
    imageLoaders = std::make_shared<CImageLoaders>(fileFactory);
    // Three distinct decoders: none is refused.
    (void)imageLoaders->AddLoader(std::make_shared<CPng>());
    (void)imageLoaders->AddLoader(std::make_shared<CJpg>());
    (void)imageLoaders->AddLoader(std::make_shared<CPsdLoader>());
    std::shared_ptr<CImageLoaders> loaders = imageLoaders;
    surfaceManager = std::make_shared<CSurfaceManager>(
        renderer,
        [loaders](const SurfacePtr& surface, const std::string& name) {
            return loaders->LoadFile(surface, name);
        },
        settings.GetInt("ini.SurfaceCacheSize"));
    rootLayer = std::make_shared<COrvanteLayer>(renderer, surfaceManager);

    transitionLayer = renderer->CreateLayer();
    ruleSurface = renderer->CreateSurface();
    SurfacePtr incoming = renderer->CreateSurface();
    transitionLayer->SetSurface(incoming);
    // Only an unknown format fails; an empty game screen makes an empty surface.
    (void)incoming->Create(gameWidth, gameHeight, SURFACE_RGB32, SURFACE_RENDER_TARGET);

    sideBarSurface = renderer->CreateSurface();
    for (LayerPtr& bar : sideBarLayers) {
        bar = renderer->CreateLayer();
        bar->SetSurface(sideBarSurface);
    }
    const std::string sidePictureName = settings.GetString("ini.SidePicture");
    if (!sidePictureName.empty()) {
        sidePicture = std::make_shared<CSurface>();
        if (imageLoaders->LoadFile(sidePicture, sidePictureName)) sidePicture.reset();
    }
    screenshot = std::make_shared<CSurface>();
    UpdateScreenScaling();

    SelectMessageLayer("", 0);
    powerSaving = settings.GetInt("ini.PowerSaving");
}

CStage::~CStage() {
    StopMessageLayerTweens();
    // The rest is released by the members' destructors, last declared first.
}

void CStage::StopMessageLayerTweens() {
    for (const auto& [id, tweens] : messageLayerTweens) {
        if (messageLayers.count(id) == 0) continue;
        for (int32_t tweenId : tweens) {
            if (ITween* tween = FindTweenById(tweenId)) tween->Stop();
        }
    }
}

void CStage::ResetLayers() {
    rootLayer = std::make_shared<COrvanteLayer>(renderer, surfaceManager);
    StopMessageLayerTweens();
    messageLayers.clear();
    messageLayerTweens.clear();
    currentMessageLayer.reset();
    SelectMessageLayer("backlog", 0);
    SelectMessageLayer("", 0);
    uiObjects.clear();
}

void CStage::ProcessInput() {
    if (fullWindowVideo) fullWindowVideo->Poll();
    if (transitionKind != TRANSITION_NONE) return;
    // The input pass consumes the change flags, and the changes it consumes (a tween's step
    // this frame, a tag's move) are not drawn yet: the next frame must be, power saving or not.
    if (HasPendingChanges()) redrawPending = true;
    rootLayer->ProcessInput(screenMatrix, 1.0f);
    rootLayer->ClearChangeFlags();
    for (auto& [name, object] : uiObjects) {
        object->ProcessInput(screenMatrix, 1.0f);
        object->ClearChangeFlags();
    }
    for (auto& [id, entry] : messageLayers) {
        if (entry.inTree) continue;
        entry.layer->ProcessInput(screenMatrix, 1.0f);
        entry.layer->ClearChangeFlags();
    }
}

bool CStage::HasPendingChanges() const {
    if (rootLayer->GetBackPage()->GetChangeFlags() != 0 || rootLayer->HasChanges(true)) return true;
    if (transitionKind != TRANSITION_NONE) return true;
    for (const auto& [name, object] : uiObjects) {
        if (object->GetChangeFlags() != 0) return true;
    }
    for (const auto& [id, entry] : messageLayers) {
        if (!entry.inTree && entry.layer->GetChangeFlags() != 0) return true;
    }
    // The pictures above the tree count too: their own changes, and their coming or going
    // (a picture that went is gone from the weak pointer too, so whether one was drawn is kept
    // beside it).
    for (const auto& [drawn, layer] :
         {std::pair{&drawnAvoidLayer, &avoidLayer}, std::pair{&drawnDialogLayer, &dialogLayer},
          std::pair{&drawnTextFieldLayer, &textFieldLayer}}) {
        if (drawn->shown != (*layer != nullptr) || drawn->layer.lock() != *layer) return true;
        if (*layer && (*layer)->GetChangeFlags() != 0) return true;
    }
    return false;
}

void CStage::Render() {
    if (RenderWindowVideo()) return;
    if (powerSaving == 1 && !redrawPending && !HasPendingChanges()) return;
    if (powerSaving == 0 && !redrawPending && GetTweenCount() == 0 && !HasPendingChanges()) return;
    if (powerSaving == 2) powerSaving = 1;

    // A renderer that cannot begin a frame (a lost device) draws nothing until it can.
    if (renderer->BeginFrame()) return;
    redrawPending = false;
    // A transition's picture covers the whole screen.
    if (transitionKind != TRANSITION_NONE) RedrawWholeFrame();
    // Every frame starts from a clear screen: a tree that does not cover the whole game screen
    // would otherwise leave the previous frame's picture where its layers no longer are. The
    // software layers clear it when the first of them draws, unless that one copies an opaque
    // picture over all of it, as a background does.
    if (softwareRenderer)
        renderer->SetClearPending(CLEAR_PENDING_UNLESS_COVERED);
    else
        renderer->Clear();
    rootLayer->Render(screenMatrix, 1.0f);
    if (transitionKind != TRANSITION_NONE) {
        RenderTransition();
    } else {
        rootLayer->ClearChangeFlags();
    }
    for (auto& [name, object] : uiObjects) {
        object->Render(screenMatrix, 1.0f);
        object->ClearChangeFlags();
    }
    for (auto& [id, entry] : messageLayers) {
        if (entry.inTree) continue;
        entry.layer->Render(screenMatrix, 1.0f);
        entry.layer->ClearChangeFlags();
    }
    if (textFieldLayer) {
        textFieldLayer->Render(identityMatrix, 1.0f);
        textFieldLayer->ClearChangeFlags();
    }
    drawnTextFieldLayer = {textFieldLayer, textFieldLayer != nullptr};
    if (dialogLayer) {
        dialogLayer->Render(screenMatrix, 1.0f);
        dialogLayer->ClearChangeFlags();
    }
    drawnDialogLayer = {dialogLayer, dialogLayer != nullptr};
    // The avoid-mode picture hides the game's boxes too.
    if (avoidLayer) {
        avoidLayer->Render(screenMatrix, 1.0f);
        avoidLayer->ClearChangeFlags();
    }
    drawnAvoidLayer = {avoidLayer, avoidLayer != nullptr};
    for (LayerPtr& bar : sideBarLayers)
        bar->Render(identityMatrix, 1.0f);
    // Nothing drew.
    if (renderer->IsClearPending() == CLEAR_PENDING_UNLESS_COVERED) {
        renderer->Clear();
        renderer->SetClearPending(0);
    }
    renderer->EndFrame();
}

void CStage::RenderTransition() {
    if (capturePending || rootLayer->GetBackPage()->GetChangeFlags() != 0 || rootLayer->HasChanges(true)) {
        capturePending = false;
        ISurface* incoming = transitionLayer->GetSurface().get();
        const int screenPending = renderer->IsClearPending();
        renderer->SetRenderTarget(incoming);
        renderer->SetClearPending(CLEAR_PENDING_FRESH);
        rootLayer->RenderBack(identityMatrix, 1.0f);
        // An incoming page that draws nothing is black, not the picture of an older one.
        if (renderer->IsClearPending() != 0 && incoming != nullptr) {
            incoming->Lock();
            incoming->Clear();
        }
        renderer->SetRenderTarget(nullptr);
        renderer->SetClearPending(screenPending);
    }
    rootLayer->ClearChangeFlags();
    if (transitionKind == TRANSITION_RULE) {
        transitionLayer->SetMaskSurface(ruleSurface);
        transitionLayer->SetMaskTransition(transitionVague, transitionStep);
    }
    transitionLayer->Render(screenMatrix, 1.0f);
}

void CStage::FlipPages() {
    if (transitionKind == TRANSITION_RULE) {
        transitionLayer->SetMaskSurface(nullptr);
        transitionLayer->SetMaskTransition(-1, 0);
    }
    transitionKind = TRANSITION_NONE;
    capturePending = true;
    rootLayer->CommitBackPage();
    // Drawn even without a change flag; what the new state changed shows in the drawing.
    redrawPending = true;
    if (powerSaving != 0) powerSaving = 2;
}

void CStage::RequestRedraw() {
    redrawPending = true;
    RedrawWholeFrame();
    if (powerSaving != 0) powerSaving = 2;
}

void CStage::RedrawWholeFrame() { renderer->RedrawWhole(); }

void CStage::DeleteLayer(const std::string& path, std::vector<std::string>* paths) {
    if (paths != nullptr) {
        // Found by path, not collected from it: an empty path names the child under the empty
        // name, and collecting from it would list every layer of the tree.
        if (const OrvanteLayerPtr node = rootLayer->FindOrvanteLayer(path)) {
            OrvanteLayerMap collected;
            if (!node->IsLeaf()) node->CollectDescendants(std::string(), collected, path + ".");
            paths->push_back(path);
            for (const auto& [name, child] : collected)
                paths->push_back(name);
        }
    }
    rootLayer->SetLayer(path, nullptr);
}

void CStage::SelectMessageLayer(const std::string& id, int mode) {
    auto found = messageLayers.find(id);
    if (found != messageLayers.end()) {
        MessageLayerEntry& entry = found->second;
        if (mode != 0) {
            if (entry.inTree) {
                rootLayer->SetLayer(id, nullptr);
                // The tree's node keeps showing the old object until the next commit, so
                // from now on the stage works on a copy of it.
                auto copy = std::dynamic_pointer_cast<CLinkableTextLayer>(entry.layer->Clone(true));
                if (copy) entry.layer = copy;
            }
            entry.inTree = mode >= 1;
            if (entry.inTree) {
                rootLayer->SetLayer(id, std::make_shared<COrvanteLayer>(true, renderer, surfaceManager,
                                                                        LayerPtr(entry.layer)));
            }
        }
        currentMessageLayer = entry.layer;
        return;
    }
    std::vector<FontPtr> fonts{std::make_shared<CFreeTypeFont>(fileFactory),
                               std::make_shared<CRenderedFont>(fileFactory, imageLoaders),
                               std::make_shared<CSystemFont>()};
    auto fontRenderer = std::make_shared<CFontRenderer>(std::move(fonts), renderer);
    auto layer = std::make_shared<CLinkableTextLayer>(fontRenderer, renderer);
    if (mode >= 1) {
        rootLayer->SetLayer(id,
                            std::make_shared<COrvanteLayer>(true, renderer, surfaceManager, LayerPtr(layer)));
    }
    messageLayers[id] = MessageLayerEntry{layer, mode > 0};
    currentMessageLayer = layer;
}

OrvanteLayerPtr CStage::NewNode(LayerPtr layer) const {
    return std::make_shared<COrvanteLayer>(renderer, surfaceManager, std::move(layer));
}

std::shared_ptr<CLinkableTextLayer> CStage::FindMessageLayer(const std::string& id) const {
    const auto found = messageLayers.find(id);
    return found != messageLayers.end() ? found->second.layer : nullptr;
}

std::set<int32_t> CStage::MessageLayerTweenIds(const std::string& id) const {
    const auto found = messageLayerTweens.find(id);
    return found != messageLayerTweens.end() ? found->second : std::set<int32_t>{};
}

void CStage::RenameMessageLayers(const std::vector<std::pair<std::string, std::string>>& moves) {
    MoveMapEntries(messageLayers, moves);
    MoveMapEntries(messageLayerTweens, moves);
}

const LayerPtr& CStage::BeginFade() {
    transitionKind = TRANSITION_FADE;
    transitionLayer->SetAlpha(0.0f);
    return transitionLayer;
}

void CStage::BeginWipe(SurfacePtr rule, int32_t vague) {
    ruleSurface = std::move(rule);
    transitionKind = TRANSITION_RULE;
    transitionVague = vague;
    SetTransitionStep(-vague);
}

void CStage::ShowAvoidPicture(const SurfacePtr& picture) {
    LayerPtr cover = renderer->CreateLayer();
    cover->SetSurface(picture);
    avoidLayer = std::move(cover);
}

void CStage::HideAvoidPicture() {
    if (!avoidLayer) return;
    // The picture's reference goes back to the manager that lent it.
    if (const auto name = surfaceManager->GetSurfaceName(avoidLayer->GetSurface()))
        surfaceManager->Unbind(*name);
    avoidLayer.reset();
}
