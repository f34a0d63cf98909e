/*
 * Tests how COrvante advances frame by frame under a clock the test sets itself. The EngineFixture
 * base supplies Boot, RunFrame, Status, the clock, the temporary folder and the captured print
 * lines. Each test boots a script, then advances the clock and calls Frame. It checks the
 * debugprint lines each frame produced, along with the engine's status, caret, call stack and
 * variable frames. The cases cover timed, click, stop and resource waits, Reset with and without
 * kept data, already-read marks, deferred calls, status changes, the debugger's run-to index and
 * the IGameEngine interface a window uses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "support/EngineFixture.h"

namespace {


// The update tests use the clock as the test sets it, frame by frame.
class OrvanteUpdateTest : public EngineFixture {
protected:
    // Gives the fixture a plain COrvante, so every test here runs the engine without any subclass
    // behaviour.
    std::unique_ptr<COrvante> MakeEngine() override { return std::make_unique<COrvante>(); }
    // One update of the engine at the current clock value, returning only the lines printed during
    // that update.
    Lines Frame() { return RunFrame(); }
};

TEST_F(OrvanteUpdateTest, BlocksRunUntilAWaitWhichEndsOnlyAfterItsTime) {
    Boot("[debugprint data=a level=1]\n[wait time=100]\n[debugprint data=b level=1]\n");
    EXPECT_EQ(engine->debugMode, 1);
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): a"}));
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    clock += 100; // the end time itself still waits
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    // One millisecond past the end time releases the wait, and the rest of the script runs within
    // this same frame.
    clock += 1;
    EXPECT_EQ(Frame(), (Lines{"main.iet(3): b"}));
    EXPECT_TRUE(engine->IsEnded());
    // Ending the script clears the caret's wait state, so later frames, even far later, neither
    // print nor restart anything.
    EXPECT_FALSE(engine->caret->waitTime);
    EXPECT_EQ(engine->caret->waitUntil, 0u);
    clock += 1000;
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_TRUE(engine->IsEnded());
}

TEST_F(OrvanteUpdateTest, AScriptWithoutWaitsEndsInTheFirstFrameAfterItsCallsReturn) {
    dir.WriteFile("sub.iet", "[debugprint data=sub level=1]\n");
    Boot("[call file=sub.iet]\n[debugprint data=main level=1]\n");
    engine->caret->insertedBlocks.push_back(CScriptBlock("debugprint", "data", "first", 0));
    EXPECT_EQ(Frame(), (Lines{"main.iet(0): first", "  sub.iet(1): sub", "main.iet(2): main"}));
    EXPECT_EQ(Status(), S::STATUS_END);
    EXPECT_TRUE(engine->callStack.empty());
    EXPECT_EQ(engine->variables->FrameCount(), 0u);
}

TEST_F(OrvanteUpdateTest, ClickWaitAndStopHoldUntilSomethingEndsThem) {
    // Both the click wait and stop survive a million milliseconds without ending.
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
        // The first frame only enters the wait. The second frame finds nothing to wait for, ends
        // the wait and runs the next block.
        EXPECT_EQ(Frame(), Lines{}) << wait;
        EXPECT_EQ(Frame(), (Lines{"main.iet(2): after"})) << wait;
    }
    // A sound that does not exist ends its wait even with a time still to run.
    Boot("[stop]\n[debugprint data=after level=1]\n");
    Frame();
    // The wait state is set by hand: a timed wait that also waits on a sound, with 100000 ms still
    // to run.
    engine->SetStatus(S::STATUS_WAIT);
    engine->caret->waitTime = engine->caret->waitSe = true;
    engine->caret->waitUntil = clock + 100000;
    EXPECT_EQ(Frame(), (Lines{"main.iet(2): after"}));
    // In automatic mode a complete click wait ends "s.automodewait" ms after it began.
    Boot("[@]\n[debugprint data=after level=1]\n");
    engine->autoMode = true;
    engine->variables->SetInt("s.automodewait", 500);
    Frame();
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    // The wait is looked at from the next frame on, which is when its glyph shows.
    clock += 1;
    EXPECT_EQ(Frame(), Lines{});
    // The wait counts from the frame at t+1, when it was first looked at. At t+501 exactly 500 ms
    // have passed, and as with timed waits the end time itself still waits; t+502 ends it.
    clock += 500;
    EXPECT_EQ(Frame(), Lines{});
    clock += 1;
    EXPECT_EQ(Frame(), (Lines{"main.iet(2): after"}));
}

TEST_F(OrvanteUpdateTest, BootScriptThatCannotBeLoadedIsReported) {
    CDynamicVariables::GetInstance().SetString("ini.Boot", "missing.iet");
    // Reset returns true when the boot script cannot be loaded, and exactly one line naming that
    // script is reported.
    EXPECT_TRUE(engine->Reset(false));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("missing.iet"), std::string::npos);

    // A name without its extension boots the file the loader found, rather than running an
    // empty name that ends the game at once.
    dir.WriteFile("main.iet", "[debugprint data=a level=1]\n[stop]\n");
    CDynamicVariables::GetInstance().SetString("ini.Boot", "main");
    // Reset returns false on success, and the caret takes the completed file name.
    ASSERT_FALSE(engine->Reset(false));
    EXPECT_EQ(engine->caret->file, "main.iet");
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): a"}));
    EXPECT_EQ(Status(), S::STATUS_STOP);
}

// Reset drops the call stack, variable frames, extra macro files, deferred calls and the
// right-click flag. Reset(true) keeps variables. Reset(false) sets the four system values to 1000.
TEST_F(OrvanteUpdateTest, ResetDropsCallsFramesAndMacrosAndKeepsDataOnRequest) {
    dir.WriteFile("sub.iet", "[stop]\n");
    Boot("[call file=sub.iet]\n");
    Frame();
    ASSERT_EQ(engine->callStack.size(), 1u);
    ASSERT_EQ(engine->variables->FrameCount(), 1u);
    engine->macroFiles.push_back("more.iet");
    engine->variables->SetInt("s.bgmvol", 5);
    engine->variables->SetInt("game", 7);
    // Reset drops this call without running it, so "ran" is still read as 0 at the end.
    engine->deferredCalls.push_back([this] { engine->variables->SetInt("ran", 1); });
    engine->rightClickFlag = true;

    ASSERT_FALSE(engine->Reset(true));
    EXPECT_TRUE(engine->callStack.empty());
    EXPECT_EQ(engine->variables->FrameCount(), 0u);
    // Only the macro file added by hand is dropped; "macro.iet" stays as the single entry.
    EXPECT_EQ(engine->macroFiles, (std::vector<std::string>{"macro.iet"}));
    EXPECT_TRUE(engine->deferredCalls.empty());
    EXPECT_FALSE(engine->rightClickFlag);
    EXPECT_EQ(engine->caret->file, "main.iet");
    EXPECT_EQ(engine->caret->index, 0);
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(engine->variables->GetInt("s.bgmvol"), 5);
    EXPECT_EQ(engine->variables->GetInt("game"), 7); // the reset tag clears game variables itself
    ASSERT_FALSE(engine->Reset(false));
    for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
        EXPECT_EQ(engine->variables->GetInt(name), 1000) << name;
    EXPECT_EQ(engine->variables->GetInt("ran"), 0);
}

// Each block shown is marked by its index under its file name. The marks survive Reset(true), and
// whether a block was read decides whether command skip continues.
TEST_F(OrvanteUpdateTest, AlreadyReadMarksFollowTheBlocksShown) {
    const char* shown = "[debugprint data=$s.status.alreadyread level=1]\n";
    Boot(std::string(shown) + shown);
    engine->variables->SetInt("s.status.alreadyread", 0);

    // Unread text stops command skip; read text does not.
    engine->commandSkip = true;
    // Both print 0 because a block is marked only after it has been shown; the unread text also
    // turns command skip off.
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): 0", "main.iet(2): 0"}));
    EXPECT_EQ(engine->alreadyRead["main.iet"], (std::set<int>{0, 1}));
    EXPECT_FALSE(engine->commandSkip);

    // The marks from the first run remain, so both blocks now print 1 and command skip stays on.
    ASSERT_FALSE(engine->Reset(true));
    engine->commandSkip = true;
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): 1", "main.iet(2): 1"}));
    EXPECT_TRUE(engine->commandSkip);

    ASSERT_FALSE(engine->Reset(true));
    // Removing index 1 makes only the second block unread again, so it alone prints 0.
    engine->alreadyRead["main.iet"].erase(1);
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): 1", "main.iet(2): 0"}));

    // Tracking off: no marks, no flag changes.
    ASSERT_FALSE(engine->Reset(true));
    engine->alreadyRead.clear();
    engine->alreadyReadTracking = false;
    engine->commandSkip = true;
    EXPECT_EQ(Frame(), (Lines{"main.iet(1): 0", "main.iet(2): 0"}));
    EXPECT_TRUE(engine->alreadyRead["main.iet"].empty());
    EXPECT_TRUE(engine->commandSkip);
}

TEST_F(OrvanteUpdateTest, DeferredCallsRunOnceInOrderAndLaterOnesWaitAFrame) {
    Boot("[stop]\n");
    std::vector<int> order;
    // The first call queues another call while the queue is being run. That call does not run in
    // the same frame, and it has run by the third frame.
    engine->deferredCalls.push_back([&] {
        order.push_back(1);
        engine->deferredCalls.push_back([&] { order.push_back(3); });
    });
    engine->deferredCalls.push_back([&] { order.push_back(2); });
    Frame();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    Frame();
    Frame();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(OrvanteUpdateTest, StatusChangesKeepThePreviousAndAreRefusedWhileRestoring) {
    Boot("[stop]\n");
    engine->caret->waitTime = engine->caret->waitSe = true;
    engine->caret->waitUntil = 9;
    // After HIDDEN and then RUN, the previous status is HIDDEN, and both wait flags and the wait
    // end time are cleared.
    engine->SetStatus(S::STATUS_HIDDEN);
    engine->SetStatus(S::STATUS_RUN);
    EXPECT_EQ(engine->caret->previousStatus, S::STATUS_HIDDEN);
    EXPECT_FALSE(engine->caret->IsWaiting());
    EXPECT_EQ(engine->caret->waitUntil, 0u);

    engine->SetStatus(S::STATUS_RESTORING);
    // While restoring, this change is refused and frames do nothing until RestoreStatus returns to
    // the status held before.
    engine->SetStatus(S::STATUS_RUN);
    EXPECT_EQ(Status(), S::STATUS_RESTORING);
    EXPECT_EQ(Frame(), Lines{}); // idles
    engine->RestoreStatus();
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(engine->caret->previousStatus, S::STATUS_RUN);
}

TEST_F(OrvanteUpdateTest, DebuggerRunSkipsTimedWaitsAndEndsAtAStop) {
    Boot("[wait time=100000]\n[@]\n[debugprint data=b level=1]\n[stop]\n[debugprint data=c level=1]\n");
    // A run-to index past the last block skips the timed wait and the click wait. It stops at
    // [stop], so "c" never prints, and the index is cleared.
    engine->runToIndex = 99;
    EXPECT_EQ(Frame(), (Lines{"main.iet(3): b"}));
    EXPECT_EQ(Status(), S::STATUS_STOP);
    EXPECT_EQ(engine->runToIndex, 0);

    // Reaching the index ends the run in the wait there.
    Boot("[wait time=100000]\n[wait time=100000]\n[debugprint data=b level=1]\n");
    // Index 2 ends the run. The engine is left in the second wait with the caret at 2, runToIndex
    // cleared and nothing printed yet.
    engine->runToIndex = 2;
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(engine->caret->index, 2);
    EXPECT_EQ(engine->runToIndex, 0);
    EXPECT_EQ(Status(), S::STATUS_WAIT);
}

TEST_F(OrvanteUpdateTest, TheWindowDrivesTheEngineThroughItsInterface) {
    dir.WriteFile("main.iet", "[wait time=10]\n[debugprint data=a level=1]\n");
    engine->cursorHideTime = 3000;
    engine->SetLastMouseMoveTime(77);
    IGameEngine& game = *engine;
    ASSERT_FALSE(game.Reset(false));
    EXPECT_EQ(game.GetCursorHideTime(), 0u);
    // Each Update stores the time it was given as the frame time.
    game.Update(clock);
    EXPECT_EQ(game.GetFrameTime(), clock);
    EXPECT_FALSE(game.IsEnded());
    // The 10 ms wait began at clock; clock+10 would still wait, so clock+11 ends it and "a"
    // prints.
    game.Update(clock + 11);
    EXPECT_TRUE(game.IsEnded());
    EXPECT_EQ(lines.size(), 1u);

    struct Case {
        bool allowed, command, control;
        int32_t runTo;
        bool skipping;
    };
    // Skipping needs skipAllowed together with command or control skip. A nonzero run-to index
    // means skipping even when skip is not allowed.
    const Case cases[] = {
        {true, false, false, 0, false}, {true, true, false, 0, true},   {true, false, true, 0, true},
        {false, true, true, 0, false},  {false, false, false, 4, true},
    };
    for (const auto& c : cases) {
        engine->skipAllowed = c.allowed;
        engine->commandSkip = c.command;
        engine->controlSkip = c.control;
        engine->runToIndex = c.runTo;
        EXPECT_EQ(game.IsSkipping(), c.skipping) << c.allowed << c.command << c.control << c.runTo;
    }
}

} // namespace
