/*
 * Tests the system family's tags on a fake engine: debug settings, tags that are accepted but do
 * nothing, the rclick/avoid/keyconfig settings, cursor autohide and openbrowser. Each case runs a
 * script and compares the engine's recorded calls, its log or the family's getters. The
 * openbrowser test swaps the process-wide system services for a recording launcher, then restores
 * them and the charset afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "shell/InputCode.h"
#include "shell/SystemServices.h"
#include "tags/ModeTags.h"
#include "tags/SystemTags.h"

namespace {

using Strings = std::vector<std::string>;

// Records what it is asked to open instead of starting anything.
class RecordingLauncher : public IProgramLauncher {
public:
    // Records "open " or "run " plus the target, ignores the arguments and the remaining
    // parameters, and returns false.
    bool Launch(Target kind, const std::string& target, const std::vector<std::string>&, bool,
                int*) override {
        opened.push_back((kind == Target::OPEN ? "open " : "run ") + target);
        return false;
    }
    Strings opened;
};

// The system family on a fake engine, with the mode family it leans on.
class SystemTagsTest : public ::testing::Test {
protected:
    void SetUp() override { system.AddTags(map); }

    CFakeEngine engine;
    CModeTags modes{engine};
    CSystemTags system{engine, modes};
    TagMap map;
};

TEST_F(SystemTagsTest, DebugTagsSetTheLogAndAskForTheReload) {
    // Port 1023 falls just below the accepted range, so it records no call.
    engine.Run(map, "[debug mode=1 level=2 server=1023]");
    EXPECT_EQ(engine.debugMode, 1);
    EXPECT_EQ(engine.debugLevel, 2);
    EXPECT_TRUE(engine.log.empty()); // a port outside 1024-49151 starts nothing and says nothing
    EXPECT_TRUE(engine.TakeCalls().empty());
    // The number is a 16-bit port: 66560 is 1024 again.
    engine.Run(map, "[debug server=49152][debug server=1024][debug server=49151 server_root=docs]"
                    "[debug server=66560]");
    // Each call reads "debug server <port> <root>", and an empty root leaves a trailing space.
    // Port 49152 is above the range and is dropped, while 66560 − 65536 = 1024 passes.
    EXPECT_EQ(engine.TakeCalls(),
              (Strings{"debug server 1024 ", "debug server 49151 docs", "debug server 1024 "}));
    // Debug mode 2 asks for the link each time; the engine makes it once.
    engine.Run(map, "[debug mode=2][debug level=3][debug mode=0]");
    // The level tag still runs with mode 2 in force, so it gives the second request; mode 0 gives
    // none.
    EXPECT_EQ(engine.TakeCalls(), (Strings{"debugger link", "debugger link"}));
    EXPECT_TRUE(engine.log.empty());

    engine.log.clear();
    engine.caret.file = "main.iet";
    engine.Run(map, "[debugprint data=hello level=2]");
    EXPECT_EQ(engine.log, Strings{"2: main.iet(1): hello"});

    engine.Run(map, "[debugreload][debugreload dialog=0][debugreload dialog=1]");
    // A reload without "dialog" records the same 1 as dialog=1.
    EXPECT_EQ(engine.TakeCalls(), (Strings{"reload 1", "reload 0", "reload 1"}));
}

TEST_F(SystemTagsTest, AcceptedTagsDoNothing) {
    engine.Run(map, "[statusbar text=x][vibrate][purchase id=1][trophy id=2]");
    EXPECT_TRUE(engine.TakeCalls().empty());
    EXPECT_TRUE(engine.log.empty());
}

TEST_F(SystemTagsTest, RclickAvoidAndKeyconfigKeepTheirSettings) {
    EXPECT_FALSE(system.IsRightClickAllowed());
    EXPECT_EQ(system.RightClickFile(), "rclick.iet");
    engine.Run(map, "[rclick file=menu.iet]");
    EXPECT_TRUE(system.IsRightClickAllowed());
    EXPECT_EQ(system.RightClickFile(), "menu.iet");
    engine.Run(map, "[rclick allow=0]");
    EXPECT_FALSE(system.IsRightClickAllowed());
    EXPECT_EQ(system.RightClickFile(), "menu.iet");
    // The reset brings back the default file "rclick.iet".
    system.ResetRightClick();
    EXPECT_EQ(system.RightClickFile(), "rclick.iet");

    engine.Run(map, "[avoid file=cover.png windowbutton=2]");
    EXPECT_EQ(modes.AvoidFile(), "cover.png");
    EXPECT_EQ(modes.AvoidWindowButtonMode(), 2);
    engine.Run(map, "[avoid]");
    EXPECT_EQ(modes.AvoidFile(), "");
    EXPECT_EQ(modes.AvoidWindowButtonMode(), 0);

    // The quoted list "13, 90" becomes a set of two codes, and role=0 without keys empties it.
    // Without a role, an error is logged that quotes the keys value.
    engine.Run(map, "[keyconfig role=0 keys=\"13, 90\"]");
    EXPECT_EQ(engine.keyConfig.GetCodes().at(0), (std::set<int>{13, 90}));
    engine.Run(map, "[keyconfig role=0]");
    EXPECT_TRUE(engine.keyConfig.GetCodes().at(0).empty());
    engine.Run(map, "[keyconfig keys=13]");
    EXPECT_EQ(engine.log, Strings{"error: [keyconfig keys=\"13\"] roleパラメータが必要です。"});
}

TEST_F(SystemTagsTest, MouseAutohideCountsFromTheFrameOfTheTag) {
    engine.frameTime = 5000;
    engine.Run(map, "[mouse autohide=100]");
    EXPECT_EQ(system.GetCursorHideTime(), 100u);
    system.Update(5099);
    // Moving the last mouse move to 5050 means that at 5149 only 99 have passed since the move,
    // against the autohide time of 100.
    system.SetLastMouseMoveTime(5050); // a move starts the rest again
    system.Update(5149);
    EXPECT_FALSE(system.IsCursorHiddenByScript()); // hiding by rest is not the script's hiding
    engine.Run(map, "[mouse autohide=-4]");
    EXPECT_EQ(system.GetCursorHideTime(), 0u);
    engine.Run(map, "[mouse hide=1]");
    EXPECT_TRUE(system.IsCursorHiddenByScript());
    system.ResetCursor();
    EXPECT_FALSE(system.IsCursorHiddenByScript());
}

// The opener converts the engine's text itself: a Shift_JIS game's URL reaches it as UTF-8
// once, not converted twice.
TEST_F(SystemTagsTest, OpenbrowserHandsTheTextOverInTheGamesEncoding) {
    // The services are saved so that the loop's launcher does not outlive the test.
    const SystemServices previous = GetSystemServices();
    auto launcher = std::make_shared<RecordingLauncher>();
    SystemServices services;
    services.launcher = launcher;
    SetSystemServices(services);
    const std::string url = "https://example.jp/物語?q=日本";
    // In each charset the script carries the URL in the game's encoding, and the launcher must
    // receive the original UTF-8 text exactly once.
    for (CharsetKind kind : {SHIFT_JIS, UTF_8}) {
        SCOPED_TRACE(kind);
        SetCharsetKind(kind);
        CFakeEngine game(kind);
        // A fresh engine and tag map are built per charset; only the fixture's mode family is
        // shared.
        CSystemTags tags(game, modes);
        TagMap tagMap;
        tags.AddTags(tagMap);
        game.Run(tagMap, "[openbrowser url=\"" + FromUtf8(url, kind) + "\"]");
        EXPECT_EQ(launcher->opened, Strings{"open " + url});
        launcher->opened.clear();
    }
    SetCharsetKind(SHIFT_JIS);
    SetSystemServices(previous);
}

} // namespace
