/*
 * Tests the flow-control tags on an engine that is never booted. Each test writes scripts into the
 * fixture's game folder `dir`, loads one with Load, invokes tags through the fixture's Run, then
 * checks the caret, the call stack, the status and the log lines gathered in `lines`. The tests
 * cover jump, call and return across files, goto targets, building a block with the tag tag, the
 * status tags, waits read against a test clock, and callnative. For callnative a recording
 * INativeLibraries is installed through SetSystemServices and removed again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "core/Clock.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "shell/SystemServices.h"
#include "support/TempDir.h"
#include "tags/ConditionalTags.h"
#include "tags/ModeTags.h"
#include "tags/onstage/UnbootedEngineFixture.h"

namespace {

using Lines = std::vector<std::string>;

// A game folder and a windowless engine whose log lines land in `lines` as UTF-8.
class FlowTagsTest : public UnbootedEngineFixture {
protected:
    // The name is copied into a local before LoadScript is called. A false return is taken as a
    // successful load, so any failure ends the test at once.
    void Load(const std::string& file) {
        std::string name = file;
        ASSERT_FALSE(engine->LoadScript(name));
    }
};

TEST_F(FlowTagsTest, JumpCallAndReturnMoveTheCaretAcrossFiles) {
    dir.WriteFile("main.iet", "[a]\n*here\n[b]\n[c]\n");
    dir.WriteFile("sub.iet", "[s]\n*entry\n[t]\n");
    Load("main.iet");
    // The call is made from index 2, which is [c], because labels take no index. The final return
    // brings the caret back to that same index.
    engine->Caret() = CCaret("main.iet", 2);

    // "sub" gets the .iet extension. Label "entry" is index 1, which is [t], and the call pushes
    // exactly one frame.
    Run("call", {{"file", "sub"}, {"label", "entry"}});
    EXPECT_EQ(engine->Caret().file, "sub.iet");
    EXPECT_EQ(engine->Caret().index, 1);
    ASSERT_EQ(engine->CallStack().size(), 1u);

    // Unreachable places report and leave caret and call stack alone.
    const std::string notFound = "指定された場所は見つかりません。";
    // Both failed targets write a report line prefixed with two spaces, one indent per call in
    // progress, and change neither the caret nor the stack.
    Run("jump", {{"label", "nowhere"}});
    Run("call", {{"file", "missing.iet"}});
    // Indented by the one call in progress.
    EXPECT_EQ(lines, (Lines{"  sub.iet(1): [jump label=\"nowhere\"] " + notFound,
                            "  sub.iet(1): [call file=\"missing.iet\"] " + notFound}));
    EXPECT_EQ(engine->Caret().index, 1);
    EXPECT_EQ(engine->CallStack().size(), 1u);

    // A jump inside the called file restarts it; the return still goes to the caller.
    Run("jump");
    EXPECT_EQ(engine->Caret().file, "sub.iet");
    EXPECT_EQ(engine->Caret().index, 0);
    // A plain jump to another file leaves the pushed frame in place, so the next return still pops
    // to main.iet index 2.
    Run("jump", {{"file", "main.iet"}, {"label", "here"}});
    EXPECT_EQ(engine->Caret().file, "main.iet");
    EXPECT_EQ(engine->Caret().index, 1);
    Run("return");
    EXPECT_EQ(engine->Caret().file, "main.iet");
    EXPECT_EQ(engine->Caret().index, 2);
    EXPECT_TRUE(engine->CallStack().empty());
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_RUN);

    // The outermost return ends the script, without an error.
    Run("return");
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_END);
    // Only the two earlier reports were logged, so an outermost return that ends the script writes
    // nothing.
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(FlowTagsTest, GotoTargetsOutsideTheFileEndIt) {
    dir.WriteFile("main.iet", "[a]\n[b]\n[c]\n[d]\n");
    Load("main.iet");
    // The file has four blocks, indices 0 to 3. Targets from 0 to 4 are taken as given, with 4
    // being one past the end. Anything else lands on 4 and ends the file: "5", "-1", a number too
    // large for int, or no target at all.
    const std::pair<const char*, int> cases[] = {
        {"2", 2}, {"0", 0}, {"4", 4}, {"5", 4}, {"-1", 4}, {"99999999999", 4}, {nullptr, 4},
    };
    for (const auto& [target, expected] : cases) {
        // The caret is reset before each case so that no result depends on the previous one.
        engine->Caret() = CCaret("main.iet", 1);
        CScriptBlock::Params params;
        if (target) params[kJumpTargetKey] = target;
        Run(kJumpBlockName, params);
        EXPECT_EQ(engine->Caret().index, expected) << (target ? target : "absent");
    }
}

// The data is split on commas into a block name and then key/value pairs. "\\," keeps a literal
// comma, a repeated key keeps its last value, and "debugprint,data" has a key with no value, so it
// is refused with a report.
TEST_F(FlowTagsTest, TagBuildsOneBlockFromItsData) {
    engine->Variables().SetString("x", "Hi");
    Run("tag", {{"data", "debugprint,data,a\\,b"}});
    Run("tag", {{"data", "debugprint,data,$x,data,last"}});
    Run("tag", {{"data", "debugprint,data,$x"}}); // the built block's "$" values are evaluated
    Run("tag", {{"data", "debugprint,data"}});
    EXPECT_EQ(lines, (Lines{"(0): a,b", "(0): last", "(0): Hi",
                            "(1): [tag data=\"debugprint,data\"] パラメータが不正です。"}));
}

TEST_F(FlowTagsTest, StatusTags) {
    Run("@");
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_CLICK_WAIT);
    Run("stop");
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_STOP);
    // A stop keeps the status it replaced in previousStatus.
    EXPECT_EQ(engine->Caret().previousStatus, COrvante::STATUS_CLICK_WAIT);
    // While a saved game is restored the stop leaves the status alone.
    engine->Caret().SetStatus(COrvante::STATUS_RESTORING);
    Run("stop");
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_RESTORING);
    engine->Caret().SetStatus(COrvante::STATUS_RUN);
    Run("exit");
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_END);
}

TEST_F(FlowTagsTest, TimedWaitEndsOnTheWideClock) {
    // Just short of the 32-bit wrap: a 32-bit end would land near 0 and end at once.
    static constexpr uint64_t kNow = 0xFFFFFF00u;
    SetClockForTesting([] { return kNow; });
    Run("wait", {{"time", "1000"}});
    EXPECT_TRUE(engine->Caret().waitTime);
    EXPECT_EQ(engine->Caret().waitUntil, kNow + 1000);
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_WAIT);

    // A negative time is no wait; without "time" the wait ends at the next look at the clock.
    for (const char* time : {"-5", ""}) {
        // waitUntil is cleared first so the check proves that the tag itself set it to the current
        // time.
        engine->Caret().waitUntil = 0;
        Run("wait", {{"time", time}, {"input", "1"}});
        EXPECT_EQ(engine->Caret().waitUntil, kNow) << time;
        EXPECT_EQ(engine->Caret().status, COrvante::STATUS_CLICK_WAIT);
    }
}

TEST_F(FlowTagsTest, WaitKinds) {
    Run("wait", {{"video", "base/movie"}, {"scenario", "1"}});
    EXPECT_TRUE(engine->Caret().waitVideo);
    EXPECT_EQ(engine->Caret().waitVideoName, "base/movie");
    // With both video and scenario given, only the video wait is set.
    EXPECT_FALSE(engine->Caret().waitSceneTweens);
    engine->Caret() = CCaret();
    Run("wait", {{"scenario", "1"}});
    EXPECT_TRUE(engine->Caret().waitSceneTweens);
    Run("wait", {{"scenario", "2"}});
    EXPECT_TRUE(engine->Caret().waitCharTweens);
    EXPECT_FALSE(engine->Caret().waitTime);
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_WAIT);

    // Doing nothing at all: a channel never used, and a skippable wait while skipping.
    engine->Caret() = CCaret();
    // Waiting on a sound channel that was never used sets no wait.
    Run("wait", {{"se", "bgm"}, {"time", "10"}});
    engine->Modes().SetCommandSkip(true, true);
    // With command skip on, an input=2 wait is dropped entirely, while input=1 below still waits.
    Run("wait", {{"input", "2"}, {"time", "10"}});
    EXPECT_FALSE(engine->Caret().IsWaiting());
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_RUN);
    EXPECT_EQ(engine->Caret().previousStatus, COrvante::STATUS_RUN);
    Run("wait", {{"input", "1"}, {"time", "10"}});
    EXPECT_TRUE(engine->Caret().waitTime);
}

} // namespace

namespace {

// Records every call as "library|function|parameter". It answers only for Echo.dll and returns
// empty text for any other module.
class RecordingLibraries : public INativeLibraries {
public:
    std::string Call(const std::string& library, const std::string& function,
                     const std::string& parameter) override {
        calls.push_back(library + "|" + function + "|" + parameter);
        return library == "Echo.dll" ? "echo:" + parameter : std::string();
    }
    void FreeAll() override {}
    std::vector<std::string> calls;
};

TEST_F(FlowTagsTest, CallnativeStoresTheLibrarysAnswerOrTheEmptyText) {
    auto libraries = std::make_shared<RecordingLibraries>();
    SystemServices services;
    services.nativeLibraries = libraries;
    SetSystemServices(services);
    engine->Variables().SetString("answer", "old");
    Run("callnative",
        {{"module", "Echo.dll"}, {"method", "Echo"}, {"param", "日本語"}, {"result", "answer"}});
    EXPECT_EQ(engine->Variables().GetString("answer"), "echo:日本語");
    Run("callnative", {{"module", "Missing.dll"}, {"method", "Echo"}, {"param", "x"}, {"result", "answer"}});
    EXPECT_EQ(engine->Variables().GetString("answer"), "");
    EXPECT_EQ(libraries->calls, (std::vector<std::string>{"Echo.dll|Echo|日本語", "Missing.dll|Echo|x"}));
    // A default SystemServices has no libraries, yet callnative still writes empty text into the
    // result variable.
    SetSystemServices({});
    engine->Variables().SetString("answer", "old");
    Run("callnative", {{"module", "Echo.dll"}, {"method", "Echo"}, {"result", "answer"}});
    EXPECT_EQ(engine->Variables().GetString("answer"), "");
}

} // namespace
