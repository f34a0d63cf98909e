#include "render/gl/GpuLayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/PixelEdges.h"
#include "render/gl/GpuRenderer.h"
#include "render/gl/GpuSurface.h"

namespace {

// A clip edge read from a script can be infinite or NaN: bounded before converting.
int ToPixel(float v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
}

// Whether the matrix maps pixel centres onto pixel centres once its first one is on one: a
// move, a flip or a turn by a right angle, at scale 1.
bool IsPixelExact(const CMatrix2D& m) {
    auto unit = [](float v) { return v == 0.0f || v == 1.0f || v == -1.0f; };
    return unit(m.a) && unit(m.b) && unit(m.d) && unit(m.e) && (m.a == 0.0f) != (m.b == 0.0f) &&
           (m.d == 0.0f) != (m.e == 0.0f) && (m.a == 0.0f) == (m.e == 0.0f);
}

// The i of a built-in pass (the place of its blend in 0, 2, 3, 4, 5, 6, 7) for a blend mode.
int BlendIndex(int blendMode, bool targetWithAlpha) {
    if (targetWithAlpha) {
        switch (blendMode) {
        case BLEND_ADD: return 4;
        case BLEND_MULTIPLY: return 6;
        case BLEND_SCREEN: return 5;
        default: return 3;
        }
    }
    switch (blendMode) {
    case BLEND_MULTIPLY: return 2;
    case BLEND_SCREEN: return 1;
    default: return 0;
    }
}

// Whether a picture of the format is drawn: 32 bits, or 8 bits as opaque gray.
bool IsPicture(int format) { return IsColourFormat(format) || format == SURFACE_A8; }

} // namespace

CGpuLayer::CGpuLayer(std::shared_ptr<CGpuRenderer> renderer) : CLayer(renderer), gpu(std::move(renderer)) {
    if (gpu) gpu->AddDeviceListener(this, [this](bool reset) { OnDeviceEvent(reset); });
}

CGpuLayer::CGpuLayer(const CGpuLayer& other) : IDisplayObject(other), CLayer(other), gpu(other.gpu) {
    if (gpu) gpu->AddDeviceListener(this, [this](bool reset) { OnDeviceEvent(reset); });
}

CGpuLayer::~CGpuLayer() {
    if (gpu) gpu->RemoveDeviceListener(this);
}

std::shared_ptr<IDisplayObject> CGpuLayer::Clone(bool copyState) const {
    if (copyState) return std::make_shared<CGpuLayer>(*this);
    return std::make_shared<CGpuLayer>(gpu);
}

void CGpuLayer::SetMaskSurface(const SurfacePtr& mask) {
    if (mask) {
        if (!surface || !IsPicture(surface->GetFormat())) return;
        if (mask->GetFormat() != SURFACE_A8 && mask->GetFormat() != SURFACE_ARGB32) return;
        if (mask->GetWidth() != surface->GetWidth() || mask->GetHeight() != surface->GetHeight()) return;
    }
    maskSurface = mask;
    changeFlags |= CHANGE_SHAPE;
}

void CGpuLayer::OnDeviceEvent(bool reset) {
    if (reset && surface && (surface->GetFlags() & SURFACE_RENDER_TARGET)) changeFlags |= CHANGE_SHAPE;
}

int CGpuLayer::ChoosePass(bool targetWithAlpha) const {
    const int i = BlendIndex(blendMode, targetWithAlpha);
    const int m = !maskSurface ? 0 : (maskVague < 0 ? 1 : 2);
    return 24 * i + 8 * m + 4 * int(negative) + 2 * int(grayscale) + int(colorMultiply != 0xFFFFFF);
}

bool CGpuLayer::MakeQuad(const CMatrix2D& world, float alphaNow, int targetWidth, int targetHeight,
                         GpuQuad& quad) const {
    if (!surface || !IsPicture(surface->GetFormat())) return true;
    // The software layer draws nothing at a zero or negative scale either.
    if (!(xScale > 0.0f) || !(yScale > 0.0f)) return true;
    const int width = surface->GetWidth();
    const int height = surface->GetHeight();
    const bool clipInUse = clip.width > 0.0f && clip.height > 0.0f;
    float sw = float(width);
    float sh = float(height);
    int x0 = 0, y0 = 0, x1 = width - 1, y1 = height - 1;
    int originX = 0, originY = 0;
    if (clipInUse) {
        sw = std::min(sw, clip.width);
        sh = std::min(sh, clip.height);
        x0 = ToPixel(std::ceil(std::max(clip.left, 0.0f)));
        y0 = ToPixel(std::ceil(std::max(clip.top, 0.0f)));
        x1 = ToPixel(std::floor(std::min(float(width - 1), clip.right)));
        y1 = ToPixel(std::floor(std::min(float(height - 1), clip.bottom)));
        originX = ToPixel(std::trunc(clip.left));
        originY = ToPixel(std::trunc(clip.top));
    }
    if (x0 > x1 || y0 > y1 || !(sw > 0.0f) || !(sh > 0.0f)) return true;

    // The lowest mapped corner centre lands on a pixel centre, and pixels outside the bounds
    // are not drawn, as the software layer does.
    const CoveredPixels covered = MapCoveredPixels(world, sw, sh);
    const int left = std::max(covered.left, 0);
    const int top = std::max(covered.top, 0);
    const int right = std::min(covered.right, targetWidth - 1);
    const int bottom = std::min(covered.bottom, targetHeight - 1);
    if (left > right || top > bottom) return true;
    quad.scissor[0] = left;
    quad.scissor[1] = top;
    quad.scissor[2] = right - left + 1;
    quad.scissor[3] = bottom - top + 1;
    // The quad is moved up and left by the tie bias, but keeps the snapped picture's texture
    // mapping: each corner samples the picture point that lies under it.
    const float shiftX = covered.snapX - covered.tieBias;
    const float shiftY = covered.snapY - covered.tieBias;
    const CMatrix2D inverse = CMatrix2D::Inverse(world);
    float biasU = -(inverse.a + inverse.b) * covered.tieBias;
    float biasV = -(inverse.d + inverse.e) * covered.tieBias;
    if (!std::isfinite(biasU) || !std::isfinite(biasV)) biasU = biasV = 0.0f;

    const float textureWidth = float(std::max(surface->GetAllocatedWidth(), 1));
    const float textureHeight = float(std::max(surface->GetAllocatedHeight(), 1));
    const float cornersX[4] = {0.0f, sw, sw, 0.0f};
    const float cornersY[4] = {0.0f, 0.0f, sh, sh};
    for (int i = 0; i < 4; ++i) {
        GpuVertex& v = quad.corners[i];
        v.x = world.MapX(cornersX[i], cornersY[i]) + shiftX;
        v.y = world.MapY(cornersX[i], cornersY[i]) + shiftY;
        v.backU = v.x / float(std::max(targetWidth, 1));
        v.backV = v.y / float(std::max(targetHeight, 1));
        v.foreU = (float(originX) + cornersX[i] + biasU) / textureWidth;
        v.foreV = (float(originY) + cornersY[i] + biasV) / textureHeight;
    }
    quad.foreWindow[0] = float(x0) / textureWidth;
    quad.foreWindow[1] = float(y0) / textureHeight;
    quad.foreWindow[2] = float(x1 + 1) / textureWidth;
    quad.foreWindow[3] = float(y1 + 1) / textureHeight;

    // The opacity in the steps of the software composites.
    const int opacity = OpacityByte(alphaNow);
    quad.alpha = float(opacity) / 255.0f;
    quad.blendMode = blendMode;
    quad.colorKeyed = blendMode == BLEND_COLORKEY;
    quad.colorKey = uint32_t(colorKey) & 0xFFFFFFu;
    quad.colorMultiply[0] = float(colorMultiply >> 16 & 0xFF) / 255.0f;
    quad.colorMultiply[1] = float(colorMultiply >> 8 & 0xFF) / 255.0f;
    quad.colorMultiply[2] = float(colorMultiply & 0xFF) / 255.0f;
    quad.maskVague = float(maskVague) / 255.0f;
    quad.maskStep = float(maskStep) / 255.0f;
    quad.opaque = surface->GetFormat() != SURFACE_ARGB32 && !maskSurface && !clipInUse &&
                  blendMode == BLEND_NORMAL && opacity == 255;
    quad.exact = IsPixelExact(world);
    quad.windowed = clipInUse;
    quad.shader = shader.empty() ? nullptr : &shader;
    quad.constants = &shaderConstants;
    quad.textures = &shaderTextures;
    return false;
}

void CGpuLayer::Draw(const CMatrix2D& world, float alphaNow, uint32_t) {
    // The colour key is applied at every draw: its change is taken by this pass.
    consumedFlags |= CHANGE_COLOR_KEY;
    if (!gpu || !surface || !IsPicture(surface->GetFormat())) return;
    auto* fore = dynamic_cast<CGpuSurface*>(surface.get());
    if (fore == nullptr) return;
    ISurface* target = gpu->GetRenderTarget();
    if (target != nullptr && gpu->IsClearPending() != 0) {
        gpu->Clear();
        gpu->SetClearPending(0);
    }
    const int targetWidth = target != nullptr ? target->GetAllocatedWidth() : gpu->GetWidth();
    const int targetHeight = target != nullptr ? target->GetAllocatedHeight() : gpu->GetHeight();
    GpuQuad quad;
    if (MakeQuad(world, alphaNow, targetWidth, targetHeight, quad)) return;
    quad.fore = fore;
    quad.forePicture = true;
    quad.mask = dynamic_cast<CGpuSurface*>(maskSurface.get());
    if (maskSurface && quad.mask == nullptr) return;
    quad.pass = ChoosePass(target != nullptr && target->GetFormat() != SURFACE_RGB32);
    gpu->DrawQuad(quad);
}
