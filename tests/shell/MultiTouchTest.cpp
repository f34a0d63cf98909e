/*
 * Tests the touch gesture recogniser in three settings. On its own, a subclass records which hooks
 * fire. As the engine's touch object, it feeds a CInput whose button codes are checked frame by
 * frame. On a null window, injected finger messages reach it through the window procedure. Every
 * touch call takes an explicit time, so swipe speed, long press and second-finger timing follow
 * the numbers given, not a clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/null/NullInputSource.h"
#include "platform/null/NullWindow.h"
#include "shell/Input.h"
#include "shell/OrvanteTouch.h"
#include "shell/Window.h"

namespace {

// The gesture recogniser on its own: records the hooks it calls.
class RecordingTouch : public CMultiTouchBase {
public:
    // Each hook call in order, as its name plus the count or direction passed; tests compare the
    // whole list, so a missing or extra call fails.
    std::vector<std::string> calls;

protected:
    void OnTouchBegin(int count) override { calls.push_back("begin " + std::to_string(count)); }
    void OnLongPress() override { calls.push_back("long"); }
    void OnTouchMove() override { calls.push_back("move"); }
    void OnTouchEnd(int count) override { calls.push_back("end " + std::to_string(count)); }
    void OnSwipe(int direction) override { calls.push_back("swipe " + std::to_string(direction)); }
};

using Calls = std::vector<std::string>;

// The engine's touch object driving a real input, observed through the input's codes.
class TouchInputTest : public ::testing::Test {
protected:
    // The touch object was built with &input, and here the input gets the object, so both
    // directions are linked before any test step.
    void SetUp() override { input.SetTouch(touch); }
    // Frame n of a test ends at 5000 + 16·n. The touch object's Update runs before the input's, so
    // a code the gesture sets at this time is seen by the input in the same frame.
    void Frame(uint64_t step = 16) {
        now += step;
        touch->Update(now);
        input.Update(now);
    }
    // The codes among those of interest that are decided in each of the next frames.
    std::vector<std::vector<int>> DecidedOverFrames(int frames) {
        // One entry per frame, empty where no listed code was decided; comparing whole vectors
        // shows both which frame decides and that nothing repeats.
        std::vector<std::vector<int>> result;
        for (int i = 0; i < frames; ++i) {
            Frame();
            std::vector<int> decided;
            // Code 1 plus every code other tests here decide, so a test also proves that no other
            // gesture fired alongside.
            for (int code : {1, 139, 140, 143, 151, 152, 153, 154})
                if (input.IsDecide(code)) decided.push_back(code);
            result.push_back(decided);
        }
        return result;
    }

    std::shared_ptr<CNullInputSource> source = std::make_shared<CNullInputSource>();
    CInput input{source};
    std::shared_ptr<COrvanteTouch> touch = std::make_shared<COrvanteTouch>(&input);
    uint64_t now = 5000;
};

TEST_F(TouchInputTest, ATapIsALeftClickDecidedOnRelease) {
    touch->TouchDown(1, TPoint<int>(100, 100), now);
    Frame();
    EXPECT_TRUE(input.IsDown(1));
    EXPECT_FALSE(input.IsDecide(1));
    touch->TouchUp(1, TPoint<int>(100, 100), now + 100);
    EXPECT_EQ(DecidedOverFrames(3), (std::vector<std::vector<int>>{{1}, {}, {}}));
}

// The finger moves 60 pixels right in 200 ms; the test expects code 152 from this.
TEST_F(TouchInputTest, ASwipeClicksItsCodeAndNoLeftClick) {
    touch->TouchDown(1, TPoint<int>(100, 100), now);
    Frame();
    touch->TouchMove(1, TPoint<int>(130, 102), now + 100);
    touch->TouchMove(1, TPoint<int>(160, 104), now + 200);
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(160, 104)); // the finger moves the cursor
    Frame();
    touch->TouchUp(1, TPoint<int>(0, 0), now + 300);
    // Code 152 is held in the first frame after the lift and decided in the second, while code 1,
    // held since the down, is released without a decide.
    EXPECT_EQ(DecidedOverFrames(4), (std::vector<std::vector<int>>{{}, {152}, {}, {}}));
    EXPECT_FALSE(input.IsDown(1));
}

TEST(MultiTouchTest, SwipeDirectionDistanceAndTime) {
    struct Case {
        int dx, dy;
        uint64_t upAfter;
        int distance;
        Calls expected;
    };
    // Read together: direction 0 is a move toward smaller y, 1 positive x, 2 positive y, 3
    // negative x, chosen by the larger axis with a tie going vertical. The move must exceed the
    // distance (40 does not, 60 does). A lift 500 ms after the down still swipes, but 501 ms does
    // not. A distance of -1 turns swipes off.
    const Case cases[] = {
        {60, 0, 300, 40, {"begin 1", "move", "swipe 1"}},
        {-60, 10, 300, 40, {"begin 1", "move", "swipe 3"}},
        {5, -41, 300, 40, {"begin 1", "move", "swipe 0"}},
        {0, 41, 500, 40, {"begin 1", "move", "swipe 2"}},
        {50, 50, 300, 40, {"begin 1", "move", "swipe 2"}},  // a tie is vertical
        {40, 0, 300, 40, {"begin 1", "move", "end 1"}},     // not beyond the distance
        {60, 0, 501, 40, {"begin 1", "move", "end 1"}},     // too slow
        {60, 0, 300, -1, {"begin 1", "move", "end 1"}},     // swipes off
        {200, 0, 300, 100, {"begin 1", "move", "swipe 1"}}, // a set distance
    };
    for (const Case& c : cases) {
        RecordingTouch touch;
        touch.SetSwipeDistance(c.distance);
        touch.TouchDown(4, TPoint<int>(300, 300), 1000);
        touch.TouchMove(4, TPoint<int>(300 + c.dx, 300 + c.dy), 1100);
        // The lift at (0, 0) takes no part in the direction: the swipe still follows the move.
        touch.TouchUp(4, TPoint<int>(0, 0), 1000 + c.upAfter);
        EXPECT_EQ(touch.calls, c.expected) << c.dx << "," << c.dy << " after " << c.upAfter;
    }
}

// The move is farther than the 60-pixel swipe the default settings accept in
// ASwipeClicksItsCodeAndNoLeftClick, yet it gives only begin, move and end.
TEST(MultiTouchTest, ASwipeFromANegativePositionIsNone) {
    RecordingTouch touch;
    touch.TouchDown(1, TPoint<int>(-5, 10), 0);
    touch.TouchMove(1, TPoint<int>(100, 10), 100);
    touch.TouchUp(1, TPoint<int>(100, 10), 200);
    EXPECT_EQ(touch.calls, (Calls{"begin 1", "move", "end 1"}));
}

// A second finger 499 ms after the first turns the held code 1 into 139 and the reported point
// into (-1, -1).
TEST_F(TouchInputTest, TwoAndThreeFingersHoldTheirCodes) {
    touch->TouchDown(1, TPoint<int>(10, 10), now);
    touch->TouchDown(2, TPoint<int>(50, 10), now + 499);
    Frame();
    Frame();
    EXPECT_FALSE(input.IsDown(1));
    EXPECT_TRUE(input.IsDown(139));
    EXPECT_EQ(touch->GetPoint(), TPoint<int>(-1, -1));
    touch->TouchDown(3, TPoint<int>(90, 10), now + 700); // 201 ms after the second
    Frame();
    EXPECT_FALSE(input.IsDown(139));
    EXPECT_TRUE(input.IsDown(140));
    touch->TouchUp(1, TPoint<int>(), now + 800);
    touch->TouchUp(3, TPoint<int>(), now + 800);
    EXPECT_TRUE(input.IsDown(140)); // until the last finger is lifted
    touch->TouchUp(2, TPoint<int>(), now + 800);
    EXPECT_EQ(DecidedOverFrames(2), (std::vector<std::vector<int>>{{140}, {}}));
}

TEST(MultiTouchTest, ASecondFingerLateStartsNoGesture) {
    RecordingTouch touch;
    touch.TouchDown(1, TPoint<int>(10, 10), 1000);
    // 600 ms after the first is too late, where 499 ms was in time: no begin 2, and the end
    // reports one finger.
    touch.TouchDown(2, TPoint<int>(50, 10), 1600);
    touch.TouchUp(2, TPoint<int>(), 1700);
    touch.TouchUp(1, TPoint<int>(), 1800);
    EXPECT_EQ(touch.calls, (Calls{"begin 1", "end 1"}));

    // More than three fingers hold none of the codes; the end reports the count anyway.
    RecordingTouch four;
    for (int id = 0; id < 4; ++id)
        four.TouchDown(id, TPoint<int>(id * 10, 0), 1000 + id * 100);
    // One end with the count held before the release, not one per finger.
    four.ReleaseAll(2000);
    EXPECT_EQ(four.calls, (Calls{"begin 1", "begin 2", "begin 3", "begin 4", "end 4"}));
    EXPECT_EQ(four.GetTouchCount(), 0);
}

TEST(MultiTouchTest, MaxTouchesIgnoresFurtherFingers) {
    RecordingTouch touch;
    // With a limit of one, the second finger is dropped at its down, so its move and up call no
    // hook and the count stays 1.
    touch.SetMaxTouches(1);
    touch.TouchDown(1, TPoint<int>(10, 10), 1000);
    touch.TouchDown(2, TPoint<int>(20, 10), 1100);
    EXPECT_EQ(touch.GetTouchCount(), 1);
    touch.TouchMove(2, TPoint<int>(30, 10), 1150); // untracked: ignored
    touch.TouchUp(2, TPoint<int>(), 1200);
    EXPECT_EQ(touch.GetTouchCount(), 1);
    touch.TouchUp(1, TPoint<int>(), 1300);
    EXPECT_EQ(touch.calls, (Calls{"begin 1", "end 1"}));
}

TEST_F(TouchInputTest, ALongPressClicksOnceAndTheLiftSendsNothing) {
    touch->SetLongPressEnabled(true);
    touch->TouchDown(1, TPoint<int>(200, 200), now);
    touch->TouchMove(1, TPoint<int>(210, 190), now + 10); // within 10 pixels
    // Frame i runs at now + 16·(i + 1), so frame 61 at 992 ms is still short of a long press. Code
    // 1 must not be decided at any point of the hold.
    std::vector<int> longPresses;
    for (int i = 0; i < 80; ++i) { // 1.28 s
        Frame();
        if (input.IsDecide(143)) longPresses.push_back(i);
        EXPECT_FALSE(input.IsDecide(1));
    }
    ASSERT_EQ(longPresses.size(), 1u);
    EXPECT_EQ(longPresses[0], 63); // frame 62 reaches 1008 ms; the click is decided on its up edge
    // After a long press, the three frames following the lift decide no listed code, not even code
    // 1.
    touch->TouchUp(1, TPoint<int>(), now);
    EXPECT_EQ(DecidedOverFrames(3), (std::vector<std::vector<int>>(3)));
}

TEST(MultiTouchTest, ALongPressNeedsEveryPositionNearTheStart) {
    struct Case {
        const char* name;
        std::vector<TPoint<int>> moves;
        bool fires;
    };
    // The first move is 30 pixels out; 120 later moves push it past the 99 kept positions, and the
    // press must still not fire.
    std::vector<TPoint<int>> backAndForth = {{230, 200}};
    for (int i = 0; i < 120; ++i) // more moves than the history keeps
        backAndForth.push_back(TPoint<int>(200 + i % 3, 200));
    // The press is checked at 1000, 1001 and 1002 ms and must fire exactly once. (210, 210) is
    // about 14 pixels from the start diagonally yet fires, so the 10-pixel limit holds per axis.
    // One position 11 pixels out stops it, even after a return.
    const Case cases[] = {
        {"still", {}, true},
        {"within", {{210, 210}, {190, 195}}, true},
        {"one move 11 pixels away", {{211, 200}}, false},
        {"wanders and returns", {{200, 189}, {200, 200}}, false},
        {"wandered before the history", backAndForth, false},
    };
    for (const Case& c : cases) {
        RecordingTouch touch;
        touch.SetLongPressEnabled(true);
        touch.TouchDown(1, TPoint<int>(200, 200), 0);
        for (const auto& move : c.moves)
            touch.TouchMove(1, move, 10);
        touch.Update(1000);
        touch.Update(1001);
        touch.Update(1002);
        const bool fired = std::count(touch.calls.begin(), touch.calls.end(), "long") == 1;
        EXPECT_EQ(fired, c.fires) << c.name;
    }
}

TEST(MultiTouchTest, NoLongPressWhenDisabledOrWithTwoFingers) {
    // Long press is off unless enabled: a five-second hold gives only begin. Enabled, two fingers
    // give only their two begins.
    RecordingTouch disabled;
    disabled.TouchDown(1, TPoint<int>(0, 0), 0);
    disabled.Update(5000);
    RecordingTouch two;
    two.SetLongPressEnabled(true);
    two.TouchDown(1, TPoint<int>(0, 0), 0);
    two.TouchDown(2, TPoint<int>(9, 0), 100);
    two.Update(5000);
    EXPECT_EQ(disabled.calls, (Calls{"begin 1"}));
    EXPECT_EQ(two.calls, (Calls{"begin 1", "begin 2"}));
}

TEST(MultiTouchTest, AfterALongPressFingersStartNothingUntilAllAreLifted) {
    RecordingTouch touch;
    touch.SetLongPressEnabled(true);
    touch.TouchDown(1, TPoint<int>(0, 0), 0);
    // After the long press at 1001 ms, the second finger's down, the first's 90-pixel move and
    // both lifts call no hook, not even end. Once all fingers are up, the down at 3000 ms begins
    // afresh with a count of 1.
    touch.Update(1001);
    touch.TouchDown(2, TPoint<int>(5, 5), 1100);
    touch.TouchMove(1, TPoint<int>(90, 0), 1150);
    touch.TouchUp(1, TPoint<int>(), 1200);
    touch.TouchUp(2, TPoint<int>(), 1200);
    touch.TouchDown(3, TPoint<int>(5, 5), 3000);
    EXPECT_EQ(touch.calls, (Calls{"begin 1", "long", "begin 1"}));
}

TEST(MultiTouchTest, ReleaseAllLiftsEveryFinger) {
    RecordingTouch touch;
    for (int id : {5, 9, 2})
        touch.TouchDown(id, TPoint<int>(id, id), 100);
    EXPECT_EQ(touch.GetTouchPoints().size(), 3u);
    touch.ReleaseAll(200);
    EXPECT_EQ(touch.GetTouchCount(), 0);
    EXPECT_EQ(touch.calls, (Calls{"begin 1", "begin 2", "begin 3", "end 3"}));
}

TEST(MultiTouchTest, TouchPointsKeepAtMost99EarlierPositions) {
    RecordingTouch touch;
    touch.TouchDown(1, TPoint<int>(0, 0), 0);
    // Move i goes to (i, 2i) at time i. The current point is move 150 and the start stays (0, 0).
    // The history keeps the 99 positions before the current one: moves 51 to 149, with the down
    // and moves 1 to 50 dropped.
    for (int i = 1; i <= 150; ++i)
        touch.TouchMove(1, TPoint<int>(i, 2 * i), i);
    const TouchPointMap points = touch.GetTouchPoints();
    const TouchPoint& point = points.at(1);
    EXPECT_EQ(point, TPoint<int>(150, 300));
    EXPECT_EQ(point.start, TPoint<int>(0, 0));
    ASSERT_EQ(point.history.size(), 99u);
    EXPECT_EQ(point.history.front().point, TPoint<int>(51, 102));
    EXPECT_EQ(point.history.front().time, 51u);
    EXPECT_EQ(point.history.back().point, TPoint<int>(149, 298));
}

TEST(MultiTouchTest, TheTouchObjectDrivesTheCurrentInput) {
    auto source = std::make_shared<CNullInputSource>();
    CInput input(source);
    // Making a CInput makes it the current input, which a COrvanteTouch built with no arguments
    // drives.
    ASSERT_EQ(GetCurrentInput(), &input);
    COrvanteTouch touch;
    touch.TouchDown(1, TPoint<int>(3, 4), 0);
    input.Update(16);
    EXPECT_TRUE(input.IsDown(1));
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(3, 4));
    COrvanteTouch orphan(nullptr); // no input: gestures go nowhere
    orphan.TouchDown(1, TPoint<int>(3, 4), 0);
    orphan.TouchUp(1, TPoint<int>(3, 4), 10);
    // Without a window, the object reports no touch even after a finger came down.
    EXPECT_FALSE(touch.IsTouchAvailable());
}

// The touch object on an open window, fed by the window's finger messages.
class WindowTouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    }
    // Queues one message with its own time on the null window; nothing is dispatched until Pump.
    void Inject(WindowMessageType type, int finger, int x, int y, uint64_t time) {
        WindowMessage m;
        m.type = type;
        m.finger = finger;
        m.x = x;
        m.y = y;
        m.time = time;
        native->InjectMessage(m);
    }
    // Dispatches the queued messages; true for each that a handler took.
    std::vector<bool> Pump() {
        // Cleared first, so the returned flags cover only this call's messages, in queue order.
        native->completed.clear();
        WindowMessage m;
        while (native->PeekMessage(m))
            CWindow::WindowProc(m);
        std::vector<bool> handled;
        for (const auto& entry : native->completed)
            handled.push_back(entry.second);
        return handled;
    }

    // Declared before the window and the input, so it is built before the window that takes it.
    std::shared_ptr<CNullWindow> native = std::make_shared<CNullWindow>();
    CWindow window{native};
    CInput input{std::make_shared<CNullInputSource>()};
};

TEST_F(WindowTouchTest, TheWindowsFingersReachTheInputWithTheirTimes) {
    // Up 200 ms after down is a swipe; 600 ms after, the same path is only a tap.
    const struct {
        uint64_t upAfter;
        int decided;
    } cases[] = {{200, CODE_SWIPE_UP + SWIPE_RIGHT}, {600, CODE_LBUTTON}};
    uint64_t down = 1000;
    for (const auto& c : cases) {
        // A fresh touch object per case, made the input's touch, so no finger state carries over
        // from the earlier case.
        auto touch = std::make_shared<COrvanteTouch>(&input, &window);
        input.SetTouch(touch);
        Inject(WindowMessageType::FINGER_DOWN, 7, 100, 50, down);
        Inject(WindowMessageType::FINGER_MOVE, 7, 160, 52, down + 100);
        EXPECT_EQ(Pump(), (std::vector<bool>{true, true})) << "finger messages are the touch object's";
        input.Update(down + 100);
        EXPECT_TRUE(input.IsDown(CODE_LBUTTON));
        EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(160, 52));
        Inject(WindowMessageType::FINGER_UP, 7, 0, 0, down + c.upAfter);
        Pump();
        std::vector<int> decided;
        // Three frames 16 ms apart after the lift must decide exactly one code in all, so a swipe
        // that also decides code 1, or a repeat, fails.
        for (uint64_t frame = 1; frame <= 3; ++frame) {
            input.Update(down + c.upAfter + frame * 16);
            for (int code : {CODE_LBUTTON, CODE_SWIPE_UP + SWIPE_RIGHT})
                if (input.IsDecide(code)) decided.push_back(code);
        }
        EXPECT_EQ(decided, std::vector<int>{c.decided}) << "up after " << c.upAfter;
        // Keeps each case's times 10000 ms past the one before.
        down += 10000;
    }
}

TEST_F(WindowTouchTest, OtherMessagesPassAndTheHookGoesWithTheObject) {
    auto touch = std::make_shared<COrvanteTouch>(&input, &window);
    Inject(WindowMessageType::MOUSE_MOVE, 0, 5, 5, 10);
    Inject(WindowMessageType::FINGER_DOWN, 1, 5, 5, 10);
    // The mouse move is not the touch object's and goes unhandled; the finger down is handled and
    // tracked.
    EXPECT_EQ(Pump(), (std::vector<bool>{false, true}));
    EXPECT_EQ(touch->GetTouchCount(), 1);
    // With the object gone its hook goes too, so the finger up is handled by nobody.
    touch.reset();
    Inject(WindowMessageType::FINGER_UP, 1, 5, 5, 20);
    EXPECT_EQ(Pump(), (std::vector<bool>{false}));

    // Detached, the object hears nothing more.
    COrvanteTouch detached(&input, &window);
    // Drops the hook the constructor made, so the later down goes unhandled and the count stays 0.
    detached.Attach(nullptr);
    Inject(WindowMessageType::FINGER_DOWN, 1, 5, 5, 30);
    EXPECT_EQ(Pump(), (std::vector<bool>{false}));
    EXPECT_EQ(detached.GetTouchCount(), 0);
}

TEST_F(WindowTouchTest, TouchIsAvailableWithATouchScreenOrOnceAFingerComesDown) {
    COrvanteTouch unattached(&input);
    EXPECT_FALSE(unattached.IsTouchAvailable());
    for (bool screen : {false, true}) {
        native->SetTouchScreen(screen);
        COrvanteTouch touch(&input, &window);
        // The null window's touch-screen flag decides the start; a move with no finger down
        // changes nothing, and a finger down makes it true.
        EXPECT_EQ(touch.IsTouchAvailable(), screen);
        Inject(WindowMessageType::FINGER_MOVE, 1, 5, 5, 10); // no finger down yet
        Pump();
        EXPECT_EQ(touch.IsTouchAvailable(), screen);
        Inject(WindowMessageType::FINGER_DOWN, 1, 5, 5, 20);
        Pump();
        EXPECT_TRUE(touch.IsTouchAvailable());
        touch.ReleaseAll(30);
    }
}

} // namespace
