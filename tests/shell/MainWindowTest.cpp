/*
 * Runs CMainWindow over a CNullWindow and a mocked IGameEngine. It checks how Create sizes and
 * boots the window, how window messages reach the engine, and how Run's frame loop paces, skips,
 * draws and ends. Messages are passed to CWindow::WindowProc as the message loop would pass them.
 * Drain reads posted messages from the null window, whose completed list records whether the
 * window took each message. The pacer reads the fixture's clock and its sleep moves that clock, so
 * frame timing needs no real time. Stop requests are counted for the whole process and are
 * forgotten when each test's fixture goes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DynamicVariables.h"
#include "core/StopRequest.h"
#include "platform/null/NullWindow.h"
#include "shell/InputBase.h"
#include "shell/MainWindow.h"

namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SaveArg;

// All engine calls the window makes land here; wrapped in NiceMock, calls without expectations
// return gmock's defaults of false, 0 or nullptr.
class MockEngine : public IGameEngine {
public:
    MOCK_METHOD(bool, Reset, (bool), (override));
    MOCK_METHOD(void, Update, (uint64_t), (override));
    MOCK_METHOD(void, SetStopCheck, (std::function<bool()>), (override));
    MOCK_METHOD(void, SetEndNotice, (std::function<void()>), (override));
    MOCK_METHOD(void, Render, (), (override));
    MOCK_METHOD(bool, IsEnded, (), (override));
    MOCK_METHOD(bool, IsSkipping, (), (override));
    MOCK_METHOD(bool, UsesSoftwareRenderer, (), (override));
    MOCK_METHOD(bool, OnWindowButton, (int), (override));
    MOCK_METHOD(void, OnWindowSizeChanged, (), (override));
    MOCK_METHOD(void, ToggleFullscreen, (bool), (override));
    MOCK_METHOD(void, OnWindowPaint, (), (override));
    MOCK_METHOD(void, SaveAtExit, (), (override));
    MOCK_METHOD(uint64_t, GetCursorHideTime, (), (override));
    MOCK_METHOD(bool, IsCursorHiddenByScript, (), (override));
    MOCK_METHOD(void, SetLastMouseMoveTime, (uint64_t), (override));
    MOCK_METHOD(uint64_t, GetFrameTime, (), (override));
    MOCK_METHOD(CInputBase*, GetInput, (), (override));
};

// Treats a key as decided on its down edge, so tests can read wheel edges straight from the
// input's state.
class TestInput : public CInputBase {
public:
    bool IsDecide(int code) override { return IsDownEdge(code); }
};

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        // These numbers size the shrink test: 1080 does not fit, and 768 - 39 = 729 high keeps
        // 16:9 at 1296 wide. Unless a test overrides it, GetInput returns the fixture's input.
        native->SetDesktopArea({0, 0, 1366, 768});
        native->SetFrameSize(16, 39);
        ON_CALL(*engine, GetInput()).WillByDefault(Return(&input));
    }
    ~MainWindowTest() override {
        // The singleton keeps the ini values tests set, so destroying it keeps one test's settings
        // from reaching the next.
        CDynamicVariables::DestroyInstance();
        // A window that went on a close request counted it for the whole process.
        ForgetStopRequests();
    }

    // The window with a pacer on the test's clock; sleeping moves the clock.
    std::unique_ptr<CMainWindow> MakeWindow() {
        auto fps = std::make_shared<CFps>([this] { return clock; },
                                          [this](uint64_t ms) {
                                              // Each sleep is counted and moves the clock by the
                                              // asked milliseconds, so the pacing test can count
                                              // waits.
                                              ++sleeps;
                                              clock += ms;
                                          });
        // The factory hands back the fixture's engine, so EXPECT_CALLs made before Open see the
        // calls made while Create boots it.
        return std::make_unique<CMainWindow>(
            native, [this](CMainWindow&) { return engine; }, fps);
    }

    std::unique_ptr<CMainWindow> Open(int width = 800, int height = 600,
                                      uint32_t style = WINDOW_STYLE_RESIZABLE) {
        auto window = MakeWindow();
        // Create returns false on success; a failure is reported, but the window is still
        // returned.
        EXPECT_FALSE(window->Create(CWindow::CENTERED, CWindow::CENTERED, width, height, "Orvante", "", style,
                                    SHOW_NORMAL, nullptr));
        return window;
    }

    // Delivers a message as the message loop does.
    void Send(WindowMessage message) {
        // Tags the message with the native window the window under test was created on; the
        // messages built below leave it unset.
        message.window = native.get();
        CWindow::WindowProc(message);
    }
    void Send(WindowMessageType type) {
        WindowMessage message;
        message.type = type;
        Send(message);
    }
    void SendKey(WindowMessageType type, int key, bool repeat = false) {
        WindowMessage message;
        message.type = type;
        message.key = key;
        message.repeat = repeat;
        Send(message);
    }
    // Handles what was posted; true when a quit message came.
    bool Drain() {
        WindowMessage message;
        // Takes posted messages in order; a QUIT ends the drain at once and leaves anything after
        // it queued.
        while (native->PeekMessage(message)) {
            if (message.type == WindowMessageType::QUIT) return true;
            CWindow::WindowProc(message);
        }
        return false;
    }
    // Whether the last completed message was taken by the window.
    bool LastHandled() const { return !native->completed.empty() && native->completed.back().second; }

    std::shared_ptr<CNullWindow> native = std::make_shared<CNullWindow>();
    std::shared_ptr<NiceMock<MockEngine>> engine = std::make_shared<NiceMock<MockEngine>>();
    TestInput input;
    uint64_t clock = 1000;
    int sleeps = 0;
};

TEST_F(MainWindowTest, CreateMakesTheEngineAndBootsIt) {
    CDynamicVariables::GetInstance().SetBool("ini.FixedAspectRatio", true);
    // Reset(false) returning false is a good boot, and Create then returns false as well.
    EXPECT_CALL(*engine, Reset(false)).WillOnce(Return(false));
    auto window = MakeWindow();
    ASSERT_FALSE(window->Create(CWindow::CENTERED, CWindow::CENTERED, 800, 600, "Orvante", "",
                                WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    EXPECT_EQ(window->GetEngine(), engine.get());
    // The ini.FixedAspectRatio value set before Create is taken up by the window.
    EXPECT_TRUE(window->IsAspectRatioFixed());
    EXPECT_EQ(native->className, "Orvante");
}

TEST_F(MainWindowTest, ABootThatFailsFailsCreate) {
    EXPECT_CALL(*engine, Reset(false)).WillOnce(Return(true));
    auto window = MakeWindow();
    // A boot that returns true makes Create return true, while the native window is still there.
    EXPECT_TRUE(window->Create(0, 0, 800, 600, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    EXPECT_NE(window->GetHWND(), nullptr) << "the window is there: the start-up tells the two failures apart";

    // A factory that yields no engine also makes Create return true.
    CMainWindow noEngine(std::make_shared<CNullWindow>(), [](CMainWindow&) { return nullptr; });
    EXPECT_TRUE(noEngine.Create(0, 0, 800, 600, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
}

TEST_F(MainWindowTest, AWindowTooLargeShrinksToTheDesktopAtTheSameAspect) {
    auto window = Open(1920, 1080);
    // 1920 by 1080 becomes 1296 by 729, the same 16:9, centred at (1366 - 1296) / 2 = 35 and
    // placed at the top.
    EXPECT_EQ(native->clientWidth, 1296);
    EXPECT_EQ(native->clientHeight, 729);
    EXPECT_EQ(native->left, 35);
    EXPECT_EQ(native->top, 0);
}

TEST_F(MainWindowTest, TheSoftwareRendererRefusesAShrunkWindowAndFixesTheSize) {
    ON_CALL(*engine, UsesSoftwareRenderer()).WillByDefault(Return(true));
    // Under the software renderer a window that would have to shrink never boots the engine.
    EXPECT_CALL(*engine, Reset(_)).Times(0);
    auto shrunk = MakeWindow();
    EXPECT_TRUE(shrunk->Create(CWindow::CENTERED, CWindow::CENTERED, 1920, 1080, "", "",
                               WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
    // One message box carries the error text with an empty caption.
    ASSERT_EQ(native->messageBoxes.size(), 1u);
    EXPECT_EQ(native->messageBoxes[0].text, "デスクトップ解像度が不足しているため起動できません。");
    EXPECT_EQ(native->messageBoxes[0].caption, "");
    ::testing::Mock::VerifyAndClearExpectations(engine.get());

    ON_CALL(*engine, UsesSoftwareRenderer()).WillByDefault(Return(true));
    // A window that fits boots normally under the software renderer, but keeps its asked-for size
    // and a cut-down style.
    auto fits = Open(800, 600, WINDOW_STYLE_RESIZABLE);
    EXPECT_EQ(native->currentStyle, uint32_t(WINDOW_STYLE_CAPTION | WINDOW_STYLE_MINIMIZE_BOX))
        << "no sizing frame and no maximise button";
    EXPECT_EQ(native->clientWidth, 800);
    EXPECT_EQ(native->left, fits->GetX());
}

TEST_F(MainWindowTest, AltEnterSwitchesFullScreenWithoutItsOwnSizeMessages) {
    auto window = Open();
    // The engine switches the window, whose size message arrives during the switch.
    EXPECT_CALL(*engine, ToggleFullscreen(false)).WillOnce(Invoke([&](bool) {
        // ToggleFullscreen returns false on success. The SIZE message sent inside it must not
        // reach OnWindowSizeChanged.
        EXPECT_FALSE(window->ToggleFullscreen());
        WindowMessage size;
        size.type = WindowMessageType::SIZE;
        Send(size);
    }));
    EXPECT_CALL(*engine, OnWindowSizeChanged()).Times(0);
    // Alt+Enter first asks the script with button 1; false lets the window switch.
    EXPECT_CALL(*engine, OnWindowButton(1)).WillOnce(Return(false));
    SendKey(WindowMessageType::SYSTEM_KEY_DOWN, 13);
    // Both the native window and CMainWindow agree that the switch happened.
    EXPECT_TRUE(native->fullscreen);
    EXPECT_TRUE(window->IsFullscreen());
    ::testing::Mock::VerifyAndClearExpectations(engine.get());

    // Held down: the repeats do nothing.
    EXPECT_CALL(*engine, OnWindowButton(_)).Times(0);
    EXPECT_CALL(*engine, ToggleFullscreen(_)).Times(0);
    SendKey(WindowMessageType::SYSTEM_KEY_DOWN, 13, true);
    ::testing::Mock::VerifyAndClearExpectations(engine.get());

    // A script that takes the button keeps the window as it is.
    EXPECT_CALL(*engine, OnWindowButton(1)).WillOnce(Return(true));
    EXPECT_CALL(*engine, ToggleFullscreen(_)).Times(0);
    SendKey(WindowMessageType::SYSTEM_KEY_DOWN, 13);
    // When the script takes the button, the key message counts as handled.
    EXPECT_TRUE(LastHandled());
    ::testing::Mock::VerifyAndClearExpectations(engine.get());

    // Size messages outside the switch reach the engine.
    EXPECT_CALL(*engine, OnWindowSizeChanged()).Times(1);
    Send(WindowMessageType::SIZE);
}

TEST_F(MainWindowTest, SizeMessagesByKind) {
    auto window = Open();
    WindowMessage size;
    size.type = WindowMessageType::SIZE;
    {
        // RESTORED tells the engine of the new size, MAXIMIZED asks it for full screen, and
        // MINIMIZED reaches neither; InSequence fixes the order of the first two.
        InSequence order;
        EXPECT_CALL(*engine, OnWindowSizeChanged());
        EXPECT_CALL(*engine, ToggleFullscreen(true));
    }
    size.sizeKind = SizeKind::RESTORED;
    Send(size);
    size.sizeKind = SizeKind::MAXIMIZED;
    Send(size);
    size.sizeKind = SizeKind::MINIMIZED;
    Send(size);
}

TEST_F(MainWindowTest, OnlyWholeWheelNotchesReachTheInput) {
    auto window = Open();
    const struct {
        int delta;
        InputCode code;
    } cases[] = {{120, CODE_WHEEL_UP}, {-120, CODE_WHEEL_DOWN}, {240, 0}, {60, 0}, {-240, 0}, {0, 0}};
    for (const auto& c : cases) {
        // A new input per case, so an edge from one delta cannot carry into the next.
        TestInput fresh;
        ON_CALL(*engine, GetInput()).WillByDefault(Return(&fresh));
        WindowMessage wheel;
        wheel.type = WindowMessageType::MOUSE_WHEEL;
        wheel.delta = c.delta;
        Send(wheel);
        EXPECT_EQ(fresh.GetState(CODE_WHEEL_UP), c.code == CODE_WHEEL_UP ? INPUT_DOWN_EDGE : INPUT_NONE)
            << c.delta;
        EXPECT_EQ(fresh.GetState(CODE_WHEEL_DOWN), c.code == CODE_WHEEL_DOWN ? INPUT_DOWN_EDGE : INPUT_NONE)
            << c.delta;
    }
    ON_CALL(*engine, GetInput()).WillByDefault(Return(nullptr));
    WindowMessage wheel;
    wheel.type = WindowMessageType::MOUSE_WHEEL;
    wheel.delta = 120;
    Send(wheel); // an engine without input: nothing to do
}

TEST_F(MainWindowTest, AScriptThatTakesTheCloseButtonKeepsTheWindowWithoutSaving) {
    auto window = Open();
    // Button 0 is the close; true from the script means it took the close.
    EXPECT_CALL(*engine, OnWindowButton(0)).WillOnce(Return(true));
    EXPECT_CALL(*engine, SaveAtExit()).Times(0);
    Send(WindowMessageType::CLOSE);
    EXPECT_TRUE(LastHandled());
    // No quit is posted, the window keeps its handle and is not hidden.
    EXPECT_FALSE(Drain());
    EXPECT_NE(window->GetHWND(), nullptr);
    EXPECT_NE(native->shownWith, SHOW_HIDE);
}

// However the game is asked to end, its window is off the screen before the save at exit,
// which may take seconds.
TEST_F(MainWindowTest, TheWindowIsHiddenBeforeTheSaveAtExit) {
    enum class Ask { CLOSE, ALT_F4, SIGNAL };
    // Each way of asking gets its own window and engine, so one round's hide and save cannot leak
    // into the next.
    for (Ask ask : {Ask::CLOSE, Ask::ALT_F4, Ask::SIGNAL}) {
        auto fresh = std::make_shared<CNullWindow>();
        auto game = std::make_shared<NiceMock<MockEngine>>();
        CMainWindow window(fresh, [&](CMainWindow&) { return game; });
        ASSERT_FALSE(window.Create(0, 0, 640, 480, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
        ASSERT_EQ(fresh->shownWith, SHOW_NORMAL);
        WindowMessage message;
        message.type = ask == Ask::CLOSE ? WindowMessageType::CLOSE : WindowMessageType::SYSTEM_KEY_DOWN;
        message.key = 115; // F4
        // A signal is only counted and nothing is posted; Run has to notice the request by itself.
        if (ask == Ask::SIGNAL)
            (void)NoteStopRequest(StopSource::SIGNAL);
        else
            fresh->InjectMessage(message);
        bool hiddenAtSave = false;
        EXPECT_CALL(*game, SaveAtExit()).WillOnce(Invoke([&] {
            hiddenAtSave = fresh->shownWith == SHOW_HIDE;
        }));
        EXPECT_CALL(*game, Render()).Times(0);
        // If the game runs on, Update posts DESTROY so a failing round still ends instead of
        // looping.
        ON_CALL(*game, Update(_)).WillByDefault(Invoke([&](uint64_t) {
            ADD_FAILURE() << "the game ran on after the request";
            window.PostMessage(WindowMessageType::DESTROY);
        }));
        EXPECT_EQ(window.Run(), 0);
        EXPECT_TRUE(hiddenAtSave) << static_cast<int>(ask);
        // Counted requests are process-wide, so each round forgets them before the next.
        ForgetStopRequests();
    }
}

TEST_F(MainWindowTest, TheScriptsEndHidesTheWindowBeforeItsSaveAndDrawsNoMore) {
    std::function<void()> ended;
    // Create hands the engine an end notice; the test keeps it to call from inside Update.
    EXPECT_CALL(*engine, SetEndNotice(_)).WillOnce(SaveArg<0>(&ended));
    auto window = Open();
    ASSERT_TRUE(ended);
    int frames = 0;
    bool over = false;
    ON_CALL(*engine, Update(_)).WillByDefault(Invoke([&](uint64_t) {
        // The first frame runs normally; the second ends the game.
        if (++frames < 2) return;
        // The engine tells of the end, then writes its save.
        ended();
        EXPECT_EQ(native->shownWith, SHOW_HIDE);
        over = true;
    }));
    ON_CALL(*engine, IsEnded()).WillByDefault(Invoke([&] { return over; }));
    // Only the first frame is drawn: after the end notice the window draws nothing more.
    EXPECT_CALL(*engine, Render()).Times(1);
    EXPECT_EQ(window->Run(), 0);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(native->shownWith, SHOW_HIDE);
}

TEST_F(MainWindowTest, ClosingSavesOnceAndQuits) {
    auto window = Open();
    // The script lets the close through, so the window saves once and posts a quit.
    EXPECT_CALL(*engine, OnWindowButton(0)).WillOnce(Return(false));
    EXPECT_CALL(*engine, SaveAtExit()).Times(1);
    Send(WindowMessageType::CLOSE);
    EXPECT_FALSE(LastHandled());
    // A second destroy request on the way (a system's) changes nothing.
    window->PostMessage(WindowMessageType::DESTROY);
    EXPECT_TRUE(Drain());
    // The close was one request to end, under the deadline a termination signal sets, but no
    // signal: a signal after it is a first one, which waits for the save.
    EXPECT_EQ(StopRequestCount(), 1);
    EXPECT_EQ(StopSignalCount(), 0);
}

TEST_F(MainWindowTest, ATerminationSignalEndsALoopingScriptAtOnceAndLeavesWithTheSave) {
    std::function<bool()> stopCheck;
    // Create hands the engine a stop check; the test keeps it to ask from inside a frame.
    EXPECT_CALL(*engine, SetStopCheck(_)).WillOnce(SaveArg<0>(&stopCheck));
    auto window = Open();
    ASSERT_TRUE(stopCheck);
    int frames = 0;
    ON_CALL(*engine, Update(_)).WillByDefault(Invoke([&](uint64_t) {
        if (++frames > 1) {
            // The request made no destroy message: end the loop all the same.
            ADD_FAILURE() << "the game ran on after the request";
            window->PostMessage(WindowMessageType::DESTROY);
            return;
        }
        // The script loops; the signal's request comes. The check knows it at its next ask,
        // without waiting for its look at the window's messages.
        EXPECT_FALSE(stopCheck());
        (void)NoteStopRequest(StopSource::SIGNAL);
        EXPECT_TRUE(stopCheck());
    }));
    // The save still happens once, after the frame the signal cut short.
    EXPECT_CALL(*engine, SaveAtExit()).Times(1);
    EXPECT_EQ(window->Run(), 0);
    // Run never calls Update again after the request.
    EXPECT_EQ(frames, 1);
    // The window's going adds no request of its own.
    EXPECT_EQ(StopRequestCount(), 1);
    EXPECT_EQ(StopSignalCount(), 1);
}

TEST_F(MainWindowTest, AScriptThatNeverWaitsStillHearsTheCloseRequest) {
    std::function<bool()> stopCheck;
    EXPECT_CALL(*engine, SetStopCheck(_)).WillOnce(SaveArg<0>(&stopCheck));
    auto window = Open();
    ASSERT_TRUE(stopCheck);
    int frames = 0;
    ON_CALL(*engine, Update(_)).WillByDefault(Invoke([&](uint64_t) {
        // The script loops for ever; the player closes the window while it runs. Without
        // the check this frame would never end.
        if (++frames == 1) {
            WindowMessage close;
            close.type = WindowMessageType::CLOSE;
            // The close is only queued; the stop check has to look at the window's messages to
            // learn of it.
            native->InjectMessage(close);
        }
        while (!stopCheck()) {
        }
    }));
    EXPECT_CALL(*engine, OnWindowButton(0)).WillOnce(Return(false));
    EXPECT_CALL(*engine, SaveAtExit()).Times(1);
    EXPECT_EQ(window->Run(), 0);
    EXPECT_EQ(frames, 1);
    // The null window recorded at least one quit check while the frame was stuck in its loop.
    EXPECT_GE(native->quitChecks, 1);
}

TEST_F(MainWindowTest, TheEndOfTheScriptClosesWithoutAskingOrSaving) {
    auto window = Open();
    // An engine that reports it has ended stops Run without asking the script or saving.
    ON_CALL(*engine, IsEnded()).WillByDefault(Return(true));
    EXPECT_CALL(*engine, OnWindowButton(_)).Times(0);
    EXPECT_CALL(*engine, SaveAtExit()).Times(0);
    EXPECT_EQ(window->Run(), 0);
}

TEST_F(MainWindowTest, TheLoopHandlesMessagesFirstAndPacesFramesUnlessSkipping) {
    auto window = Open();
    int frames = 0;
    ON_CALL(*engine, Update(_)).WillByDefault(Invoke([&](uint64_t now) {
        EXPECT_EQ(now, clock) << "the engine runs on the pacer's clock";
        ++frames;
        // Each frame uses 2 ms of the test's clock.
        clock += 2;
    }));
    // Frames 1 to 3 report skipping; frame 6 ends the run.
    ON_CALL(*engine, IsSkipping()).WillByDefault(Invoke([&] { return frames <= 3; }));
    ON_CALL(*engine, IsEnded()).WillByDefault(Invoke([&] { return frames >= 6; }));
    {
        InSequence order;
        // Both paints queued before Run are handled before the first Update.
        EXPECT_CALL(*engine, OnWindowPaint()).Times(2);
        EXPECT_CALL(*engine, Update(_)).Times(6);
    }
    EXPECT_CALL(*engine, Render()).Times(6);
    Send(WindowMessageType::NONE); // nothing to do with an unknown message
    WindowMessage paint;
    paint.type = WindowMessageType::PAINT;
    native->InjectMessage(paint);
    native->InjectMessage(paint);
    EXPECT_EQ(window->Run(), 0);
    EXPECT_EQ(frames, 6);
    // Frames 2 to 5 follow at once (skipping, then the new schedule's start); only frame 6
    // waits for its slot.
    EXPECT_EQ(sleeps, 1);
}

TEST_F(MainWindowTest, ALateFrameRunsButIsNotDrawn) {
    auto window = Open();
    int frames = 0;
    ON_CALL(*engine, Update(_)).WillByDefault(Invoke([&](uint64_t) {
        ++frames;
        // Frame 2 uses 40 ms and every other frame 2 ms, so frames 1, 2 and 5 are drawn.
        clock += frames == 2 ? 40 : 2;
    }));
    ON_CALL(*engine, IsEnded()).WillByDefault(Invoke([&] { return frames >= 5; }));
    // Frame 2 takes 40 ms: frames 3 and 4 come after their slots.
    EXPECT_CALL(*engine, Render()).Times(3);
    EXPECT_EQ(window->Run(), 0);
    EXPECT_EQ(frames, 5);
}

TEST_F(MainWindowTest, MinimiseAndMaximiseAskTheScriptFirst) {
    auto window = Open();
    const struct {
        SystemCommand command;
        int button;
        bool taken;
    } cases[] = {{SystemCommand::MINIMIZE, 2, true},
                 {SystemCommand::MINIMIZE, 2, false},
                 {SystemCommand::MAXIMIZE, 1, true},
                 {SystemCommand::MAXIMIZE, 1, false}};
    for (const auto& c : cases) {
        // The native window is first set minimized or maximized, so the test can see whether the
        // script's answer undoes it.
        if (c.command == SystemCommand::MINIMIZE)
            native->Minimize();
        else
            native->maximized = true;
        // Minimize asks about button 2 and maximize about button 1.
        EXPECT_CALL(*engine, OnWindowButton(c.button)).WillOnce(Return(c.taken));
        WindowMessage message;
        message.type = WindowMessageType::SYSTEM_COMMAND;
        message.command = c.command;
        Send(message);
        EXPECT_EQ(LastHandled(), c.taken);
        // What the script took is taken back.
        EXPECT_EQ(native->minimized || native->maximized, !c.taken);
        // Restored between cases so each starts from a normal window.
        native->Restore();
    }
}

TEST_F(MainWindowTest, AltAloneAndF10AreTakenAndAltF4Closes) {
    auto window = Open();
    EXPECT_CALL(*engine, OnWindowButton(_)).Times(0);
    // Alt alone and F10 are taken by the window without asking the script.
    SendKey(WindowMessageType::SYSTEM_KEY_DOWN, 18);
    EXPECT_TRUE(LastHandled());
    SendKey(WindowMessageType::SYSTEM_KEY_DOWN, 121);
    EXPECT_TRUE(LastHandled());
    SendKey(WindowMessageType::SYSTEM_KEY_DOWN, 65); // Alt+A: the system's
    EXPECT_FALSE(LastHandled());
    ::testing::Mock::VerifyAndClearExpectations(engine.get());

    // Alt+F4 asks about button 0: the script first takes it and nothing is posted, then lets it
    // through, which saves and quits.
    EXPECT_CALL(*engine, OnWindowButton(0)).WillOnce(Return(true)).WillOnce(Return(false));
    SendKey(WindowMessageType::SYSTEM_KEY_DOWN, 115);
    EXPECT_FALSE(Drain());
    EXPECT_CALL(*engine, SaveAtExit()).Times(1);
    SendKey(WindowMessageType::SYSTEM_KEY_DOWN, 115);
    EXPECT_TRUE(Drain());
}

TEST_F(MainWindowTest, AScreenSaverEndsOnTheSecondMoveOrAnyKey) {
    CDynamicVariables::GetInstance().SetBool("ini.ScreenSaver", true);
    auto window = Open();
    WindowMessage move;
    move.type = WindowMessageType::MOUSE_MOVE;
    move.x = 10;
    move.y = 10;
    // With ini.ScreenSaver set, the first move only notes where the pointer is, and a second move
    // to the same place does nothing.
    Send(move);
    Send(move);
    EXPECT_FALSE(Drain()) << "the first move and a repeat at the same place";
    // A move to a new place ends the saver: it saves and quits.
    move.x = 11;
    Send(move);
    EXPECT_CALL(*engine, SaveAtExit()).Times(1);
    EXPECT_TRUE(Drain());

    // Key down, button down and wheel each post DESTROY at once on a new saver window.
    for (WindowMessageType type :
         {WindowMessageType::KEY_DOWN, WindowMessageType::BUTTON_DOWN, WindowMessageType::MOUSE_WHEEL}) {
        auto fresh = std::make_shared<CNullWindow>();
        CMainWindow saver(fresh, [this](CMainWindow&) { return engine; });
        ASSERT_FALSE(saver.Create(0, 0, 640, 480, "", "", WINDOW_STYLE_POPUP, SHOW_NORMAL, nullptr));
        WindowMessage message;
        message.type = type;
        message.window = fresh.get();
        CWindow::WindowProc(message);
        WindowMessage posted;
        ASSERT_TRUE(fresh->PeekMessage(posted));
        EXPECT_EQ(posted.type, WindowMessageType::DESTROY);
    }
}

TEST_F(MainWindowTest, AMouseMoveShowsTheHiddenCursor) {
    auto window = Open();
    // A non-zero hide time with the script not hiding the cursor: a move shows it and passes the
    // engine's frame time, 777, back to the engine.
    ON_CALL(*engine, GetCursorHideTime()).WillByDefault(Return(3000));
    ON_CALL(*engine, GetFrameTime()).WillByDefault(Return(777));
    native->ShowCursor(false);
    EXPECT_CALL(*engine, SetLastMouseMoveTime(777)).Times(1);
    Send(WindowMessageType::MOUSE_MOVE);
    EXPECT_TRUE(native->IsCursorShown());
    ::testing::Mock::VerifyAndClearExpectations(engine.get());

    // Hidden by the script, or no automatic hiding: the cursor stays as it is.
    native->ShowCursor(false);
    EXPECT_CALL(*engine, SetLastMouseMoveTime(_)).Times(0);
    ON_CALL(*engine, IsCursorHiddenByScript()).WillByDefault(Return(true));
    Send(WindowMessageType::MOUSE_MOVE);
    ON_CALL(*engine, IsCursorHiddenByScript()).WillByDefault(Return(false));
    ON_CALL(*engine, GetCursorHideTime()).WillByDefault(Return(0));
    Send(WindowMessageType::MOUSE_MOVE);
    EXPECT_FALSE(native->IsCursorShown());
}

TEST_F(MainWindowTest, TheEngineGoesBeforeTheWindow) {
    struct Watch : MockEngine {
        Watch(std::shared_ptr<CNullWindow> window, bool& flag)
            : window(std::move(window)), openAtRelease(flag) {}
        // Records whether the native window was still open when the engine was destroyed.
        ~Watch() override { openAtRelease = window->IsOpen(); }
        std::shared_ptr<CNullWindow> window;
        bool& openAtRelease;
    };
    bool openAtRelease = false;
    {
        CMainWindow window(
            native, [&](CMainWindow&) { return std::make_shared<NiceMock<Watch>>(native, openAtRelease); });
        ASSERT_FALSE(window.Create(0, 0, 640, 480, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    }
    // The engine went while the native window was open, and the window closed after.
    EXPECT_TRUE(openAtRelease);
    EXPECT_FALSE(native->IsOpen());
}

} // namespace
