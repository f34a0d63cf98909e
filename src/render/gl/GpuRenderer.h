#pragma once

// The GPU renderer: OpenGL 3.3 core on the window's context. A frame is drawn straight into
// the window where the window keeps the last frame in its back buffer after showing it (found
// out at start-up) and has the screen's size, so that Capture can read it there between frames.
// Elsewhere every frame is drawn into a framebuffer of the renderer's own (the screen buffer,
// the window's client size), which EndFrame copies into the window (stretched to the window's
// size) and Capture reads back. A software driver spends as long on that copy as on the rest
// of a plain frame. Render targets are framebuffer objects of CGpuSurface; every layer is one
// quad drawn by the built-in effect or by a script's shader.
//
// Quads are gathered rather than drawn one by one (a text layer's glyphs are hundreds of small
// quads of one picture): consecutive quads of the built-in effect with the same program,
// textures, samplers, uniforms, blend and target go to OpenGL in one upload into the stream
// vertex buffer and one draw; each keeps its own alpha, window and scissor through its
// vertices. A quad of another state, a script's shader, or a quad that reads the back copy of
// a target with alpha (read anew for each quad) draws what was gathered first. So does
// everything that reads or changes what the gathered quads use, before it acts: Clear,
// SetRenderTarget, Capture, BeginFrame and EndFrame, and the surfaces (through the device)
// before a texture upload, a fill, a back copy or a deletion. The picture is the one that
// drawing each quad at once would give. The stream buffer is filled front to back through
// unsynchronised maps of parts no draw has used yet, and given new storage when full.
//
// Script shaders (CompileShader) are GLSL 3.30 fragment shaders, "#version 330 core" added
// when the source has no version line. They read the inputs `texCoordFore` (the place in the
// layer's picture) and `texCoordBack` (the place in the target's back copy), may declare the
// built-in effect's parameters (textureFore, textureBack, textureMask, alpha, colorMultiply,
// maskTransitionVague, maskTransitionStep) and the layer's own shader constants and textures
// by name, and write one vec4 of straight alpha. Onto the screen or an opaque target that
// result is blended by the layer's blend mode; onto a target with alpha, blending is off and the
// shader is given the target's old content as textureBack to blend with itself.
//
// A lost context (a driver reset, a window made again) is noticed at the start of a frame: the
// device listeners hear false, a new context is made, surfaces bring their textures back from
// the pixels they keep (render targets come back empty), script shaders are compiled again,
// and the listeners hear true. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/Layer.h"
#include "media/GlContext.h"
#include "media/GraphicsRenderer.h"
#include "render/gl/BuiltinEffect.h"

class CGlProgram;
class CGpuDevice;
class CGpuSurface;

// Called with false before the context's objects go and true once a new context is ready.
using DeviceListener = std::function<void(bool reset)>;

// One corner of a quad: the target pixel, the place in the target's back copy and the place
// in the picture (texture coordinates).
struct GpuVertex {
    float x = 0.0f, y = 0.0f;
    float backU = 0.0f, backV = 0.0f;
    float foreU = 0.0f, foreV = 0.0f;
};

// Everything one layer draw needs, in the renderer's terms.
struct GpuQuad {
    GpuVertex corners[4]; // in fan order
    CGpuSurface* fore = nullptr;
    CGpuSurface* mask = nullptr;
    // `fore` is sampled as a picture: an 8-bit one as opaque gray, not as a mask's alpha.
    bool forePicture = false;
    int blendMode = BLEND_NORMAL;
    // Every pixel of the quad is opaque, in the normal blend: it is copied without blending.
    bool opaque = false;
    // Texel centres land on pixel centres (a move, flip or right-angle turn): sampled without
    // filtering, which is the same picture in a good deal less time on a software driver.
    bool exact = false;
    // Samples are kept inside foreWindow (a clip); without it the whole picture is sampled.
    bool windowed = false;
    // Only target pixels inside this rectangle (left, top, width, height) are drawn.
    int scissor[4] = {0, 0, 0, 0};
    int pass = 0;                        // of the built-in effect
    bool colorKeyed = false;             // the built-in effect keys out `colorKey`
    const std::string* shader = nullptr; // a script shader's name, or null for the built-in effect
    uint32_t colorKey = 0;               // 0xRRGGBB
    float alpha = 1.0f;
    float colorMultiply[3] = {1.0f, 1.0f, 1.0f};
    float maskVague = 0.0f; // 0..1
    float maskStep = 0.0f;
    float foreWindow[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // texture coordinates: left, top, right, bottom
    const std::vector<ShaderConstant>* constants = nullptr;
    const std::vector<ShaderTexture>* textures = nullptr;
};

class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
public:
    CGpuRenderer();
    ~CGpuRenderer() override;
    CGpuRenderer(const CGpuRenderer&) = delete;
    CGpuRenderer& operator=(const CGpuRenderer&) = delete;

    // True when the window gives no OpenGL 3.3 core context, has no client area, or the
    // built-in effect does not compile.
    [[nodiscard]] bool Initialize(IRenderWindow* window) override;
    // After a failed Initialize: why, in words for the log.
    const std::string& GetStartFailure() const { return startFailure; }
    // The driver's name for the device it draws with and its OpenGL version ("llvmpipe (LLVM
    // 15.0.6, 256 bits), OpenGL 4.5 (Core Profile) Mesa 22.3.6"); empty until started.
    std::string GetDeviceName() const;
    // Never fails: a frame that cannot be drawn (a context lost and not yet made again) draws
    // nothing.
    [[nodiscard]] bool BeginFrame() override;
    void EndFrame() override;
    void Clear() override;
    // The screen buffer and the window's viewport take the window's new size; nothing is lost
    // (no device listener hears of it), and the frames on screen are drawn again by the caller.
    [[nodiscard]] bool SetDisplayMode() override;
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    ISurface* GetRenderTarget() override { return target; }
    void SetRenderTarget(ISurface* surface) override;
    void Capture(const SurfacePtr& surface) override;
    int IsClearPending() override { return clearPending; }
    void SetClearPending(int flag) override { clearPending = flag; }
    std::shared_ptr<ILayer> CreateLayer() override;
    SurfacePtr CreateSurface() override;
    std::string CompileShader(const std::string& name, const std::string& source) override;
    EmoteCharacter CreateEmoteLayer(const std::vector<std::shared_ptr<CFile>>& files, int width, int height,
                                    bool autoAdvance) override;

    // Rebuilds everything on a new context of the window. True on failure (tried again at the
    // next frame).
    [[nodiscard]] bool ResetDevice();
    // Releases every OpenGL object and the context.
    void ReleaseAll();
    void AddDeviceListener(const void* owner, DeviceListener listener);
    void RemoveDeviceListener(const void* owner);
    bool HasShader(const std::string& name) const { return customPrograms.count(name) != 0; }
    // Whether frames may be drawn straight into the window (the default); off, every frame goes
    // through the screen buffer. Takes effect at the next frame.
    void AllowDirectFrames(bool allowed) { directAllowed = allowed; }
    // Whether the frame begun last is drawn straight into the window.
    bool IsFrameDirect() const { return frameDirect; }

    // Draws one layer's quad into the current target (perhaps gathered with the quads before it
    // and drawn with the next ones: see above).
    void DrawQuad(const GpuQuad& quad);
    // Draws the gathered quads now.
    void Flush();
    // The draw calls made since the renderer was made (one per batch of quads); a plain count,
    // for tests and measurements that check how quads are gathered.
    uint64_t GetDrawCalls() const { return drawCalls; }
    // The current target's surface when it has alpha (blends happen in the shader), else null.
    CGpuSurface* GetTargetWithAlpha();

    const std::shared_ptr<CGpuDevice>& GetDevice() const { return device; }

private:
    [[nodiscard]] bool MakeObjects();
    // Notes why the start failed; true, for the caller to return.
    bool StartFailed(std::string why);
    // Draws what every frame draws once, unseen.
    void WarmUp();
    // Whether the window's back buffer still holds a frame after it was shown.
    bool KeepsBackBuffer();
    void ReleaseObjects();
    // Makes the context current; false when OpenGL cannot be used now.
    bool Ready();
    // The current target's framebuffer (0 for the window) and its size (into targetWidth,
    // targetHeight, targetIsWindow). True when it has none to draw into.
    [[nodiscard]] bool ResolveTarget(uint32_t& framebuffer);
    // Binds the current target's framebuffer. True when it has none to draw into.
    [[nodiscard]] bool BindTarget();
    // Draws the gathered quads: a script shader's quad (drawn alone) takes its parameters from
    // `custom`.
    void DrawBatch(const GpuQuad* custom);
    // The built-in effect's program; `scissored` keeps each quad to its own scissor.
    const CGlProgram* BuiltinProgram(int pass, bool colorKeyed, bool windowed, bool scissored);
    void SetBlend(int blendMode, bool inShader);

    IRenderWindow* window = nullptr;
    std::unique_ptr<IGlContext> context;
    std::shared_ptr<CGpuDevice> device;
    int width = 0;
    int height = 0;
    ISurface* target = nullptr;
    int clearPending = 0;
    // The screen buffer.
    uint32_t screenTexture = 0;
    uint32_t screenFramebuffer = 0;
    int targetWidth = 0; // of the bound target
    int targetHeight = 0;
    bool targetIsWindow = false;
    bool windowKeepsFrames = false;
    bool directAllowed = true;
    bool frameDirect = false;     // the frame begun last is drawn into the window
    bool lastShownDirect = false; // the frame shown last is in the window's back buffer
    uint32_t vertexArray = 0;
    uint32_t vertexBuffer = 0;
    uint32_t indexBuffer = 0; // two triangles a quad, for every quad the vertex buffer holds
    uint32_t nearestSampler = 0;
    int nextQuad = 0; // the next free quad of the vertex buffer

    // What a batch of quads shares: quads are gathered while it stays the same.
    struct BatchState {
        uint32_t framebuffer = 0;
        int targetWidth = 0;
        int targetHeight = 0;
        bool targetIsWindow = false;
        const CGlProgram* program = nullptr;
        int pass = -1; // of the built-in effect; -1 for a script's shader
        bool colorKeyed = false;
        bool windowed = false;
        uint32_t fore = 0;
        uint32_t back = 0;
        uint32_t mask = 0;
        bool exact = false;
        int blendMode = BLEND_NORMAL;
        bool blendOff = false;
        bool blendInShader = false;
        uint32_t colorKey = 0;
        float colorMultiply[3] = {1.0f, 1.0f, 1.0f};
        float maskVague = 0.0f;
        float maskStep = 0.0f;
        int foreWidth = 0; // allocated, for the texel size
        int foreHeight = 0;
        bool operator==(const BatchState&) const = default;
    };
    struct StreamVertex;
    static intptr_t VertexBufferBytes();
    BatchState batch;
    int batchQuads = 0;
    bool batchSpills = false;           // a quad of the batch may cover pixels outside its scissor
    int batchScissor[4] = {0, 0, 0, 0}; // target pixels around the batch's quads: left, top, right, bottom
    std::vector<StreamVertex> staging;  // the batch's vertices, made once
    uint64_t drawCalls = 0;
    // By pass; the keyed ones after them, then both again with the window, then all again with
    // the quad scissor.
    std::vector<std::unique_ptr<CGlProgram>> builtinPrograms;
    std::vector<bool> builtinFailed;
    std::map<std::string, std::unique_ptr<CGlProgram>> customPrograms;
    std::string startFailure;
    std::map<std::string, std::string> customSources;
    std::map<const void*, DeviceListener> listeners;
};
