#pragma once

// What the GPU renderer's tests share: a hidden window on SDL's offscreen driver (OpenGL through
// EGL on Mesa's llvmpipe), a renderer started on it, pictures made pixel by pixel and frames
// drawn and read back. Without OpenGL the tests fail, saying so: the test run installs Mesa's
// llvmpipe (scripts/install-deps.sh), and a GPU test that passed without drawing would hide a
// machine where the GPU renderer cannot start.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

#include "GoldenScenes.h"
#include "core/DynamicVariables.h"
#include "display/DisplayObject.h"
#include "platform/sdl/SdlHeadlessWindow.h"
#include "render/gl/GpuRenderer.h"
#include "support/SurfacePixels.h"

// One hidden window per size for the whole test program: opening one costs more than a test.
inline CSdlHeadlessWindow& HeadlessWindow(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<CSdlHeadlessWindow>> windows;
    auto& window = windows[{width, height}];
    if (!window) {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        window = std::make_unique<CSdlHeadlessWindow>(width, height);
    }
    return *window;
}

// OpenGL forced for an engine's stage as "-fgr" does: the headless window's OpenGL is Mesa's
// llvmpipe, which the stage would otherwise leave for the software renderer. Held by a
// fixture for its lifetime.
class ScopedGpuRenderForced {
public:
    ScopedGpuRenderForced() {
        CDynamicVariables::GetInstance().SetStringMap("ApplicationArguments", {{"fgr", ""}});
    }
    ~ScopedGpuRenderForced() { CDynamicVariables::GetInstance().Erase("ApplicationArguments"); }
    ScopedGpuRenderForced(const ScopedGpuRenderForced&) = delete;
    ScopedGpuRenderForced& operator=(const ScopedGpuRenderForced&) = delete;
};

inline SurfacePtr Solid(IGraphicsRenderer& renderer, int w, int h, int format, uint32_t v) {
    return Picture(renderer, w, h, format, [v](int, int) { return v; });
}

// Draws one frame of the objects (under an identity parent) on a cleared screen and returns
// its capture, as the stage draws and "takess" captures.
inline SurfacePtr DrawFrame(IGraphicsRenderer& renderer, std::initializer_list<IDisplayObject*> objects) {
    EXPECT_FALSE(renderer.BeginFrame());
    renderer.Clear();
    for (IDisplayObject* object : objects) {
        object->Render(CMatrix2D(), 1.0f);
        object->ClearChangeFlags();
    }
    renderer.EndFrame();
    SurfacePtr shot = std::make_shared<CSurface>();
    renderer.Capture(shot);
    return shot;
}

class GpuTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override {
        CSdlHeadlessWindow& window = HeadlessWindow(kWidth, kHeight);
        if (!window.IsOpen()) GTEST_FAIL() << "no headless window (" << window.Failure() << ")";
        renderer = std::make_shared<CGpuRenderer>();
        if (renderer->Initialize(&window))
            GTEST_FAIL() << "no OpenGL 3.3 core context can be made here (SDL_VIDEODRIVER=offscreen)";
    }

    std::shared_ptr<ILayer> Layer(const SurfacePtr& surface) {
        std::shared_ptr<ILayer> layer = renderer->CreateLayer();
        layer->SetSurface(surface);
        return layer;
    }

    std::shared_ptr<CGpuRenderer> renderer;
};
