// Pixel edits of a layer's picture, or of every frame of an animation: negative, gray, sepia,
// colour add and multiply, and drawing another image onto it.

#include "tags/LayerPixels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/TextHelpers.h"
#include "display/AnimationLayer.h"
#include "display/OrvanteLayer.h"
#include "media/SurfaceManager.h"
#include "render/software/BlitClipping.h"
#include "tags/TagMessages.h"

namespace {

using tag_messages::kFileUnusable;
constexpr const char* kEconomized =
    "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。";
using tag_messages::kNoSurface;
constexpr const char* kNotEditable = "このレイヤーはピクセル操作できません。";
constexpr const char* kFrameWithoutSurface =
    "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
constexpr const char* kFrameNotEditable =
    "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";

// What an edit reports when the owner's picture is missing or has no pixel memory.
struct EditErrors {
    const char* noSurface;
    const char* notEditable;
};

std::string Attribute(const PixelAttributes& attributes, const char* key) {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

bool HasHexPrefix(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Every pixel of every row through f(pixel bytes B, G, R, A).
template <class F> void ForEachPixel(ISurface& s, F f) {
    const int w = s.GetWidth();
    for (int y = 0; y < s.GetHeight(); ++y) {
        uint8_t* p = s.GetRow(y);
        for (int x = 0; x < w; ++x, p += 4)
            f(p);
    }
}

uint8_t Trunc8(float v) { return static_cast<uint8_t>(static_cast<int>(v)); }

void Blend(ISurface& target, const PixelAttributes& attributes, CSurfaceManager* manager,
           std::string& error) {
    SurfacePtr image = manager ? manager->GetSurface(Attribute(attributes, "file")) : nullptr;
    // The manager's reference goes back at once; this pointer keeps the image for the copy.
    if (image) manager->ReleaseSurface(image);
    if (!image) {
        error = kFileUnusable;
        return;
    }
    image->Lock();
    if (image->GetRow(0) == nullptr) {
        error = kEconomized;
        return;
    }
    const TRect<int> placed(ParseDecimalInt(Attribute(attributes, "left")),
                            ParseDecimalInt(Attribute(attributes, "top")), image->GetWidth(),
                            image->GetHeight());
    const TRect<int> bounds(0, 0, target.GetWidth(), target.GetHeight());
    const BlitRect r = ClipBlitRects(placed, bounds);
    if (!r.notEmpty) return;
    const int tf = target.GetFormat();
    const int sf = image->GetFormat();
    if (tf == SURFACE_RGB32 && sf == SURFACE_RGB32)
        BlitCopy(target, *image, r);
    else if (tf == SURFACE_RGB32 && sf == SURFACE_ARGB32)
        BlitAlphaOntoOpaque(target, *image, r);
    else if (tf == SURFACE_ARGB32 && sf == SURFACE_RGB32)
        BlitOpaque(target, *image, r);
    else if (tf == SURFACE_ARGB32 && sf == SURFACE_ARGB32)
        BlitNormalAlpha(target, *image, r);
}

bool IsPixelMode(const std::string& mode) {
    return mode == "negative" || mode == "gray" || mode == "sepia" || mode == "add" || mode == "multiply" ||
           mode == "blend";
}

} // namespace

uint32_t ParsePixelColor(const std::string& text) {
    uint32_t result = ParseHexNumber(text);
    // A colour written as RRGGBB (or 0xRRGGBB) is opaque.
    if (text.size() == 6 || (text.size() == 8 && HasHexPrefix(text))) result |= 0xFF000000u;
    return result;
}

std::string PixelOperation(const SurfacePtr& surface, const PixelAttributes& attributes,
                           CSurfaceManager* manager) {
    const std::string mode = Attribute(attributes, "mode");
    if (!IsPixelMode(mode)) return "";
    if (!surface) return "";
    surface->Lock();
    // The edits address four bytes per pixel; an 8-bit picture is left as it is (a layer's is
    // widened to 32 bits before it comes here).
    const int format = surface->GetFormat();
    if ((format != SURFACE_RGB32 && format != SURFACE_ARGB32) || surface->GetRow(0) == nullptr) return "";
    ISurface& s = *surface;
    if (mode == "negative") {
        ForEachPixel(s, [](uint8_t* p) {
            p[0] = static_cast<uint8_t>(255 - p[0]);
            p[1] = static_cast<uint8_t>(255 - p[1]);
            p[2] = static_cast<uint8_t>(255 - p[2]);
        });
    } else if (mode == "gray") {
        ForEachPixel(s, [](uint8_t* p) {
            const float v = 0.586611f * static_cast<float>(p[1]) + 0.298912f * static_cast<float>(p[2]) +
                            0.114478f * static_cast<float>(p[0]);
            p[0] = p[1] = p[2] = Trunc8(v);
        });
    } else if (mode == "sepia") {
        ForEachPixel(s, [](uint8_t* p) {
            const float k = 0.298912f * static_cast<float>(p[2]) + 0.586611f * static_cast<float>(p[1]) +
                            0.114478f * static_cast<float>(p[0]);
            p[2] = static_cast<uint8_t>(static_cast<int>(k * 240.0f) >> 8);
            p[1] = static_cast<uint8_t>(static_cast<int>(k * 200.0f) >> 8);
            p[0] = static_cast<uint8_t>(static_cast<int>(k * 145.0f) >> 8);
        });
    } else if (mode == "add" || mode == "multiply") {
        const uint32_t colour = ParsePixelColor(Attribute(attributes, "color"));
        uint8_t c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = static_cast<uint8_t>(colour >> (8 * i));
        if (mode == "add") {
            ForEachPixel(s, [&c](uint8_t* p) {
                for (int i = 0; i < 4; ++i)
                    p[i] = static_cast<uint8_t>(std::min(255, p[i] + c[i]));
            });
        } else {
            ForEachPixel(s, [&c](uint8_t* p) {
                for (int i = 0; i < 3; ++i)
                    p[i] = static_cast<uint8_t>((p[i] * c[i]) >> 8);
            });
        }
    } else {
        std::string error;
        Blend(s, attributes, manager, error);
        return error;
    }
    return "";
}

bool DetachSurface(SurfacePtr& s, CSurfaceManager* manager, IGraphicsRenderer* renderer,
                   const std::function<void(const SurfacePtr&)>& setOwnerSurface) {
    if (!manager) return false; // nothing shares a picture no manager lent
    manager->ReleaseSurface(s);
    if (!manager->GetSurfaceName(s)) {
        // Nobody else holds it: it leaves the manager and is edited in place.
        manager->PurgeCached(s);
        return false;
    }
    // Another user has the image: edit a private copy instead.
    SurfacePtr copy = renderer ? renderer->CreateSurface() : std::make_shared<CSurface>();
    if (!copy || copy->Create(s->GetWidth(), s->GetHeight(), s->GetFormat(), 0)) return true;
    copy->Lock();
    s->Lock();
    if (copy->GetRow(0) == nullptr || s->GetRow(0) == nullptr) return true;
    const size_t bytes = static_cast<size_t>(std::min(s->GetPitch(), copy->GetPitch()));
    for (int y = 0; y < s->GetHeight(); ++y)
        std::memcpy(copy->GetRow(y), s->GetRow(y), bytes);
    if (setOwnerSurface) setOwnerSurface(copy);
    s = copy;
    return false;
}

namespace {

// The opaque 32-bit copy of an 8-bit picture, as it is drawn (red = green = blue = its value),
// made with the renderer; null when it cannot be made.
SurfacePtr WidenGray(ISurface& gray, IGraphicsRenderer* renderer) {
    SurfacePtr wide = renderer ? renderer->CreateSurface() : std::make_shared<CSurface>();
    if (!wide || wide->Create(gray.GetWidth(), gray.GetHeight(), SURFACE_RGB32, 0)) return nullptr;
    wide->Lock();
    gray.Lock();
    if (wide->GetRow(0) == nullptr || gray.GetRow(0) == nullptr) return nullptr;
    for (int y = 0; y < gray.GetHeight(); ++y) {
        const uint8_t* in = gray.GetRow(y);
        uint8_t* out = wide->GetRow(y);
        for (int x = 0; x < gray.GetWidth(); ++x, out += 4)
            out[0] = out[1] = out[2] = in[x], out[3] = 255;
    }
    return wide;
}

// Gives the owner its private copy. Setting a surface drops the mask, but the copy has the
// size and format of the picture the mask was accepted for, so the mask is put back: an edit
// must not unmask a layer only because another layer happened to show the same image.
void TakeCopy(ILayer& owner, const SurfacePtr& copy) {
    const SurfacePtr mask = owner.GetMaskSurface();
    owner.SetSurface(copy);
    owner.SetMaskSurface(mask);
}

// Checks the surface `s` that `owner` shows, detaches it and edits it. Pixels changed in
// place are no change the layer would notice, so the owner is told, and its resampled copy
// and the stage's change check see the new picture.
std::string EditPicture(ILayer& owner, SurfacePtr s, const PixelAttributes& attributes,
                        CSurfaceManager* manager, IGraphicsRenderer* renderer, const EditErrors& errors) {
    if (!s) return errors.noSurface;
    s->Lock();
    if (s->GetRow(0) == nullptr) return errors.notEditable;
    if (DetachSurface(s, manager, renderer, [&owner](const SurfacePtr& copy) { TakeCopy(owner, copy); }))
        return errors.notEditable;
    // An 8-bit picture, drawn as gray, is edited as the same gray picture in 32 bits would be:
    // the layer takes the 32-bit copy, which every edit can colour.
    if (s->GetFormat() == SURFACE_A8 && IsPixelMode(Attribute(attributes, "mode"))) {
        SurfacePtr wide = WidenGray(*s, renderer);
        if (!wide) return errors.notEditable;
        TakeCopy(owner, wide);
        s = wide;
    }
    std::string error = PixelOperation(s, attributes, manager);
    if (error.empty()) owner.AddChangeFlags(CHANGE_SHAPE);
    return error;
}

} // namespace

std::string EditLayerPixels(ILayer& layer, const PixelAttributes& attributes, CSurfaceManager* manager,
                            IGraphicsRenderer* renderer) {
    return EditPicture(layer, layer.GetSurface(), attributes, manager, renderer, {kNoSurface, kNotEditable});
}

std::string EditAnimationPixels(CAnimationLayer& animation, const PixelAttributes& attributes,
                                CSurfaceManager* manager, IGraphicsRenderer* renderer) {
    // The surfaces edited so far. Frames may show one surface object (the same frame layer at
    // two times, or layers sharing a picture the manager did not lend): it is edited once, or
    // "negative" would undo itself. A frame still showing the image an earlier frame was
    // detached from is not skipped: it borrowed its own reference, which it gives back in turn.
    std::vector<SurfacePtr> edited;
    std::string error;
    for (const auto& [time, frame] : animation.GetFrames()) {
        if (!frame) break; // the loop point: what follows is never shown
        const SurfacePtr s = frame->GetSurface();
        if (s && std::find(edited.begin(), edited.end(), s) != edited.end()) continue;
        error =
            EditPicture(*frame, s, attributes, manager, renderer, {kFrameWithoutSurface, kFrameNotEditable});
        if (!error.empty()) break;
        edited.push_back(frame->GetSurface());
    }
    // The frames edited before a failure stay edited, and the animation shows them.
    if (!edited.empty()) animation.AddChangeFlags(CHANGE_SHAPE);
    return error;
}

std::string PixelOperation(const COrvanteLayer& node, const SurfacePtr& surface,
                           const PixelAttributes& attributes) {
    return PixelOperation(surface, attributes, node.GetSurfaceManager().get());
}

std::string EditPixels(COrvanteLayer& node, const PixelAttributes& attributes) {
    CSurfaceManager* manager = node.GetSurfaceManager().get();
    IGraphicsRenderer* renderer = node.GetRenderer().get();
    if (auto* animation = dynamic_cast<CAnimationLayer*>(node.GetForePage().get()))
        return EditAnimationPixels(*animation, attributes, manager, renderer);
    // A private copy goes to both pages through the node's own setter.
    return EditLayerPixels(node, attributes, manager, renderer);
}
