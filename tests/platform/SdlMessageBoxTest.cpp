/*
 * Under the dummy video driver no box can appear. Show then writes "title: text" to standard
 * error, or the text alone when the title is empty, while TryShow writes nothing and returns true.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sdl/SdlMessageBox.h"

namespace {

TEST(SdlMessageBoxTest, HeadlessBoxesGoToStandardError) {
    const char* old = std::getenv("SDL_VIDEODRIVER");
    const std::string previous = old ? old : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    CSdlMessageBox box;
    ::testing::internal::CaptureStderr();
    box.Show("起動エラー", "ウィンドウの生成に失敗しました。", IMessageBox::Icon::STOP);
    box.Show("", "Saver", IMessageBox::Icon::NONE);
    // For a caller that writes the text itself: no box, and nothing written.
    const bool notShown = box.TryShow("起動エラー", "twice?", IMessageBox::Icon::STOP);
    // Capture ends before the environment is restored and the checks run.
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (old) {
        setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    EXPECT_EQ(err, "起動エラー: ウィンドウの生成に失敗しました。\nSaver\n");
    EXPECT_TRUE(notShown);
}

} // namespace
