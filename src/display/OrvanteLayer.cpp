#include "display/OrvanteLayer.h"

#include <algorithm>
#include <utility>

#include "core/TweenRegistry.h"
#include "display/AnimationLayer.h"

COrvanteLayer::COrvanteLayer(RendererPtr renderer, SurfaceManagerPtr surfaceManager)
    : CLayerSet(std::move(renderer)), surfaceManager(std::move(surfaceManager)) {}

COrvanteLayer::COrvanteLayer(RendererPtr renderer, SurfaceManagerPtr surfaceManager, LayerPtr layer)
    : CLayerSet(std::move(renderer), std::move(layer)), surfaceManager(std::move(surfaceManager)) {}

COrvanteLayer::COrvanteLayer(bool singlePage, RendererPtr renderer, SurfaceManagerPtr surfaceManager,
                             LayerPtr layer)
    : CLayerSet(std::move(renderer), std::move(layer)), surfaceManager(std::move(surfaceManager)),
      singlePage(singlePage) {}

COrvanteLayer::COrvanteLayer(RendererPtr renderer, SurfaceManagerPtr surfaceManager, LayerPtr layer,
                             VideoLayerPtr video)
    : CLayerSet(std::move(renderer), std::move(layer)), surfaceManager(std::move(surfaceManager)),
      videoPlayer(std::move(video)) {}

COrvanteLayer::~COrvanteLayer() {
    // The tweens keep their current values; the next sweep removes them.
    StopTweens();
    if (!surfaceManager) return;
    // Each reference the node holds is handed back once, however many pages show the image.
    for (const SurfacePtr& surface : BorrowedSurfaces())
        surfaceManager->ReleaseSurface(surface);
}

std::vector<SurfacePtr> COrvanteLayer::BorrowedSurfaces() const {
    std::vector<SurfacePtr> list;
    if (!IsLeaf()) {
        if (groupMask) list.push_back(groupMask);
        return list;
    }
    // A back page is a clone that shows the fore page's images without references of its own,
    // so an image of the pages counts once. The frames of an animation are shared by its clone
    // too, but each frame borrowed its own images: a blink that shows one image in two frames
    // holds two references to it.
    std::vector<const ILayer*> frames;
    auto addOnce = [&list](const SurfacePtr& s) {
        if (s && std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
    };
    for (const int slot : {forePage, backPage}) {
        ILayer& page = *pages[slot];
        if (auto* animation = dynamic_cast<CAnimationLayer*>(&page)) {
            for (const auto& [time, frame] : animation->GetFrames()) {
                if (!frame || std::find(frames.begin(), frames.end(), frame.get()) != frames.end()) continue;
                frames.push_back(frame.get());
                for (const SurfacePtr& s : {frame->GetSurface(), frame->GetMaskSurface()})
                    if (s) list.push_back(s);
            }
        } else {
            addOnce(page.GetSurface());
            addOnce(page.GetMaskSurface());
        }
    }
    return list;
}

std::shared_ptr<IDisplayObject> COrvanteLayer::Clone(bool copyState) const {
    auto clone = std::make_shared<COrvanteLayer>(renderer, surfaceManager);
    if (!copyState) return clone;
    clone->CopyNodeFrom(*this);
    clone->showAlpha = showAlpha;
    clone->videoPlayer = videoPlayer;
    clone->singlePage = singlePage;
    clone->dragSuspended = dragSuspended;
    if (surfaceManager) {
        // The copy hands back what it shows when it dies, so it takes its own reference now.
        for (const SurfacePtr& surface : clone->BorrowedSurfaces()) {
            const auto name = surfaceManager->GetSurfaceName(surface);
            if (!name) continue;
            const SurfacePtr again = surfaceManager->GetSurface(*name);
            if (again && again != surface) surfaceManager->ReleaseSurface(again);
        }
    }
    return clone;
}

void COrvanteLayer::Render(const CMatrix2D& parent, float parentAlpha) {
    if (videoPlayer) {
        videoPlayer->Update();
        AddChangeFlags(CHANGE_SHAPE);
    }
    CLayerSet::Render(parent, parentAlpha);
}

void COrvanteLayer::RenderBack(const CMatrix2D& parent, float alpha) {
    if (videoPlayer) {
        videoPlayer->Update();
        AddChangeFlags(CHANGE_SHAPE);
    }
    CLayerSet::RenderBack(parent, alpha);
}

LayerPtr COrvanteLayer::PrepareBackPage() {
    return singlePage ? GetForePage() : CLayerSet::PrepareBackPage();
}

bool COrvanteLayer::HasChanges(bool back) const {
    return videoPlayer != nullptr || CLayerSet::HasChanges(back);
}

void COrvanteLayer::SetEventEnabled(int type, bool on) {
    if (IsLeaf()) {
        CLayerSet::SetEventEnabled(type, on);
        return;
    }
    for (const auto& [name, child] : GetChildren())
        child->SetEventEnabled(type, on);
    if (IsBackMapSplit()) {
        for (const auto& [name, child] : GetBackChildren())
            child->SetEventEnabled(type, on);
    }
}

void COrvanteLayer::CollectDescendants(const std::string& path, OrvanteLayerMap& map,
                                       const std::string& prefix) const {
    if (!path.empty()) {
        const OrvanteLayerPtr node = FindOrvanteLayer(path);
        if (!node) return;
        map[path] = node;
        if (!node->IsLeaf()) node->CollectDescendants(std::string(), map, path + ".");
        return;
    }
    for (const auto& [name, child] : GetBackChildren()) {
        const auto node = std::dynamic_pointer_cast<COrvanteLayer>(child);
        if (!node) continue;
        const std::string key = prefix + name;
        map[key] = node;
        if (!node->IsLeaf()) node->CollectDescendants(std::string(), map, key + ".");
    }
}

void COrvanteLayer::ApplyAttributes(const LayerAttributeMap& attributes, const AttributeReadNote& noteRead) {
    ApplyLayerAttributes(PrepareBackPage(), attributes, noteRead);
}

void COrvanteLayer::StopTweens() {
    for (const int id : std::exchange(tweenIds, {})) {
        if (ITween* tween = FindTweenById(id)) tween->Stop();
    }
}

void COrvanteLayer::FinishTweens() {
    // Taken out first: a completion function may remember new tweens on this node.
    for (const int id : std::exchange(tweenIds, {}))
        FinishTweenById(id);
}

void COrvanteLayer::SuspendDragging(bool suspend) {
    if (!IsLeaf()) {
        std::vector<OrvanteLayerPtr> list;
        for (const auto& [name, child] : GetBackChildren()) {
            if (auto node = std::dynamic_pointer_cast<COrvanteLayer>(child)) list.push_back(std::move(node));
        }
        for (const OrvanteLayerPtr& node : list)
            node->SuspendDragging(suspend);
        return;
    }
    for (const int slot : {forePage, backPage}) {
        ILayer& page = *pages[slot];
        if (suspend) {
            // The same page in both slots is found not draggable the second time.
            if (!page.IsDraggable()) continue;
            dragSuspended[slot] = true;
            page.SetDraggable(false);
        } else if (dragSuspended[slot]) {
            dragSuspended[slot] = false;
            page.SetDraggable(true);
        }
    }
    // A slot whose page a commit dropped meanwhile must not hand dragging to a later page.
    if (!suspend) dragSuspended = {};
}
