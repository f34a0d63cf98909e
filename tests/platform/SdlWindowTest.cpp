/*
 * Checks CSdlWindow on a headless video driver, together with the CWindow and CGameWindow that own
 * it. Pump drains the native window's messages, passes each to CWindow::WindowProc as the engine's
 * loop does, and returns them so a test can Find the first of a type. The tests push SDL events,
 * pump, and check the messages that come out. They cover keys, mouse, text, touch and window
 * events, sizing with a locked aspect, touch gestures through COrvanteTouch and CInput, and the
 * failure text when no driver can start.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "core/Clock.h"
#include "media/RenderWindow.h"
#include "platform/null/NullInputSource.h"
#include "platform/sdl/SdlWindow.h"
#include "shell/GameWindow.h"
#include "shell/Input.h"
#include "shell/OrvanteTouch.h"

namespace {

// A window whose size changes always count as the player's dragging.
class DraggedSdlWindow : public CSdlWindow {
protected:
    // Makes every size change count as the player's, so the window treats it as a drag and sends
    // sizing messages.
    bool IsPlayerSizing() override { return true; }
};

// A real SDL window on a headless video driver: offscreen where SDL has it, else dummy.
template <class Native> std::shared_ptr<Native> OpenVideo() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto native = std::make_shared<Native>();
    if (native->IsVideoAvailable()) return native;
    // The first object is released before the driver variable changes, and the second is made
    // under dummy; null means neither driver started.
    native.reset();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    native = std::make_shared<Native>();
    return native->IsVideoAvailable() ? native : nullptr;
}

std::vector<WindowMessage> Pump(CSdlWindow& native) {
    std::vector<WindowMessage> messages;
    WindowMessage message;
    // PeekMessage returns false once nothing is left, and posted messages come first.
    while (native.PeekMessage(message)) {
        messages.push_back(message);
        CWindow::WindowProc(message);
    }
    return messages;
}

// The pointer points into the vector passed in, so it is good only while that vector lives.
const WindowMessage* Find(const std::vector<WindowMessage>& messages, WindowMessageType type) {
    for (const WindowMessage& m : messages)
        if (m.type == type) return &m;
    return nullptr;
}

TEST(SdlWindowTest, OpensAWindowAndPumpsItsEvents) {
    auto native = OpenVideo<CSdlWindow>();
    if (!native) GTEST_SKIP() << "no SDL video driver";
    const WindowRect desktop = native->GetDesktopArea();
    // The desktop must be larger than the window for a centred window to fit.
    ASSERT_GT(desktop.Width(), 320);
    ASSERT_GT(desktop.Height(), 240);

    CGameWindow window(native);
    // Create returns false on success; the second string becomes SDL's window title, as the check
    // below shows.
    ASSERT_FALSE(window.Create(CWindow::CENTERED, CWindow::CENTERED, 320, 240, "Orvante", "テスト",
                               WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    ASSERT_EQ(window.GetHWND(), native.get());
    // The "core" property leads back from the native window to the CGameWindow that owns it.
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
    // The hook is keyed by the address of closes and counts CLOSE messages.
    window.AddMessageHook(&closes, [&](WindowMessage& m) {
        if (m.type == WindowMessageType::CLOSE) ++closes;
        return true;
    });
    window.PostMessage(WindowMessageType::CLOSE);
    WindowMessage first;
    // The posted CLOSE is peeked before anything SDL queued while the window was made, and
    // dispatching it runs the hook once.
    ASSERT_TRUE(native->PeekMessage(first));
    EXPECT_EQ(first.type, WindowMessageType::CLOSE);
    CWindow::WindowProc(first);
    EXPECT_EQ(closes, 1);
    // Drains whatever else is queued, so later checks start from an empty queue.
    Pump(*native);

    window.SetTitle("title");
    EXPECT_STREQ(SDL_GetWindowTitle(native->GetSdlWindow()), "title");
    native->ShowCursor(false);
    EXPECT_FALSE(native->IsCursorShown());
    native->ShowCursor(true);
    EXPECT_TRUE(native->IsCursorShown());

    // Destroy drops the native handle and the render window.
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
    // The events of creation are drained first, since Find returns the first message of a type and
    // would otherwise see them.
    Pump(*native);

    // Only the scancode and modifiers are set; the expected key codes follow from the scancode.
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
    // SDL_strlcpy keeps the text within SDL's fixed event buffer.
    SDL_strlcpy(text.text.text, "あ", sizeof(text.text.text));
    SDL_Event editing{};
    editing.type = SDL_TEXTEDITING;
    editing.edit.windowID = id;
    // edit.start becomes the message's x, with y 0, per the case below.
    editing.edit.start = 3;
    SDL_strlcpy(editing.edit.text, "かな", sizeof(editing.edit.text));
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 3;
    // Finger coordinates are fractions of the window: 0.5 × 320 = 160 and 0.25 × 240 = 60.
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    SDL_Event outside = finger; // dragged out of the window: the distance stays
    outside.type = SDL_FINGERMOTION;
    // 1.125 × 320 = 360 lies past the right edge and is kept, not clamped.
    outside.tfinger.x = 1.125f;
    outside.tfinger.y = -12.5f / 240.0f; // half a pixel above: the row above the window
    SDL_Event quit{};
    quit.type = SDL_QUIT;

    // Each case pushes one event and names the message type it must produce; check, when set,
    // tests the fields. Each wheel notch becomes 120, negated when SDL marks the direction
    // flipped, so -2 gives -240.
    struct Case {
        SDL_Event event;
        WindowMessageType type;
        std::function<void(const WindowMessage&)> check;
    };
    // Enter with Alt, alone or repeated, F10 and Alt alone are system keys, while Alt with Ctrl
    // and A is a plain key down. Right Shift reports the generic 16, and a right button reports 2.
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
        {editing, WindowMessageType::TEXT_EDITING,
         [](const WindowMessage& m) {
             EXPECT_EQ(m.text, "かな");
             EXPECT_EQ(m.x, 3);
             EXPECT_EQ(m.y, 0);
         }},
        {finger, WindowMessageType::FINGER_DOWN,
         [](const WindowMessage& m) {
             EXPECT_EQ(m.finger, 3);
             EXPECT_EQ(m.x, 160);
             EXPECT_EQ(m.y, 60);
         }},
        {outside, WindowMessageType::FINGER_MOVE,
         [](const WindowMessage& m) {
             EXPECT_EQ(m.x, 360);
             // -12.5 rounds down to -13, the row above, rather than toward zero.
             EXPECT_EQ(m.y, -13);
         }},
        {windowEvent(SDL_WINDOWEVENT_CLOSE), WindowMessageType::CLOSE, nullptr},
        {windowEvent(SDL_WINDOWEVENT_EXPOSED), WindowMessageType::PAINT, nullptr},
        {windowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowMessageType::SYSTEM_COMMAND,
         [](const WindowMessage& m) { EXPECT_EQ(m.command, SystemCommand::MINIMIZE); }},
        {windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WindowMessageType::ACTIVATE,
         [](const WindowMessage& m) { EXPECT_FALSE(m.active); }},
        {quit, WindowMessageType::DESTROY, nullptr},
    };
    // Each event is pushed and pumped alone; every message carries the native window and a nonzero
    // time.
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
    // An id no window has, so the key must give no message.
    other.key.windowID = id + 100;
    ASSERT_EQ(SDL_PushEvent(&other), 1);
    EXPECT_EQ(Find(Pump(*native), WindowMessageType::KEY_DOWN), nullptr);
}

TEST(SdlWindowTest, TextInputIsOnOnlyWhileAnInputBoxAsks) {
    auto native = OpenVideo<CSdlWindow>();
    if (!native) GTEST_SKIP() << "no SDL video driver";
    NativeWindowParams params;
    params.clientWidth = 320;
    params.clientHeight = 240;
    // Only the client size is set in the parameters; Create returns false on success.
    ASSERT_FALSE(native->Create(params));
    EXPECT_FALSE(SDL_IsTextInputActive());
    // Text input turns on only inside StartTextInput and goes off again in StopTextInput.
    native->StartTextInput(WindowRect{10, 20, 11, 40});
    EXPECT_TRUE(SDL_IsTextInputActive());
    native->StopTextInput();
    EXPECT_FALSE(SDL_IsTextInputActive());
    // Destroy turns off text input that was left on.
    native->StartTextInput(WindowRect{});
    native->Destroy();
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST(SdlWindowTest, ThePlayersSizingKeepsTheLockedAspect) {
    auto native = OpenVideo<DraggedSdlWindow>();
    if (!native) GTEST_SKIP() << "no SDL video driver";
    CGameWindow window(native);
    // The window is made resizable at 320 × 240, and the aspect is then locked at that 4:3 shape.
    ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
    window.SetAspectRatioFixed(true);
    Pump(*native);

    // The player drags the right edge to 400: the window follows at 400 x 300.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(native->GetSdlWindow());
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 400;
    // Only the width changed, so the edge is the right one and the height follows: 400 × 240 / 320
    // = 300.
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
    // The native window itself was resized, not only the message.
    native->GetClientSize(width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);

    // A maximise that no handler takes arrives as a size message of that kind.
    e.window.event = SDL_WINDOWEVENT_MAXIMIZED;
    // The same event is pushed again with only its kind changed to maximised.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    const std::vector<WindowMessage> after = Pump(*native);
    const WindowMessage* maximised = Find(after, WindowMessageType::SIZE);
    ASSERT_NE(maximised, nullptr);
    EXPECT_EQ(maximised->sizeKind, SizeKind::MAXIMIZED);
}

TEST(SdlWindowTest, FingersOnTheWindowBecomeTouchGestures) {
    auto native = OpenVideo<CSdlWindow>();
    if (!native) GTEST_SKIP() << "no SDL video driver";
    CWindow window(native);
    ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    const Uint32 id = SDL_GetWindowID(native->GetSdlWindow());
    Pump(*native);
    // CInput here reads a null source, so fingers reach it only through COrvanteTouch, which is
    // made with both the input and the window.
    CInput input(std::make_shared<CNullInputSource>());
    auto touch = std::make_shared<COrvanteTouch>(&input, &window);
    input.SetTouch(touch);
    // A headless driver lists no touch device: the first finger shows that there is one.
    ASSERT_EQ(SDL_GetNumTouchDevices(), 0);
    // Neither the window nor the touch reports a touch screen before a finger arrives.
    EXPECT_FALSE(native->HasTouchScreen());
    EXPECT_FALSE(touch->IsTouchAvailable());

    auto push = [&](Uint32 type, SDL_FingerID finger, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = finger;
        e.tfinger.windowID = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    uint64_t now = GetTimeMs();
    // Each frame pumps messages, then updates the touch before the input, at a time 16 later than
    // the last.
    auto frame = [&] {
        Pump(*native);
        now += 16;
        touch->Update(now);
        input.Update(now);
    };
    // The codes decided over the next three frames.
    auto decided = [&] {
        // Collects the watched codes decided in any of three frames, in frame order.
        std::vector<int> codes;
        for (int i = 0; i < 3; ++i) {
            frame();
            for (int code : {CODE_LBUTTON, CODE_TOUCH_TWO, CODE_TOUCH_THREE, CODE_SWIPE_UP + SWIPE_RIGHT})
                if (input.IsDecide(code)) codes.push_back(code);
        }
        return codes;
    };

    // One finger is the left button and the cursor.
    push(SDL_FINGERDOWN, 5, 0.5f, 0.25f);
    frame();
    EXPECT_TRUE(touch->IsTouchAvailable());
    // One finger holds the left button down and sets the cursor: (0.5, 0.25) on 320 × 240 gives
    // (160, 60).
    EXPECT_TRUE(input.IsDown(CODE_LBUTTON));
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(160, 60));
    push(SDL_FINGERUP, 5, 0.5f, 0.25f);
    EXPECT_EQ(decided(), std::vector<int>{CODE_LBUTTON});

    // Two fingers hold their code, not the left button.
    push(SDL_FINGERDOWN, 6, 0.25f, 0.5f);
    push(SDL_FINGERDOWN, 7, 0.75f, 0.5f);
    frame();
    // Two fingers down in the same frame hold the two-finger code instead of the left button.
    EXPECT_TRUE(input.IsDown(CODE_TOUCH_TWO));
    EXPECT_FALSE(input.IsDown(CODE_LBUTTON));
    push(SDL_FINGERUP, 6, 0.25f, 0.5f);
    push(SDL_FINGERUP, 7, 0.75f, 0.5f);
    EXPECT_EQ(decided(), std::vector<int>{CODE_TOUCH_TWO});

    // A quick stroke to the right is a swipe and no click.
    push(SDL_FINGERDOWN, 8, 0.125f, 0.5f);
    // Queued with the press before a single frame, the stroke from 40 to 160 pixels across counts
    // as quick.
    push(SDL_FINGERMOTION, 8, 0.25f, 0.5f);
    push(SDL_FINGERMOTION, 8, 0.5f, 0.5f);
    push(SDL_FINGERUP, 8, 0.5f, 0.5f);
    EXPECT_EQ(decided(), std::vector<int>{CODE_SWIPE_UP + SWIPE_RIGHT});

    // The mouse that SDL makes up from a finger, and the finger it makes up from the mouse,
    // do not double the left button.
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = id;
    button.button.button = SDL_BUTTON_LEFT;
    // SDL_TOUCH_MOUSEID marks a button that SDL derived from a finger; the finger event below uses
    // SDL_MOUSE_TOUCHID, one derived from the mouse.
    button.button.which = SDL_TOUCH_MOUSEID;
    ASSERT_EQ(SDL_PushEvent(&button), 1);
    SDL_Event mouseFinger{};
    mouseFinger.type = SDL_FINGERDOWN;
    mouseFinger.tfinger.touchId = SDL_MOUSE_TOUCHID;
    mouseFinger.tfinger.windowID = id;
    ASSERT_EQ(SDL_PushEvent(&mouseFinger), 1);
    const std::vector<WindowMessage> messages = Pump(*native);
    EXPECT_EQ(Find(messages, WindowMessageType::BUTTON_DOWN), nullptr);
    EXPECT_EQ(Find(messages, WindowMessageType::FINGER_DOWN), nullptr);
    // Neither derived event became a message or a touch.
    EXPECT_EQ(touch->GetTouchCount(), 0);
    button.button.which = 0; // the real mouse
    ASSERT_EQ(SDL_PushEvent(&button), 1);
    // With `which` 0 the same button is the real mouse's and gives a message.
    EXPECT_NE(Find(Pump(*native), WindowMessageType::BUTTON_DOWN), nullptr);
}

// A driver SDL does not have: the window cannot be made, and SDL's reason is kept for the
// start-up error rather than blaming the desktop.
TEST(SdlWindowTest, AnUnknownVideoDriverLeavesSdlsReason) {
    const char* old = std::getenv("SDL_VIDEODRIVER");
    const std::string previous = old ? old : "";
    setenv("SDL_VIDEODRIVER", "bogus", 1);
    CSdlWindow native;
    EXPECT_FALSE(native.IsVideoAvailable());
    NativeWindowParams params;
    params.clientWidth = 320;
    params.clientHeight = 240;
    // Create returns true, that is, it fails. GetLastFailure starts with a fixed prefix and holds
    // SDL's reason, which names the driver.
    EXPECT_TRUE(native.Create(params));
    const std::string failure = native.GetLastFailure();
    EXPECT_EQ(failure.rfind("SDL がビデオを開始できません: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("bogus"), std::string::npos) << failure;
    // The driver variable is restored, so later tests pick their own.
    if (old) {
        setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
}

} // namespace
