/*
 * Tests CInput, which turns key, mouse, wheel, joystick and touch input into a state per code for
 * each frame. A null input source lets tests set keys, cursor, focus, client size, button swap and
 * joystick readings directly. Frame moves the fixture's millisecond clock forward and calls Update
 * with it. A held code goes from DOWN_EDGE to DOWN, to REPEAT once the hold delay has passed, then
 * to UP_EDGE and NONE. States pushed with PushKeyState or PushKeyClick are queued and used ahead
 * of polling, one step per frame. Queries also check focus, the cursor's place in the client area
 * and the code range. Polling comes back once a code's queue is empty.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/null/NullInputSource.h"
#include "shell/Input.h"
#include "shell/OrvanteTouch.h"

namespace {

class InputTest : public ::testing::Test {
protected:
    // Advances the clock and runs one frame of the input.
    void Frame(uint64_t step = 16) {
        // Update is given an absolute time, which starts at 10000 and is only moved by the tests.
        now += step;
        input.Update(now);
    }

    std::shared_ptr<CNullInputSource> source = std::make_shared<CNullInputSource>();
    CInput input{source};
    uint64_t now = 10000;
};

TEST_F(InputTest, AHeldKeyGoesFromDownEdgeToRepeatAfterTheHoldDelay) {
    // 'A' is a key code. Codes up to 255 are keys and mouse buttons, and joystick codes follow
    // from 256.
    source->SetKeyDown('A', true);
    Frame();
    const uint64_t pressed = now;
    EXPECT_EQ(input.GetState('A'), INPUT_DOWN_EDGE);
    EXPECT_TRUE(input.IsPush('A'));
    EXPECT_TRUE(input.IsDecide('A')); // a physical press is decided on press
    Frame(250);
    EXPECT_EQ(input.GetState('A'), INPUT_DOWN);
    EXPECT_TRUE(input.IsDown('A'));
    EXPECT_FALSE(input.IsPush('A'));
    // This step ends exactly 500 ms after the press. Repeat needs more than the delay, so 501 ms
    // is the first frame that repeats.
    Frame(pressed + 500 - now); // exactly the delay: not yet
    EXPECT_EQ(input.GetState('A'), INPUT_DOWN);
    Frame(1);
    EXPECT_EQ(input.GetState('A'), INPUT_REPEAT);
    EXPECT_TRUE(input.IsPush('A'));
    Frame(99); // held 600 ms: still repeating
    EXPECT_EQ(input.GetState('A'), INPUT_REPEAT);
    source->SetKeyDown('A', false);
    Frame();
    EXPECT_EQ(input.GetState('A'), INPUT_UP_EDGE);
    EXPECT_TRUE(input.IsUpEdge('A'));
    EXPECT_FALSE(input.IsDown('A'));
    Frame();
    EXPECT_EQ(input.GetState('A'), INPUT_NONE);
}

TEST_F(InputTest, TheRepeatWaitsForTheHoldDelayAcrossThe32BitClockWrap) {
    // A 32-bit sum "press + delay" wraps here and would start the repeat on the next frame.
    now = (uint64_t{1} << 32) - 100 - 16;
    source->SetKeyDown(13, true);
    Frame();
    std::vector<InputState> seen;
    for (int i = 0; i < 40; ++i) { // 640 ms, across the wrap
        Frame();
        seen.push_back(input.GetState(13));
    }
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (i + 1) * 16 > 500 ? INPUT_REPEAT : INPUT_DOWN) << "frame " << i;
}

TEST_F(InputTest, AClockThatGoesBackDoesNotStartTheRepeat) {
    source->SetKeyDown(13, true);
    Frame();
    // A time 5000 ms before the press must not count as a long hold.
    input.Update(now - 5000);
    EXPECT_EQ(input.GetState(13), INPUT_DOWN);
}

// An injected click reads DOWN_EDGE, then UP_EDGE with the decision, then NONE. After that the
// physical key is polled and decided on its press.
TEST_F(InputTest, AnInjectedClickIsDecidedOnItsUpEdgeThenPollingResumes) {
    input.PushKeyClick(13);
    Frame();
    EXPECT_TRUE(input.IsDownEdge(13));
    EXPECT_FALSE(input.IsDecide(13));
    Frame();
    EXPECT_TRUE(input.IsUpEdge(13));
    EXPECT_TRUE(input.IsDecide(13));
    Frame();
    EXPECT_EQ(input.GetState(13), INPUT_NONE);
    source->SetKeyDown(13, true);
    Frame();
    EXPECT_TRUE(input.IsDecide(13)); // physical again: decided on press
}

TEST_F(InputTest, AnInjectedHoldIsNotPolledAndNeverRepeats) {
    source->SetKeyDown(32, false);
    input.PushKeyState(32, true);
    Frame();
    EXPECT_EQ(input.GetState(32), INPUT_DOWN_EDGE);
    for (int i = 0; i < 100; ++i)
        Frame();
    // An injected hold does not look at the physical key and never reaches REPEAT, even after 100
    // frames.
    EXPECT_EQ(input.GetState(32), INPUT_DOWN); // the physical key is up, and 1.6 s passed
    input.PushKeyState(32, false);
    Frame();
    EXPECT_TRUE(input.IsDecide(32));
    Frame();
    EXPECT_EQ(input.GetState(32), INPUT_NONE);
    source->SetKeyDown(32, true);
    Frame();
    EXPECT_EQ(input.GetState(32), INPUT_DOWN_EDGE);
}

TEST_F(InputTest, RepeatedPushesInOneDirectionKeepTheQueueIntact) {
    // Holding a key by pushing "down" every frame gives one down edge, not one per frame.
    std::vector<InputState> seen;
    for (int i = 0; i < 4; ++i) {
        input.PushKeyState(40, true);
        // Pushing true twice each frame adds no new edges. The code reads DOWN_EDGE once and then
        // DOWN.
        input.PushKeyState(40, true);
        Frame();
        seen.push_back(input.GetState(40));
    }
    EXPECT_EQ(seen, (std::vector<InputState>{INPUT_DOWN_EDGE, INPUT_DOWN, INPUT_DOWN, INPUT_DOWN}));

    // A release pushed after a click does not cut the click's closing value, so its up edge
    // is still seen rather than polled over.
    input.ClearKey(41);
    Frame();
    input.PushKeyClick(41);
    input.PushKeyState(41, false);
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        Frame();
        seen.push_back(input.GetState(41));
    }
    // The release queued after the click does not replace the click's own up step, so the up edge
    // is seen before NONE.
    EXPECT_EQ(seen, (std::vector<InputState>{INPUT_DOWN_EDGE, INPUT_UP_EDGE, INPUT_NONE}));
}

TEST_F(InputTest, ATapWithinOneFrameIsSpreadOverThreeFrames) {
    // A press and release queued in the same frame come out as three frames, so the down edge is
    // not lost.
    input.PushKeyState(1, true);
    input.PushKeyState(1, false);
    std::vector<InputState> seen;
    for (int i = 0; i < 3; ++i) {
        Frame();
        seen.push_back(input.GetState(1));
    }
    EXPECT_EQ(seen, (std::vector<InputState>{INPUT_DOWN_EDGE, INPUT_UP_EDGE, INPUT_NONE}));
}

TEST_F(InputTest, ClearKeyEndsAnInjectedHoldWithoutAnUpEdge) {
    input.PushKeyState(65, true);
    Frame();
    Frame();
    // ClearKey drops the hold straight to NONE with no UP_EDGE. After that the code is polled
    // again.
    input.ClearKey(65);
    Frame();
    EXPECT_EQ(input.GetState(65), INPUT_NONE);
    source->SetKeyDown(65, true); // polled again
    Frame();
    EXPECT_EQ(input.GetState(65), INPUT_DOWN_EDGE);
}

TEST_F(InputTest, AWheelNotchIsSeenByOneQueryOnly) {
    // A negative wheel value shows on 137 and a positive one on 136. The notch stays until a query
    // answers true for it.
    input.InjectWheel(-1);
    Frame();
    Frame(); // the notch waits for a query
    // Queries that answer false leave the notch alone. The first IsDown(137) answers true and uses
    // it, so the next query is false.
    EXPECT_FALSE(input.IsDown(136));
    EXPECT_FALSE(input.IsUpEdge(137));
    EXPECT_TRUE(input.IsDown(137));
    EXPECT_FALSE(input.IsDown(137));
    EXPECT_FALSE(input.IsDecide(137));

    input.InjectWheel(3);
    // IsDecide uses the new notch, so IsPush straight after it finds nothing. A value of 0 adds no
    // notch.
    EXPECT_TRUE(input.IsDecide(136));
    EXPECT_FALSE(input.IsPush(136));
    input.InjectWheel(0);
    EXPECT_FALSE(input.IsDown(136));
    EXPECT_FALSE(input.IsDown(137));
}

TEST_F(InputTest, WithoutFocusEveryQueryIsFalseWhileStatesGoOn) {
    JoystickReading pad;
    pad.buttons[0] = true;
    source->SetJoystick(JoystickStatus::READ, pad);
    source->SetKeyDown(13, true);
    source->SetFocus(false);
    input.InjectWheel(1);
    Frame();
    // Without focus the states still move forward. Only the answers to queries are held back.
    EXPECT_EQ(input.GetState(13), INPUT_DOWN_EDGE);
    for (int code : {13, 136, 256}) {
        EXPECT_FALSE(input.IsDown(code)) << code;
        EXPECT_FALSE(input.IsPush(code)) << code;
        EXPECT_FALSE(input.IsDownEdge(code)) << code;
        EXPECT_FALSE(input.IsDecide(code)) << code;
    }
    // Without focus the cursor reads as (−1, −1) and as outside the client.
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(-1, -1));
    EXPECT_EQ(input.GetCursorPosition(), TPoint<float>(-1.0f, -1.0f));
    EXPECT_FALSE(input.IsCursorInClient());

    source->SetFocus(true);
    Frame();
    EXPECT_EQ(input.GetState(13), INPUT_DOWN);
    EXPECT_TRUE(input.IsDown(13));
    // The notch injected before focus was lost is still there, because no query could use it.
    EXPECT_TRUE(input.IsDown(136)); // the notch was not consumed while unseen
}

TEST_F(InputTest, MouseButtonsCountOnlyWithTheCursorInTheClientArea) {
    source->SetClientSize(640, 480);
    source->SetKeyDown(1, true);
    source->SetKeyDown(2, true);
    source->SetKeyDown(13, true);
    struct Case {
        int x, y;
        bool inside;
    };
    // The client area includes both edges: 640 × 480 and (0, 0) are inside, and 641 or −1 are
    // outside. Outside, buttons 1 and 2 read up and keys do not.
    for (const Case& c : {Case{0, 0, true}, Case{640, 480, true}, Case{320, 240, true}, Case{641, 10, false},
                          Case{10, 481, false}, Case{-1, 10, false}}) {
        source->SetCursor(c.x, c.y);
        Frame();
        EXPECT_EQ(input.IsCursorInClient(), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(input.IsDown(1), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(input.IsDown(2), c.inside) << c.x << "," << c.y;
        EXPECT_TRUE(input.IsDown(13)); // keys do not care
    }
    source->SetCursor(700, 10);
    source->SetKeyDown(1, false);
    Frame();
    source->SetKeyDown(1, true);
    Frame();
    // A press made while the cursor is outside the client is not decided, even after the button
    // was let go.
    EXPECT_FALSE(input.IsDecide(1));
}

TEST_F(InputTest, SwappedButtonsAreExchangedBack) {
    source->SetButtonsSwapped(true);
    // The swap is set before this input is made, and physical button 2 is reported as code 1.
    CInput swapped(source);
    source->SetKeyDown(2, true); // the physical right button is the primary one
    swapped.Update(now);
    EXPECT_TRUE(swapped.IsDown(1));
    EXPECT_FALSE(swapped.IsDown(2));
}

TEST_F(InputTest, TheCursorIsReadOncePerFrameAndMappedToGameCoordinates) {
    input.SetScale(2.0f);
    input.SetOffset(10.0f, 20.0f);
    source->SetCursor(110, 220);
    Frame();
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(110, 220));
    // Game position = (raw − offset) × scale: (110 − 10) × 2 = 200 and (220 − 20) × 2 = 400.
    EXPECT_EQ(input.GetCursorPosition(), TPoint<float>(200.0f, 400.0f));
    source->SetCursor(0, 0);
    // The cursor is read once per frame, so moving the source does not change it until the next
    // Update.
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(110, 220));               // same frame
    // The rect is left 150, top 400, width 51, height 1. With width 50 its right edge is 200, and
    // a cursor exactly on the right edge is outside.
    EXPECT_TRUE(input.IsCursorInRect(TRect<float>(150.0f, 400.0f, 51.0f, 1.0f))); // right and bottom edges
    EXPECT_FALSE(input.IsCursorInRect(TRect<float>(150.0f, 400.0f, 50.0f, 1.0f)));
    Frame();
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(0, 0));
}

TEST_F(InputTest, AnInjectedCodeKeepsTheInjectedCursorForTheFrame) {
    source->SetCursor(5, 5);
    input.PushKeyState(1, true);
    input.SetCursorPosition(TPoint<int>(300, 200));
    Frame();
    // While the queue holds an injected state, the injected cursor replaces the system cursor for
    // that frame.
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(300, 200));
    input.PushKeyState(1, false);
    Frame();
    // The release frame still counts as injected, so the system cursor only comes back on the
    // frame after it.
    Frame(); // nothing injected any more: the system cursor counts again
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(5, 5));
}

TEST_F(InputTest, CodesOutsideTheTablesAreRefusedByEveryOperation) {
    for (int code = 0; code < 256; ++code)
        source->SetKeyDown(code, true);
    Frame();
    // Every operation must ignore codes outside 0 to 319 without touching a table, including the
    // two extreme int values.
    for (int code : {-1, -256, 320, 321, 1000, INT_MIN, INT_MAX}) {
        input.PushKeyState(code, true);
        input.PushKeyClick(code);
        input.ClearKey(code);
        Frame();
        EXPECT_FALSE(input.IsPush(code)) << code;
        EXPECT_FALSE(input.IsDown(code)) << code;
        EXPECT_FALSE(input.IsDownEdge(code)) << code;
        EXPECT_FALSE(input.IsUpEdge(code)) << code;
        EXPECT_FALSE(input.IsDecide(code)) << code;
        EXPECT_EQ(input.GetState(code), INPUT_NONE) << code;
    }
    // The joystick codes beyond 255 cannot be injected.
    input.PushKeyClick(300);
    Frame();
    EXPECT_FALSE(input.IsDown(300));
}

TEST_F(InputTest, JoystickButtonsAxesAndHatsBecomeCodes) {
    JoystickReading pad;
    pad.buttons[0] = true;
    pad.buttons[31] = true;
    // Each axis has two codes from 288, minus then plus, and an axis counts from ±500, so ±499
    // does not. Hats have four codes each from 304: left, up, right, down. Button 31 is 256 + 31 =
    // 287.
    pad.axes = {-500, 500, -499, 499, 1000, -1000, 0, 700}; // X, Y, Z, Rx, Ry, Rz, slider 0, slider 1
    pad.hats = {4500, 0, 31500, JoystickReading::HAT_CENTRED};
    source->SetJoystick(JoystickStatus::READ, pad);
    Frame();
    std::vector<int> down;
    for (int code = 256; code < 320; ++code)
        if (input.IsDown(code)) down.push_back(code);
    // Buttons 0 and 31; X- 288, Y+ 291, Ry+ 297, Rz- 298, slider 1+ 303; hat 0 north-east is
    // right only (306), hat 1 up (309), hat 2 north-west up (313).
    EXPECT_EQ(down, (std::vector<int>{256, 287, 288, 291, 297, 298, 303, 306, 309, 313}));
    EXPECT_TRUE(input.IsDecide(256));

    JoystickReading hats;
    // As these cases show, a diagonal hat reads as the single direction clockwise of it.
    // South-west reads as left, south-east as down and north-east as right. A hat whose low 16
    // bits are all ones reads as centred.
    hats.hats = {22500, 13500, 9000, 0x0000FFFF};
    source->SetJoystick(JoystickStatus::READ, hats);
    Frame();
    down.clear();
    for (int code = 256; code < 320; ++code)
        if (input.IsDown(code)) down.push_back(code);
    EXPECT_EQ(down, (std::vector<int>{304, 311, 314})); // left, down, right; low bits 0xFFFF: centred
}

TEST_F(InputTest, ALostPadSkipsTheFrameAndAMissingPadLetsGo) {
    JoystickReading pad;
    pad.buttons[3] = true;
    source->SetJoystick(JoystickStatus::READ, pad);
    Frame();
    source->SetJoystick(JoystickStatus::LOST);
    // A lost reading leaves the joystick states as they are for that frame, so button 3 (259) is
    // still on its down edge.
    Frame();
    EXPECT_EQ(input.GetState(259), INPUT_DOWN_EDGE); // untouched this frame
    source->SetJoystick(JoystickStatus::READ, pad);
    Frame(600);
    Frame();
    EXPECT_EQ(input.GetState(259), INPUT_REPEAT);
    // With no joystick at all, held joystick codes are let go through the usual UP_EDGE.
    source->SetJoystick(JoystickStatus::NONE);
    Frame();
    EXPECT_EQ(input.GetState(259), INPUT_UP_EDGE);
    Frame();
    EXPECT_EQ(input.GetState(259), INPUT_NONE);
}

TEST_F(InputTest, ResetClearsStatesButKeepsQueues) {
    JoystickReading pad;
    pad.buttons[0] = true;
    source->SetJoystick(JoystickStatus::READ, pad);
    source->SetKeyDown('B', true);
    input.PushKeyClick('C');
    Frame();
    input.PushKeyState('D', true);
    // Reset sets every state to NONE, joystick states too, but leaves the queues alone. So the
    // next frame reads the still-held B as a new press, C goes on to its up step, and D starts its
    // queued hold.
    input.Reset();
    EXPECT_EQ(input.GetState('B'), INPUT_NONE);
    EXPECT_EQ(input.GetState('C'), INPUT_NONE);
    EXPECT_EQ(input.GetState(256), INPUT_NONE);
    Frame();
    EXPECT_EQ(input.GetState('B'), INPUT_DOWN_EDGE); // pressed again from none
    EXPECT_EQ(input.GetState('C'), INPUT_UP_EDGE);   // the click's queue went on
    EXPECT_EQ(input.GetState('D'), INPUT_DOWN_EDGE);
}

TEST_F(InputTest, TheLeftButtonIsNotPolledWhileAFingerIsDown) {
    auto touch = std::make_shared<COrvanteTouch>(&input);
    input.SetTouch(touch);
    source->SetKeyDown(1, true);
    // A tap by finger 7, then finger 8 goes down at the same point.
    touch->TouchDown(7, TPoint<int>(50, 60), now);
    touch->TouchUp(7, TPoint<int>(50, 60), now + 10);
    touch->TouchDown(8, TPoint<int>(50, 60), now + 20);
    std::vector<InputState> seen;
    for (int i = 0; i < 4; ++i) {
        Frame();
        seen.push_back(input.GetState(1));
    }
    // The tap's states, then held by the finger, though the physical button stays down.
    EXPECT_EQ(seen, (std::vector<InputState>{INPUT_DOWN_EDGE, INPUT_UP_EDGE, INPUT_DOWN_EDGE, INPUT_DOWN}));
    EXPECT_EQ(input.GetRawCursorPosition(), TPoint<int>(50, 60));
}

TEST(CurrentInputTest, TheFirstInputBecomesCurrentUntilDestroyed) {
    // This needs no current input when it starts, so no earlier test may leave a CInput alive.
    ASSERT_EQ(GetCurrentInput(), nullptr);
    auto source = std::make_shared<CNullInputSource>();
    {
        auto first = std::make_unique<CInput>(source);
        CInput second(source);
        // The first CInput made becomes current, and the second one made while it exists does not.
        EXPECT_EQ(GetCurrentInput(), first.get());
        first.reset();
        // Destroying the current input sets the current input to null. It does not pass to the
        // other one.
        EXPECT_EQ(GetCurrentInput(), nullptr);
        SetCurrentInput(&second);
        EXPECT_EQ(GetCurrentInput(), &second);
    }
    // Destroying an input made current with SetCurrentInput clears the current input too.
    EXPECT_EQ(GetCurrentInput(), nullptr);
}

} // namespace
