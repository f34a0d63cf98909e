/*
 * Tests the system tags (debug, debugreload, caption, mouse, rclick, avoid, slider, uidel) on an
 * engine that has a stage and an open main window over an in-memory null window. The fixture sets
 * the screen size in the global settings, installs a recording message box through the system
 * services and opens the window, all before the base SetUp runs. TearDown undoes these steps in
 * reverse order. Each test boots a stopped script, runs single tags through Run or Tag, and then
 * checks the native window, the engine's state and the logged lines.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "context/OrvanteInput.h"
#include "core/DynamicVariables.h"
#include "display/UISlider.h"
#include "engine/Debugging.h"
#include "engine/Orvante.h"
#include "net/DebuggerLink.h"
#include "net/PolledServer.h"
#include "net/ServerFakeNetwork.h"
#include "platform/null/MemoryRenderWindow.h"
#include "platform/null/NullWindow.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "shell/Window.h"
#include "stage/Stage.h"
#include "support/EngineFixture.h"

namespace {

// Keeps only each caption it is asked to show, so tests can count the boxes and compare their
// titles; the text and icon are dropped.
class RecordingCaptionBox : public IMessageBox {
public:
    void Show(const std::string& caption, const std::string&, Icon) override { shown.push_back(caption); }
    std::vector<std::string> shown;
};

// An engine with a stage (a 16 x 8 screen in a window of twice the size) and an open main
// window over the in-memory native window.
class SystemTagsTest : public EngineFixture {
protected:
    void SetUp() override {
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetInt("ini.Width", 16);
        settings.SetInt("ini.Height", 8);
        SystemServices services;
        services.messageBox = box;
        SetSystemServices(services);
        // Create reports success as false here; the 32 x 16 window is twice the 16 x 8 screen,
        // which gives the input scale of 2 that the mouse tests rely on.
        ASSERT_FALSE(mainWindow.Create(0, 0, 32, 16, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
        EngineFixture::SetUp();
    }
    // The settings live in a process-wide singleton, so they are erased here; otherwise later
    // tests would see a 16 x 8 screen.
    void TearDown() override {
        EngineFixture::TearDown();
        mainWindow.Destroy();
        SetSystemServices({});
        CDynamicVariables::GetInstance().Erase("ini.Width");
        CDynamicVariables::GetInstance().Erase("ini.Height");
    }
    std::unique_ptr<COrvante> MakeEngine() override {
        return std::make_unique<COrvante>(&renderWindow, keys);
    }

    // Executes one block named after the tag, with the given parameters, directly on the engine
    // instead of through a script.
    void Run(const std::string& name, const CScriptBlock::Params& params = {}) {
        CScriptBlock block(name, 1);
        block.params = params;
        engine->ExecuteTag(false, block);
    }

    CMemoryRenderWindow renderWindow{32, 16};
    // Shared with the window so that tests can read the title, cursor and cursor visibility the
    // tags set.
    std::shared_ptr<CNullWindow> native = std::make_shared<CNullWindow>();
    CWindow mainWindow{native};
    // The same instance is handed to the system services in SetUp, so the boxes the engine shows
    // land in this object's list.
    std::shared_ptr<RecordingCaptionBox> box = std::make_shared<RecordingCaptionBox>();
};

TEST_F(SystemTagsTest, DebugSetsModeAndLevelAndStartsTheServerAndTheLink) {
    Boot("[stop]\n");
    lines.clear(); // the boot's renderer line
    auto network = std::make_shared<CFakeServerNetwork>();
    engine->SetDebugTransports(network, nullptr);
    Run("debug", {{"mode", "1"}, {"level", "2"}, {"server", "1023"}});
    EXPECT_EQ(engine->DebugMode(), 1);
    EXPECT_EQ(engine->DebugLevel(), 2);
    EXPECT_TRUE(lines.empty()); // a port outside the range is ignored
    EXPECT_EQ(engine->Debugging().Server(), nullptr);
    EXPECT_EQ(engine->Debugging().Link(), nullptr);
    // 1024 and 49151 lie inside the accepted range, while 1023 just below it was ignored.
    Run("debug", {{"server", "1024"}});
    ASSERT_NE(engine->Debugging().Server(), nullptr);
    Run("debug", {{"server", "49151"}});
    EXPECT_EQ(engine->Debugging().Server()->Port(), 49151);
    // The fake network only sees the listening port after an update, not when the tag runs.
    engine->Update(100);
    EXPECT_EQ(network->listenedPort, 49151);
    EXPECT_TRUE(lines.empty());

    Run("debug", {{"mode", "2"}});
    CProcessCommunication* link = engine->Debugging().Link();
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->IsConnected()); // no debugger runs
    // Asking for mode 2 again keeps the existing link instead of making a new one.
    Run("debug", {{"mode", "2"}});
    EXPECT_EQ(engine->Debugging().Link(), link);
    // Without a debugger the lines go nowhere and the trace is emptied every frame.
    Run("debugprint", {{"data", "traced"}});
    EXPECT_FALSE(engine->TraceBuffer().empty());
    // 116 is one 16 ms frame after the update at 100.
    engine->Update(116);
    EXPECT_TRUE(engine->TraceBuffer().empty());
}

TEST_F(SystemTagsTest, DebugreloadShowsItsBoxUnlessAskedNotTo) {
    Boot("[stop]\n");
    Run("debugreload", {{"dialog", "0"}});
    EXPECT_TRUE(box->shown.empty());
    Run("debugreload", {{"dialog", "1"}});
    Run("debugreload");
    // Both dialog=1 and the default show the box; only dialog=0 suppresses it.
    EXPECT_EQ(box->shown, (std::vector<std::string>{"デバッグ", "デバッグ"}));
    EXPECT_EQ(engine->Scripts().scripts.count("main.iet"), 1u);
}

TEST_F(SystemTagsTest, CaptionMouseRclickAndAvoidReachTheWindowAndTheEngine) {
    Boot("[stop]\n");
    Run("caption", {{"data", "物語"}});
    EXPECT_EQ(native->title, "物語");

    // Game (4, 2) is client (8, 4) at scale 2 (the input maps client pixels by 0.5).
    Run("mouse", {{"left", "4"}, {"top", "2.6"}});
    // The top of 2.6 doubles to 5.2 and ends at 5 in the integer cursor.
    EXPECT_EQ(native->cursor, TPoint<int>(8, 5));
    native->cursor = TPoint<int>(0, 0);
    Run("mouse", {{"left", "4"}}); // both are needed
    EXPECT_EQ(native->cursor, TPoint<int>(0, 0));
    Run("mouse", {{"hide", "1"}});
    EXPECT_FALSE(native->IsCursorShown());
    EXPECT_TRUE(engine->IsCursorHiddenByScript());
    Run("mouse", {{"hide", "0"}});
    EXPECT_TRUE(native->IsCursorShown());

    // Autohide: the cursor goes once it has rested for the time.
    NextFrame();
    Run("mouse", {{"autohide", "100"}}); // counts from this frame's time
    // With NextFrame's 16 ms added, the cursor has rested 99 ms, one short of the 100; the
    // following frame passes the limit and hides it.
    clock += 99 - 16;
    NextFrame();
    EXPECT_TRUE(native->IsCursorShown());
    NextFrame();
    EXPECT_FALSE(native->IsCursorShown());
    Run("mouse", {{"autohide", "0"}});
    EXPECT_TRUE(native->IsCursorShown());

    Run("rclick", {{"file", "menu.iet"}});
    EXPECT_TRUE(engine->SystemTags().IsRightClickAllowed());
    EXPECT_EQ(engine->SystemTags().RightClickFile(), "menu.iet");
    Run("rclick", {{"allow", "0"}});
    EXPECT_FALSE(engine->SystemTags().IsRightClickAllowed());

    Run("avoid", {{"file", "cover.png"}, {"windowbutton", "2"}});
    EXPECT_EQ(engine->Modes().AvoidFile(), "cover.png");
    EXPECT_EQ(engine->Modes().AvoidWindowButtonMode(), 2);
    // An avoid tag without parameters clears the file and sets the window button mode back to 0.
    Run("avoid");
    EXPECT_EQ(engine->Modes().AvoidFile(), "");
    EXPECT_EQ(engine->Modes().AvoidWindowButtonMode(), 0);
}

// Positions no client pixel can have end at the int range, NaN at 0; the sanitized build stops
// at any conversion out of range.
TEST_F(SystemTagsTest, MouseSaturatesPositionsBeyondTheIntRange) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const struct {
        const char* script;
        TPoint<int> cursor;
    } rows[] = {
        {"[mouse left=0 top=99999999999999999999]", {0, kMax}},
        {"[mouse left=-99999999999999999999 top=3]", {kMin, 6}},
        {"[mouse left=1e39 top=-1e300]", {kMax, kMin}}, // beyond the float range too
        {"[mouse left=inf top=-inf]", {kMax, kMin}},
        {"[mouse left=nan top=1073741824]", {0, kMax}}, // doubled by the scale
        {"[mouse left=4 top=2.6]", {8, 5}},
    };
    Boot("[stop]\n");
    for (const auto& row : rows) {
        // Each row starts from (-1, -1), so a tag that failed to move the cursor cannot match any
        // expected row.
        native->cursor = TPoint<int>(-1, -1);
        Tag(row.script);
        EXPECT_EQ(native->cursor.x, row.cursor.x) << row.script;
        EXPECT_EQ(native->cursor.y, row.cursor.y) << row.script;
    }
}

// A touch screen reaches the script: the boot tells it through "s.windowstouch".
TEST_F(SystemTagsTest, TheBootSaysWhetherTouchIsAvailable) {
    for (const bool screen : {false, true}) {
        native->SetTouchScreen(screen);
        // The window is attached before the boot, because the boot is where the variable gets
        // written; it is detached afterwards so the next pass attaches it fresh.
        engine->Touch()->Attach(&mainWindow);
        Boot("[stop]\n");
        EXPECT_EQ(Var("s.windowstouch"), screen ? 1 : 0);
        engine->Touch()->Attach(nullptr);
    }
}

TEST_F(SystemTagsTest, SliderIsBuiltFromItsParametersAndUidelRemovesIt) {
    Boot("[stop]\n");
    const std::string image = std::string(ORVANTE_TESTDATA_DIR) + "/images/png_adam7_5x3.png";
    // One test picture serves as both the track image and the knob image in the game folder.
    std::filesystem::copy_file(image, dir.Path() / "track.png");
    std::filesystem::copy_file(image, dir.Path() / "knob.png");
    engine->Variables().SetInt("volume", 5);
    // Numbers read the same whatever the locale's decimal separator.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null when it can't report the locale; "C" is used in that case so that a
    // locale can still be restored.
    const std::string saved = before ? before : "C";
    // This locale uses a comma as its decimal separator, so reading "1.5" as 1.5 shows that the
    // parsing ignores the locale; if the locale is missing, the call fails and the test runs in
    // the current locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    Run("slider", {{"id", "vol"},
                   {"x", "1.5"},
                   {"y", "2"},
                   {"width", "10"},
                   {"background_path", "track.png"},
                   {"controller_path", "knob.png"},
                   {"var_min", "0"},
                   {"var_max", "10"},
                   {"var_name", "volume"}});
    // Restored immediately so that no later code runs under the changed separator.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(engine->Stage()->UiObjects().count("vol"), 1u);
    const auto slider = std::dynamic_pointer_cast<CUISlider>(engine->Stage()->UiObjects().at("vol"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->GetBackground()->GetLeft(), 1.5f);
    EXPECT_FALSE(slider->IsVertical());

    Run("slider", {{"id", "bad"}, {"background_path", "track.png"}}); // no orientation, no images
    EXPECT_EQ(engine->Stage()->UiObjects().count("bad"), 0u);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("パラメータが不足しているか、間違っています。"), std::string::npos);

    Run("uidel", {{"id", "vol"}});
    // Deleting an id that does not exist changes nothing, so the map is empty only because "vol"
    // was removed.
    Run("uidel", {{"id", "none"}});
    EXPECT_TRUE(engine->Stage()->UiObjects().empty());
}

} // namespace
