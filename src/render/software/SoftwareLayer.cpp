// The software drawing of the image layer: the cache of the transformed picture, the rule
// wipe's alpha, and the composite onto the renderer's current target.

#include "render/software/SoftwareLayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "display/PixelEdges.h"
#include "render/software/BlitClipping.h"
#include "render/software/GdiRenderer.h"
#include "render/software/LayerKernels.h"

namespace {

// A 16.16 fixed-point number, kept within a range no walk over a cache can overflow.
int64_t ToFixed(float v) {
    const double d = static_cast<double>(v) * 65536.0;
    constexpr double kLimit = 70368744177664.0; // 2^46
    if (!(d > -kLimit)) return -static_cast<int64_t>(kLimit);
    if (!(d < kLimit)) return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(d);
}

} // namespace

uint64_t CSoftwareLayer::Identity::Next() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

CSoftwareLayer::CSoftwareLayer(RendererPtr renderer)
    : CLayer(std::move(renderer)), screen(dynamic_cast<CGdiRenderer*>(this->renderer.get())) {}

std::shared_ptr<IDisplayObject> CSoftwareLayer::Clone(bool copyState) const {
    auto clone = std::make_shared<CSoftwareLayer>(renderer);
    if (copyState) *clone = *this;
    return clone;
}

const SurfacePtr& CSoftwareLayer::DrawnPicture() const {
    static const SurfacePtr kNone;
    if (!surface) return kNone;
    if (surface->GetFormat() == SURFACE_A8) return grayPictureOf == surface.get() ? grayPicture : kNone;
    return IsColourFormat(surface->GetFormat()) ? surface : kNone;
}

bool CSoftwareLayer::UpdateGrayPicture(uint32_t& flags) {
    if (!surface || surface->GetFormat() != SURFACE_A8) {
        // A colour picture needs no copy: the memory goes at once.
        grayPicture.reset();
        grayPictureOf = nullptr;
        return !surface || !IsColourFormat(surface->GetFormat());
    }
    const int w = surface->GetWidth();
    const int h = surface->GetHeight();
    const bool current = grayPicture && grayPictureOf == surface.get() && grayPicture->GetWidth() == w &&
                         grayPicture->GetHeight() == h;
    // Pixels changed in place come with CHANGE_SHAPE; a move or a new opacity keeps the copy.
    if (current && !(changeFlags & CHANGE_SHAPE)) return false;
    grayPictureOf = nullptr;
    // Refilled in place unless the cache or a clone shares it.
    const long users = 1 + (cachedSurface == grayPicture ? 1 : 0);
    if (!current || grayPicture.use_count() > users) {
        if (cachedSurface == grayPicture) cachedSurface.reset();
        auto copy = std::make_shared<CSurface>();
        if (copy->Create(w, h, SURFACE_RGB32, 0)) {
            grayPicture.reset();
            return true;
        }
        grayPicture = copy;
    }
    surface->Lock();
    grayPicture->Lock();
    if (surface->GetRow(0) == nullptr || grayPicture->GetRow(0) == nullptr) return true;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = surface->GetRow(y);
        auto* out = reinterpret_cast<uint32_t*>(grayPicture->GetRow(y));
        for (int x = 0; x < w; ++x)
            out[x] = 0xFF000000u | uint32_t(in[x]) * 0x010101u;
    }
    grayPictureOf = surface.get();
    // New pixels to draw: the cache is resampled from them.
    flags |= CHANGE_SHAPE;
    return false;
}

void CSoftwareLayer::Draw(const CMatrix2D& world, float alphaNow, uint32_t flags) {
    if (UpdateGrayPicture(flags)) return;
    // The colour key is applied while compositing, so every draw consumes its change.
    consumedFlags |= CHANGE_COLOR_KEY;
    UpdateMaskAlpha();
    PrepareCachedSurface(world, flags, true);
    if (!renderer || !cachedSurface) return;
    ISurface* target = renderer->GetRenderTarget();
    if (target == nullptr) return;
    const int width = target->GetWidth();
    const int height = target->GetHeight();
    const BlitRect r = ClipBlitRects(drawRect, TRect<int>(0, 0, width, height));
    if (!r.notEmpty) return;
    LayerComposite composite = MakeComposite(r, alphaNow);
    if (screen != nullptr && target == screen && screen->IsRecording()) {
        // The screen's composites run at the frame's end, inside what changed; a change of the
        // picture or of how it is drawn is what makes this layer's place part of that.
        // A cache refilled in place may show other pixels at the same place (a layer larger
        // than the screen moved under it).
        constexpr uint32_t kRedrawn = CHANGE_SHAPE | CHANGE_ALPHA | CHANGE_BLEND_MODE | CHANGE_COLOR_KEY;
        screen->RecordComposite(drawIdentity.id, std::move(composite),
                                (flags & kRedrawn) != 0 || cacheRefilled);
        cacheRefilled = false;
        return;
    }
    const int pending = renderer->IsClearPending();
    if (pending == CLEAR_PENDING_UNLESS_COVERED) {
        // Clearing a screen that this layer then overwrites whole would only cost time.
        renderer->SetClearPending(0);
        if (!composite.CopiesOverAll(target->GetFormat(), width, height)) {
            target->Lock();
            target->Clear();
        }
    } else if (pending != 0) {
        // The first layer into a fresh target is copied as it is; what it leaves uncovered is cleared.
        composite.plainCopy = true;
        if (!composite.CopiesOverAll(target->GetFormat(), width, height)) {
            target->Lock();
            target->Clear();
        }
        renderer->SetClearPending(0);
    }
    RunLayerComposite(*target, composite);
}

LayerComposite CSoftwareLayer::MakeComposite(const BlitRect& r, float alphaNow) const {
    LayerComposite composite;
    composite.cache = cachedSurface;
    const SurfacePtr& picture = DrawnPicture();
    composite.picture = picture.get();
    composite.rect = r;
    composite.blendMode = blendMode;
    composite.colorKey = static_cast<uint32_t>(colorKey) & 0xFFFFFFu;
    composite.opacity = OpacityByte(alphaNow);
    // An opaque picture resampled into the cache keeps its kind.
    composite.opaqueWithHoles =
        picture && cachedSurface != picture && !maskSurface && picture->GetFormat() == SURFACE_RGB32;
    return composite;
}

void CSoftwareLayer::PrepareCachedSurface(const CMatrix2D& world, uint32_t flags, bool smooth) {
    // An 8-bit picture is resampled from its gray copy, which has its size.
    const SurfacePtr& picture = DrawnPicture();
    if (!picture || !(xScale > 0.0f) || !(yScale > 0.0f) || !visible) return;
    if (!matrixUpdated && !(flags & CHANGE_SHAPE)) return;
    const bool clipInUse = clip.width != 0.0f && clip.height != 0.0f;
    float sw = static_cast<float>(picture->GetWidth());
    float sh = static_cast<float>(picture->GetHeight());
    if (clipInUse) {
        sw = std::min(sw, clip.width);
        sh = std::min(sh, clip.height);
    }
    const CoveredPixels covered = MapCoveredPixels(world, sw, sh);
    const float minX = covered.minX, minY = covered.minY;
    drawRect.SetLeft(covered.left);
    drawRect.SetTop(covered.top);
    drawRect.SetRight(covered.right);
    drawRect.SetBottom(covered.bottom);
    matrixUpdated = false;
    if (!cacheIncomplete && !(flags & CHANGE_SHAPE) && cachedSurface) return; // only the place moved
    cacheIncomplete = false;

    const bool translation = world.a == 1.0f && world.b == 0.0f && world.d == 0.0f && world.e == 1.0f;
    if (translation && !clipInUse && !maskSurface) {
        cachedSurface = picture; // drawn straight from the picture
        return;
    }
    const int format = picture->GetFormat();
    ISurface* target = renderer ? renderer->GetRenderTarget() : nullptr;
    if (!IsColourFormat(format) || target == nullptr) {
        cachedSurface.reset();
        return;
    }
    const int tw = target->GetWidth();
    const int th = target->GetHeight();
    if (drawRect.right < 0 || drawRect.bottom < 0 || drawRect.left > tw - 1 || drawRect.top > th - 1) {
        cacheIncomplete = true;
        return;
    }
    // Only the part on the target is resampled; the rest waits for the next move.
    if (drawRect.left < 0) drawRect.SetLeft(0), cacheIncomplete = true;
    if (drawRect.top < 0) drawRect.SetTop(0), cacheIncomplete = true;
    if (drawRect.right > tw - 1) drawRect.SetRight(tw - 1), cacheIncomplete = true;
    if (drawRect.bottom > th - 1) drawRect.SetBottom(th - 1), cacheIncomplete = true;
    if (drawRect.width < 1 || drawRect.height < 1) {
        cachedSurface.reset();
        return;
    }

    // The mask image: the plain mask, or the wipe's alpha made from it.
    ISurface* mask = nullptr;
    if (maskSurface) {
        mask = maskVague < 0 ? maskSurface.get() : transitionAlpha.get();
        if (mask == nullptr) {
            cachedSurface.reset();
            return;
        }
        mask->Lock();
        const bool fits = mask->GetRow(0) != nullptr && mask->GetWidth() >= picture->GetWidth() &&
                          mask->GetHeight() >= picture->GetHeight() &&
                          (mask->GetFormat() == SURFACE_A8 || mask->GetFormat() == SURFACE_ARGB32);
        if (!fits) {
            cachedSurface.reset();
            return;
        }
    }
    picture->Lock();
    if (picture->GetRow(0) == nullptr) {
        cachedSurface.reset();
        return;
    }

    // A cache nobody else holds is refilled in place; a shared one (a clone's) is replaced.
    if (!cachedSurface || cachedSurface == picture || cachedSurface.use_count() > 1 ||
        cachedSurface->GetWidth() != drawRect.width || cachedSurface->GetHeight() != drawRect.height ||
        cachedSurface->GetFormat() != SURFACE_ARGB32) {
        auto cache = std::make_shared<CSurface>();
        if (cache->Create(drawRect.width, drawRect.height, SURFACE_ARGB32, 0)) {
            cachedSurface.reset();
            return;
        }
        cachedSurface = cache;
    }

    ResampleJob job;
    job.source = picture->GetRow(0);
    job.sourcePitch = picture->GetPitch();
    job.sourceOpaque = format == SURFACE_RGB32;
    if (mask) {
        job.mask = mask->GetRow(0);
        job.maskPitch = mask->GetPitch();
        job.maskBytes = mask->GetFormat() == SURFACE_A8 ? 1 : 4;
    }
    float wx0 = 0.0f, wy0 = 0.0f;
    float wx1 = static_cast<float>(picture->GetWidth() - 1);
    float wy1 = static_cast<float>(picture->GetHeight() - 1);
    if (clipInUse) {
        if (clip.left > 0.0f) wx0 = clip.left;
        if (clip.top > 0.0f) wy0 = clip.top;
        wx1 = std::min(wx1, clip.right);
        wy1 = std::min(wy1, clip.bottom);
    }
    // A clip read from a script can be infinite or NaN: bound it before converting.
    auto toPixel = [](float v) {
        if (!(v == v)) return 0;
        return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f));
    };
    job.x0 = toPixel(std::ceil(wx0));
    job.y0 = toPixel(std::ceil(wy0));
    job.x1 = toPixel(std::floor(wx1));
    job.y1 = toPixel(std::floor(wy1));
    job.smooth = smooth && !translation;

    // Cache pixel k samples at drawRect.left + k plus the fraction of the first mapped pixel
    // centre, so a clamped cache keeps the sampling lattice of an unclamped one.
    const CMatrix2D inverse = CMatrix2D::Inverse(world);
    const float startX = static_cast<float>(drawRect.left) + (minX - std::floor(minX));
    const float startY = static_cast<float>(drawRect.top) + (minY - std::floor(minY));
    float px = inverse.MapX(startX, startY);
    float py = inverse.MapY(startX, startY);
    if (clipInUse) {
        px += std::trunc(clip.left);
        py += std::trunc(clip.top);
    }
    job.startX = ToFixed(px);
    job.startY = ToFixed(py);
    job.colX = ToFixed(inverse.a);
    job.colY = ToFixed(inverse.d);
    job.rowX = ToFixed(inverse.b);
    job.rowY = ToFixed(inverse.e);
    ResampleInto(*cachedSurface, job);
    cacheRefilled = true;
}

void CSoftwareLayer::UpdateMaskAlpha() {
    if (!maskSurface || maskVague < 0) return;
    if (!transitionAlpha)
        transitionAlpha = renderer ? renderer->CreateSurface() : std::make_shared<CSurface>();
    if (!transitionAlpha) return;
    const int w = maskSurface->GetWidth();
    const int h = maskSurface->GetHeight();
    if (transitionAlpha->GetWidth() != w || transitionAlpha->GetHeight() != h ||
        transitionAlpha->GetRow(0) == nullptr) {
        if (transitionAlpha->Create(w, h, SURFACE_A8, 0) && transitionAlpha->Create(w, h, SURFACE_A8, 0))
            return;
    }
    // The alpha of every mask value: opaque up to step - vague, transparent from step + vague,
    // a linear edge between.
    const long long lo = static_cast<long long>(maskStep) - maskVague;
    const long long hi = static_cast<long long>(maskStep) + maskVague;
    const float scale = maskVague > 0 ? 256.0f / static_cast<float>(2.0 * maskVague) : 0.0f;
    uint8_t alphaOf[256];
    for (int m = 0; m < 256; ++m) {
        if (m <= lo)
            alphaOf[m] = 255;
        else if (m >= hi)
            alphaOf[m] = 0;
        else
            alphaOf[m] =
                static_cast<uint8_t>(std::min(255.0f, std::floor(static_cast<float>(hi - m) * scale)));
    }
    maskSurface->Lock();
    transitionAlpha->Lock();
    const int outBytes = transitionAlpha->GetFormat() == SURFACE_A8 ? 1 : 4;
    if (maskSurface->GetRow(0) == nullptr || transitionAlpha->GetRow(0) == nullptr) return;
    if (maskSurface->GetBytesPerPixel() != 1 || transitionAlpha->GetFormat() == SURFACE_RGB32) return;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = maskSurface->GetRow(y);
        uint8_t* out = transitionAlpha->GetRow(y);
        if (outBytes == 1) {
            for (int x = 0; x < w; ++x)
                out[x] = alphaOf[in[x]];
        } else {
            for (int x = 0; x < w; ++x)
                out[x * 4 + 3] = alphaOf[in[x]];
        }
    }
}
