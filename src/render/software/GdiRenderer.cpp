#include "render/software/GdiRenderer.h"

#include <cstdlib>
#include <vector>

#include "media/RenderWindow.h"
#include "render/software/BlitClipping.h"
#include "render/software/Blitters.h"
#include "render/software/SoftwareLayer.h"

CGdiRenderer::CGdiRenderer() {
    format = SURFACE_RGB32;
    flags = 0;
}

CGdiRenderer::~CGdiRenderer() { ReleaseBuffer(); }

void CGdiRenderer::ReleaseBuffer() {
    AttachPixels(nullptr, width, height, SURFACE_RGB32, 0);
    frameBuffer.reset();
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
    if (buffer != pixels) AttachPixels(buffer, width, height, SURFACE_RGB32, 0);
    return false;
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
