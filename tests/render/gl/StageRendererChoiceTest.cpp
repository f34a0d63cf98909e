#include <gtest/gtest.h>

#include "GpuTestKit.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/GdiRenderer.h"
#include "stage/StageRenderer.h"

using Reason = StageRendererChoice::Reason;

TEST(StageRendererChoiceTest, TheGpuRendererComesFirstUnlessForcedOffOrUnableToStart) {
    CSdlHeadlessWindow& window = HeadlessWindow(64, 48);
    if (!window.IsOpen()) GTEST_FAIL() << "no headless window (" << window.Failure() << ")";
    StageRendererChoice choice = CreateStageRenderer(&window, Reason::GPU);
    ASSERT_EQ(choice.reason, Reason::GPU) << "OpenGL could not start: " << choice.detail;
    EXPECT_NE(std::dynamic_pointer_cast<CGpuRenderer>(choice.renderer), nullptr);
    EXPECT_EQ(choice.renderer->GetWidth(), 64);
    // The driver names its device and version, as the start-up log shows them.
    EXPECT_NE(choice.detail.find(", OpenGL "), std::string::npos) << choice.detail;
    choice = {};

    // Forced to software although OpenGL works.
    for (const Reason forced : {Reason::FORCED_BY_SWITCH, Reason::FORCED_BY_SETTING}) {
        choice = CreateStageRenderer(&window, forced);
        EXPECT_TRUE(choice.IsSoftware());
        EXPECT_EQ(choice.reason, forced);
        EXPECT_NE(std::dynamic_pointer_cast<CGdiRenderer>(choice.renderer), nullptr);
    }

    // A window without OpenGL: software, and why.
    CMemoryRenderWindow plain(16, 8);
    choice = CreateStageRenderer(&plain, Reason::GPU);
    EXPECT_EQ(choice.reason, Reason::GPU_FAILED);
    EXPECT_EQ(choice.detail, "the window has no OpenGL");
    EXPECT_NE(std::dynamic_pointer_cast<CGdiRenderer>(choice.renderer), nullptr);
    EXPECT_EQ(choice.renderer->GetWidth(), 16);
}
