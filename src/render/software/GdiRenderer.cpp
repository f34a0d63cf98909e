#include "render/software/GdiRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "media/RenderWindow.h"
#include "render/software/BlitClipping.h"
#include "render/software/Blitters.h"
#include "render/software/FrameDamage.h"
#include "render/software/SoftwareLayer.h"

CGdiRenderer::CGdiRenderer() {
    format = SURFACE_RGB32;
    flags = 0;
}

CGdiRenderer::~CGdiRenderer() { ReleaseBuffer(); }

void CGdiRenderer::ReleaseBuffer() {
    AttachPixels(nullptr, width, height, SURFACE_RGB32, 0);
    frameBuffer.reset();
    recording = false;
    frame.clear();
    lastFrame.clear();
    lastFrameHeld = false;
}

bool CGdiRenderer::Initialize(IRenderWindow* newWindow) {
    ReleaseBuffer();
    window = newWindow;
    int clientWidth = 0;
    int clientHeight = 0;
    if (window == nullptr || window->GetClientSize(clientWidth, clientHeight) || clientWidth <= 0 ||
        clientHeight <= 0) {
        AttachPixels(nullptr, 0, 0, SURFACE_RGB32, 0);
        return true;
    }
    // Zero-filled like a fresh DIB section: the first frame shows black, not stale memory.
    // calloc, not a value-initialised array: a buffer this large comes as fresh zero pages
    // that cost nothing until drawn into, and a window that lends its own buffer never lets
    // the renderer draw into this one; filling it took a sixth of the start-up's CPU.
    frameBuffer.reset(static_cast<uint8_t*>(std::calloc(size_t(clientWidth) * size_t(clientHeight), 4)));
    if (!frameBuffer) {
        AttachPixels(nullptr, 0, 0, SURFACE_RGB32, 0);
        return true;
    }
    AttachPixels(frameBuffer.get(), clientWidth, clientHeight, SURFACE_RGB32, 0);
    return false;
}

bool CGdiRenderer::BeginFrame() {
    if (window == nullptr || !frameBuffer) return false;
    uint8_t* buffer = window->GetDrawBuffer(width, height);
    if (buffer == nullptr) buffer = frameBuffer.get();
    if (buffer != pixels) {
        // Another buffer holds another picture, or none.
        AttachPixels(buffer, width, height, SURFACE_RGB32, 0);
        lastFrameHeld = false;
    }
    recording = true;
    frame.clear();
    frameClears = false;
    drawnInto.clear();
    return false;
}

void CGdiRenderer::SetRenderTarget(ISurface* surface) {
    renderTarget = surface != nullptr ? surface : this;
    if (recording && renderTarget != this) drawnInto.insert(renderTarget);
}

void CGdiRenderer::Clear() {
    if (recording) {
        ClearRecorded();
        return;
    }
    CSurface::Clear();
}

void CGdiRenderer::ClearRecorded() {
    frame.clear();
    frameClears = true;
}

void CGdiRenderer::RecordComposite(uint64_t layer, LayerComposite composite, bool changed) {
    if (clearPending != 0) {
        // The first layer settles the pending clear, as it does when it draws at once.
        if (clearPending != CLEAR_PENDING_UNLESS_COVERED) composite.plainCopy = true;
        const bool covers = composite.CopiesOverAll(SURFACE_RGB32, width, height);
        clearPending = 0;
        frame.clear();
        frameClears = !covers;
    }
    Recorded entry;
    entry.record.layer = layer;
    const BlitRect& r = composite.rect;
    entry.record.place = TRect<int>(r.dstX, r.dstY, r.width, r.height);
    entry.record.cacheX = r.srcX;
    entry.record.cacheY = r.srcY;
    entry.record.cache = composite.cache.get();
    entry.record.picture = composite.picture;
    entry.record.blendMode = composite.blendMode;
    entry.record.colorKey = composite.colorKey;
    entry.record.opacity = composite.opacity;
    entry.record.opaqueWithHoles = composite.opaqueWithHoles;
    entry.record.plainCopy = composite.plainCopy;
    // A picture drawn into this frame (a group's, a transition's) has new pixels.
    entry.changed =
        changed || drawnInto.count(entry.record.cache) != 0 || drawnInto.count(entry.record.picture) != 0;
    entry.composite = std::move(composite);
    frame.push_back(std::move(entry));
}

void CGdiRenderer::FindDamage(CFrameDamage& damage) const {
    if (wholeFrame || !lastFrameHeld || frameClears != lastFrameClears) {
        damage.AddAll();
        return;
    }
    std::unordered_map<uint64_t, size_t> last;
    last.reserve(lastFrame.size());
    for (size_t i = 0; i < lastFrame.size(); ++i) {
        // A layer drawn twice cannot be matched with itself.
        if (!last.emplace(lastFrame[i].layer, i).second) {
            damage.AddAll();
            return;
        }
    }
    std::vector<bool> matched(lastFrame.size(), false);
    size_t latest = 0;
    bool any = false;
    for (const Recorded& entry : frame) {
        const auto found = last.find(entry.record.layer);
        if (found == last.end()) {
            damage.Add(entry.record.place);
            continue;
        }
        const size_t i = found->second;
        if (matched[i]) {
            damage.AddAll();
            return;
        }
        matched[i] = true;
        const DrawRecord& before = lastFrame[i];
        // A layer now drawn after one it was drawn before has changed places with it in the
        // stacking order: where they overlap lies inside either.
        const bool reordered = any && i < latest;
        if (!reordered) latest = i;
        any = true;
        if (reordered || entry.changed || !(entry.record == before)) {
            damage.Add(before.place);
            damage.Add(entry.record.place);
        }
    }
    for (size_t i = 0; i < lastFrame.size(); ++i) {
        if (!matched[i]) damage.Add(lastFrame[i].place);
    }
}

void CGdiRenderer::DrawFrameIn(const TRect<int>& part) {
    // A band of rows at a time, every composite in turn: the band's pixels stay in the cache
    // from the first composite to the last, where running each composite over the whole part
    // would send them to memory and back once a composite (a background copied, then a
    // cross-fade over it costs half as much again). Composites work pixel by pixel, so the
    // pixels are the same.
    const int bandRows = std::max(1, kBandBytes / std::max(part.width * 4, 1));
    for (int top = part.top; top <= part.bottom; top += bandRows) {
        const TRect<int> band(part.left, top, part.width, std::min(bandRows, part.bottom - top + 1));
        if (frameClears) {
            for (int y = band.top; y <= band.bottom; ++y)
                std::memset(GetRow(y) + ptrdiff_t(band.left) * 4, 0, size_t(band.width) * 4);
        }
        for (size_t i = 0; i < frame.size(); ++i) {
            // A picture copied and another faded over it (a transition, a fading
            // background): each pixel is written once.
            if (i + 1 < frame.size() &&
                RunCrossFadeComposites(*this, frame[i].composite, frame[i + 1].composite, &band)) {
                ++i;
                continue;
            }
            RunLayerComposite(*this, frame[i].composite, &band);
        }
    }
}

void CGdiRenderer::EndFrame() {
    if (!recording) {
        Present();
        return;
    }
    recording = false;
    drawnInto.clear();
    if (pixels == nullptr) {
        frame.clear();
        return;
    }
    CFrameDamage damage(width, height);
    FindDamage(damage);
    if (damage.IsWhole()) {
        DrawFrameIn(TRect<int>(0, 0, width, height));
    } else {
        for (const TRect<int>& part : damage.Rects())
            DrawFrameIn(part);
    }
    lastFrame.clear();
    lastFrame.reserve(frame.size());
    for (const Recorded& entry : frame)
        lastFrame.push_back(entry.record);
    frame.clear();
    lastFrameClears = frameClears;
    lastFrameHeld = true;
    wholeFrame = false;
    if (window == nullptr || damage.IsEmpty()) return;
    window->PresentPixels(pixels, GetPitch(), width, height,
                          damage.IsWhole() ? std::vector<TRect<int>>{} : damage.Rects());
}

void CGdiRenderer::Present() {
    if (window == nullptr || pixels == nullptr) return;
    window->PresentPixels(pixels, GetPitch(), width, height, {});
}

bool CGdiRenderer::PresentRect(const TRect<int>& first, const TRect<int>& second) {
    const TRect<int> whole(0, 0, width, height);
    const BlitRect part = ClipBlitRects(whole, whole, &second, &first);
    if (!part.notEmpty || window == nullptr || pixels == nullptr) return true;
    window->PresentPixels(pixels, GetPitch(), width, height,
                          {TRect<int>(part.dstX, part.dstY, part.width, part.height)});
    return false;
}

void CGdiRenderer::Capture(const SurfacePtr& surface) {
    if (surface == nullptr) return;
    if (surface->Create(width, height, SURFACE_RGB32, 0)) return;
    if (pixels == nullptr) return;
    BlitRect all;
    all.width = width;
    all.height = height;
    all.notEmpty = width > 0 && height > 0;
    BlitCopy(*surface, *this, all);
}

std::shared_ptr<ILayer> CGdiRenderer::CreateLayer() {
    // The layer keeps the renderer alive; a renderer not held by a shared pointer gets none.
    std::shared_ptr<CGdiRenderer> self = weak_from_this().lock();
    return std::make_shared<CSoftwareLayer>(self);
}

SurfacePtr CGdiRenderer::CreateSurface() { return std::make_shared<CSurface>(); }

std::string CGdiRenderer::CompileShader(const std::string&, const std::string&) { return ""; }
