#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/sdl/SdlClipboard.h"
#include "platform/sdl/SdlStart.h"

namespace {

// On the dummy video driver SDL keeps the clipboard itself, which is enough to see the text
// arrive whole.
TEST(SdlClipboardTest, TextReachesTheClipboardOnlyWhileVideoRuns) {
    const char* old = std::getenv("SDL_VIDEODRIVER");
    const std::string previous = old ? old : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    CSdlClipboard clipboard;
    // Another test of the same program may have left video running.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) EXPECT_TRUE(clipboard.SetText("early"));
    bool failed = StartSdlSubsystem(SDL_INIT_VIDEO);
    std::string seen;
    if (!failed) {
        failed = clipboard.SetText("選択肢\tの本文\n2行目");
        char* text = SDL_GetClipboardText();
        seen = text ? text : "";
        SDL_free(text);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (old) {
        setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    ASSERT_FALSE(failed) << SDL_GetError();
    EXPECT_EQ(seen, "選択肢\tの本文\n2行目");
}

} // namespace
