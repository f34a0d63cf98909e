#include "render/gl/EmoteLayer.h"

#include "render/gl/GpuRenderer.h"

CEmoteLayer::CEmoteLayer(std::shared_ptr<CGpuRenderer> gpu) : CGpuLayer(gpu), renderer(std::move(gpu)) {}

// The copied picture is the other layer's surface: replaced at once by a clone with its own
// player, so that the copy animates independently.
CEmoteLayer::CEmoteLayer(const CEmoteLayer& other)
    : IDisplayObject(other), CGpuLayer(other), renderer(other.renderer) {
    if (other.emoteSurface) SetEmoteSurface(other.emoteSurface->Clone(true));
}

std::shared_ptr<IDisplayObject> CEmoteLayer::Clone(bool copyState) const {
    if (copyState) return std::make_shared<CEmoteLayer>(*this);
    return std::make_shared<CEmoteLayer>(renderer);
}

void CEmoteLayer::SetSurface(const SurfacePtr&) {}

uint32_t CEmoteLayer::GetChangeFlags() const { return CGpuLayer::GetChangeFlags() | CHANGE_SHAPE; }

void CEmoteLayer::Draw(const CMatrix2D& world, float alpha, uint32_t flags) {
    if (emoteSurface) emoteSurface->Render();
    CGpuLayer::Draw(world, alpha, flags);
}

void CEmoteLayer::SetEmoteSurface(std::shared_ptr<CEmoteSurface> surface) {
    CGpuLayer::SetSurface(surface);
    emoteSurface = std::move(surface);
}
