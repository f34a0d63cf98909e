#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "display/DisplayObject.h"
#include "display/Layer.h"
#include "display/LayerAttributes.h"
#include "media/GraphicsRenderer.h"

class CSurfaceManager;

// The engine's built-in control: a horizontal or vertical slider made of a track image and a
// knob image that the player drags with the left button. Its value is an integer from a
// minimum (knob at the start of the track) to a maximum (knob at the end); while the knob
// moves the slide callback receives the new value. The two layers are drawn with the slider's
// matrix and opacity; they never receive input themselves.
class CUISlider : public CDisplayObject {
public:
    // Key -> value: "x", "y" float; "width" or "height" (either, any type) selects the
    // orientation; "background_path", "controller_path" std::string; "var_min", "var_max",
    // "var_now" int; "onslide" SlideCallback.
    using Properties = std::map<std::string, std::any>;
    using SlideCallback = std::function<void(int)>;

    // The images are taken from the manager by name (shared with other users) and handed back
    // when the last slider showing them goes.
    CUISlider(RendererPtr renderer, std::shared_ptr<CSurfaceManager> surfaceManager);
    CUISlider(const CUISlider&) = default;
    CUISlider& operator=(const CUISlider&) = default;
    ~CUISlider() override = default;

    // A slider on the same renderer and manager; with copyState it has this one's state and
    // shares its two layers.
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
    void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

    // Builds the slider. True on failure: no orientation, a missing key or a value of another
    // type, a position that is not a finite number, or an image that cannot be loaded; the
    // slider is then left as it was.
    [[nodiscard]] virtual bool SetProperties(const Properties& properties);

    const LayerPtr& GetBackground() const { return background; }
    const LayerPtr& GetController() const { return controller; }
    bool IsVertical() const { return vertical; }
    float GetTrackLength() const { return trackLength; }
    bool IsDragging() const { return dragging; }

private:
    class CImageHold;

    // The value for a knob `offset` pixels along the track, within the range's ends.
    int ValueAt(float offset, bool beforeStart) const;

    RendererPtr renderer;
    std::shared_ptr<CSurfaceManager> surfaceManager;
    bool vertical = false;
    LayerPtr background;
    LayerPtr controller;
    // The images of the two layers; shared, like the layers, by copies of the slider.
    std::shared_ptr<CImageHold> images;
    float trackLength = 0.0f; // how far the knob travels: track size minus knob size
    int minValue = 0;
    int64_t valueRange = 0; // var_max - var_min; 64-bit, as the full int range does not fit 32 bits
    SlideCallback onSlide;
    bool dragging = false;
    float lastPointer = 0.0f; // pointer along the axis at the last handled frame
};

// The property map of the "slider" tag from its parameter texts: "x" and "y" are read as the C
// library's atof reads them, the integers as its atoi does, both independent of the locale;
// "width" and "height" are included (as int) only when present. `currentValue` becomes
// "var_now" and `onSlide` "onslide".
CUISlider::Properties MakeSliderProperties(const CParamMap& parameters, int currentValue,
                                           CUISlider::SlideCallback onSlide,
                                           const AttributeReadNote& noteRead = {});
