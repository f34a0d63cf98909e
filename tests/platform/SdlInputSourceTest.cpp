/*
 * Checks the SDL input source and the input layer over it. Pure conversions come first: scancodes
 * to Windows virtual keys, and wheel, hat and axis values. Then, on a hidden window of the dummy
 * driver, SDL events are pushed into SDL's queue. CInput::Update is called once per frame with a
 * timestamp 16 higher each time, and the states of codes 0 to 255 are read after each update. The
 * last test overrides IsHeld so that the held state comes from the test instead of from SDL.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/sdl/SdlInputSource.h"
#include "shell/Input.h"

namespace {

TEST(SdlInputSourceTest, ScancodesBecomeWindowsVirtualKeys) {
    struct Case {
        SDL_Scancode scancode;
        int virtualKey;
    };
    // Each entry pairs a scancode with the code expected. The keypad Enter shares 13 with Return,
    // and the two international keys give 226 and 220. Unknown or unmapped scancodes, such as the
    // keypad equals, give 0.
    const Case cases[] = {
        {SDL_SCANCODE_A, 65},
        {SDL_SCANCODE_Z, 90},
        {SDL_SCANCODE_0, 48},
        {SDL_SCANCODE_1, 49},
        {SDL_SCANCODE_9, 57},
        {SDL_SCANCODE_F1, 112},
        {SDL_SCANCODE_F12, 123},
        {SDL_SCANCODE_F13, 124},
        {SDL_SCANCODE_F24, 135},
        {SDL_SCANCODE_LEFT, 37},
        {SDL_SCANCODE_UP, 38},
        {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_DOWN, 40},
        {SDL_SCANCODE_HOME, 36},
        {SDL_SCANCODE_END, 35},
        {SDL_SCANCODE_PAGEUP, 33},
        {SDL_SCANCODE_PAGEDOWN, 34},
        {SDL_SCANCODE_INSERT, 45},
        {SDL_SCANCODE_DELETE, 46},
        {SDL_SCANCODE_RETURN, 13},
        {SDL_SCANCODE_KP_ENTER, 13},
        {SDL_SCANCODE_ESCAPE, 27},
        {SDL_SCANCODE_SPACE, 32},
        {SDL_SCANCODE_TAB, 9},
        {SDL_SCANCODE_BACKSPACE, 8},
        {SDL_SCANCODE_KP_0, 96},
        {SDL_SCANCODE_KP_1, 97},
        {SDL_SCANCODE_KP_9, 105},
        {SDL_SCANCODE_KP_MULTIPLY, 106},
        {SDL_SCANCODE_KP_PLUS, 107},
        {SDL_SCANCODE_KP_MINUS, 109},
        {SDL_SCANCODE_KP_PERIOD, 110},
        {SDL_SCANCODE_KP_DIVIDE, 111},
        {SDL_SCANCODE_SEMICOLON, 186},
        {SDL_SCANCODE_EQUALS, 187},
        {SDL_SCANCODE_COMMA, 188},
        {SDL_SCANCODE_MINUS, 189},
        {SDL_SCANCODE_PERIOD, 190},
        {SDL_SCANCODE_SLASH, 191},
        {SDL_SCANCODE_GRAVE, 192},
        {SDL_SCANCODE_LEFTBRACKET, 219},
        {SDL_SCANCODE_BACKSLASH, 220},
        {SDL_SCANCODE_RIGHTBRACKET, 221},
        {SDL_SCANCODE_APOSTROPHE, 222},
        {SDL_SCANCODE_INTERNATIONAL1, 226},
        {SDL_SCANCODE_INTERNATIONAL3, 220},
        {SDL_SCANCODE_LSHIFT, 160},
        {SDL_SCANCODE_RSHIFT, 161},
        {SDL_SCANCODE_LCTRL, 162},
        {SDL_SCANCODE_RCTRL, 163},
        {SDL_SCANCODE_LALT, 164},
        {SDL_SCANCODE_RALT, 165},
        {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_KP_EQUALS, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScancodeToVirtualKey(c.scancode), c.virtualKey) << SDL_GetScancodeName(c.scancode);

    // No scancode lands on the mouse buttons or on the codes the engine injects itself.
    const std::set<int> reserved = {1, 2, 3, 4, 5, 6, 136, 137, 139, 140, 143, 151, 152, 153, 154};
    // Every scancode SDL numbers, mapped or not, must give a code in 0 to 255 that is not
    // reserved.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        const int key = ScancodeToVirtualKey(static_cast<SDL_Scancode>(s));
        EXPECT_TRUE(key >= 0 && key < 256 && !reserved.count(key)) << s << " -> " << key;
    }
}

TEST(SdlInputSourceTest, WheelHatAndAxisConversions) {
    SDL_MouseWheelEvent wheel{};
    wheel.y = 3;
    // Only the sign of y counts: three notches up still read 1, and a flipped direction turns -1
    // into 1.
    EXPECT_EQ(WheelDirection(wheel), 1);
    wheel.y = -1;
    EXPECT_EQ(WheelDirection(wheel), -1);
    wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_EQ(WheelDirection(wheel), 1);
    wheel.y = 0;
    wheel.x = 4; // sideways only: no notch
    EXPECT_EQ(WheelDirection(wheel), 0);

    // The expected angles grow by 4500 per eighth of a turn clockwise from up, and a centred hat
    // gives its own constant.
    EXPECT_EQ(HatAngle(SDL_HAT_CENTERED), JoystickReading::HAT_CENTRED);
    EXPECT_EQ(HatAngle(SDL_HAT_UP), 0u);
    EXPECT_EQ(HatAngle(SDL_HAT_RIGHTUP), 4500u);
    EXPECT_EQ(HatAngle(SDL_HAT_LEFT), 27000u);
    EXPECT_EQ(HatAngle(SDL_HAT_LEFTUP), 31500u);

    struct Axis {
        int value, rest, expected;
    };
    // Each value is scaled to -1000..1000 around its rest. 16384 at rest 0 reads 500, and 0 at
    // rest -32768 also reads 500, being half way to the top. Small swings such as 1000 read 0,
    // while -3300 reads -100. A rest at an end, as in -32768 at rest -32768, leaves no room on
    // that side and reads 0.
    for (const Axis& a : {Axis{32767, 0, 1000}, Axis{-32768, 0, -1000}, Axis{1000, 0, 0},
                          Axis{-3300, 0, -100}, Axis{16384, 0, 500}, Axis{-32768, -32768, 0},
                          Axis{0, -32768, 500}, Axis{32767, -32768, 1000}, Axis{-32768, 32767, -1000}})
        EXPECT_EQ(CalibrateAxis(a.value, a.rest), a.expected) << a.value << " at rest " << a.rest;
}

class SdlInputSourceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Without a video driver the whole fixture skips instead of failing.
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "SDL_Init: " << SDL_GetError();
        window = SDL_CreateWindow("input", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window) SDL_DestroyWindow(window);
        // SDL_Quit after each test, so the next test's SDL_Init starts from nothing.
        SDL_Quit();
    }
    SDL_Window* window = nullptr;
};

TEST_F(SdlInputSourceWindowTest, TheSourceAnswersForARealWindow) {
    auto source = std::make_shared<CSdlInputSource>(window);
    EXPECT_EQ(source->GetClientSize(), TPoint<int>(320, 200));
    // The range goes one past each end, -1 and 256, so out-of-range codes must also read not down.
    for (int key = -1; key <= 256; ++key)
        EXPECT_FALSE(source->IsKeyDown(key)) << key;
    EXPECT_FALSE(source->AreButtonsSwapped());
    JoystickReading reading;
    const JoystickStatus status = source->ReadJoystick(reading);
    // Either status passes, as the machine may or may not have a joystick.
    EXPECT_TRUE(status == JoystickStatus::NONE || status == JoystickStatus::READ);

    // The input runs on it: nothing is down, frame after frame.
    CInput input(source);
    for (uint64_t now = 16; now < 160; now += 16) {
        // Each frame pumps SDL's events before the update, as a game loop would.
        SDL_PumpEvents();
        input.Update(now);
    }
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(input.GetState(code), INPUT_NONE) << code;
    source->GetCursorPosition(); // answers inside or outside the window alike
    // Only the unfocused case is checked: then the raw cursor position is (-1, -1).
    if (!source->HasFocus()) {
        EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(-1, -1));
    }
}

// Builds a mouse button event for the given window. `which` defaults to 0, a real mouse, unlike
// SDL_TOUCH_MOUSEID, and the state follows the type.
SDL_Event ButtonEvent(Uint32 type, Uint32 windowId, Uint8 button, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = windowId;
    e.button.which = which;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event KeyEvent(Uint32 type, Uint32 windowId, SDL_Scancode scancode, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = windowId;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    // The key code is derived from the scancode through SDL's current layout, so the event looks
    // like a real one.
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return e;
}

// An ASSERT in this helper returns from the helper only; the test goes on.
void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

// The codes 0-255 whose state is `wanted` after one more update.
std::set<int> CodesAfterUpdate(CInput& input, uint64_t& now, InputState wanted) {
    // The clock moves before the update, so every call sees a later time.
    now += 16;
    input.Update(now);
    std::set<int> codes;
    for (int code = 0; code < 256; ++code)
        if (input.GetState(code) == wanted) codes.insert(code);
    return codes;
}

TEST_F(SdlInputSourceWindowTest, APressAndReleaseBetweenTwoUpdatesReadDownOnce) {
    auto source = std::make_shared<CSdlInputSource>(window);
    CInput input(source);
    const Uint32 id = SDL_GetWindowID(window);
    struct Case {
        std::string what;
        std::vector<SDL_Event> events;
        std::set<int> codes; // down edge in the update after the events, up edge in the next
    };
    // A left Shift press gives both its own code 160 and the generic 16. A repeat-flagged press,
    // the events of another window and the mouse SDL derives from touch give no edge at all.
    const Case cases[] = {
        {"left button",
         {ButtonEvent(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_LEFT),
          ButtonEvent(SDL_MOUSEBUTTONUP, id, SDL_BUTTON_LEFT)},
         {1}},
        {"second X button",
         {ButtonEvent(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_X2),
          ButtonEvent(SDL_MOUSEBUTTONUP, id, SDL_BUTTON_X2)},
         {6}},
        {"Enter",
         {KeyEvent(SDL_KEYDOWN, id, SDL_SCANCODE_RETURN), KeyEvent(SDL_KEYUP, id, SDL_SCANCODE_RETURN)},
         {13}},
        {"A", {KeyEvent(SDL_KEYDOWN, id, SDL_SCANCODE_A), KeyEvent(SDL_KEYUP, id, SDL_SCANCODE_A)}, {65}},
        {"left Shift, also the generic Shift",
         {KeyEvent(SDL_KEYDOWN, id, SDL_SCANCODE_LSHIFT), KeyEvent(SDL_KEYUP, id, SDL_SCANCODE_LSHIFT)},
         {16, 160}},
        {"a key repeat (the key is held, which the state shows)",
         {KeyEvent(SDL_KEYDOWN, id, SDL_SCANCODE_RETURN, 1), KeyEvent(SDL_KEYUP, id, SDL_SCANCODE_RETURN)},
         {}},
        {"another window's press",
         {KeyEvent(SDL_KEYDOWN, id + 1, SDL_SCANCODE_RETURN),
          ButtonEvent(SDL_MOUSEBUTTONDOWN, id + 1, SDL_BUTTON_LEFT)},
         {}},
        {"the mouse that SDL makes up from a finger",
         {ButtonEvent(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
          ButtonEvent(SDL_MOUSEBUTTONUP, id, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)},
         {}},
    };
    uint64_t now = 1000;
    for (const Case& c : cases) {
        for (const SDL_Event& event : c.events)
            Push(event);
        // Each case takes three updates: the down edge, the up edge, then every code back to none.
        EXPECT_EQ(CodesAfterUpdate(input, now, INPUT_DOWN_EDGE), c.codes) << c.what;
        EXPECT_EQ(CodesAfterUpdate(input, now, INPUT_UP_EDGE), c.codes) << c.what;
        EXPECT_EQ(CodesAfterUpdate(input, now, INPUT_NONE).size(), 256u) << c.what;
        // Drops whatever the case left queued, so it cannot reach the next case.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // A press that no update read before the input was reset (the press that closed the
    // engine's dialog) does not act after it.
    Push(ButtonEvent(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_LEFT));
    Push(ButtonEvent(SDL_MOUSEBUTTONUP, id, SDL_BUTTON_LEFT));
    // Reset comes after the events are queued and before any update reads them, so the press must
    // give no edge.
    input.Reset();
    EXPECT_EQ(CodesAfterUpdate(input, now, INPUT_DOWN_EDGE), std::set<int>());
}

// SDL's state as the test holds it: SDL takes no state from a program.
class HeldSdlInputSource : public CSdlInputSource {
public:
    using CSdlInputSource::CSdlInputSource;
    std::set<int> held;

protected:
    // Replaces the query of SDL's state with the test's set, so a code can be held without a real
    // device.
    bool IsHeld(int virtualKey) override { return held.count(virtualKey) != 0; }
};

TEST_F(SdlInputSourceWindowTest, AHeldButtonOrKeyRepeatsAsItsStateAloneDoes) {
    const Uint32 id = SDL_GetWindowID(window);
    struct Held {
        int code;
        SDL_Event down, up;
    };
    const Held cases[] = {
        {1, ButtonEvent(SDL_MOUSEBUTTONDOWN, id, SDL_BUTTON_LEFT),
         ButtonEvent(SDL_MOUSEBUTTONUP, id, SDL_BUTTON_LEFT)},
        {13, KeyEvent(SDL_KEYDOWN, id, SDL_SCANCODE_RETURN), KeyEvent(SDL_KEYUP, id, SDL_SCANCODE_RETURN)},
    };
    // One mark per state: none, down edge, down, repeat, up edge.
    constexpr char kMarks[] = ".v-r^";
    // Each code runs twice: once held only through IsHeld, and once with its press and release
    // also queued.
    for (const Held& c : cases) {
        // The code's states over a hold of a second and the frames after it, its press and
        // release in SDL's queue as well as in the state or in the state alone.
        auto hold = [&](bool queued) {
            auto source = std::make_shared<HeldSdlInputSource>(window);
            CInput input(source);
            std::string states;
            uint64_t now = 1000;
            // The code is held from the first frame and released at frame 60, 960 time units
            // later; four frames follow the release.
            source->held = {c.code};
            if (queued) Push(c.down);
            for (int frame = 0; frame < 64; ++frame) {
                if (frame == 60) {
                    source->held.clear();
                    if (queued) Push(c.up);
                }
                now += 16;
                input.Update(now);
                // GetState's value indexes kMarks, so the marks rely on the states having the
                // values 0 to 4 in the order of the string.
                states += kMarks[input.GetState(c.code)];
            }
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            return states;
        };
        const std::string alone = hold(false);
        // Over the hold driven by state alone there must be exactly one down edge and at least one
        // repeat.
        ASSERT_EQ(std::count(alone.begin(), alone.end(), 'v'), 1) << alone;
        ASSERT_NE(alone.find('r'), std::string::npos) << alone;
        // The queued events must add nothing: the string of states is the same either way.
        EXPECT_EQ(hold(true), alone) << c.code;
    }
}

} // namespace
