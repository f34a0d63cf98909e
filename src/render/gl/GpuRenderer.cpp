#include "render/gl/GpuRenderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "media/RenderWindow.h"
#include "render/gl/EmoteLayer.h"
#include "render/gl/EmoteSurface.h"
#include "render/gl/GlProgram.h"
#include "render/gl/GpuDevice.h"
#include "render/gl/GpuLayer.h"
#include "render/gl/GpuSurface.h"

// A corner of a quad as the vertex buffer holds it: the quad's corner, then what the built-in
// effect takes per quad (the same at all four corners), so that quads of one state are drawn
// together.
struct CGpuRenderer::StreamVertex {
    GpuVertex corner;
    float window[4];
    uint16_t scissor[4]; // target pixels: left, top, right, bottom
    float alpha;
};

namespace {

// Quads written one after another into the vertex buffer before it is given new storage:
// a driver that still draws from the old storage is never waited for. A batch has at most as
// many (its indices are 16-bit).
constexpr int kQuadsPerBuffer = 4096;
static_assert(kQuadsPerBuffer * 4 <= 65536);

constexpr int kUnitFore = 0;
constexpr int kUnitBack = 1;
constexpr int kUnitMask = 2;
constexpr int kFirstExtraUnit = 3;

const char* const kNoCompilerMessage = "Shader compile failed. But, no error message.";

std::string WithVersionLine(const std::string& source) {
    if (source.find("#version") != std::string::npos) return source;
    return "#version 330 core\n" + source;
}

void BindTexture(int unit, GLuint texture) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

} // namespace

intptr_t CGpuRenderer::VertexBufferBytes() {
    return intptr_t(kQuadsPerBuffer) * 4 * intptr_t(sizeof(StreamVertex));
}

CGpuRenderer::CGpuRenderer() : device(std::make_shared<CGpuDevice>()), staging(size_t(kQuadsPerBuffer) * 4) {
    device->SetDrawFlusher([this] { Flush(); });
}

CGpuRenderer::~CGpuRenderer() {
    ReleaseAll();
    // Surfaces may keep the device longer.
    device->SetDrawFlusher({});
}

bool CGpuRenderer::Initialize(IRenderWindow* newWindow) {
    ReleaseAll();
    startFailure.clear();
    window = newWindow;
    int clientWidth = 0, clientHeight = 0;
    if (window == nullptr || window->GetClientSize(clientWidth, clientHeight) || clientWidth <= 0 ||
        clientHeight <= 0)
        return StartFailed("ウィンドウに描ける領域がありません");
    context = window->CreateGlContext();
    if (!context) return StartFailed(window->GetGlFailure());
    if (context->MakeCurrent()) {
        context.reset();
        return StartFailed("OpenGL のコンテキストを使い始められません");
    }
    width = clientWidth;
    height = clientHeight;
    device->BeginGeneration();
    device->SetUsable(true);
    if (MakeObjects()) {
        ReleaseAll();
        return StartFailed("ドライバーが画面のフレームバッファーか組み込みのエフェクトを受け付けません");
    }
    return false;
}

bool CGpuRenderer::StartFailed(std::string why) {
    startFailure = std::move(why);
    return true;
}

std::string CGpuRenderer::GetDeviceName() const {
    if (!context) return {};
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(renderer ? renderer : "名前のないデバイス") + ", OpenGL " + (version ? version : "?");
}

bool CGpuRenderer::MakeObjects() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);

    glGenTextures(1, &screenTexture);
    glBindTexture(GL_TEXTURE_2D, screenTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &screenFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return true;

    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, VertexBufferBytes(), nullptr, GL_STREAM_DRAW);
    nextQuad = 0;
    batchQuads = 0;
    auto attribute = [](GLuint index, GLint size, GLenum type, size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, type, GL_FALSE, GLsizei(sizeof(StreamVertex)),
                              reinterpret_cast<void*>(offset));
    };
    attribute(0, 2, GL_FLOAT, offsetof(StreamVertex, corner) + offsetof(GpuVertex, x));
    attribute(1, 2, GL_FLOAT, offsetof(StreamVertex, corner) + offsetof(GpuVertex, backU));
    attribute(2, 2, GL_FLOAT, offsetof(StreamVertex, corner) + offsetof(GpuVertex, foreU));
    attribute(3, 4, GL_FLOAT, offsetof(StreamVertex, window));
    attribute(4, 4, GL_UNSIGNED_SHORT, offsetof(StreamVertex, scissor)); // whole pixels, as floats
    attribute(5, 1, GL_FLOAT, offsetof(StreamVertex, alpha));
    // The two triangles of the corners in fan order, as a fan of four draws them.
    std::vector<uint16_t> indices(size_t(kQuadsPerBuffer) * 6);
    for (size_t quad = 0; quad < size_t(kQuadsPerBuffer); ++quad) {
        const auto first = uint16_t(quad * 4);
        const uint16_t six[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                 first, uint16_t(first + 2), uint16_t(first + 3)};
        std::copy(std::begin(six), std::end(six), indices.begin() + ptrdiff_t(quad * 6));
    }
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);

    glGenSamplers(1, &nearestSampler);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    builtinPrograms.clear();
    builtinPrograms.resize(8 * kBuiltinPassCount);
    builtinFailed.assign(8 * kBuiltinPassCount, false);
    // The default pass proves that the driver takes the effect; the others are built when first used.
    if (BuiltinProgram(0, false, false, false) == nullptr) return true;

    for (const auto& [name, source] : customSources) {
        std::string log;
        if (auto program = CGlProgram::Build(QuadVertexShader(), WithVersionLine(source), log))
            customPrograms[name] = std::move(program);
    }
    target = nullptr;
    frameDirect = lastShownDirect = false;
    windowKeepsFrames = KeepsBackBuffer();
    if (BindTarget()) return true;
    WarmUp();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return false;
}

bool CGpuRenderer::SetDisplayMode() {
    int clientWidth = 0, clientHeight = 0;
    // Minimised or gone: the screen keeps its size until the window has an area again.
    if (window == nullptr || window->GetClientSize(clientWidth, clientHeight) || clientWidth <= 0 ||
        clientHeight <= 0)
        return true;
    if (clientWidth == width && clientHeight == height) return false;
    Flush();
    width = clientWidth;
    height = clientHeight;
    // A lost context makes its objects again at the next frame, at this size.
    if (!Ready() || context->MakeCurrent()) return false;
    glBindTexture(GL_TEXTURE_2D, screenTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Whether the window keeps its back buffer is asked again: a window whose drawable did not
    // follow (or no longer keeps frames at this size) draws through the screen buffer.
    frameDirect = lastShownDirect = false;
    windowKeepsFrames = KeepsBackBuffer();
    target = nullptr;
    if (BindTarget()) return true;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return false;
}

bool CGpuRenderer::KeepsBackBuffer() {
    int drawableWidth = 0, drawableHeight = 0;
    context->GetDrawableSize(drawableWidth, drawableHeight);
    if (drawableWidth != width || drawableHeight != height) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Two nearly black frames, each of which must still be there after it was shown: a window
    // that swaps between buffers shows the other one's (older or undefined) content instead.
    bool kept = true;
    for (uint32_t blue : {1u, 2u}) {
        glClearColor(0.0f, 0.0f, float(blue) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        context->SwapBuffers();
        uint32_t corners[2] = {0, 0};
        glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &corners[0]);
        glReadPixels(width - 1, height - 1, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &corners[1]);
        kept = kept && (corners[0] & 0xFFFFFF) == blue && (corners[1] & 0xFFFFFF) == blue;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return kept;
}

void CGpuRenderer::WarmUp() {
    // A software driver (llvmpipe) compiles the code of a draw state at its first draw, most of
    // a tenth of a second for the states of a plain frame: done at start-up, not in the first
    // frames of the game.
    CGpuSurface picture(device);
    if (picture.Create(1, 1, SURFACE_RGB32, 0)) return;
    picture.Clear();
    GpuQuad quad;
    quad.fore = &picture;
    quad.corners[1].x = quad.corners[2].x = 1.0f;
    quad.corners[2].y = quad.corners[3].y = 1.0f;
    quad.scissor[2] = quad.scissor[3] = 1;
    // Into the screen buffer, and into the window where frames will be drawn there.
    for (bool direct : {false, windowKeepsFrames && directAllowed}) {
        frameDirect = direct;
        for (bool opaque : {false, true}) {
            quad.opaque = opaque;
            DrawQuad(quad);
            Flush();
        }
    }
    frameDirect = false;
    if (!windowKeepsFrames) {
        // The copy of the screen buffer into the window.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, 1, 1, 0, 1, 1, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glFinish();
    (void)BindTarget();
}

void CGpuRenderer::ReleaseObjects() {
    // A renderer can outlive its window (a cached font holds on to it until the program ends):
    // a lost context's objects went with it.
    const bool live = Ready() && !context->MakeCurrent();
    // Gathered quads are drawn while their objects last; a lost context's are forgotten.
    if (live) Flush();
    batchQuads = 0;
    if (!live) {
        for (auto& program : builtinPrograms)
            if (program) program->Forget();
        for (auto& [name, program] : customPrograms)
            program->Forget();
    }
    builtinPrograms.clear();
    builtinFailed.clear();
    customPrograms.clear();
    if (live) {
        device->Collect();
        if (nearestSampler != 0) glDeleteSamplers(1, &nearestSampler);
        if (vertexBuffer != 0) glDeleteBuffers(1, &vertexBuffer);
        if (indexBuffer != 0) glDeleteBuffers(1, &indexBuffer);
        if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
        if (screenFramebuffer != 0) glDeleteFramebuffers(1, &screenFramebuffer);
        if (screenTexture != 0) glDeleteTextures(1, &screenTexture);
    }
    nearestSampler = vertexBuffer = indexBuffer = vertexArray = screenFramebuffer = screenTexture = 0;
}

void CGpuRenderer::ReleaseAll() {
    ReleaseObjects();
    customSources.clear();
    device->SetUsable(false);
    context.reset();
    target = nullptr;
}

bool CGpuRenderer::ResetDevice() {
    // A listener may add or remove listeners.
    const std::map<const void*, DeviceListener> before = listeners;
    for (const auto& [owner, listener] : before)
        listener(false);
    ReleaseObjects();
    device->SetUsable(false);
    context.reset();
    if (window == nullptr) return true;
    context = window->CreateGlContext();
    if (!context || context->MakeCurrent()) {
        context.reset();
        return true;
    }
    device->BeginGeneration();
    device->SetUsable(true);
    if (MakeObjects()) {
        ReleaseObjects();
        device->SetUsable(false);
        context.reset();
        return true;
    }
    const std::map<const void*, DeviceListener> after = listeners;
    for (const auto& [owner, listener] : after)
        listener(true);
    return false;
}

void CGpuRenderer::AddDeviceListener(const void* owner, DeviceListener listener) {
    listeners[owner] = std::move(listener);
}

void CGpuRenderer::RemoveDeviceListener(const void* owner) { listeners.erase(owner); }

bool CGpuRenderer::Ready() {
    if (!device->IsUsable()) return false;
    if (context && !context->IsLost()) return true;
    device->SetUsable(false);
    return false;
}

bool CGpuRenderer::BeginFrame() {
    if (window == nullptr || width <= 0) return false;
    if (!context || context->IsLost() || context->MakeCurrent()) {
        device->SetUsable(false);
        if (ResetDevice()) return false;
    }
    Flush();
    device->Collect();
    int drawableWidth = 0, drawableHeight = 0;
    context->GetDrawableSize(drawableWidth, drawableHeight);
    frameDirect = directAllowed && windowKeepsFrames && drawableWidth == width && drawableHeight == height;
    target = nullptr;
    (void)BindTarget();
    return false;
}

void CGpuRenderer::EndFrame() {
    if (!Ready()) return;
    Flush();
    lastShownDirect = frameDirect;
    if (frameDirect) {
        context->SwapBuffers();
        return;
    }
    int drawableWidth = 0, drawableHeight = 0;
    context->GetDrawableSize(drawableWidth, drawableHeight);
    if (drawableWidth > 0 && drawableHeight > 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, screenFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The window's row 0 is its bottom row.
        const bool same = drawableWidth == width && drawableHeight == height;
        glBlitFramebuffer(0, 0, width, height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT,
                          same ? GL_NEAREST : GL_LINEAR);
        context->SwapBuffers();
    }
    (void)BindTarget();
}

bool CGpuRenderer::ResolveTarget(uint32_t& framebuffer) {
    framebuffer = screenFramebuffer;
    targetWidth = width;
    targetHeight = height;
    targetIsWindow = target == nullptr && frameDirect;
    if (targetIsWindow) {
        framebuffer = 0;
        return false;
    }
    if (target != nullptr) {
        auto* surface = dynamic_cast<CGpuSurface*>(target);
        framebuffer = surface != nullptr ? surface->GetFramebuffer() : 0;
        targetWidth = target->GetAllocatedWidth();
        targetHeight = target->GetAllocatedHeight();
    }
    return framebuffer == 0;
}

bool CGpuRenderer::BindTarget() {
    GLuint framebuffer = 0;
    if (ResolveTarget(framebuffer)) return true;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, targetWidth, targetHeight);
    return false;
}

void CGpuRenderer::Clear() {
    Flush();
    if (!Ready() || BindTarget()) return;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void CGpuRenderer::SetRenderTarget(ISurface* surface) {
    Flush();
    target = surface;
    if (Ready()) (void)BindTarget();
}

void CGpuRenderer::Capture(const SurfacePtr& surface) {
    if (surface == nullptr || surface->Create(width, height, SURFACE_RGB32, 0)) return;
    surface->Lock();
    surface->Clear();
    if (!Ready() || width <= 0 || height <= 0) return;
    Flush();
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, lastShownDirect ? 0 : screenFramebuffer);
    if (lastShownDirect) glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    (void)BindTarget();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface->GetRow(y);
        if (row == nullptr) return;
        // Row 0 of the screen buffer is the top row, as in a surface; the window's is its bottom row.
        const int from = lastShownDirect ? height - 1 - y : y;
        std::memcpy(row, pixels.data() + size_t(from) * size_t(width) * 4, size_t(width) * 4);
        // The screen has no alpha: what blending left in that channel means nothing.
        for (int x = 0; x < width; ++x)
            row[x * 4 + 3] = 255;
    }
}

std::shared_ptr<ILayer> CGpuRenderer::CreateLayer() {
    // The layer keeps the renderer alive; a renderer not held by a shared pointer gets none.
    std::shared_ptr<CGpuRenderer> self = weak_from_this().lock();
    if (!self) return nullptr;
    return std::make_shared<CGpuLayer>(self);
}

EmoteCharacter CGpuRenderer::CreateEmoteLayer(const std::vector<std::shared_ptr<CFile>>& files, int width,
                                              int height, bool autoAdvance) {
    std::shared_ptr<CGpuRenderer> self = weak_from_this().lock();
    if (!self) return {};
    auto surface = std::make_shared<CEmoteSurface>(self);
    // A failed load still gives the layer; the script sees it by the player the handle lacks.
    (void)surface->Load(files, width, height, autoAdvance);
    auto layer = std::make_shared<CEmoteLayer>(self);
    layer->SetEmoteSurface(surface);
    return EmoteCharacter{std::move(layer), surface->GetPlayerHandle()};
}

SurfacePtr CGpuRenderer::CreateSurface() { return std::make_shared<CGpuSurface>(device); }

std::string CGpuRenderer::CompileShader(const std::string& name, const std::string& source) {
    if (!Ready()) return kNoCompilerMessage;
    std::string log;
    std::unique_ptr<CGlProgram> program = CGlProgram::Build(QuadVertexShader(), WithVersionLine(source), log);
    if (!program) return log.empty() ? kNoCompilerMessage : log;
    customPrograms[name] = std::move(program);
    customSources[name] = source;
    return "";
}

const CGlProgram* CGpuRenderer::BuiltinProgram(int pass, bool colorKeyed, bool windowed, bool scissored) {
    if (pass < 0 || pass >= kBuiltinPassCount) return nullptr;
    const size_t index =
        size_t(pass + (colorKeyed ? kBuiltinPassCount : 0) + (windowed ? 2 * kBuiltinPassCount : 0) +
               (scissored ? 4 * kBuiltinPassCount : 0));
    if (index >= builtinPrograms.size()) return nullptr;
    if (!builtinPrograms[index] && !builtinFailed[index]) {
        std::string log;
        builtinPrograms[index] = CGlProgram::Build(
            QuadVertexShader(), BuiltinFragmentShader(pass, colorKeyed, windowed, scissored), log);
        builtinFailed[index] = !builtinPrograms[index];
    }
    return builtinPrograms[index].get();
}

CGpuSurface* CGpuRenderer::GetTargetWithAlpha() {
    if (target == nullptr || target->GetFormat() == SURFACE_RGB32) return nullptr;
    return dynamic_cast<CGpuSurface*>(target);
}

void CGpuRenderer::SetBlend(int blendMode, bool inShader) {
    if (inShader) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // The target's alpha is left as it is: only targets with alpha use it, and those blend in
    // the shader.
    switch (blendMode) {
    case BLEND_NORMAL:
    case BLEND_COLORKEY: glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE); break;
    case BLEND_ADD: glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE); break;
    case BLEND_MULTIPLY: glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE); break;
    case BLEND_SCREEN: glBlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ZERO, GL_ONE); break;
    default: break; // an unknown mode keeps the factors of the draw before
    }
}

void CGpuRenderer::DrawQuad(const GpuQuad& quad) {
    if (!Ready() || quad.fore == nullptr) return;
    BatchState state;
    if (ResolveTarget(state.framebuffer)) return;
    const CGlProgram* program = nullptr;
    if (quad.shader != nullptr) {
        const auto it = customPrograms.find(*quad.shader);
        if (it != customPrograms.end()) program = it->second.get();
    }
    const bool custom = program != nullptr;
    if (!custom) program = BuiltinProgram(quad.pass, quad.colorKeyed, quad.windowed, false);
    if (program == nullptr) return;
    CGpuSurface* const targetWithAlpha = GetTargetWithAlpha();
    const bool inShader =
        custom ? targetWithAlpha != nullptr : BlendsInShader(BuiltinPassOf(quad.pass).blend);
    // Drawn alone: a script's shader takes parameters of its own, and the back copy is read
    // for each quad.
    const bool readsBack = inShader && targetWithAlpha != nullptr;
    const bool alone = custom || readsBack;

    // Textures first: bringing one up to date binds it (and draws the quads gathered before).
    const GLuint fore = quad.forePicture ? quad.fore->GetPictureTexture() : quad.fore->GetTexture();
    if (fore == 0) return;
    const GLuint mask = quad.mask != nullptr ? quad.mask->GetTexture() : 0;
    if (custom && quad.textures != nullptr) {
        for (const ShaderTexture& t : *quad.textures)
            if (auto* surface = dynamic_cast<CGpuSurface*>(t.surface.get())) (void)surface->GetTexture();
    }
    if (batchQuads > 0 && alone) Flush();
    float left = quad.corners[0].x, right = left, top = quad.corners[0].y, bottom = top;
    for (const GpuVertex& v : quad.corners) {
        left = std::min(left, v.x), right = std::max(right, v.x);
        top = std::min(top, v.y), bottom = std::max(bottom, v.y);
    }
    GLuint back = 0;
    if (readsBack) {
        // Only the part under the quad is read.
        const float limit = float(std::max(targetWidth, targetHeight)) + 1.0f;
        const int l = int(std::floor(std::clamp(left, -1.0f, limit)));
        const int t = int(std::floor(std::clamp(top, -1.0f, limit)));
        const int r = int(std::ceil(std::clamp(right, -1.0f, limit)));
        const int b = int(std::ceil(std::clamp(bottom, -1.0f, limit)));
        if (!targetWithAlpha->UpdateBackCopy(TRect<int>(l, t, r - l + 1, b - t + 1)))
            back = targetWithAlpha->GetTexture();
    }

    state.targetWidth = targetWidth;
    state.targetHeight = targetHeight;
    state.targetIsWindow = targetIsWindow;
    state.program = program;
    state.pass = custom ? -1 : quad.pass;
    state.colorKeyed = quad.colorKeyed;
    state.windowed = quad.windowed;
    state.fore = fore;
    state.back = back;
    state.mask = mask;
    state.exact = quad.exact;
    state.blendMode = quad.blendMode;
    // The same picture, without reading the target.
    state.blendOff = quad.opaque && !custom && quad.blendMode == BLEND_NORMAL;
    state.blendInShader = inShader;
    if (!custom) {
        state.colorKey = quad.colorKey;
        std::copy(std::begin(quad.colorMultiply), std::end(quad.colorMultiply), state.colorMultiply);
        state.maskVague = quad.maskVague;
        state.maskStep = quad.maskStep;
        state.foreWidth = quad.fore->GetAllocatedWidth();
        state.foreHeight = quad.fore->GetAllocatedHeight();
    }
    if (batchQuads > 0 && (batchQuads == kQuadsPerBuffer || !(state == batch))) Flush();
    batch = state;

    auto pixel = [](int v) { return uint16_t(std::clamp(v, 0, 65535)); };
    const uint16_t scissor[4] = {pixel(quad.scissor[0]), pixel(quad.scissor[1]),
                                 pixel(quad.scissor[0] + std::max(quad.scissor[2], 0)),
                                 pixel(quad.scissor[1] + std::max(quad.scissor[3], 0))};
    // Whether the quad may cover a target pixel (one whose centre it holds, edges included)
    // outside its scissor: drawn with others, it is then kept to it in the shader.
    const bool spills = std::max(std::ceil(left - 0.5f), 0.0f) < float(scissor[0]) ||
                        std::max(std::ceil(top - 0.5f), 0.0f) < float(scissor[1]) ||
                        std::min(std::floor(right - 0.5f), float(targetWidth - 1)) >= float(scissor[2]) ||
                        std::min(std::floor(bottom - 0.5f), float(targetHeight - 1)) >= float(scissor[3]);
    if (batchQuads == 0) {
        batchSpills = spills;
        std::copy(std::begin(scissor), std::end(scissor), batchScissor);
    } else {
        batchSpills = batchSpills || spills;
        batchScissor[0] = std::min<int>(batchScissor[0], scissor[0]);
        batchScissor[1] = std::min<int>(batchScissor[1], scissor[1]);
        batchScissor[2] = std::max<int>(batchScissor[2], scissor[2]);
        batchScissor[3] = std::max<int>(batchScissor[3], scissor[3]);
    }
    StreamVertex* v = &staging[size_t(batchQuads) * 4];
    for (int i = 0; i < 4; ++i) {
        v[i].corner = quad.corners[i];
        std::copy(std::begin(quad.foreWindow), std::end(quad.foreWindow), v[i].window);
        std::copy(std::begin(scissor), std::end(scissor), v[i].scissor);
        v[i].alpha = quad.alpha;
    }
    ++batchQuads;
    if (!alone) return;
    DrawBatch(custom ? &quad : nullptr);
    if (back != 0) targetWithAlpha->InvalidateBackCopy();
}

void CGpuRenderer::Flush() { DrawBatch(nullptr); }

void CGpuRenderer::DrawBatch(const GpuQuad* custom) {
    if (batchQuads == 0) return;
    const int quads = batchQuads;
    // Cleared first: what this does must not draw the batch again.
    batchQuads = 0;
    if (!Ready()) return;
    const BatchState& s = batch;
    const CGlProgram* program = s.program;
    // One quad is kept to its scissor by the draw's; the variant with the quad scissor is used
    // only where it is needed, as its test costs time on a software driver.
    if (quads > 1 && batchSpills && s.pass >= 0) {
        if (const CGlProgram* scissored = BuiltinProgram(s.pass, s.colorKeyed, s.windowed, true))
            program = scissored;
    }

    // Into the part of the vertex buffer after the last batch's, which no draw has used since
    // the buffer got its storage: written without waiting for the driver.
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    if (nextQuad + quads > kQuadsPerBuffer) {
        glBufferData(GL_ARRAY_BUFFER, VertexBufferBytes(), nullptr, GL_STREAM_DRAW);
        nextQuad = 0;
    }
    const auto bytes = GLsizeiptr(size_t(quads) * 4 * sizeof(StreamVertex));
    void* to =
        glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(nextQuad) * 4 * GLintptr(sizeof(StreamVertex)), bytes,
                         GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    if (to == nullptr) return;
    std::memcpy(to, staging.data(), size_t(bytes));
    if (glUnmapBuffer(GL_ARRAY_BUFFER) != GL_TRUE) return; // the storage was lost meanwhile

    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glViewport(0, 0, s.targetWidth, s.targetHeight);
    glUseProgram(program->GetName());
    (void)program->SetSampler("textureFore", kUnitFore);
    (void)program->SetSampler("textureBack", kUnitBack);
    (void)program->SetSampler("textureMask", kUnitMask);
    BindTexture(kUnitFore, s.fore);
    BindTexture(kUnitBack, s.back);
    BindTexture(kUnitMask, s.mask);
    // The back copy is always read at its pixel centres.
    glBindSampler(kUnitFore, s.exact ? nearestSampler : 0);
    glBindSampler(kUnitBack, nearestSampler);
    glBindSampler(kUnitMask, s.exact ? nearestSampler : 0);

    const float targetSize[2] = {float(s.targetWidth), float(s.targetHeight)};
    const float flip = s.targetIsWindow ? -1.0f : 1.0f;
    program->SetFloats("targetSize", targetSize, 2);
    program->SetFloats("targetFlip", &flip, 1);
    if (custom != nullptr) {
        // Brought up to date before the draw began: naming them binds nothing now.
        int unit = kFirstExtraUnit;
        if (custom->textures != nullptr) {
            for (const ShaderTexture& t : *custom->textures) {
                auto* surface = dynamic_cast<CGpuSurface*>(t.surface.get());
                const GLuint name = surface != nullptr ? surface->GetTexture() : 0;
                if (name == 0 || program->SetSampler(t.name, unit)) continue;
                BindTexture(unit++, name);
            }
        }
        program->SetFloats("alpha", &custom->alpha, 1);
        program->SetFloats("colorMultiply", custom->colorMultiply, 3);
        program->SetFloats("maskTransitionVague", &custom->maskVague, 1);
        program->SetFloats("maskTransitionStep", &custom->maskStep, 1);
        if (custom->constants != nullptr) {
            for (const ShaderConstant& c : *custom->constants)
                program->SetFloats(c.name, c.values.data(), int(c.values.size()));
        }
    } else {
        program->SetFloats("colorMultiply", s.colorMultiply, 3);
        program->SetFloats("maskTransitionVague", &s.maskVague, 1);
        program->SetFloats("maskTransitionStep", &s.maskStep, 1);
        const float key[3] = {float(s.colorKey >> 16 & 0xFF) / 255.0f, float(s.colorKey >> 8 & 0xFF) / 255.0f,
                              float(s.colorKey & 0xFF) / 255.0f};
        program->SetFloats("colorKey", key, 3);
        const float texel[2] = {1.0f / float(std::max(s.foreWidth, 1)),
                                1.0f / float(std::max(s.foreHeight, 1))};
        program->SetFloats("foreTexel", texel, 2);
    }

    if (s.blendOff)
        glDisable(GL_BLEND);
    else
        SetBlend(s.blendMode, s.blendInShader);
    glEnable(GL_SCISSOR_TEST);
    // The window counts its rows from the bottom.
    const int scissorHeight = batchScissor[3] - batchScissor[1];
    glScissor(batchScissor[0], s.targetIsWindow ? s.targetHeight - batchScissor[3] : batchScissor[1],
              batchScissor[2] - batchScissor[0], scissorHeight);
    glDrawElementsBaseVertex(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, nullptr, nextQuad * 4);
    ++drawCalls;
    glDisable(GL_SCISSOR_TEST);
    nextQuad += quads;
}
