#include "display/UISlider.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "display/LayerAttributes.h"
#include "media/SurfaceManager.h"
#include "shell/InputBase.h"
#include "shell/InputCode.h"

namespace {

// The value under `key` when it has type T, else null.
template <class T> const T* Find(const CUISlider::Properties& properties, const char* key) {
    const auto found = properties.find(key);
    return found == properties.end() ? nullptr : std::any_cast<T>(&found->second);
}

} // namespace

// The two images the slider took from the manager, handed back when the last slider sharing
// them goes or when a new image replaces one.
class CUISlider::CImageHold {
public:
    explicit CImageHold(std::shared_ptr<CSurfaceManager> manager) : manager(std::move(manager)) {}
    ~CImageHold() {
        Replace(background, nullptr);
        Replace(controller, nullptr);
    }
    CImageHold(const CImageHold&) = delete;
    CImageHold& operator=(const CImageHold&) = delete;

    // Each image came with one reference of its own, so the old one is given back even when the
    // new one is the same surface.
    void Replace(SurfacePtr& slot, SurfacePtr surface) {
        if (slot && manager) manager->ReleaseSurface(slot);
        slot = std::move(surface);
    }

    std::shared_ptr<CSurfaceManager> manager;
    SurfacePtr background;
    SurfacePtr controller;
};

CUISlider::CUISlider(RendererPtr newRenderer, std::shared_ptr<CSurfaceManager> newSurfaceManager)
    : renderer(std::move(newRenderer)), surfaceManager(std::move(newSurfaceManager)) {
    if (renderer) {
        background = renderer->CreateLayer();
        controller = renderer->CreateLayer();
    }
    images = std::make_shared<CImageHold>(surfaceManager);
}

std::shared_ptr<IDisplayObject> CUISlider::Clone(bool copyState) const {
    auto clone = std::make_shared<CUISlider>(renderer, surfaceManager);
    if (copyState) *clone = *this;
    return clone;
}

bool CUISlider::SetProperties(const Properties& properties) {
    bool isVertical = false;
    if (properties.count("width") != 0)
        isVertical = false;
    else if (properties.count("height") != 0)
        isVertical = true;
    else
        return true;
    const float* x = Find<float>(properties, "x");
    const float* y = Find<float>(properties, "y");
    const std::string* backgroundPath = Find<std::string>(properties, "background_path");
    const std::string* controllerPath = Find<std::string>(properties, "controller_path");
    const int* varMin = Find<int>(properties, "var_min");
    const int* varMax = Find<int>(properties, "var_max");
    const int* varNow = Find<int>(properties, "var_now");
    const SlideCallback* slide = Find<SlideCallback>(properties, "onslide");
    if (!x || !y || !backgroundPath || !controllerPath || !varMin || !varMax || !varNow || !slide)
        return true;
    // A position that is no number would make every later step of the knob meaningless.
    if (!std::isfinite(*x) || !std::isfinite(*y)) return true;
    if (!background || !controller || !surfaceManager) return true;

    SurfacePtr backgroundImage = surfaceManager->GetSurface(*backgroundPath);
    if (!backgroundImage) return true;
    SurfacePtr controllerImage = surfaceManager->GetSurface(*controllerPath);
    if (!controllerImage) {
        surfaceManager->ReleaseSurface(backgroundImage);
        return true;
    }

    vertical = isVertical;
    minValue = *varMin;
    valueRange = static_cast<int64_t>(*varMax) - *varMin;
    onSlide = *slide;
    background->SetLeft(*x);
    background->SetTop(*y);
    background->SetSurface(backgroundImage);
    controller->SetSurface(controllerImage);
    images->Replace(images->background, std::move(backgroundImage));
    images->Replace(images->controller, std::move(controllerImage));

    trackLength = vertical ? background->GetHeight() - controller->GetHeight()
                           : background->GetWidth() - controller->GetWidth();
    // With an empty range every value sits at the start of the track.
    const double offset = valueRange == 0 ? 0.0
                                          : (static_cast<double>(*varNow) - minValue) * trackLength /
                                                static_cast<double>(valueRange);
    if (vertical) {
        controller->SetLeft(*x);
        controller->SetTop(NarrowToFloat(*y + offset));
    } else {
        controller->SetLeft(NarrowToFloat(*x + offset));
        controller->SetTop(*y);
    }
    changeFlags |= CHANGE_SHAPE;
    return false;
}

int CUISlider::ValueAt(float offset, bool beforeStart) const {
    const double low = static_cast<double>(std::min<int64_t>(minValue, minValue + valueRange));
    const double high = static_cast<double>(std::max<int64_t>(minValue, minValue + valueRange));
    double value = 0.0;
    if (trackLength == 0.0f) {
        // A knob as large as the track cannot move: it reads as the start while the pointer is
        // before the track, else as the end.
        value = beforeStart ? minValue : static_cast<double>(minValue + valueRange);
    } else {
        value = minValue + std::trunc(static_cast<double>(valueRange) * offset / trackLength);
    }
    if (!std::isfinite(value)) value = minValue;
    return static_cast<int>(std::clamp(value, low, high));
}

void CUISlider::HandleInput(const CMatrix2D& world, float, uint32_t) {
    CInputBase* input = GetCurrentInput();
    if (!input || !background || !controller) return;
    if (!input->IsDown(CODE_LBUTTON)) {
        dragging = false;
        return;
    }
    // The centre of the client pixel under the cursor, in slider coordinates, moved back by half
    // the knob along the axis so that it stands for the knob's start.
    const TPoint<int> raw = input->GetRawCursorPosition();
    const float cx = static_cast<float>(raw.x) + 0.5f;
    const float cy = static_cast<float>(raw.y) + 0.5f;
    const CMatrix2D inverse = CMatrix2D::Inverse(world);
    float px = inverse.MapX(cx, cy);
    float py = inverse.MapY(cx, cy);
    if (vertical)
        py -= controller->GetHeight() * 0.5f;
    else
        px -= controller->GetWidth() * 0.5f;

    if (!dragging) {
        // Only a press over the track starts a drag; the knob follows from the next frame on.
        if (input->IsDownEdge(CODE_LBUTTON) && background->GetLeft() <= px && px <= background->GetRight() &&
            background->GetTop() <= py && py <= background->GetBottom())
            dragging = true;
        return;
    }

    const float pointer = vertical ? py : px;
    if (pointer == lastPointer) return;
    lastPointer = pointer;
    const float start = vertical ? background->GetTop() : background->GetLeft();
    const float end = vertical ? background->GetBottom() : background->GetRight();
    const float knobSize = vertical ? controller->GetHeight() : controller->GetWidth();
    float knob = 0.0f;
    if (start <= pointer && pointer < start + trackLength)
        knob = pointer;
    else if (pointer < start)
        knob = start;
    else
        knob = end - knobSize + 1.0f;
    if (vertical)
        controller->SetTop(knob);
    else
        controller->SetLeft(knob);
    changeFlags |= CHANGE_SHAPE;
    const int value = ValueAt(knob - start, pointer < start);
    // A copy: the callback may replace or drop this slider.
    if (const SlideCallback callback = onSlide) callback(value);
}

void CUISlider::Draw(const CMatrix2D& world, float alphaNow, uint32_t) {
    // The slider is the only owner that passes over its layers, so it clears what they consumed.
    for (const LayerPtr& layer : {background, controller}) {
        if (!layer) continue;
        layer->Render(world, alphaNow);
        layer->ClearChangeFlags();
    }
}

CUISlider::Properties MakeSliderProperties(const CParamMap& parameters, int currentValue,
                                           CUISlider::SlideCallback onSlide,
                                           const AttributeReadNote& noteRead) {
    const auto text = [&parameters, &noteRead](const char* key) -> std::string {
        if (noteRead) noteRead(key);
        const auto found = parameters.find(key);
        return found == parameters.end() ? std::string() : found->second;
    };
    CUISlider::Properties properties;
    properties["x"] = NarrowToFloat(ParseDecimalNumber(text("x")));
    properties["y"] = NarrowToFloat(ParseDecimalNumber(text("y")));
    if (parameters.count("width") != 0) properties["width"] = ParseDecimalInt(text("width"));
    if (parameters.count("height") != 0) properties["height"] = ParseDecimalInt(text("height"));
    if (noteRead) {
        noteRead("width");
        noteRead("height");
    }
    properties["background_path"] = text("background_path");
    properties["controller_path"] = text("controller_path");
    properties["var_min"] = ParseDecimalInt(text("var_min"));
    properties["var_max"] = ParseDecimalInt(text("var_max"));
    properties["var_now"] = currentValue;
    properties["onslide"] = std::move(onSlide);
    return properties;
}
