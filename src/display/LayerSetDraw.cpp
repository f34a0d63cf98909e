// The passes of a layer-tree node over its children, and the offscreen picture of a group.

#include <cmath>

#include "display/LayerSet.h"

namespace {

// Offscreen pictures larger than this on a side are not drawn: bounds that far out come from
// a stray position, and the surface would not fit in memory.
constexpr double kMaxOffscreenSide = 8192.0;

// The children of a map as they are now: an event handler or a video callback run from a
// pass may change the tree, and must not invalidate the walk.
std::vector<LayerSetPtr> Snapshot(const LayerChildMap& map) {
    std::vector<LayerSetPtr> list;
    list.reserve(map.size());
    for (const auto& [name, child] : map)
        list.push_back(child);
    return list;
}

bool SameTextures(const std::vector<ShaderTexture>& a, const std::vector<ShaderTexture>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].surface != b[i].surface) return false;
    }
    return true;
}

} // namespace

// ---- The holder page of a container ----

std::shared_ptr<IDisplayObject> CLayerSet::CPropertyHolder::Clone(bool copyState) const {
    auto clone = std::make_shared<CPropertyHolder>(owner);
    if (copyState) *clone = *this;
    return clone;
}

void CLayerSet::CPropertyHolder::HandleInput(const CMatrix2D& world, float alpha, uint32_t) {
    if (owner) owner->ProcessInputChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::Draw(const CMatrix2D& world, float alpha, uint32_t) {
    if (owner) owner->RenderChildren(world, alpha);
}

void CLayerSet::CPropertyHolder::ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                                              bool transformApplied) const {
    if (!owner) return;
    CMatrix2D m = parent;
    if (!transformApplied) ApplyTransform(m);
    owner->ExtendBoundsChildren(bounds, m);
}

void CLayerSet::CPropertyHolder::CollectHitPolygons(std::vector<HitPolygon>& polygons,
                                                    const CMatrix2D& parent, bool transformApplied) const {
    if (!owner) return;
    CMatrix2D m = parent;
    if (!transformApplied) ApplyTransform(m);
    owner->CollectHitPolygonsChildren(polygons, m);
}

// ---- Passes over the children ----

void CLayerSet::ProcessInputChildren(const CMatrix2D& world, float alpha) {
    const bool back = backPass;
    if (const LayerPtr layer = offscreenLayers[back ? 1 : 0]) {
        // Keeps the offscreen layer's matrix current and marks the picture stale as soon as a
        // descendant changed.
        const uint32_t bit = back ? 2u : 1u;
        if (!(offscreenStale & bit) && HasChanges(back)) offscreenStale |= bit;
        layer->ProcessInput(world, alpha);
    }
    // Topmost (drawn last) first.
    const std::vector<LayerSetPtr> list = Snapshot(CurrentChildren());
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (back)
            (*it)->ProcessInputBack(world, alpha);
        else
            (*it)->ProcessInput(world, alpha);
    }
}

void CLayerSet::RenderChildren(const CMatrix2D& world, float alpha) {
    if (offscreenLayers[0]) {
        RenderOffscreen(world, alpha);
        return;
    }
    const bool back = backPass;
    for (const LayerSetPtr& child : Snapshot(CurrentChildren())) {
        if (back)
            child->RenderBack(world, alpha);
        else
            child->Render(world, alpha);
    }
}

void CLayerSet::ExtendBoundsChildren(TRect<float>& bounds, const CMatrix2D& matrix) const {
    for (const auto& [name, child] : CurrentChildren()) {
        if (backPass)
            child->ExtendBoundsBack(bounds, matrix, false);
        else
            child->ExtendBounds(bounds, matrix, false);
    }
}

void CLayerSet::CollectHitPolygonsChildren(std::vector<HitPolygon>& polygons, const CMatrix2D& matrix) const {
    for (const auto& [name, child] : CurrentChildren()) {
        if (backPass)
            child->CollectHitPolygonsBack(polygons, matrix, false);
        else
            child->CollectHitPolygons(polygons, matrix, false);
    }
}

// ---- The offscreen picture of a group ----

void CLayerSet::RenderOffscreen(const CMatrix2D& world, float alpha) {
    const bool back = backPass;
    const int b = back ? 1 : 0;
    const LayerPtr page = pages[back ? backPage : forePage];
    LayerPtr layer = offscreenLayers[b];
    if (!layer) return;
    const bool stale = (offscreenStale >> b & 1u) != 0 || (page->GetChangeFlags() & CHANGE_SHAPE) != 0 ||
                       layer->GetChangeFlags() != 0 || HasChanges(back);
    if (stale) {
        offscreenStale &= ~(1u << b);
        if (!back && !IsBackMapSplit()) offscreenStale &= ~2u;
        if (!RedrawOffscreen(*page, layer, back)) {
            // Not drawn this frame, and tried again next frame: the old picture is out of date.
            offscreenStale |= 1u << b;
            return;
        }
    }
    // The group's effects apply to its combined picture.
    layer->SetBlendMode(page->GetBlendMode());
    layer->SetNegative(page->GetNegative());
    layer->SetGrayscale(page->GetGrayscale());
    layer->SetColorMultiply(page->GetColorMultiply());
    layer->SetShader(page->GetShader());
    layer->SetShaderConstants(page->GetShaderConstants());
    // Setting textures always counts as a change of shape; only a real change may.
    const std::vector<ShaderTexture> textures = page->GetShaderTextures();
    if (!SameTextures(textures, layer->GetShaderTextures())) layer->SetShaderTextures(textures);
    layer->Render(world, alpha);
}

bool CLayerSet::RedrawOffscreen(const ILayer& page, LayerPtr& layer, bool back) {
    // Size and origin of the picture in the group's own coordinates.
    const TRect<float> clip = page.GetClip();
    const bool clipped = clip.width > 0.0f && clip.height > 0.0f;
    float originX = 0.0f, originY = 0.0f;
    double width, height;
    if (groupMask) {
        width = groupMask->GetWidth();
        height = groupMask->GetHeight();
    } else if (clipped) {
        originX = clip.left;
        originY = clip.top;
        width = std::ceil(static_cast<double>(clip.width));
        height = std::ceil(static_cast<double>(clip.height));
    } else {
        if (CurrentChildren().empty()) return false;
        // The all-zero start rectangle holds the origin pixel but says width 0; its inclusive
        // edges give the true extent, so a one-pixel-wide child at the origin is not lost.
        TRect<float> bounds;
        if (back)
            ExtendBoundsBack(bounds, CMatrix2D(), true);
        else
            ExtendBounds(bounds, CMatrix2D(), true);
        originX = bounds.left;
        originY = bounds.top;
        width = std::ceil(static_cast<double>(bounds.right) - bounds.left + 1.0);
        height = std::ceil(static_cast<double>(bounds.bottom) - bounds.top + 1.0);
    }
    // Nothing to show, or a picture no memory could hold (NaN fails both tests).
    if (!(width >= 1.0 && height >= 1.0 && width <= kMaxOffscreenSide && height <= kMaxOffscreenSide))
        return false;
    if (!std::isfinite(originX) || !std::isfinite(originY)) return false;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);

    // The back state gets its own layer at its first picture; the fore one keeps its picture.
    if (back && offscreenLayers[1] == offscreenLayers[0]) {
        LayerPtr fresh = renderer ? renderer->CreateLayer() : nullptr;
        if (!fresh) return false;
        offscreenLayers[1] = fresh;
        layer = std::move(fresh);
    }

    SurfacePtr surface = layer->GetSurface();
    const bool fits = surface && (groupMask ? surface->GetWidth() == w && surface->GetHeight() == h
                                            : surface->GetWidth() >= w && surface->GetHeight() >= h);
    if (!fits) {
        if (!surface) surface = renderer ? renderer->CreateSurface() : nullptr;
        if (!surface) return false;
        if (surface->Create(w, h, offscreenFormat, SURFACE_RENDER_TARGET) &&
            surface->Create(w, h, offscreenFormat, 0))
            return false;
        layer->SetSurface(surface);
    }

    ISurface* const savedTarget = renderer->GetRenderTarget();
    const int savedPending = renderer->IsClearPending();
    renderer->SetRenderTarget(surface.get());
    renderer->SetClearPending(1);
    CMatrix2D m;
    m.Translate(-originX, -originY);
    for (const LayerSetPtr& child : Snapshot(CurrentChildren())) {
        if (back)
            child->RenderBack(m, 1.0f);
        else
            child->Render(m, 1.0f);
    }
    surface->Lock();
    // No child drew (the first one clears the target): the old picture must not stay.
    if (renderer->IsClearPending()) surface->Clear();
    surface->ExtendEdges();
    renderer->SetRenderTarget(savedTarget);
    renderer->SetClearPending(savedPending);

    if (clipped) {
        layer->SetLeft(0.0f);
        layer->SetTop(0.0f);
        layer->SetClip(groupMask ? clip : TRect<float>(0.0f, 0.0f, clip.width, clip.height));
    } else {
        layer->SetLeft(originX);
        layer->SetTop(originY);
        layer->SetClip(TRect<float>());
    }
    layer->SetMaskSurface(groupMask);
    return true;
}
