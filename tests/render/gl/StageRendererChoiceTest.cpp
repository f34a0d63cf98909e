#include <gtest/gtest.h>

#include "GpuTestKit.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/GdiRenderer.h"
#include "stage/StageRenderer.h"

TEST(StageRendererChoiceTest, TheGpuRendererComesFirstUnlessForcedOffOrUnableToStart) {
    CSdlHeadlessWindow& window = HeadlessWindow(64, 48);
    if (!window.IsOpen()) GTEST_SKIP() << "no headless window (" << window.Failure() << ")";
    bool software = true;
    RendererPtr renderer = CreateStageRenderer(&window, false, software);
    if (software) GTEST_SKIP() << "no OpenGL 3.3 core context can be made here (SDL_VIDEODRIVER=offscreen)";
    EXPECT_NE(std::dynamic_pointer_cast<CGpuRenderer>(renderer), nullptr);
    EXPECT_EQ(renderer->GetWidth(), 64);
    renderer.reset();

    // Forced to software although OpenGL works.
    renderer = CreateStageRenderer(&window, true, software);
    EXPECT_TRUE(software);
    EXPECT_NE(std::dynamic_pointer_cast<CGdiRenderer>(renderer), nullptr);

    // A window without OpenGL.
    CMemoryRenderWindow plain(16, 8);
    renderer = CreateStageRenderer(&plain, false, software);
    EXPECT_TRUE(software);
    EXPECT_NE(std::dynamic_pointer_cast<CGdiRenderer>(renderer), nullptr);
    EXPECT_EQ(renderer->GetWidth(), 16);
}
