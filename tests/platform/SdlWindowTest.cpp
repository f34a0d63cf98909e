#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "media/RenderWindow.h"
#include "platform/sdl/SdlWindow.h"
#include "shell/GameWindow.h"

namespace {

// A window whose size changes always count as the player's dragging.
class DraggedSdlWindow : public CSdlWindow {
protected:
    bool IsPlayerSizing() override { return true; }
};

// A real SDL window on a headless video driver: offscreen where SDL has it, else dummy.
template <class Native> std::shared_ptr<Native> OpenVideo() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto native = std::make_shared<Native>();
    if (native->IsVideoAvailable()) return native;
    native.reset();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    native = std::make_shared<Native>();
    return native->IsVideoAvailable() ? native : nullptr;
}

std::vector<WindowMessage> Pump(CSdlWindow& native) {
    std::vector<WindowMessage> messages;
    WindowMessage message;
    while (native.PeekMessage(message)) {
        messages.push_back(message);
        CWindow::WindowProc(message);
    }
    return messages;
}

const WindowMessage* Find(const std::vector<WindowMessage>& messages, WindowMessageType type) {
    for (const WindowMessage& m : messages)
        if (m.type == type) return &m;
    return nullptr;
}

TEST(SdlWindowTest, OpensAWindowAndPumpsItsEvents) {
    auto native = OpenVideo<CSdlWindow>();
    if (!native) GTEST_SKIP() << "no SDL video driver";
    const WindowRect desktop = native->GetDesktopArea();
    ASSERT_GT(desktop.Width(), 320);
    ASSERT_GT(desktop.Height(), 240);

    CGameWindow window(native);
    ASSERT_FALSE(window.Create(CWindow::CENTERED, CWindow::CENTERED, 320, 240, "Orvante", "テスト",
                               WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    ASSERT_EQ(window.GetHWND(), native.get());
    EXPECT_EQ(native->GetProperty("core"), &window);
    int width = 0, height = 0;
    native->GetClientSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    ASSERT_NE(native->GetRenderWindow(), nullptr);
    EXPECT_FALSE(native->GetRenderWindow()->GetClientSize(width, height));
    EXPECT_EQ(width, 320);
    EXPECT_STREQ(SDL_GetWindowTitle(native->GetSdlWindow()), "テスト");

    // Posted messages come before the system's events, each to the window's handler.
    int closes = 0;
    window.AddMessageHook(&closes, [&](WindowMessage& m) {
        if (m.type == WindowMessageType::CLOSE) ++closes;
        return true;
    });
    window.PostMessage(WindowMessageType::CLOSE);
    WindowMessage first;
    ASSERT_TRUE(native->PeekMessage(first));
    EXPECT_EQ(first.type, WindowMessageType::CLOSE);
    CWindow::WindowProc(first);
    EXPECT_EQ(closes, 1);
    Pump(*native);

    window.SetTitle("title");
    EXPECT_STREQ(SDL_GetWindowTitle(native->GetSdlWindow()), "title");
    native->ShowCursor(false);
    EXPECT_FALSE(native->IsCursorShown());
    native->ShowCursor(true);
    EXPECT_TRUE(native->IsCursorShown());

    window.Destroy();
    EXPECT_EQ(window.GetHWND(), nullptr);
    EXPECT_EQ(native->GetRenderWindow(), nullptr);
    EXPECT_TRUE(Pump(*native).empty()) << "nothing of the closed window is left";
}

TEST(SdlWindowTest, TranslatesEventsIntoWindowMessages) {
    auto native = OpenVideo<CSdlWindow>();
    if (!native) GTEST_SKIP() << "no SDL video driver";
    CWindow window(native);
    ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    const Uint32 id = SDL_GetWindowID(native->GetSdlWindow());
    Pump(*native);

    auto key = [&](Uint32 type, SDL_Scancode scancode, Uint16 mod, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat;
        return e;
    };
    auto wheel = [&](Sint32 y, Uint32 direction) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = id;
        e.wheel.y = y;
        e.wheel.direction = direction;
        return e;
    };
    auto windowEvent = [&](Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = event;
        return e;
    };
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 12;
    motion.motion.y = 34;
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = id;
    button.button.button = SDL_BUTTON_RIGHT;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    SDL_strlcpy(text.text.text, "あ", sizeof(text.text.text));
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 3;
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    SDL_Event quit{};
    quit.type = SDL_QUIT;

    struct Case {
        SDL_Event event;
        WindowMessageType type;
        std::function<void(const WindowMessage&)> check;
    };
    const Case cases[] = {
        {key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT), WindowMessageType::SYSTEM_KEY_DOWN,
         [](const WindowMessage& m) { EXPECT_EQ(m.key, 13); }},
        {key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, 1), WindowMessageType::SYSTEM_KEY_DOWN,
         [](const WindowMessage& m) { EXPECT_TRUE(m.repeat); }},
        {key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE), WindowMessageType::KEY_DOWN,
         [](const WindowMessage& m) { EXPECT_EQ(m.key, 'A'); }},
        {key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LALT | KMOD_LCTRL), WindowMessageType::KEY_DOWN,
         [](const WindowMessage& m) { EXPECT_EQ(m.key, 'A'); }},
        {key(SDL_KEYUP, SDL_SCANCODE_RSHIFT, KMOD_NONE), WindowMessageType::KEY_UP,
         [](const WindowMessage& m) { EXPECT_EQ(m.key, 16); }},
        {key(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_NONE), WindowMessageType::SYSTEM_KEY_DOWN,
         [](const WindowMessage& m) { EXPECT_EQ(m.key, 18); }},
        {key(SDL_KEYDOWN, SDL_SCANCODE_F10, KMOD_NONE), WindowMessageType::SYSTEM_KEY_DOWN,
         [](const WindowMessage& m) { EXPECT_EQ(m.key, 121); }},
        {wheel(1, SDL_MOUSEWHEEL_NORMAL), WindowMessageType::MOUSE_WHEEL,
         [](const WindowMessage& m) { EXPECT_EQ(m.delta, 120); }},
        {wheel(1, SDL_MOUSEWHEEL_FLIPPED), WindowMessageType::MOUSE_WHEEL,
         [](const WindowMessage& m) { EXPECT_EQ(m.delta, -120); }},
        {wheel(-2, SDL_MOUSEWHEEL_NORMAL), WindowMessageType::MOUSE_WHEEL,
         [](const WindowMessage& m) { EXPECT_EQ(m.delta, -240); }},
        {motion, WindowMessageType::MOUSE_MOVE,
         [](const WindowMessage& m) {
             EXPECT_EQ(m.x, 12);
             EXPECT_EQ(m.y, 34);
         }},
        {button, WindowMessageType::BUTTON_DOWN, [](const WindowMessage& m) { EXPECT_EQ(m.key, 2); }},
        {text, WindowMessageType::TEXT_INPUT, [](const WindowMessage& m) { EXPECT_EQ(m.text, "あ"); }},
        {finger, WindowMessageType::FINGER_DOWN,
         [](const WindowMessage& m) {
             EXPECT_EQ(m.finger, 3);
             EXPECT_EQ(m.x, 160);
             EXPECT_EQ(m.y, 60);
         }},
        {windowEvent(SDL_WINDOWEVENT_CLOSE), WindowMessageType::CLOSE, nullptr},
        {windowEvent(SDL_WINDOWEVENT_EXPOSED), WindowMessageType::PAINT, nullptr},
        {windowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowMessageType::SYSTEM_COMMAND,
         [](const WindowMessage& m) { EXPECT_EQ(m.command, SystemCommand::MINIMIZE); }},
        {windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WindowMessageType::ACTIVATE,
         [](const WindowMessage& m) { EXPECT_FALSE(m.active); }},
        {quit, WindowMessageType::DESTROY, nullptr},
    };
    for (const Case& c : cases) {
        SDL_Event event = c.event;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        const std::vector<WindowMessage> messages = Pump(*native);
        const WindowMessage* found = Find(messages, c.type);
        ASSERT_NE(found, nullptr) << "event " << c.event.type << " gave no message " << int(c.type);
        EXPECT_EQ(found->window, native.get());
        EXPECT_NE(found->time, 0u);
        if (c.check) c.check(*found);
    }

    // Another window's events are not this window's messages.
    SDL_Event other = key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE);
    other.key.windowID = id + 100;
    ASSERT_EQ(SDL_PushEvent(&other), 1);
    EXPECT_EQ(Find(Pump(*native), WindowMessageType::KEY_DOWN), nullptr);
}

TEST(SdlWindowTest, ThePlayersSizingKeepsTheLockedAspect) {
    auto native = OpenVideo<DraggedSdlWindow>();
    if (!native) GTEST_SKIP() << "no SDL video driver";
    CGameWindow window(native);
    ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
    window.SetAspectRatioFixed(true);
    Pump(*native);

    // The player drags the right edge to 400: the window follows at 400 x 300.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(native->GetSdlWindow());
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 400;
    e.window.data2 = 240;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    const std::vector<WindowMessage> messages = Pump(*native);
    const WindowMessage* sizing = Find(messages, WindowMessageType::SIZING);
    ASSERT_NE(sizing, nullptr);
    EXPECT_EQ(sizing->edge, SizingEdge::RIGHT);
    const WindowMessage* size = Find(messages, WindowMessageType::SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->width, 400);
    EXPECT_EQ(size->height, 300);
    int width = 0, height = 0;
    native->GetClientSize(width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);

    // A maximise that no handler takes arrives as a size message of that kind.
    e.window.event = SDL_WINDOWEVENT_MAXIMIZED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    const std::vector<WindowMessage> after = Pump(*native);
    const WindowMessage* maximised = Find(after, WindowMessageType::SIZE);
    ASSERT_NE(maximised, nullptr);
    EXPECT_EQ(maximised->sizeKind, SizeKind::MAXIMIZED);
}

} // namespace
