#pragma once

// The layer interface and the basic image layer that every renderer's layer class extends.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Point.h"
#include "core/Rect.h"
#include "display/DisplayObject.h"
#include "media/GraphicsRenderer.h"
#include "media/Surface.h"

class CInputBase;

enum LayerBlendMode : int32_t {
    BLEND_NORMAL = 0,
    BLEND_ADD = 1,
    BLEND_MULTIPLY = 2,
    BLEND_COLORKEY = 3, // pixels of the key colour are transparent, all others opaque
    BLEND_SCREEN = 4,
};

// One named constant of a layer's custom shader.
struct ShaderConstant {
    std::string name;
    std::vector<float> values;
    bool operator==(const ShaderConstant& o) const = default;
};

// An extra texture of a layer's custom shader, under its parameter name.
struct ShaderTexture {
    std::string name;
    SurfacePtr surface;
};

// A pointer-event handler; an empty function is "no handler".
using LayerEventHandler = std::function<void()>;

// The interface of every layer: a picture (32-bit, or 8-bit drawn as opaque gray: a gray PNG or
// JPEG) seen through a clip rectangle, an 8-bit mask that
// can also be the rule image of a wipe, a blend mode with a colour key, colour effects and a
// custom shader (GPU only), and six pointer events with dragging.
class ILayer : public virtual IDisplayObject {
public:
    enum EVENT_TYPE : int32_t {
        CLICK = 0,
        ROLLOVER = 1,
        ROLLOUT = 2,
        DRAGIN = 3,
        DRAG = 4,
        DRAGOUT = 5,
    };
    static constexpr int EVENT_COUNT = 6;

    virtual SurfacePtr GetSurface() const = 0;
    virtual SurfacePtr GetMaskSurface() const = 0;
    virtual const TRect<float>& GetClip() const = 0;
    virtual int GetBlendMode() const = 0;
    virtual int GetColorKey() const = 0;
    virtual bool GetNegative() const = 0;
    virtual bool GetGrayscale() const = 0;
    virtual int GetColorMultiply() const = 0;
    virtual std::string GetShader() const = 0;
    virtual std::vector<ShaderConstant> GetShaderConstants() const = 0;
    virtual std::vector<ShaderTexture> GetShaderTextures() const = 0;
    virtual void GetMaskTransition(int& vague, int& step) const = 0;
    virtual int GetClickableThreshold() const = 0;
    virtual bool IsDraggable() const = 0;
    virtual TRect<float> GetDragArea() const = 0;
    // Empty for a type outside 0-5.
    virtual LayerEventHandler GetEventHandler(int type) const = 0;
    // False for a type outside 0-5.
    virtual bool IsEventEnabled(int type) const = 0;

    virtual void SetSurface(const SurfacePtr& surface) = 0;
    // Accepts an empty mask, or an 8-bit mask of the picture's exact size (a 32-bit picture, or
    // an 8-bit one, which is drawn as opaque gray); ignores others.
    virtual void SetMaskSurface(const SurfacePtr& mask) = 0;
    virtual void SetClip(const TRect<float>& rect) = 0;
    virtual void SetBlendMode(int mode) = 0;
    virtual void SetColorKey(int rgb) = 0;
    virtual void SetNegative(bool on) = 0;
    virtual void SetGrayscale(bool on) = 0;
    virtual void SetColorMultiply(int rgb) = 0;
    virtual void SetShader(const std::string& name) = 0;
    virtual void SetShaderConstants(const std::vector<ShaderConstant>& constants) = 0;
    virtual void SetShaderTextures(const std::vector<ShaderTexture>& textures) = 0;
    // vague < 0: the mask is a plain alpha mask; else a wipe at `step` with a soft edge.
    virtual void SetMaskTransition(int vague, int step) = 0;
    virtual void SetClickableThreshold(int threshold) = 0;
    virtual void SetDraggable(bool on) = 0;
    // All four edges 0: no limit.
    virtual void SetDragArea(const TRect<float>& rect) = 0;
    // A type outside 0-5 is ignored.
    virtual void SetEventHandler(int type, const LayerEventHandler& handler) = 0;
    virtual void SetEventEnabled(int type, bool on) = 0;
    virtual void BeginDrag() = 0;
};

using LayerPtr = std::shared_ptr<ILayer>;

// The basic image layer: its state, its change flags and its pointer events, which read the
// input that was current when the layer was made. It draws nothing itself: each renderer makes
// layers of its own class that add the drawing (the software renderer's CSoftwareLayer).
class CLayer : public ILayer, public CDisplayObject {
public:
    // The renderer may be null (a layer that only carries properties).
    explicit CLayer(RendererPtr renderer);
    CLayer(const CLayer&) = default;
    CLayer& operator=(const CLayer&) = default;
    ~CLayer() override = default;

    // IDisplayObject
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    float GetRight() const override;
    float GetBottom() const override;
    float GetWidth() const override;
    float GetHeight() const override;
    void SetVisible(bool v) override;

    // ILayer
    SurfacePtr GetSurface() const override { return surface; }
    SurfacePtr GetMaskSurface() const override { return maskSurface; }
    const TRect<float>& GetClip() const override { return clip; }
    int GetBlendMode() const override { return blendMode; }
    int GetColorKey() const override { return colorKey; }
    bool GetNegative() const override { return negative; }
    bool GetGrayscale() const override { return grayscale; }
    int GetColorMultiply() const override { return colorMultiply; }
    std::string GetShader() const override { return shader; }
    std::vector<ShaderConstant> GetShaderConstants() const override { return shaderConstants; }
    std::vector<ShaderTexture> GetShaderTextures() const override { return shaderTextures; }
    void GetMaskTransition(int& vague, int& step) const override {
        vague = maskVague;
        step = maskStep;
    }
    int GetClickableThreshold() const override { return clickableThreshold; }
    bool IsDraggable() const override { return draggable; }
    TRect<float> GetDragArea() const override { return dragArea; }
    LayerEventHandler GetEventHandler(int type) const override;
    bool IsEventEnabled(int type) const override;

    void SetSurface(const SurfacePtr& surface) override;
    void SetMaskSurface(const SurfacePtr& mask) override;
    void SetClip(const TRect<float>& rect) override;
    void SetBlendMode(int mode) override;
    void SetColorKey(int rgb) override;
    void SetNegative(bool on) override;
    void SetGrayscale(bool on) override;
    void SetColorMultiply(int rgb) override;
    void SetShader(const std::string& name) override;
    void SetShaderConstants(const std::vector<ShaderConstant>& constants) override;
    void SetShaderTextures(const std::vector<ShaderTexture>& textures) override;
    void SetMaskTransition(int vague, int step) override;
    void SetClickableThreshold(int threshold) override { clickableThreshold = threshold; }
    void SetDraggable(bool on) override { draggable = on; }
    void SetDragArea(const TRect<float>& rect) override { dragArea = rect; }
    void SetEventHandler(int type, const LayerEventHandler& handler) override;
    void SetEventEnabled(int type, bool on) override;
    void BeginDrag() override;

    // Operations of the image layer itself.
    virtual SurfacePtr GetCachedSurface() const { return cachedSurface; }
    virtual void SetRollOutHandler(const LayerEventHandler& handler) { SetEventHandler(ROLLOUT, handler); }
    // Whether the cursor (window client pixels) is over a pixel of the layer that counts.
    virtual bool HitTestCursor();
    // The software layer's: brings its cache and its place on the target up to date.
    virtual void PrepareCachedSurface(const CMatrix2D& world, uint32_t flags, bool smooth);
    // The software layer's: recomputes the wipe's 8-bit alpha from the rule image.
    virtual void UpdateMaskAlpha();

    // CDisplayObject
    void UpdateMatrix() override;
    void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
    // Nothing: the renderers' layer classes draw.
    void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

    // The input whose cursor and buttons the layer reads (null: no pointer events).
    CInputBase* GetInput() const { return input; }
    void SetInput(CInputBase* newInput) { input = newInput; }
    const RendererPtr& GetRenderer() const { return renderer; }
    const CMatrix2D& GetInverseMatrix() const { return inverseMatrix; }
    const TRect<int>& GetDrawRect() const { return drawRect; }
    bool IsCursorOver() const { return cursorOver; }
    bool IsDragging() const { return dragging; }

protected:
    // The opacity 0..255 that both renderers draw with: the software composites work in these
    // steps, and the GPU layer rounds to them so that the two draw the same picture.
    static int OpacityByte(float alpha);
    bool HasEnabledHandler(int type) const;
    // Calls a copy of the handler, so that a handler replacing itself stays alive until it returns.
    void FireEvent(int type);
    // Rebuilds the world matrix (and its inverse) from the parent matrix of the last pass.
    void RebuildMatrix();

    RendererPtr renderer;
    CInputBase* input = nullptr;
    SurfacePtr surface;
    SurfacePtr maskSurface;
    SurfacePtr transitionAlpha;
    TRect<float> clip;
    int blendMode = BLEND_NORMAL;
    int colorKey = 0;
    bool negative = false;
    bool grayscale = false;
    int colorMultiply = 0xFFFFFF;
    std::string shader;
    std::vector<ShaderConstant> shaderConstants;
    std::vector<ShaderTexture> shaderTextures;
    int maskVague = -1;
    int maskStep = 0;
    int clickableThreshold = 0;
    bool draggable = false;
    TRect<float> dragArea;
    std::array<LayerEventHandler, EVENT_COUNT> eventHandlers;
    std::array<bool, EVENT_COUNT> eventEnabled{true, true, true, true, true, true};
    bool cursorOver = false;
    // A drag is in progress. Kept apart from dragStartCursor, whose idle value (-1, -1) is also
    // a cursor position a drag could start at.
    bool dragging = false;
    TPoint<float> dragStartCursor{-1.0f, -1.0f};
    TPoint<float> dragStartPosition;
    CMatrix2D inverseMatrix;
    TRect<int> drawRect;
    // The picture itself, or a resampled copy with alpha (format 2) of the part on the target.
    SurfacePtr cachedSurface;
    bool matrixUpdated = false;
    bool cacheIncomplete = false;
};
