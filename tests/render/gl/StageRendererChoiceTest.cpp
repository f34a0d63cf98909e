#include <gtest/gtest.h>

#include "GpuTestKit.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/GdiRenderer.h"
#include "stage/StageRenderer.h"

using Reason = StageRendererChoice::Reason;

// The headless window's OpenGL is Mesa's llvmpipe, a software rasteriser: the stage draws in
// software there unless OpenGL is forced.
TEST(StageRendererChoiceTest, TheGpuRendererComesFirstUnlessForcedOffUnableToStartOrInSoftware) {
    CSdlHeadlessWindow& window = HeadlessWindow(64, 48);
    if (!window.IsOpen()) GTEST_FAIL() << "no headless window (" << window.Failure() << ")";
    StageRendererChoice choice = CreateStageRenderer(&window, Reason::GPU, true);
    ASSERT_EQ(choice.reason, Reason::GPU) << "OpenGL could not start: " << choice.detail;
    EXPECT_TRUE(choice.gpuForced);
    EXPECT_NE(std::dynamic_pointer_cast<CGpuRenderer>(choice.renderer), nullptr);
    EXPECT_EQ(choice.renderer->GetWidth(), 64);
    // The driver names its device and version, as the start-up log shows them.
    EXPECT_NE(choice.detail.find(", OpenGL "), std::string::npos) << choice.detail;
    ASSERT_TRUE(IsSoftwareRasterizer(choice.detail)) << choice.detail;
    choice = {};

    // Not forced: OpenGL started, saw its own software rasteriser and gave way.
    choice = CreateStageRenderer(&window, Reason::GPU);
    EXPECT_EQ(choice.reason, Reason::SOFTWARE_GL);
    EXPECT_NE(choice.detail.find("llvmpipe"), std::string::npos) << choice.detail;
    EXPECT_NE(std::dynamic_pointer_cast<CGdiRenderer>(choice.renderer), nullptr);
    EXPECT_EQ(choice.renderer->GetWidth(), 64);
    // -fgr would draw on OpenGL here, and the log says so.
    EXPECT_TRUE(GpuSwitchWouldDraw(choice.reason));
    choice = {};

    // Unless the software renderer could not show the game at the window's size.
    choice = CreateStageRenderer(&window, Reason::GPU, false, false);
    EXPECT_EQ(choice.reason, Reason::GPU) << choice.detail;
    EXPECT_NE(std::dynamic_pointer_cast<CGpuRenderer>(choice.renderer), nullptr);
    choice = {};

    // Forced to software although OpenGL works.
    for (const Reason forced : {Reason::FORCED_BY_SWITCH, Reason::FORCED_BY_SETTING}) {
        choice = CreateStageRenderer(&window, forced);
        EXPECT_TRUE(choice.IsSoftware());
        EXPECT_EQ(choice.reason, forced);
        EXPECT_NE(std::dynamic_pointer_cast<CGdiRenderer>(choice.renderer), nullptr);
        EXPECT_FALSE(GpuSwitchWouldDraw(choice.reason)); // forcing software wins over -fgr
    }

    // A window without OpenGL: software, and why.
    CMemoryRenderWindow plain(16, 8);
    choice = CreateStageRenderer(&plain, Reason::GPU);
    EXPECT_EQ(choice.reason, Reason::GPU_FAILED);
    EXPECT_EQ(choice.detail, "ウィンドウに OpenGL がありません");
    EXPECT_FALSE(GpuSwitchWouldDraw(choice.reason));
    EXPECT_NE(std::dynamic_pointer_cast<CGdiRenderer>(choice.renderer), nullptr);
    EXPECT_EQ(choice.renderer->GetWidth(), 16);
}

TEST(StageRendererChoiceTest, SoftwareRasterizersAreKnownByName) {
    const struct {
        const char* device;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits), OpenGL 4.5 (Core Profile) Mesa 22.3.6", true},
        {"softpipe, OpenGL 3.3 (Core Profile) Mesa 22.3.6", true},
        {"Software Rasterizer, OpenGL 2.1 Mesa", true},
        {"Mesa swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2), OpenGL 4.6 (Core Profile) Mesa 22.3.6", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2, OpenGL 4.6.0 NVIDIA 525.147.05", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49), OpenGL 4.6", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSoftwareRasterizer(c.device), c.software) << c.device;
}
