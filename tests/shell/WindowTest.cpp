/*
 * Tests CWindow and CGameWindow against a CNullWindow whose desktop area, frame size and recorded
 * calls the tests set and read. A test calls Create and other methods, then hands messages to
 * CWindow::WindowProc, which finds the CWindow from the message's native window and runs its hooks
 * and then OnMessage; native->completed records each message with whether it was taken. Create and
 * ToggleFullscreen return false on success. Hooks and handlers return false to take a message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/null/NullWindow.h"
#include "shell/GameWindow.h"

namespace {

// A window that records what reaches its own handler.
class RecordingWindow : public CGameWindow {
public:
    using CGameWindow::CGameWindow;
    // Logs "window" before calling the base handler, so the log shows where the window ran
    // relative to the hooks; the answer it returns is what dispatch sees, and false marks the
    // message as taken.
    bool OnMessage(WindowMessage& message) override {
        log.push_back("window");
        CGameWindow::OnMessage(message);
        return answer;
    }
    std::vector<std::string> log;
    // True by default, which leaves messages untaken.
    bool answer = true;
};

class WindowTest : public ::testing::Test {
protected:
    // Every test starts from a 1366 x 768 desktop and a frame that adds 16 to the client's width
    // and 39 to its height; the expected positions below are worked from these numbers.
    WindowTest() {
        native->SetDesktopArea({0, 0, 1366, 768});
        native->SetFrameSize(16, 39);
    }

    // Delivers a message to the window as the message loop does.
    void Send(WindowMessage message) {
        // Create sets this native window's "core" property to the CWindow and Destroy clears it,
        // and that link decides whether the window's own handler sees the message.
        message.window = native.get();
        CWindow::WindowProc(message);
    }

    // Shared with the CWindow under test so the test can read what Create, SetStyle and the lock
    // did to it.
    std::shared_ptr<CNullWindow> native = std::make_shared<CNullWindow>();
};

TEST_F(WindowTest, CreateCentresTheFramedWindowOnTheDesktop) {
    CWindow window(native);
    EXPECT_EQ(window.GetHWND(), nullptr);
    ASSERT_FALSE(window.Create(CWindow::CENTERED, CWindow::CENTERED, 800, 600, "Orvante", "title",
                               WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    // With the frame the outer size is 816 x 639, so x = (1366 - 816) / 2 = 275 and y = (768 -
    // 639) / 2 = 64; GetX and GetY match the native left and top.
    EXPECT_EQ(window.GetX(), (1366 - 816) / 2);
    EXPECT_EQ(window.GetY(), (768 - 639) / 2);
    EXPECT_EQ(native->left, window.GetX());
    EXPECT_EQ(native->top, window.GetY());
    EXPECT_EQ(native->clientWidth, 800);
    EXPECT_EQ(native->clientHeight, 600);
    EXPECT_EQ(native->title, "title");
    EXPECT_EQ(native->shownWith, SHOW_NORMAL);
    EXPECT_FLOAT_EQ(window.GetAspectRatio(), 800.0f / 600.0f);
    EXPECT_EQ(window.GetHWND(), native.get());
    EXPECT_EQ(native->GetProperty("core"), &window);
    EXPECT_EQ(window.GetClassName(), "Orvante");

    // A work area below a panel: centred inside it.
    auto other = std::make_shared<CNullWindow>();
    // A work area starting at row 27 leaves 741 rows, and a popup has no frame, so y = 27 + (741 -
    // 480) / 2 = 157 and x = (1366 - 640) / 2 = 363.
    other->SetDesktopArea({0, 27, 1366, 768});
    CWindow below(other);
    ASSERT_FALSE(below.Create(CWindow::CENTERED, CWindow::CENTERED, 640, 480, "", "", WINDOW_STYLE_POPUP,
                              SHOW_NORMAL, nullptr));
    EXPECT_EQ(below.GetX(), (1366 - 640) / 2);
    EXPECT_EQ(below.GetY(), 27 + (741 - 480) / 2);
}

TEST_F(WindowTest, AWindowLargerThanTheDesktopIsNotMade) {
    CWindow window(native);
    // 1366 plus the 16-wide frame is wider than the desktop, so Create fails before asking for a
    // native window, as a createCount of 0 shows.
    EXPECT_TRUE(window.Create(0, 0, 1366, 700, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr))
        << "the frame makes it wider than the desktop";
    EXPECT_EQ(native->createCount, 0);
    EXPECT_EQ(window.GetHWND(), nullptr);
    EXPECT_FALSE(window.Create(0, 0, 1366, 700, "", "", WINDOW_STYLE_POPUP, SHOW_NORMAL, nullptr))
        << "without a frame it fits";

    // A native refusal also makes Create return true and leaves no handle, even for a size that
    // fits.
    native->SetRefuseCreate(true);
    EXPECT_TRUE(window.Create(0, 0, 640, 480, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    EXPECT_EQ(window.GetHWND(), nullptr);
}

// A zero side covers the desktop, and the aspect ratio is that of the client it got.
TEST_F(WindowTest, AZeroSideCoversTheDesktopWithAFiniteAspectRatio) {
    // Each pair has at least one zero side, and each gets the whole client room of 1350 x 729, so
    // the ratio never divides by zero.
    const int sizes[][2] = {{0, 0}, {800, 0}, {0, 600}};
    for (const auto& size : sizes) {
        CWindow window(native);
        ASSERT_FALSE(window.Create(CWindow::CENTERED, CWindow::CENTERED, size[0], size[1], "", "",
                                   WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr))
            << size[0] << "x" << size[1];
        EXPECT_EQ(window.GetWidth(), 1366 - 16);
        EXPECT_EQ(window.GetHeight(), 768 - 39);
        EXPECT_TRUE(std::isfinite(window.GetAspectRatio()));
        EXPECT_FLOAT_EQ(window.GetAspectRatio(), 1350.0f / 729.0f);
        EXPECT_EQ(window.GetX(), 0);
        EXPECT_EQ(window.GetY(), 0);
    }
}

TEST_F(WindowTest, TheOldestTopLevelWindowIsTheMainWindow) {
    EXPECT_EQ(CWindow::GetMainWindow(), nullptr);
    auto first = std::make_unique<CWindow>(native);
    auto second = std::make_unique<CWindow>(std::make_shared<CNullWindow>());
    CWindow child(std::make_shared<CNullWindow>());
    // The order is first, child, second: the child sits between the two top-level windows, so the
    // test shows it is skipped when the main role passes on.
    ASSERT_FALSE(first->Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    ASSERT_FALSE(child.Create(0, 0, 100, 20, "", "", WINDOW_STYLE_CHILD, SHOW_NORMAL, first.get()));
    ASSERT_FALSE(second->Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    EXPECT_EQ(CWindow::GetMainWindow(), first.get());
    EXPECT_EQ(child.GetParentWindow(), first.get());
    // Destroying the oldest hands the main role to the next top-level window still alive; after
    // the second goes, the living child still does not take it.
    first.reset();
    EXPECT_EQ(CWindow::GetMainWindow(), second.get());
    second.reset();
    EXPECT_EQ(CWindow::GetMainWindow(), nullptr) << "a child window is never the main window";
}

TEST_F(WindowTest, HooksRunInKeyOrderBeforeTheWindowAndCanTakeTheMessage) {
    RecordingWindow window(native);
    ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    // Hooks are keyed by address, and these addresses rise with the index, so they run in key
    // order whatever order they were added in.
    int keys[3];
    bool secondAnswer = true;
    window.AddMessageHook(&keys[2], [&](WindowMessage&) {
        window.log.push_back("hook 2");
        return true;
    });
    window.AddMessageHook(&keys[0], [&](WindowMessage&) {
        window.log.push_back("replaced");
        return true;
    });
    // A second hook under the same key replaces the first, so "replaced" is never logged.
    window.AddMessageHook(&keys[0], [&](WindowMessage&) {
        window.log.push_back("hook 0");
        return true;
    });
    window.AddMessageHook(&keys[1], [&](WindowMessage&) {
        window.log.push_back("hook 1");
        return secondAnswer;
    });

    WindowMessage paint;
    paint.type = WindowMessageType::PAINT;
    Send(paint);
    EXPECT_EQ(window.log, (std::vector<std::string>{"hook 0", "hook 1", "hook 2", "window"}));
    ASSERT_EQ(native->completed.size(), 1u);
    // Every hook and the window returned true, so the message went on untaken and completed
    // records false.
    EXPECT_FALSE(native->completed.back().second);

    window.log.clear();
    // A hook returning false takes the message, so later hooks and the window are skipped.
    secondAnswer = false;
    Send(paint);
    EXPECT_EQ(window.log, (std::vector<std::string>{"hook 0", "hook 1"}));
    EXPECT_TRUE(native->completed.back().second) << "a hook took it";

    window.log.clear();
    window.RemoveMessageHook(&keys[1]);
    // Removing a key that is already gone changes nothing.
    window.RemoveMessageHook(&keys[1]);
    window.answer = false;
    Send(paint);
    EXPECT_EQ(window.log, (std::vector<std::string>{"hook 0", "hook 2", "window"}));
    EXPECT_TRUE(native->completed.back().second) << "the window took it";
}

TEST_F(WindowTest, HooksMayRemoveHooksWhileTheyRun) {
    RecordingWindow window(native);
    ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    int keys[2];
    // This hook removes itself and the next one during dispatch. The second hook is skipped in the
    // same pass, and the log entry made after the removals shows the running hook still finishes.
    window.AddMessageHook(&keys[0], [&](WindowMessage&) {
        window.RemoveMessageHook(&keys[0]);
        window.RemoveMessageHook(&keys[1]);
        window.log.push_back("hook 0");
        return true;
    });
    window.AddMessageHook(&keys[1], [&](WindowMessage&) {
        window.log.push_back("hook 1");
        return true;
    });
    WindowMessage message;
    message.type = WindowMessageType::MOUSE_MOVE;
    Send(message);
    Send(message);
    EXPECT_EQ(window.log, (std::vector<std::string>{"hook 0", "window", "window"}));
}

TEST_F(WindowTest, MessagesOfAClosedWindowGoToTheDefaultWork) {
    RecordingWindow window(native);
    ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    // The CLOSE is queued before Destroy, so it arrives after the link to this CWindow is gone.
    window.PostMessage(WindowMessageType::CLOSE);
    window.Destroy();
    EXPECT_EQ(window.GetHWND(), nullptr);
    EXPECT_EQ(native->GetProperty("core"), nullptr);
    WindowMessage message;
    ASSERT_TRUE(native->PeekMessage(message));
    // With no "core" property the window's handler is skipped, and the message is completed by
    // default handling, the only entry completed holds.
    CWindow::WindowProc(message);
    EXPECT_TRUE(window.log.empty());
    ASSERT_EQ(native->completed.size(), 1u);
    EXPECT_EQ(native->completed[0].first.type, WindowMessageType::CLOSE);
}

TEST_F(WindowTest, ADisplayChangeRereadsTheDesktop) {
    CWindow window(native);
    ASSERT_FALSE(window.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    // Create read the desktop size; a native change is not seen until a DISPLAY_CHANGE makes the
    // window read it again.
    native->SetDesktopArea({0, 0, 2560, 1440});
    EXPECT_EQ(window.GetDesktopWidth(), 1366);
    WindowMessage message;
    message.type = WindowMessageType::DISPLAY_CHANGE;
    Send(message);
    EXPECT_EQ(window.GetDesktopWidth(), 2560);
    EXPECT_EQ(window.GetDesktopHeight(), 1440);
}

TEST_F(WindowTest, SetStyleMovesTheWindowButKeepsWhatCreateStored) {
    CWindow window(native);
    ASSERT_FALSE(window.Create(10, 20, 640, 480, "", "", WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
    // Only the native window changes: the frameless 800 x 600 popup goes to (1366 - 800) / 2 =
    // 283, (768 - 600) / 2 = 84, while the style, position and size stored by Create stay.
    window.SetStyle(CWindow::CENTERED, CWindow::CENTERED, 800, 600, WINDOW_STYLE_POPUP);
    EXPECT_EQ(native->currentStyle, uint32_t(WINDOW_STYLE_POPUP));
    EXPECT_EQ(native->left, (1366 - 800) / 2);
    EXPECT_EQ(native->top, (768 - 600) / 2);
    EXPECT_EQ(native->clientWidth, 800);
    EXPECT_EQ(window.GetStyle(), uint32_t(WINDOW_STYLE_RESIZABLE));
    EXPECT_EQ(window.GetX(), 10);
    EXPECT_EQ(window.GetWidth(), 640);
}

// One Create request, with the GetX, GetY and client size the CGameWindow ends with.
struct ShrinkCase {
    int width, height;
    int expectedX, expectedY, expectedWidth, expectedHeight;
};

// 1366 x 768 with a 16 x 39 frame leaves 1350 x 729 for the client.
TEST_F(WindowTest, AGameWindowTooLargeShrinksOnceAtTheSameAspect) {
    // A request larger than 1350 x 729 is scaled by one factor. For 1920 x 1080 it is 729 / 1080 =
    // 0.675, so 1920 becomes 1296; for 3000 x 1000 it is 1350 / 3000 = 0.45, so 1000 becomes 450.
    // The side that fills the room sits at 0.
    const ShrinkCase cases[] = {
        {1920, 1080, 35, 0, 1296, 729},  // wider room than asked: the height fills it
        {3000, 1000, 0, 159, 1350, 450}, // a wider picture: the width fills it
        {800, 600, 275, 64, 800, 600},   // fits as it is
    };
    for (const ShrinkCase& c : cases) {
        CGameWindow window(native);
        ASSERT_FALSE(window.Create(CWindow::CENTERED, CWindow::CENTERED, c.width, c.height, "", "",
                                   WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr))
            << c.width << "x" << c.height;
        EXPECT_EQ(window.GetX(), c.expectedX);
        EXPECT_EQ(window.GetY(), c.expectedY);
        EXPECT_EQ(window.GetWidth(), c.expectedWidth);
        EXPECT_EQ(window.GetHeight(), c.expectedHeight);
        EXPECT_EQ(native->clientWidth, c.expectedWidth);
        EXPECT_EQ(native->left, c.expectedX);
        EXPECT_NEAR(float(c.expectedWidth) / float(c.expectedHeight), float(c.width) / float(c.height),
                    0.005f);
    }
}

TEST_F(WindowTest, AGameWindowFailsWhenNoClientFitsAtAll) {
    // A frame larger than the whole desktop leaves room for no client, so Create returns true
    // without a native window.
    native->SetDesktopArea({0, 0, 100, 50});
    native->SetFrameSize(200, 200);
    CGameWindow window(native);
    EXPECT_TRUE(window.Create(CWindow::CENTERED, CWindow::CENTERED, 640, 480, "", "", WINDOW_STYLE_FIXED,
                              SHOW_NORMAL, nullptr));
    EXPECT_EQ(window.GetHWND(), nullptr);
}

TEST_F(WindowTest, LeavingFullScreenReturnsToTheCreatedWindow) {
    CGameWindow window(native);
    ASSERT_FALSE(window.Create(100, 50, 800, 600, "", "", WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
    // Minimised first, so the test can see ToggleFullscreen restore the window before going full
    // screen.
    native->Minimize();
    EXPECT_FALSE(window.ToggleFullscreen());
    EXPECT_TRUE(window.IsFullscreen());
    EXPECT_TRUE(native->fullscreen);
    EXPECT_FALSE(native->minimized) << "a minimised window is restored first";
    EXPECT_EQ(window.GetX(), 0);
    EXPECT_EQ(window.GetY(), 0);

    // The native window is moved and restyled outside the CGameWindow. Leaving full screen ignores
    // this and goes back to the position, client size and style given to Create.
    native->MoveTo(300, 300); // moved meanwhile
    native->SetStyle(WINDOW_STYLE_POPUP);
    EXPECT_FALSE(window.ToggleFullscreen());
    EXPECT_FALSE(window.IsFullscreen());
    EXPECT_FALSE(native->fullscreen);
    EXPECT_EQ(native->left, 100);
    EXPECT_EQ(native->top, 50);
    EXPECT_EQ(native->clientWidth, 800);
    EXPECT_EQ(native->currentStyle, uint32_t(WINDOW_STYLE_RESIZABLE));
    EXPECT_EQ(window.GetX(), 100);
}

// The edge being dragged, the outer rectangle proposed for it, and the rectangle expected once the
// aspect lock has adjusted it.
struct SizingCase {
    SizingEdge edge;
    WindowRect proposed;
    WindowRect expected;
};

// A 640 x 480 client at 100, 100 with a 16 x 39 frame: the outer rectangle is
// 100, 100 - 756, 619. Each case starts from a fresh window.
TEST_F(WindowTest, TheAspectLockKeepsFourToThreeWhileSizing) {
    // On a fresh window the corners follow the width, and the other side is set at 4:3, 600 high
    // for 800 wide. A height change moves the top for edges that include the top and the bottom
    // otherwise, and a width change moves the right. For TOP_LEFT the client is 756 + 60 - 16 =
    // 800 wide, so the top goes to 619 - 39 - 600 = -20.
    const SizingCase cases[] = {
        // The bottom edge to a client 600 high: 800 wide by the right edge.
        {SizingEdge::BOTTOM, {100, 100, 756, 739}, {100, 100, 916, 739}},
        {SizingEdge::RIGHT, {100, 100, 916, 619}, {100, 100, 916, 739}},
        {SizingEdge::TOP_LEFT, {-60, 0, 756, 619}, {-60, -20, 756, 619}},
        {SizingEdge::TOP, {100, -20, 756, 619}, {100, -20, 916, 619}},
        {SizingEdge::BOTTOM_LEFT, {-60, 100, 756, 619}, {-60, 100, 756, 739}},
        {SizingEdge::TOP_RIGHT, {100, 100, 916, 619}, {100, -20, 916, 619}},
    };
    for (const SizingCase& c : cases) {
        // A fresh native window for each case, because the lock remembers which dimension drove
        // the last step, and a shared window would carry that into the next case.
        auto fresh = std::make_shared<CNullWindow>();
        fresh->SetDesktopArea({0, 0, 1366, 768});
        fresh->SetFrameSize(16, 39);
        CGameWindow window(fresh);
        ASSERT_FALSE(window.Create(100, 100, 640, 480, "", "", WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
        window.SetAspectRatioFixed(true);
        WindowMessage message;
        message.type = WindowMessageType::SIZING;
        message.window = fresh.get();
        message.edge = c.edge;
        message.rect = c.proposed;
        CWindow::WindowProc(message);
        EXPECT_EQ(message.rect, c.expected) << "edge " << int(c.edge);
        // The native client ends at the returned rectangle less the 16 x 39 frame.
        EXPECT_EQ(fresh->clientWidth, c.expected.Width() - 16);
        EXPECT_EQ(fresh->clientHeight, c.expected.Height() - 39);
    }
}

TEST_F(WindowTest, ACornerFollowsThePairOfEdgesThatDroveTheLastStep) {
    CGameWindow window(native);
    ASSERT_FALSE(window.Create(100, 100, 640, 480, "", "", WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
    // The lock rewrites message.rect in place, so the lambda returns the adjusted rectangle.
    auto drag = [&](SizingEdge edge, WindowRect rect) {
        WindowMessage message;
        message.type = WindowMessageType::SIZING;
        message.window = native.get();
        message.edge = edge;
        message.rect = rect;
        CWindow::WindowProc(message);
        return message.rect;
    };
    // Unlocked: the rectangle stays as proposed.
    EXPECT_EQ(drag(SizingEdge::BOTTOM, {100, 100, 756, 700}), (WindowRect{100, 100, 756, 700}));
    // Locked here, the window keeps 4:3 rather than the 640 x 561 the unlocked drag left. The
    // corner drag that follows has a client of 884 x 720; the height drives, so the width becomes
    // 960 and the right edge 100 + 960 + 16 = 1076.
    window.SetAspectRatioFixed(true);
    // The window is now 640 x 561: back to 4:3 through the height.
    EXPECT_EQ(drag(SizingEdge::BOTTOM, {100, 100, 756, 739}), (WindowRect{100, 100, 916, 739}));
    // Height drove last: a corner that moves the bottom keeps following the height.
    EXPECT_EQ(drag(SizingEdge::BOTTOM_RIGHT, {100, 100, 1000, 859}), (WindowRect{100, 100, 1076, 859}));
    // The sides alone: the width drives again.
    EXPECT_EQ(drag(SizingEdge::RIGHT, {100, 100, 916, 859}), (WindowRect{100, 100, 916, 739}));
    // And a corner now follows the width.
    EXPECT_EQ(drag(SizingEdge::BOTTOM_RIGHT, {100, 100, 1076, 800}), (WindowRect{100, 100, 1076, 859}));
}

} // namespace
