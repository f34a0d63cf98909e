#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/OrvanteParser.h"
#include "support/StageEngineFixture.h"

namespace {

constexpr int kKeyA = 65;

// An engine with a stage at debug level 2, where a tag given a parameter it does not read
// says so.
class UnreadParamsTest : public StageEngineFixture {
protected:
    UnreadParamsTest() : StageEngineFixture(32, 24) {}
    void SetUp() override {
        StageEngineFixture::SetUp();
        Boot("[stop]\n");
        RunFrame();
        engine->SetDebugLevel(2);
    }
};

// What a handler never asked for is named, also where it depends on the other parameters;
// what it read (itself, through a reader of attribute maps, or by keeping the block for an
// event) is not.
TEST_F(UnreadParamsTest, NamesTheParametersAHandlerNeverRead) {
    PlaceSolidLayer("bg", 4, 4, 0xFF000000);
    struct Case {
        const char* script;
        Lines logged;
    } cases[] = {
        {"[save no=1]", {"main.iet(1): [save no=\"1\"] パラメータ no はここでは使われません。"}},
        {"[var name=a data=1]", {}},
        {"[lyprop id=bg left=3 alhpa=5 colour=1]",
         {"main.iet(1): [lyprop alhpa=\"5\" colour=\"1\" id=\"bg\" left=\"3\"] パラメータ alhpa, colour "
          "はここでは使われません。"}},
        {"[font size=20 sise=3 shadow=1]",
         {"main.iet(1): [font shadow=\"1\" sise=\"3\" size=\"20\"] パラメータ sise "
          "はここでは使われません。"}},
        {"[trans type=0 rule=wipe.png]",
         {"main.iet(1): [trans rule=\"wipe.png\" type=\"0\"] パラメータ rule はここでは使われません。"}},
        {"[setonpush key=66 label=pressed call=1]", {}},
        {"[delonpush key=66 label=pressed]",
         {"main.iet(1): [delonpush key=\"66\" label=\"pressed\"] パラメータ label はここでは使われません。"}},
        {"[vibrate time=100]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Run(c.script), c.logged);
    }
}

// Each tag and name is said once per run of the engine; a replayed game, level 1 and a tag
// that failed (whose error says what went wrong) say nothing.
TEST_F(UnreadParamsTest, SaysItOnceAndOnlyAtLevelTwo) {
    const Lines line{"main.iet(1): [save no=\"1\"] パラメータ no はここでは使われません。"};
    EXPECT_EQ(Run("[save no=1]", true), Lines{});
    engine->SetDebugLevel(1);
    EXPECT_EQ(Run("[save no=1]"), Lines{});
    engine->SetDebugLevel(2);
    EXPECT_EQ(Run("[save no=1]"), line);
    EXPECT_EQ(Run("[save no=1]"), Lines{});
    EXPECT_EQ(Run("[save no=2 file=x.dat]"), Lines{}) << "the same name of the same tag";
    ASSERT_FALSE(engine->Reset(true));
    engine->SetDebugLevel(2); // the reset takes the level of the settings again
    EXPECT_EQ(Run("[save no=1]"), Lines{}) << "a reset keeps what was said";

    const Lines failed = Run("[lyc id=a file=missing.png width=4]");
    ASSERT_EQ(failed.size(), 2u) << "the error and the line naming the missing picture";
    EXPECT_NE(failed[0].find("指定されたファイルは見つからないか、非対応形式です。"), std::string::npos);
}

// A macro reads its parameters through "$" values of its own; an event's handler tag runs
// with the event's parameters. Neither is a tag that ignores what the script gave it.
TEST_F(UnreadParamsTest, MacrosAndEventHandlersAreNotReported) {
    dir.WriteFile("macro.iet", "*greet\n[var name=got data=$who]\n[return]\n");
    Boot("[macroadd file=macro.iet]\n[greet who=you unused=1]\n[setonpush key=65 handler=var name=h data=7]\n"
         "[debugprint data=ready level=1]\n[stop]\n");
    engine->SetDebugLevel(2); // the boot takes the level of the settings again
    Lines logged = RunFrame();
    EXPECT_EQ(engine->Variables().GetString("got"), "you");
    for (const std::string& entry : Press(kKeyA))
        logged.push_back(entry);
    EXPECT_EQ(engine->Variables().GetInt("h"), 7);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "main.iet(4): ready"), logged.end())
        << "the log was read";
    for (const std::string& entry : logged)
        EXPECT_EQ(entry.find("パラメータ"), std::string::npos) << entry;
}

} // namespace
