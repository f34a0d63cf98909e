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

namespace {

// Quads written one after another into the vertex buffer before it is given new storage:
// a driver that still draws from the old storage is never waited for.
constexpr int kQuadsPerBuffer = 4096;
constexpr GLsizeiptr kVertexBufferBytes = GLsizeiptr(kQuadsPerBuffer) * 4 * sizeof(GpuVertex);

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

CGpuRenderer::CGpuRenderer() : device(std::make_shared<CGpuDevice>()) {}

CGpuRenderer::~CGpuRenderer() { ReleaseAll(); }

bool CGpuRenderer::Initialize(IRenderWindow* newWindow) {
    ReleaseAll();
    startFailure.clear();
    window = newWindow;
    int clientWidth = 0, clientHeight = 0;
    if (window == nullptr || window->GetClientSize(clientWidth, clientHeight) || clientWidth <= 0 ||
        clientHeight <= 0)
        return StartFailed("the window has no drawable area");
    context = window->CreateGlContext();
    if (!context) return StartFailed(window->GetGlFailure());
    if (context->MakeCurrent()) {
        context.reset();
        return StartFailed("the OpenGL context could not be made current");
    }
    width = clientWidth;
    height = clientHeight;
    device->BeginGeneration();
    device->SetUsable(true);
    if (MakeObjects()) {
        ReleaseAll();
        return StartFailed("the driver refused the screen's framebuffer or the built-in effect");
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
    return std::string(renderer ? renderer : "an unnamed device") + ", OpenGL " + (version ? version : "?");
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
    glBufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_STREAM_DRAW);
    nextQuad = 0;
    const GLsizei stride = sizeof(GpuVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(GpuVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(GpuVertex, backU)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(GpuVertex, foreU)));

    glGenSamplers(1, &nearestSampler);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(nearestSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    builtinPrograms.clear();
    builtinPrograms.resize(4 * kBuiltinPassCount);
    builtinFailed.assign(4 * kBuiltinPassCount, false);
    // The default pass proves that the driver takes the effect; the others are built when first used.
    if (BuiltinProgram(0, false, false) == nullptr) return true;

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
        if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
        if (screenFramebuffer != 0) glDeleteFramebuffers(1, &screenFramebuffer);
        if (screenTexture != 0) glDeleteTextures(1, &screenTexture);
    }
    nearestSampler = vertexBuffer = vertexArray = screenFramebuffer = screenTexture = 0;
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

bool CGpuRenderer::BindTarget() {
    GLuint framebuffer = screenFramebuffer;
    targetWidth = width;
    targetHeight = height;
    targetIsWindow = target == nullptr && frameDirect;
    if (targetIsWindow) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, targetWidth, targetHeight);
        return false;
    }
    if (target != nullptr) {
        auto* surface = dynamic_cast<CGpuSurface*>(target);
        framebuffer = surface != nullptr ? surface->GetFramebuffer() : 0;
        targetWidth = target->GetAllocatedWidth();
        targetHeight = target->GetAllocatedHeight();
    }
    if (framebuffer == 0) return true;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, targetWidth, targetHeight);
    return false;
}

void CGpuRenderer::Clear() {
    if (!Ready() || BindTarget()) return;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void CGpuRenderer::SetRenderTarget(ISurface* surface) {
    target = surface;
    if (Ready()) (void)BindTarget();
}

void CGpuRenderer::Capture(const SurfacePtr& surface) {
    if (surface == nullptr || surface->Create(width, height, SURFACE_RGB32, 0)) return;
    surface->Lock();
    surface->Clear();
    if (!Ready() || width <= 0 || height <= 0) return;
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

const CGlProgram* CGpuRenderer::BuiltinProgram(int pass, bool colorKeyed, bool windowed) {
    if (pass < 0 || pass >= kBuiltinPassCount) return nullptr;
    const size_t index =
        size_t(pass + (colorKeyed ? kBuiltinPassCount : 0) + (windowed ? 2 * kBuiltinPassCount : 0));
    if (index >= builtinPrograms.size()) return nullptr;
    if (!builtinPrograms[index] && !builtinFailed[index]) {
        std::string log;
        builtinPrograms[index] =
            CGlProgram::Build(QuadVertexShader(), BuiltinFragmentShader(pass, colorKeyed, windowed), log);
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
    if (!Ready() || quad.fore == nullptr || BindTarget()) return;
    const CGlProgram* program = nullptr;
    if (quad.shader != nullptr) {
        const auto it = customPrograms.find(*quad.shader);
        if (it != customPrograms.end()) program = it->second.get();
    }
    const bool custom = program != nullptr;
    if (!custom) program = BuiltinProgram(quad.pass, quad.colorKeyed, quad.windowed);
    if (program == nullptr) return;
    CGpuSurface* const targetWithAlpha = GetTargetWithAlpha();
    const bool inShader =
        custom ? targetWithAlpha != nullptr : BlendsInShader(BuiltinPassOf(quad.pass).blend);

    // Textures first: bringing one up to date binds it.
    const GLuint fore = quad.forePicture ? quad.fore->GetPictureTexture() : quad.fore->GetTexture();
    if (fore == 0) return;
    const GLuint mask = quad.mask != nullptr ? quad.mask->GetTexture() : 0;
    GLuint back = 0;
    if (inShader && targetWithAlpha != nullptr) {
        // Only the part under the quad is read.
        float left = quad.corners[0].x, right = left, top = quad.corners[0].y, bottom = top;
        for (const GpuVertex& v : quad.corners) {
            left = std::min(left, v.x), right = std::max(right, v.x);
            top = std::min(top, v.y), bottom = std::max(bottom, v.y);
        }
        const float limit = float(std::max(targetWidth, targetHeight)) + 1.0f;
        const int l = int(std::floor(std::clamp(left, -1.0f, limit)));
        const int t = int(std::floor(std::clamp(top, -1.0f, limit)));
        const int r = int(std::ceil(std::clamp(right, -1.0f, limit)));
        const int b = int(std::ceil(std::clamp(bottom, -1.0f, limit)));
        if (!targetWithAlpha->UpdateBackCopy(TRect<int>(l, t, r - l + 1, b - t + 1)))
            back = targetWithAlpha->GetTexture();
        if (BindTarget()) return;
    }
    std::vector<std::pair<std::string, GLuint>> extras;
    if (custom && quad.textures != nullptr) {
        for (const ShaderTexture& t : *quad.textures) {
            auto* surface = dynamic_cast<CGpuSurface*>(t.surface.get());
            const GLuint name = surface != nullptr ? surface->GetTexture() : 0;
            if (name != 0) extras.emplace_back(t.name, name);
        }
    }

    glUseProgram(program->GetName());
    (void)program->SetSampler("textureFore", kUnitFore);
    (void)program->SetSampler("textureBack", kUnitBack);
    (void)program->SetSampler("textureMask", kUnitMask);
    BindTexture(kUnitFore, fore);
    BindTexture(kUnitBack, back);
    BindTexture(kUnitMask, mask);
    // The back copy is always read at its pixel centres.
    glBindSampler(kUnitFore, quad.exact ? nearestSampler : 0);
    glBindSampler(kUnitBack, nearestSampler);
    glBindSampler(kUnitMask, quad.exact ? nearestSampler : 0);
    int unit = kFirstExtraUnit;
    for (const auto& [name, texture] : extras) {
        if (program->SetSampler(name, unit)) continue;
        BindTexture(unit++, texture);
    }

    const float targetSize[2] = {float(targetWidth), float(targetHeight)};
    const float flip = targetIsWindow ? -1.0f : 1.0f;
    program->SetFloats("targetSize", targetSize, 2);
    program->SetFloats("targetFlip", &flip, 1);
    program->SetFloats("alpha", &quad.alpha, 1);
    program->SetFloats("colorMultiply", quad.colorMultiply, 3);
    program->SetFloats("maskTransitionVague", &quad.maskVague, 1);
    program->SetFloats("maskTransitionStep", &quad.maskStep, 1);
    if (custom) {
        if (quad.constants != nullptr) {
            for (const ShaderConstant& c : *quad.constants)
                program->SetFloats(c.name, c.values.data(), int(c.values.size()));
        }
    } else {
        const float key[3] = {float(quad.colorKey >> 16 & 0xFF) / 255.0f,
                              float(quad.colorKey >> 8 & 0xFF) / 255.0f,
                              float(quad.colorKey & 0xFF) / 255.0f};
        program->SetFloats("colorKey", key, 3);
        program->SetFloats("foreWindow", quad.foreWindow, 4);
        const float texel[2] = {1.0f / float(std::max(quad.fore->GetAllocatedWidth(), 1)),
                                1.0f / float(std::max(quad.fore->GetAllocatedHeight(), 1))};
        program->SetFloats("foreTexel", texel, 2);
    }

    if (nextQuad >= kQuadsPerBuffer) {
        glBufferData(GL_ARRAY_BUFFER, kVertexBufferBytes, nullptr, GL_STREAM_DRAW);
        nextQuad = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(nextQuad) * 4 * GLintptr(sizeof(GpuVertex)),
                    4 * sizeof(GpuVertex), quad.corners);
    if (quad.opaque && !custom && quad.blendMode == BLEND_NORMAL)
        glDisable(GL_BLEND); // the same picture, without reading the target
    else
        SetBlend(quad.blendMode, inShader);
    glEnable(GL_SCISSOR_TEST);
    const int scissorHeight = std::max(quad.scissor[3], 0);
    // The window counts its rows from the bottom.
    const int scissorBottom =
        targetIsWindow ? targetHeight - quad.scissor[1] - scissorHeight : quad.scissor[1];
    glScissor(quad.scissor[0], scissorBottom, std::max(quad.scissor[2], 0), scissorHeight);
    glDrawArrays(GL_TRIANGLE_FAN, nextQuad * 4, 4);
    glDisable(GL_SCISSOR_TEST);
    ++nextQuad;
    if (back != 0) targetWithAlpha->InvalidateBackCopy();
}
