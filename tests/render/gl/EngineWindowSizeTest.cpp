#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "GpuTestKit.h"
#include "context/OrvanteInput.h"
#include "core/DynamicVariables.h"
#include "engine/Orvante.h"
#include "platform/null/NullInputSource.h"
#include "platform/null/NullWindow.h"
#include "shell/GameWindow.h"
#include "shell/TextField.h"
#include "stage/Stage.h"
#include "support/TestColours.h"
#include "tags/TextTags.h"

namespace {

// One window as the program has it: the main window's geometry and full-screen state (a null
// window) decide the size of the OpenGL window the renderer draws into, as an SDL window's
// drawable follows the window.
class LinkedWindow : public IRenderWindow {
public:
    LinkedWindow(CSdlHeadlessWindow& gl, CNullWindow& native) : gl(gl), native(native) {}
    bool GetClientSize(int& width, int& height) override {
        native.GetClientSize(width, height);
        if (gl.Resize(width, height)) return true;
        return gl.GetClientSize(width, height);
    }
    void PresentPixels(const uint8_t* pixels, int pitch, int width, int height,
                       const std::vector<TRect<int>>& rects) override {
        gl.PresentPixels(pixels, pitch, width, height, rects);
    }
    std::unique_ptr<IGlContext> CreateGlContext() override { return gl.CreateGlContext(); }

private:
    CSdlHeadlessWindow& gl;
    CNullWindow& native;
};

// A 32 x 24 game on the GPU renderer in a window made at that size at (5, 7), on a 96 x 48
// desktop; the game screen is red.
class EngineWindowSizeTest : public ::testing::Test {
protected:
    ScopedGpuRenderForced forceGpu;
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gl = std::make_unique<CSdlHeadlessWindow>(32, 24);
        if (!gl->IsOpen()) GTEST_FAIL() << "no headless window (" << gl->Failure() << ")";
        native = std::make_shared<CNullWindow>();
        native->SetDesktopArea({0, 0, 96, 48});
        mainWindow = std::make_unique<CGameWindow>(native);
        ASSERT_FALSE(mainWindow->Create(5, 7, 32, 24, "", "", WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
        linked = std::make_unique<LinkedWindow>(*gl, *native);
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetInt("ini.Width", 32);
        settings.SetInt("ini.Height", 24);
        engine = std::make_unique<COrvante>(linked.get(), source);
        if (engine->UsesSoftwareRenderer())
            GTEST_FAIL() << "no OpenGL 3.3 core context can be made here (SDL_VIDEODRIVER=offscreen)";
        stage = engine->Stage();
        gpu = std::dynamic_pointer_cast<CGpuRenderer>(stage->Renderer());
        ASSERT_NE(gpu, nullptr);
        gpu->AddDeviceListener(this, [this](bool) { ++deviceEvents; });

        SurfacePtr red = Solid(*gpu, 32, 24, SURFACE_RGB32, kRed);
        LayerPtr layer = gpu->CreateLayer();
        layer->SetSurface(red);
        stage->RootLayer()->SetLayer("bg", stage->NewNode(layer));
        stage->FlipPages();
    }

    void TearDown() override {
        if (gpu) gpu->RemoveDeviceListener(this);
        engine.reset();
        if (mainWindow) mainWindow->Destroy();
        CDynamicVariables::GetInstance().Erase("ini.Width");
        CDynamicVariables::GetInstance().Erase("ini.Height");
    }

    // Draws a frame as the engine does and reads what the window shows.
    SurfacePtr Frame() {
        engine->Render();
        SurfacePtr shot = std::make_shared<CSurface>();
        gpu->Capture(shot);
        return shot;
    }

    // The frame has the window's size, red where the game lies (scale times the game size at
    // the offsets) and black bars elsewhere; probed at the edges of each part.
    void ExpectGameCentred(int windowWidth, int windowHeight, float scale, int offsetX, int offsetY) {
        EXPECT_EQ(gpu->GetWidth(), windowWidth);
        EXPECT_EQ(gpu->GetHeight(), windowHeight);
        EXPECT_FLOAT_EQ(stage->Placement().scale, scale);
        EXPECT_FLOAT_EQ(stage->Placement().offsetX, float(offsetX));
        EXPECT_FLOAT_EQ(stage->Placement().offsetY, float(offsetY));
        const bool bars = offsetX != 0 || offsetY != 0;
        for (const LayerPtr& bar : stage->GetSideBarLayers())
            EXPECT_EQ(bar->GetVisible(), bars);
        SurfacePtr shot = Frame();
        ASSERT_EQ(shot->GetWidth(), windowWidth);
        ASSERT_EQ(shot->GetHeight(), windowHeight);
        const int right = offsetX + int(32 * scale); // just past the game
        const int bottom = offsetY + int(24 * scale);
        // The game reaches the bars: its first row and column are drawn at every scale.
        for (auto [x, y] :
             {std::pair{offsetX, offsetY}, {right - 1, bottom - 1}, {windowWidth / 2, windowHeight / 2}})
            EXPECT_EQ(PixelAt(*shot, x, y) & 0xFFFFFFu, kRed & 0xFFFFFFu) << x << "," << y;
        if (offsetX > 0) {
            EXPECT_EQ(PixelAt(*shot, offsetX - 1, windowHeight / 2) & 0xFFFFFFu, 0u);
            EXPECT_EQ(PixelAt(*shot, right, windowHeight / 2) & 0xFFFFFFu, 0u);
            EXPECT_EQ(PixelAt(*shot, 0, 0) & 0xFFFFFFu, 0u);
        }
        if (offsetY > 0) {
            EXPECT_EQ(PixelAt(*shot, windowWidth / 2, offsetY - 1) & 0xFFFFFFu, 0u);
            EXPECT_EQ(PixelAt(*shot, windowWidth / 2, bottom) & 0xFFFFFFu, 0u);
            EXPECT_EQ(PixelAt(*shot, windowWidth - 1, windowHeight - 1) & 0xFFFFFFu, 0u);
        }
        // A click in the middle of the window is the middle of the game.
        source->SetCursor(windowWidth / 2, windowHeight / 2);
        engine->EngineInput()->Update(1);
        EXPECT_FLOAT_EQ(engine->EngineInput()->GetCursorPosition().x, 16.0f);
        EXPECT_FLOAT_EQ(engine->EngineInput()->GetCursorPosition().y, 12.0f);
    }

    std::unique_ptr<CSdlHeadlessWindow> gl;
    std::shared_ptr<CNullWindow> native;
    std::unique_ptr<CGameWindow> mainWindow;
    std::unique_ptr<LinkedWindow> linked;
    std::shared_ptr<CNullInputSource> source = std::make_shared<CNullInputSource>();
    std::unique_ptr<COrvante> engine;
    CStage* stage = nullptr;
    std::shared_ptr<CGpuRenderer> gpu;
    int deviceEvents = 0;
};

TEST_F(EngineWindowSizeTest, ASizedWindowShowsTheWholeGameCentredBetweenBars) {
    struct Case {
        int width, height;
        float scale;
        int offsetX, offsetY;
    };
    const Case cases[] = {
        {64, 24, 1.0f, 16, 0}, // wider: bars left and right
        {64, 72, 2.0f, 0, 12}, // taller: bars above and below
        {48, 36, 1.5f, 0, 0},  // the game's own aspect: no bars
        {32, 24, 1.0f, 0, 0},  // back to the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_FALSE(native->SetGeometry(5, 7, c.width, c.height));
        engine->OnWindowSizeChanged();
        ExpectGameCentred(c.width, c.height, c.scale, c.offsetX, c.offsetY);
    }
    // The same context drew every size: nothing was lost and made again.
    EXPECT_EQ(deviceEvents, 0);
}

TEST_F(EngineWindowSizeTest, FullScreenKeepsTheAspectAndLeavingItRestoresTheWindow) {
    engine->ToggleFullscreen(false);
    EXPECT_TRUE(mainWindow->IsFullscreen());
    ExpectGameCentred(96, 48, 2.0f, 16, 0);

    engine->ToggleFullscreen(false);
    EXPECT_FALSE(mainWindow->IsFullscreen());
    int width = 0, height = 0;
    native->GetClientSize(width, height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(mainWindow->GetX(), 5);
    EXPECT_EQ(mainWindow->GetY(), 7);
    const WindowRect rect = native->GetWindowRect();
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 7);
    ExpectGameCentred(32, 24, 1.0f, 0, 0);
    EXPECT_EQ(deviceEvents, 0);
}

TEST_F(EngineWindowSizeTest, TheTextFieldFollowsTheGameScreenAndIsDrawnOverIt) {
    CScriptBlock ime("ime");
    ime.params = {{"type", "field"}, {"left", "4"}, {"top", "2"}, {"width", "10"}, {"height", "6"}};
    engine->ExecuteTag(false, ime);
    const std::shared_ptr<CTextField> field = engine->Text().TextField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ((std::array{field->GetX(), field->GetY(), field->GetWidth(), field->GetHeight()}),
              (std::array{4, 2, 10, 6}));
    ASSERT_FALSE(native->SetGeometry(5, 7, 64, 72)); // scale 2, bars of 12 above and below
    engine->OnWindowSizeChanged();
    EXPECT_EQ((std::array{field->GetX(), field->GetY(), field->GetWidth(), field->GetHeight()}),
              (std::array{8, 16, 20, 12}));
    SurfacePtr shot = Frame();
    EXPECT_EQ(PixelAt(*shot, 8 + 15, 16 + 6) & 0xFFFFFFu, 0xFFFFFFu);        // inside the field
    EXPECT_EQ(PixelAt(*shot, 8 + 21, 16 + 6) & 0xFFFFFFu, kRed & 0xFFFFFFu); // the game beside it
}

TEST_F(EngineWindowSizeTest, TheMaximiseButtonSwitchesUnlessTheGameAllowsMaximisedWindows) {
    engine->ToggleFullscreen(true);
    EXPECT_TRUE(mainWindow->IsFullscreen());
    engine->ToggleFullscreen(true);
    EXPECT_FALSE(mainWindow->IsFullscreen());

    engine->Variables().SetInt("s.enablemaximizedwindow", 1);
    // The window was maximised by the system: it stays so, and the game follows its size.
    ASSERT_FALSE(native->SetGeometry(5, 7, 80, 30));
    engine->ToggleFullscreen(true);
    EXPECT_FALSE(mainWindow->IsFullscreen());
    EXPECT_EQ(gpu->GetWidth(), 80);
    EXPECT_FLOAT_EQ(stage->Placement().scale, 1.25f);
    // Alt+Enter still switches.
    engine->ToggleFullscreen(false);
    EXPECT_TRUE(mainWindow->IsFullscreen());
}

} // namespace
