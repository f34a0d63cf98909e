#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Matrix2D.h"
#include "core/Rect.h"
#include "display/HitPolygon.h"

// What changed on a display object since its owner last cleared the flags.
enum DisplayChange : uint32_t {
    CHANGE_POSITION = 0x01,
    CHANGE_ALPHA = 0x02,
    CHANGE_SHAPE = 0x04,
    CHANGE_VISIBILITY = 0x08,
    CHANGE_BLEND_MODE = 0x10,
    CHANGE_COLOR_KEY = 0x20,
};

// Everything drawn or given pointer input. Layer interfaces inherit it virtually, so a class
// deriving from one of them and from CDisplayObject has a single IDisplayObject.
class IDisplayObject {
public:
    virtual ~IDisplayObject() = default;
    // A new object of the same class; with copyState it carries this object's state.
    virtual std::shared_ptr<IDisplayObject> Clone(bool copyState) const = 0;
    virtual void ProcessInput(const CMatrix2D& parent, float parentAlpha) = 0;
    virtual void Render(const CMatrix2D& parent, float parentAlpha) = 0;

    virtual float GetLeft() const = 0;
    virtual float GetTop() const = 0;
    virtual float GetRight() const = 0;
    virtual float GetBottom() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual float GetAlpha() const = 0;
    virtual float GetAnchorX() const = 0;
    virtual float GetAnchorY() const = 0;
    virtual float GetXScale() const = 0;
    virtual float GetYScale() const = 0;
    virtual float GetRotate() const = 0;
    virtual bool GetReverseX() const = 0;
    virtual bool GetReverseY() const = 0;
    virtual bool GetVisible() const = 0;
    virtual uint32_t GetChangeFlags() const = 0;

    virtual void SetLeft(float v) = 0;
    virtual void SetTop(float v) = 0;
    virtual void SetAlpha(float v) = 0;
    virtual void SetAnchorX(float v) = 0;
    virtual void SetAnchorY(float v) = 0;
    virtual void SetXScale(float v) = 0;
    virtual void SetYScale(float v) = 0;
    virtual void SetRotate(float degrees) = 0;
    virtual void SetReverseX(bool v) = 0;
    virtual void SetReverseY(bool v) = 0;
    virtual void SetVisible(bool v) = 0;
    virtual void AddChangeFlags(uint32_t bits) = 0;

    // Grows `bounds` (initialised by the caller) to hold the object's transformed corners.
    // With transformApplied, `parent` already includes the object's own transform.
    virtual void ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent, bool transformApplied) const = 0;
    // Appends the object's transformed outline.
    virtual void CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                    bool transformApplied) const = 0;
    // Forgets the changes that the passes since the last call have consumed.
    virtual void ClearChangeFlags() = 0;
};

// The standard display object: keeps the transform, opacity and visibility, recomputes the
// world matrix only after a change, multiplies opacity down the tree, and calls HandleInput and
// Draw, which subclasses implement. It has no size of its own.
class CDisplayObject : public virtual IDisplayObject {
public:
    CDisplayObject() = default;
    CDisplayObject(const CDisplayObject&) = default;
    CDisplayObject& operator=(const CDisplayObject&) = default;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    void ProcessInput(const CMatrix2D& parent, float parentAlpha) override {
        Visit(parent, parentAlpha, false);
    }
    void Render(const CMatrix2D& parent, float parentAlpha) override { Visit(parent, parentAlpha, true); }

    float GetLeft() const override { return left; }
    float GetTop() const override { return top; }
    float GetRight() const override { return 0.0f; }
    float GetBottom() const override { return 0.0f; }
    float GetWidth() const override { return 0.0f; }
    float GetHeight() const override { return 0.0f; }
    float GetAlpha() const override { return alpha; }
    float GetAnchorX() const override { return anchorX; }
    float GetAnchorY() const override { return anchorY; }
    float GetXScale() const override { return xScale; }
    float GetYScale() const override { return yScale; }
    float GetRotate() const override { return rotate; }
    bool GetReverseX() const override { return reverseX; }
    bool GetReverseY() const override { return reverseY; }
    bool GetVisible() const override { return visible; }
    uint32_t GetChangeFlags() const override;

    void SetLeft(float v) override;
    void SetTop(float v) override;
    void SetAlpha(float v) override;
    void SetAnchorX(float v) override;
    void SetAnchorY(float v) override;
    void SetXScale(float v) override;
    void SetYScale(float v) override;
    void SetRotate(float degrees) override;
    void SetReverseX(bool v) override;
    void SetReverseY(bool v) override;
    void SetVisible(bool v) override;
    void AddChangeFlags(uint32_t bits) override { changeFlags |= bits; }

    void ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent, bool transformApplied) const override;
    void CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                            bool transformApplied) const override;
    void ClearChangeFlags() override;

    // Post-multiplies m by the local transform: the local point (anchorX, anchorY) is the fixed
    // point of rotation, scale and flips and lands at (left + anchorX, top + anchorY).
    virtual void ApplyTransform(CMatrix2D& m) const;
    // The step shared by both passes.
    virtual void Visit(const CMatrix2D& parent, float parentAlpha, bool drawPass);
    virtual void UpdateMatrix();
    // Per-class hooks, given the world matrix, the opacity multiplied down the tree and the
    // change flags of this pass.
    virtual void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags);
    virtual void Draw(const CMatrix2D& world, float alpha, uint32_t flags);

    const CMatrix2D& GetWorldMatrix() const { return worldMatrix; }

protected:
    // Sets a property; true when its value changed, which is what marks the object for drawing.
    template <class T> static bool Store(T& field, const T& value) {
        if (field == value) return false;
        field = value;
        return true;
    }

    float left = 0.0f;
    float top = 0.0f;
    float alpha = 1.0f;
    float anchorX = 0.0f;
    float anchorY = 0.0f;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float rotate = 0.0f; // degrees, within (-360, 360)
    bool reverseX = false;
    bool reverseY = false;
    bool visible = true;
    uint32_t changeFlags = CHANGE_POSITION | CHANGE_SHAPE; // a new object is placed and drawn
    uint32_t drawConsumeMask = CHANGE_SHAPE;               // consumed when the draw pass really draws
    uint32_t passConsumeMask = CHANGE_ALPHA; // consumed by every draw pass over a visible object
    uint32_t consumedFlags = 0;
    CMatrix2D worldMatrix;
    CMatrix2D parentMatrix; // the parent matrix seen at the last pass
};
