/*
 * Holds the base image layer's state and records each effective change as bits in changeFlags,
 * which the renderer subclasses read to decide what to rebuild. Most setters compare with the
 * stored value first, through Store or by hand, so setting the same value raises no flag;
 * SetShaderTextures always raises one. The matrix methods keep inverseMatrix in step with
 * worldMatrix for the cursor hit test. The event accessors bound-check the type before indexing
 * the six handler slots.
 */
#include "display/Layer.h"

#include <cmath>
#include <utility>

#include "shell/InputBase.h"

namespace {

// Keeps indexes into eventHandlers and eventEnabled inside 0..5; -1 or 6 are rejected and never
// used as an index.
bool IsEventType(int type) { return type >= 0 && type < ILayer::EVENT_COUNT; }

// Compares element by element in order, so the same constants listed in another order count as a
// change.
bool SameConstants(const std::vector<ShaderConstant>& a, const std::vector<ShaderConstant>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].values != b[i].values) return false;
    }
    return true;
}

} // namespace

CLayer::CLayer(RendererPtr renderer) : renderer(std::move(renderer)), input(GetCurrentInput()) {
    // Opacity and blend mode are applied afresh by every draw pass.
    passConsumeMask = CHANGE_ALPHA | CHANGE_BLEND_MODE;
}

// The clone always gets the renderer; with copyState the defaulted assignment then overwrites
// every field, handlers and input included.
std::shared_ptr<IDisplayObject> CLayer::Clone(bool copyState) const {
    auto clone = std::make_shared<CLayer>(renderer);
    if (copyState) *clone = *this;
    return clone;
}

// A zero clip width means the whole picture: a clip width of 100 on a 640-wide surface gives 100,
// a zero one gives 640.
float CLayer::GetWidth() const {
    if (!surface) return 0.0f;
    return clip.width != 0.0f ? clip.width : static_cast<float>(surface->GetWidth());
}

float CLayer::GetHeight() const {
    if (!surface) return 0.0f;
    return clip.height != 0.0f ? clip.height : static_cast<float>(surface->GetHeight());
}

// The edge is inclusive: left 10 with width 100 gives 109.
float CLayer::GetRight() const { return surface ? left + GetWidth() - 1.0f : 0.0f; }
float CLayer::GetBottom() const { return surface ? top + GetHeight() - 1.0f : 0.0f; }

void CLayer::SetVisible(bool v) {
    // A layer that reappears under the cursor must not report a roll-out for the time it was hidden.
    if (v && !visible && eventHandlers[ROLLOUT]) cursorOver = HitTestCursor();
    CDisplayObject::SetVisible(v);
}

// HitTestCursor maps the cursor through inverseMatrix, so the inverse is recomputed whenever the
// world matrix is.
void CLayer::UpdateMatrix() {
    CDisplayObject::UpdateMatrix();
    inverseMatrix = CMatrix2D::Inverse(worldMatrix);
    matrixUpdated = true;
}

// A layer that only carries properties (or one of no renderer) has no pixels to draw.
void CLayer::Draw(const CMatrix2D&, float, uint32_t) {}
void CLayer::PrepareCachedSurface(const CMatrix2D&, uint32_t, bool) {}
void CLayer::UpdateMaskAlpha() {}

// Builds from the stored parentMatrix rather than through CDisplayObject::UpdateMatrix.
void CLayer::RebuildMatrix() {
    worldMatrix = parentMatrix;
    ApplyTransform(worldMatrix);
    inverseMatrix = CMatrix2D::Inverse(worldMatrix);
    matrixUpdated = true;
}

LayerEventHandler CLayer::GetEventHandler(int type) const {
    return IsEventType(type) ? eventHandlers[type] : LayerEventHandler();
}

bool CLayer::IsEventEnabled(int type) const { return IsEventType(type) && eventEnabled[type]; }

// Mask and cache are dropped because both were made for the old picture; a colour-keyed layer also
// flags its key, as the keyed pixels depend on the picture.
void CLayer::SetSurface(const SurfacePtr& newSurface) {
    changeFlags |= CHANGE_SHAPE;
    if (blendMode == BLEND_COLORKEY) changeFlags |= CHANGE_COLOR_KEY;
    surface = newSurface;
    maskSurface.reset();
    cachedSurface.reset();
}

void CLayer::SetMaskSurface(const SurfacePtr& mask) {
    // A null mask is always accepted and clears the mask; a non-null one is ignored without a
    // surface, or on a format or size mismatch.
    if (mask) {
        if (!surface) return;
        // An 8-bit picture is drawn as opaque gray, and masked as any opaque picture.
        const int format = surface->GetFormat();
        if (format != SURFACE_RGB32 && format != SURFACE_ARGB32 && format != SURFACE_A8) return;
        if (mask->GetFormat() != SURFACE_A8) return;
        if (mask->GetWidth() != surface->GetWidth() || mask->GetHeight() != surface->GetHeight()) return;
    }
    maskSurface = mask;
    changeFlags |= CHANGE_SHAPE;
}

void CLayer::SetClip(const TRect<float>& rect) {
    if (rect.left == clip.left && rect.top == clip.top && rect.right == clip.right &&
        rect.bottom == clip.bottom)
        return;
    clip = rect;
    changeFlags |= CHANGE_SHAPE;
}

void CLayer::SetBlendMode(int mode) {
    if (!Store(blendMode, mode)) return;
    changeFlags |= CHANGE_BLEND_MODE;
    if (mode == BLEND_COLORKEY) changeFlags |= CHANGE_COLOR_KEY;
}

void CLayer::SetColorKey(int rgb) {
    if (Store(colorKey, rgb)) changeFlags |= CHANGE_COLOR_KEY;
}
void CLayer::SetNegative(bool on) {
    if (Store(negative, on)) changeFlags |= CHANGE_SHAPE;
}
void CLayer::SetGrayscale(bool on) {
    if (Store(grayscale, on)) changeFlags |= CHANGE_SHAPE;
}
void CLayer::SetColorMultiply(int rgb) {
    if (Store(colorMultiply, rgb)) changeFlags |= CHANGE_SHAPE;
}
void CLayer::SetShader(const std::string& name) {
    if (Store(shader, name)) changeFlags |= CHANGE_SHAPE;
}

void CLayer::SetShaderConstants(const std::vector<ShaderConstant>& constants) {
    if (SameConstants(shaderConstants, constants)) return;
    shaderConstants = constants;
    changeFlags |= CHANGE_SHAPE;
}

// No comparison here: every call raises CHANGE_SHAPE, even with the same textures.
void CLayer::SetShaderTextures(const std::vector<ShaderTexture>& textures) {
    shaderTextures = textures;
    changeFlags |= CHANGE_SHAPE;
}

void CLayer::SetMaskTransition(int vague, int step) {
    if (vague == maskVague && step == maskStep) return;
    maskVague = vague;
    maskStep = step;
    changeFlags |= CHANGE_SHAPE;
}

void CLayer::SetEventHandler(int type, const LayerEventHandler& handler) {
    if (!IsEventType(type)) return;
    if (type == ROLLOUT && visible && !draggable) {
        bool any = false;
        for (const auto& h : eventHandlers)
            any = any || static_cast<bool>(h);
        // The first handler starts from where the cursor is now, so it does not fire at once.
        if (!any) cursorOver = HitTestCursor();
    }
    eventHandlers[type] = handler;
}

void CLayer::SetEventEnabled(int type, bool on) {
    if (IsEventType(type)) eventEnabled[type] = on;
}

// Example: alpha 0.5 gives floor(128.0) = 128; positive infinity gives 255, and NaN fails both
// comparisons and gives 0.
int CLayer::OpacityByte(float alphaNow) {
    // Clamped as a float first: an infinite or NaN alpha must not reach the integer conversion.
    const float scaled = std::floor(alphaNow * 255.0f + 0.5f);
    return scaled >= 255.0f ? 255 : (scaled > 0.0f ? static_cast<int>(scaled) : 0);
}
