#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "context/Caret.h"
#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "net/LoopbackServer.h"
#include "support/EngineFixture.h"

namespace {

// The update tests use the clock as the test sets it, frame by frame.
class OrvanteUpdateTest : public EngineFixture {
protected:
    std::unique_ptr<COrvante> MakeEngine() override { return std::make_unique<COrvante>(); }
    Lines Frame() { return RunFrame(); }
};

TEST_F(OrvanteUpdateTest, BlocksRunUntilAWaitWhichEndsOnlyAfterItsTime) {
    Boot("[debugprint data=a level=1]\n[wait time=100]\n[debugprint data=b level=1]\n");
    EXPECT_EQ(engine->DebugMode(), 1);
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): a"}));
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    clock += 100; // the end time itself still waits
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    clock += 1;
    EXPECT_EQ(Frame(), (Lines{"main.iet(3): b"}));
    EXPECT_TRUE(engine->IsEnded());
    EXPECT_FALSE(engine->Caret().waitTime);
    EXPECT_EQ(engine->Caret().waitUntil, 0u);
    clock += 1000;
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_TRUE(engine->IsEnded());
}

TEST_F(OrvanteUpdateTest, AScriptWithoutWaitsEndsInTheFirstFrameAfterItsCallsReturn) {
    dir.WriteFile("sub.iet", "[debugprint data=sub level=1]\n");
    Boot("[call file=sub.iet]\n[debugprint data=main level=1]\n");
    engine->Caret().insertedBlocks.push_back(CScriptBlock("debugprint", "data", "first", 0));
    EXPECT_EQ(Frame(), (Lines{"main.iet(0): first", "  sub.iet(1): sub", "main.iet(2): main"}));
    EXPECT_EQ(Status(), S::STATUS_END);
    EXPECT_TRUE(engine->CallStack().empty());
    EXPECT_EQ(engine->Variables().FrameCount(), 0u);
}

TEST_F(OrvanteUpdateTest, AScriptThatNeverWaitsEndsItsFrameRightAfterTheTagThatSawTheRequest) {
    // Each tag may be slow (a native call, a huge picture): however few of them run, the frame
    // ends at the first pass after the request, before another tag runs.
    Boot("*top\n[var name=n data=\"$n+1\"]\n[jump label=top]\n");
    int asked = 0;
    int stopAtRun = 5;
    engine->SetStopCheck([&] {
        ++asked;
        return Var("n") >= stopAtRun;
    });
    Frame();
    EXPECT_EQ(Var("n"), 5) << "no tag runs once the request is there";
    EXPECT_EQ(Status(), S::STATUS_RUN) << "stopped in the middle, not ended";
    EXPECT_GE(asked, 2 * 5) << "asked before every tag";
    // The next frame goes on from the same place.
    stopAtRun = 8;
    Frame();
    EXPECT_EQ(Var("n"), 8);

    // A script that reaches a wait asks only while it runs.
    asked = 0;
    engine->SetStopCheck([&] {
        ++asked;
        return false;
    });
    Boot("[var name=n data=1]\n[wait time=10]\n");
    Frame();
    const int atTheWait = asked;
    Frame();
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    EXPECT_LE(asked - atTheWait, 1) << "a waiting frame asks at most once";
}

TEST_F(OrvanteUpdateTest, AStopRequestEndsAUnisonAndTheFrameBeforeTheNextLine) {
    // A server that says nothing for seconds, then hangs up.
    LoopbackServer silent([&](int, const std::string&) {
        for (int i = 0; i < 500 && !silent.Stopping(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
    });
    dir.WriteFile("slot.dat", "the player's own save");
    Boot("[unison file=slot.dat server=\"" + silent.Url("/sync") +
         "\" appname=game id=me pass=pw]\n"
         "[debugprint data=after level=1]\n");
    // The test clock stands still: the wall clock tells when the request comes.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    int asked = 0;
    engine->SetStopCheck([&] {
        ++asked;
        return elapsed() >= std::chrono::milliseconds(200);
    });
    const Lines out = Frame();
    EXPECT_LT(elapsed(), std::chrono::seconds(3));
    EXPECT_GT(asked, 1);
    ASSERT_EQ(out.size(), 1u) << "the line after the tag waits for the next frame";
    EXPECT_NE(out[0].find("] サーバとの通信中に問題が発生しました"), std::string::npos) << out[0];
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(dir.ReadFile("slot.dat"), "the player's own save");
    // A close that the game turned down (or a request already dealt with) holds nothing up.
    engine->SetStopCheck([] { return false; });
    EXPECT_EQ(Frame(), (Lines{"main.iet(2): after"}));
}

TEST_F(OrvanteUpdateTest, CallsThatNestWithoutEndStopAtTheBoundWithAnError) {
    // A label that calls itself, then a macro that does: each call past the bound fails with
    // one error and the script goes on after it, so the calls unwind and the script ends.
    dir.WriteFile("macro.iet", "*again\n[again]\n[return]\n");
    Boot("[var name=depth data=0]\n[call label=deep]\n[debugprint data=\"$'back from '+depth\"]\n"
         "[macroadd file=macro.iet]\n[again]\n[debugprint data=done]\n[stop]\n"
         "*deep\n[var name=depth data=\"$depth+1\"]\n[call label=deep]\n[return]\n");
    const Lines out = Frame();
    const std::string deepest(2 * COrvante::kMaxCallDepth, ' ');
    const std::string error = "呼び出しの入れ子が 10000 段を超えるため、この呼び出しは行われません。";
    EXPECT_EQ(out,
              (Lines{deepest + "main.iet(10): [call label=\"deep\"] " + error, "main.iet(3): back from 10000",
                     deepest + "macro.iet(2): [again] " + error, "main.iet(6): done"}));
    EXPECT_EQ(Status(), S::STATUS_STOP);
    EXPECT_TRUE(engine->CallStack().empty());
    EXPECT_EQ(engine->Variables().FrameCount(), 0u);
}

TEST_F(OrvanteUpdateTest, ClickWaitAndStopHoldUntilSomethingEndsThem) {
    for (const char* tag : {"@", "stop"}) {
        Boot(std::string("[") + tag + "]\n[debugprint data=after level=1]\n");
        Frame();
        clock += 1'000'000;
        EXPECT_EQ(Frame(), Lines{}) << tag;
        EXPECT_FALSE(engine->IsEnded()) << tag;
    }
    // Waits for things that do not exist (no message layer types, no such video) end on the
    // next frame.
    for (const char* wait : {"scenario=1", "scenario=2", "video=movie"}) {
        Boot(std::string("[wait ") + wait + "]\n[debugprint data=after level=1]\n");
        EXPECT_EQ(Frame(), Lines{}) << wait;
        EXPECT_EQ(Frame(), (Lines{"main.iet(2): after"})) << wait;
    }
    // A sound that does not exist ends its wait even with a time still to run.
    Boot("[stop]\n[debugprint data=after level=1]\n");
    Frame();
    engine->SetStatus(S::STATUS_WAIT);
    engine->Caret().waitTime = engine->Caret().waitSe = true;
    engine->Caret().waitUntil = clock + 100000;
    EXPECT_EQ(Frame(), (Lines{"main.iet(2): after"}));
    // In automatic mode a complete click wait ends "s.automodewait" ms after it began.
    Boot("[@]\n[debugprint data=after level=1]\n");
    engine->Modes().SetAutoMode(true, true);
    engine->Variables().SetInt("s.automodewait", 500);
    Frame();
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    // The wait is looked at from the next frame on, which is when its glyph shows.
    clock += 1;
    EXPECT_EQ(Frame(), Lines{});
    clock += 500;
    EXPECT_EQ(Frame(), Lines{});
    clock += 1;
    EXPECT_EQ(Frame(), (Lines{"main.iet(2): after"}));
}

TEST_F(OrvanteUpdateTest, BootScriptThatCannotBeLoadedIsReported) {
    CDynamicVariables::GetInstance().SetString("ini.Boot", "missing.iet");
    EXPECT_TRUE(engine->Reset(false));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("missing.iet"), std::string::npos);

    // A name without its extension boots the file the loader found, rather than running an
    // empty name that ends the game at once.
    dir.WriteFile("main.iet", "[debugprint data=a level=1]\n[stop]\n");
    CDynamicVariables::GetInstance().SetString("ini.Boot", "main");
    ASSERT_FALSE(engine->Reset(false));
    EXPECT_EQ(engine->Caret().file, "main.iet");
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): a"}));
    EXPECT_EQ(Status(), S::STATUS_STOP);
}

TEST_F(OrvanteUpdateTest, ResetDropsCallsFramesAndMacrosAndKeepsDataOnRequest) {
    // The called script asks for the right-click script, which its stop then lets in.
    dir.WriteFile("sub.iet", "[exec command=rclick]\n[stop]\n");
    dir.WriteFile("rclick.iet", "[stop]\n");
    Boot("[call file=sub.iet]\n");
    Frame();
    ASSERT_EQ(engine->CallStack().size(), 1u);
    ASSERT_EQ(engine->Variables().FrameCount(), 1u);
    NextFrame();
    NextFrame();
    ASSERT_TRUE(engine->IsInRightClickScript());
    Tag("[macroadd file=more.iet]");
    engine->Variables().SetInt("s.bgmvol", 5);
    engine->Variables().SetInt("game", 7);
    engine->Defer([this] { engine->Variables().SetInt("ran", 1); });

    ASSERT_FALSE(engine->Reset(true));
    EXPECT_TRUE(engine->CallStack().empty());
    EXPECT_EQ(engine->Variables().FrameCount(), 0u);
    EXPECT_EQ(engine->Conditional().MacroFiles(), (std::vector<std::string>{"macro.iet"}));
    EXPECT_EQ(engine->DeferredCallCount(), 0u);
    EXPECT_FALSE(engine->IsInRightClickScript());
    EXPECT_EQ(engine->Caret().file, "main.iet");
    EXPECT_EQ(engine->Caret().index, 0);
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(engine->Variables().GetInt("s.bgmvol"), 5);
    EXPECT_EQ(engine->Variables().GetInt("game"), 7); // the reset tag clears game variables itself
    ASSERT_FALSE(engine->Reset(false));
    for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
        EXPECT_EQ(engine->Variables().GetInt(name), 1000) << name;
    EXPECT_EQ(engine->Variables().GetInt("ran"), 0);
}

// The reset forgets the automatic-mode indicators (its end of a running transition is tested
// with the transition tags).
TEST_F(OrvanteUpdateTest, ResetForgetsIndicators) {
    Boot("[automode layer=icon]\n[stop]\n");
    Frame();
    ASSERT_EQ(engine->Modes().AutoModeIcons().count(""), 1u);
    ASSERT_FALSE(engine->Reset(true));
    EXPECT_TRUE(engine->Modes().AutoModeIcons().empty());
}

// Lines of the core services reach the engine's log: at once from the main thread, with the
// next frame from another one.
TEST_F(OrvanteUpdateTest, CoreLinesJoinTheEnginesLog) {
    Boot("[stop]\n");
    Frame();
    lines.clear();
    LogMessage(LOG_ERROR, "pack damaged");
    LogMessage(LOG_INFO, "below the debug level");
    EXPECT_EQ(lines, (Lines{"pack damaged\n"}));
    std::thread([] { LogMessage(LOG_WARNING, "from the loader"); }).join();
    engine->SetDebugLevel(2);
    EXPECT_EQ(Frame(), (Lines{"from the loader"}));
    // Once the engine is gone, lines go to standard error again and nothing calls into it.
    engine.reset();
    LogMessage(LOG_ERROR, "after the engine");
}

TEST_F(OrvanteUpdateTest, AlreadyReadMarksFollowTheBlocksShown) {
    const char* shown = "[debugprint data=$s.status.alreadyread level=1]\n";
    Boot(std::string(shown) + shown);
    engine->Variables().SetInt("s.status.alreadyread", 0);

    // Unread text stops command skip; read text does not.
    engine->Modes().SetCommandSkip(true, true);
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): 0", "main.iet(2): 0"}));
    EXPECT_EQ(engine->Modes().ReadMarks()["main.iet"], (std::set<int>{0, 1}));
    EXPECT_FALSE(engine->Modes().IsCommandSkip());

    ASSERT_FALSE(engine->Reset(true));
    engine->Modes().SetCommandSkip(true, true);
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): 1", "main.iet(2): 1"}));
    EXPECT_TRUE(engine->Modes().IsCommandSkip());

    ASSERT_FALSE(engine->Reset(true));
    engine->Modes().ReadMarks()["main.iet"].erase(1);
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): 1", "main.iet(2): 0"}));

    // Tracking off: no marks, no flag changes.
    ASSERT_FALSE(engine->Reset(true));
    engine->Modes().ReadMarks().clear();
    Tag("[alreadyread mode=0]");
    engine->Modes().SetCommandSkip(true, true);
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): 0", "main.iet(2): 0"}));
    EXPECT_TRUE(engine->Modes().ReadMarks()["main.iet"].empty());
    EXPECT_TRUE(engine->Modes().IsCommandSkip());
}

TEST_F(OrvanteUpdateTest, DeferredCallsRunOnceInOrderAndLaterOnesWaitAFrame) {
    Boot("[stop]\n");
    std::vector<int> order;
    engine->Defer([&] {
        order.push_back(1);
        engine->Defer([&] { order.push_back(3); });
    });
    engine->Defer([&] { order.push_back(2); });
    Frame();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    Frame();
    Frame();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(OrvanteUpdateTest, StatusChangesKeepThePreviousAndAreRefusedWhileRestoring) {
    Boot("[stop]\n");
    engine->Caret().waitTime = engine->Caret().waitSe = true;
    engine->Caret().waitUntil = 9;
    engine->SetStatus(S::STATUS_HIDDEN);
    engine->SetStatus(S::STATUS_RUN);
    EXPECT_EQ(engine->Caret().previousStatus, S::STATUS_HIDDEN);
    EXPECT_FALSE(engine->Caret().IsWaiting());
    EXPECT_EQ(engine->Caret().waitUntil, 0u);

    engine->SetStatus(S::STATUS_RESTORING);
    engine->SetStatus(S::STATUS_RUN);
    EXPECT_EQ(Status(), S::STATUS_RESTORING);
    EXPECT_EQ(Frame(), Lines{}); // idles
    engine->RestoreStatus();
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(engine->Caret().previousStatus, S::STATUS_RUN);
}

TEST_F(OrvanteUpdateTest, DebuggerRunSkipsTimedWaitsAndEndsAtAStop) {
    Boot("[wait time=100000]\n[@]\n[debugprint data=b level=1]\n[stop]\n[debugprint data=c level=1]\n");
    engine->SetRunToIndex(99);
    EXPECT_EQ(Frame(), (Lines{"main.iet(3): b"}));
    EXPECT_EQ(Status(), S::STATUS_STOP);
    EXPECT_EQ(engine->RunToIndex(), 0);

    // Reaching the index ends the run in the wait there; the game state's round trip at the
    // end of the run resumes after that wait, as a game saved in a wait does.
    Boot("[wait time=100000]\n[wait time=100000]\n[debugprint data=b level=1]\n");
    engine->SetRunToIndex(2);
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(engine->Caret().index, 2);
    EXPECT_EQ(engine->RunToIndex(), 0);
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(Frame(), (Lines{"main.iet(3): b"}));
}

TEST_F(OrvanteUpdateTest, TheWindowDrivesTheEngineThroughItsInterface) {
    dir.WriteFile("main.iet", "[wait time=10]\n[debugprint data=a level=1]\n");
    Tag("[mouse autohide=3000]");
    engine->SetLastMouseMoveTime(77);
    IGameEngine& game = *engine;
    ASSERT_FALSE(game.Reset(false));
    EXPECT_EQ(game.GetCursorHideTime(), 0u);
    game.Update(clock);
    EXPECT_EQ(game.GetFrameTime(), clock);
    EXPECT_FALSE(game.IsEnded());
    game.Update(clock + 11);
    EXPECT_TRUE(game.IsEnded());
    EXPECT_EQ(lines.size(), 1u);

    struct Case {
        bool allowed, command, control;
        int32_t runTo;
        bool skipping;
    };
    const Case cases[] = {
        {true, false, false, 0, false}, {true, true, false, 0, true},   {true, false, true, 0, true},
        {false, true, false, 0, false}, {false, false, false, 4, true},
    };
    for (const auto& c : cases) {
        // Control skip cannot be on while skipping is not allowed; command skip can, forced.
        engine->Modes().SetSkipAllowed(true);
        engine->Modes().SetControlSkip(c.control);
        engine->Modes().SetSkipAllowed(c.allowed);
        engine->Modes().SetCommandSkip(c.command, true);
        engine->SetRunToIndex(c.runTo);
        EXPECT_EQ(game.IsSkipping(), c.skipping) << c.allowed << c.command << c.control << c.runTo;
    }
}

} // namespace
