/*
 * Drives the [var] tag handler that CVariableTags registers in a TagMap, against a CFakeEngine
 * whose variable store and error log the tests then read back. Each test builds a parameter set
 * and runs the handler through Var. It then compares either the whole store through All or one
 * value through Int. The random cases predict each result by copying the tag set's generator with
 * Twin just before a call, so the expectation uses the very draw the handler makes next. CModeTags
 * and CSoundTags are built only because CVariableTags needs a sound tag set.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/File.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"
#include "tags/VariableTags.h"

namespace {

// The variable family on a fake Shift_JIS engine, whose error lines land in `lines`.
class VariableTagsTest : public ::testing::Test {
protected:
    // The global charset is set before the handlers are registered, so every handler runs under
    // Shift_JIS. If AddTags left out "var", map.at in Var would throw std::out_of_range.
    void SetUp() override {
        SetCharsetKind(SHIFT_JIS);
        tags.AddTags(map);
    }

    // Calls the registered handler directly with a hand-built block, so parameter values reach it
    // exactly as written, empty strings included.
    void Var(const CScriptBlock::Params& params) {
        CScriptBlock block("var", 1);
        block.params = params;
        map.at("var")(block, false);
    }
    // Snapshots every variable as text, so a test catches stray writes as well as missing ones.
    std::map<std::string, std::string> All() const {
        std::map<std::string, std::string> out;
        engine->Variables().ToStringMap(out);
        return out;
    }
    int Int(const std::string& name) { return engine->Variables().GetInt(name); }
    // The draws a generator in the engine's present state would make.
    std::mt19937 Twin() const { return tags.Generator(); }

    // Members initialise top to bottom, so engine exists before modes, sound and tags take
    // references to it, and map stays empty until SetUp fills it.
    std::unique_ptr<CFakeEngine> engine = std::make_unique<CFakeEngine>(SHIFT_JIS);
    // Headless: no sound loads.
    CModeTags modes{*engine};
    CSoundTags sound{*engine, modes, std::make_shared<CFileFactory>(), nullptr};
    // Holds references to engine and sound. Declaration order destroys both after it.
    CVariableTags tags{*engine, sound};
    TagMap map;
    // A reference, not a copy, so tests see each line as the handlers append it to the engine's
    // log.
    std::vector<std::string>& lines = engine->log;
};

// When data is present it is stored as a string and system is ignored. An empty data still creates
// the variable, as an empty string.
TEST_F(VariableTagsTest, DataIsAssignedBeforeSystemIsLookedAt) {
    const std::mt19937 before = tags.Generator();
    Var({{"name", "x"}, {"data", "5"}, {"system", "random"}});
    Var({{"name", "empty"}, {"data", ""}});
    EXPECT_EQ(engine->Variables().GetString("x"), "5");
    EXPECT_TRUE(engine->Variables().Find("x")->IsString());
    ASSERT_NE(engine->Variables().Find("empty"), nullptr);
    EXPECT_EQ(engine->Variables().GetString("empty"), "");
    // std::mt19937 equality compares engine state, so equality here proves that random drew
    // nothing.
    EXPECT_EQ(tags.Generator(), before); // nothing drawn
}

// Matching is case-sensitive, so "Random" counts as unknown. A missing, empty or unknown system
// writes no x at all and logs nothing, which leaves keep as the only variable.
TEST_F(VariableTagsTest, UnknownOrMissingSystemDoesNothingSilently) {
    engine->Variables().SetInt("keep", 1);
    for (const CScriptBlock::Params& params : std::vector<CScriptBlock::Params>{
             {{"name", "x"}},
             {{"name", "x"}, {"system", ""}},
             {{"name", "x"}, {"system", "Random"}},
             {{"name", "x"}, {"system", "no_such_function"}},
         }) {
        Var(params);
    }
    EXPECT_EQ(All(), (std::map<std::string, std::string>{{"keep", "1"}}));
    EXPECT_TRUE(lines.empty());
}

TEST_F(VariableTagsTest, EngineStateQueriesOfAHeadlessEngineAnswerAsAnEmptyScreen) {
    // No stage, no window, no message layer, no backlog pages, no sounds.
    using Vars = std::map<std::string, std::string>;
    // Each case pairs a query name with the whole store expected afterwards. An empty map means
    // the query wrote nothing, while get_sound_info writes only the member x.playing.
    const std::pair<const char*, Vars> cases[] = {
        {"screen_width", {{"x", "0"}}},
        {"screen_height", {{"x", "0"}}},
        {"fullscreen", {{"x", "0"}}},
        {"minimize", {{"x", "0"}}},
        {"get_message_layer_width", {{"x", "0"}}},
        {"get_message_layer_height", {{"x", "0"}}},
        {"get_message_layer_line_width", {{"x", "0"}}},
        {"get_message_tags", {}},
        {"get_backlog_size", {{"x", "0"}}},
        {"get_backlog_tags", {}},
        {"get_layer_info", {}},
        {"get_sound_info", {{"x.playing", "0"}}},
    };
    for (const auto& [name, written] : cases) {
        // An empty name clears the entire store, so every case starts blank.
        engine->Variables().Clear("");
        // The same id and page go to every query, so one call shape serves all the cases.
        Var({{"name", "x"}, {"system", name}, {"id", "0"}, {"page", "0"}});
        EXPECT_EQ(All(), written) << name;
    }
    engine->Variables().Clear("");
    // Called without id and page, get_layer_info writes x.size as 0, whereas in the loop it wrote
    // nothing.
    Var({{"name", "x"}, {"system", "get_layer_info"}});
    EXPECT_EQ(All(), (Vars{{"x.size", "0"}}));
    EXPECT_TRUE(lines.empty());
}

TEST_F(VariableTagsTest, VarExistLooksInTheFrameOrEverywhere) {
    engine->Variables().SetInt("global", 1);
    struct Case {
        const char* target;
        const char* local; // null: absent
        int expected;
    };
    // Outside any frame, a present local flag finds nothing, even for an existing global.
    const Case outside[] = {{"global", nullptr, 1}, {"global", "1", 0}, {"nothing", nullptr, 0}};
    for (const Case& c : outside) {
        CScriptBlock::Params params{{"name", "r"}, {"system", "var_exist"}, {"target", c.target}};
        if (c.local) params["local"] = c.local;
        Var(params);
        EXPECT_EQ(Int("r"), c.expected) << c.target << " local=" << (c.local ? c.local : "(absent)");
    }

    engine->Variables().PushFrame();
    engine->Variables().TopFrame()->SetInt("mine", 1);
    // With local absent or "0", the search reaches the globals. Any other value, including an
    // empty one, limits the search to the pushed frame.
    const Case inside[] = {
        {"mine", nullptr, 1}, {"global", nullptr, 1},
        {"mine", "1", 1},     {"mine", "", 1}, // a present but empty flag is on
        {"global", "", 0},    {"global", "0", 1},
    };
    for (const Case& c : inside) {
        CScriptBlock::Params params{{"name", "r"}, {"system", "var_exist"}, {"target", c.target}};
        if (c.local) params["local"] = c.local;
        Var(params);
        EXPECT_EQ(Int("r"), c.expected) << c.target << " local=" << (c.local ? c.local : "(absent)");
    }
}

TEST_F(VariableTagsTest, DeleteErasesTheVariableElseItsElements) {
    auto& vars = engine->Variables();
    for (const char* name : {"arr.size", "arr.0", "arr.1", "array", "s.kept", "g.gone"})
        vars.SetInt(name, 1);
    Var({{"name", "arr"}, {"system", "delete"}});
    // "array" survives because elements are matched on the "arr." prefix with its dot. Since no
    // plain arr exists, delete removes the elements.
    EXPECT_EQ(All(), (std::map<std::string, std::string>{{"array", "1"}, {"s.kept", "1"}, {"g.gone", "1"}}));

    vars.SetInt("arr", 2);
    vars.SetInt("arr.0", 3);
    // Now that a plain arr exists, only arr itself is erased and arr.0 stays.
    Var({{"name", "arr"}, {"system", "delete"}});
    EXPECT_EQ(vars.Find("arr"), nullptr);
    EXPECT_NE(vars.Find("arr.0"), nullptr);

    // An empty name leaves only s.kept of the remaining variables.
    Var({{"name", ""}, {"system", "delete"}});
    EXPECT_EQ(All(), (std::map<std::string, std::string>{{"s.kept", "1"}}));
}

TEST_F(VariableTagsTest, ArraySetsOnlyTheSize) {
    engine->Variables().SetInt("a.size", 3);
    engine->Variables().SetString("a.2", "old");
    Var({{"name", "a"}, {"system", "array"}});
    // The size is reset to 0 while the old element a.2 stays.
    EXPECT_EQ(All(), (std::map<std::string, std::string>{{"a.size", "0"}, {"a.2", "old"}}));
}

TEST_F(VariableTagsTest, RandomTakesTheNextOutputModulo65536) {
    struct Case {
        CScriptBlock::Params bounds;
        int64_t min;
        int64_t divisor; // result = min + draw % divisor (C++ remainder)
    };
    // divisor is max - min + 1. For example, min 10, max 20 and a draw of 30000 give 10 + 30000 %
    // 11 = 10 + 3 = 13. When max is below min the divisor is negative, and since the draw is
    // non-negative the C++ remainder still lies in 0..3.
    const Case cases[] = {
        {{}, 0, 65536},
        {{{"min", "10"}, {"max", "20"}}, 10, 11},
        {{{"min", "-5"}, {"max", "-5"}}, -5, 1},
        {{{"min", "0"}, {"max", "100000"}}, 0, 100001},
        {{{"min", "10"}, {"max", "5"}}, 10, -4}, // max below min: min .. min + 3
        {{{"max", "6"}}, 0, 7},                  // a missing min is 0
        {{{"min", "65000"}}, 65000, 536},        // a missing max is 65535
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 50; ++round) {
            // Twin copies the generator before Var, so twin() yields the exact output the handler
            // draws next. Each round uses a fresh draw because the real generator advances on
            // every call.
            std::mt19937 twin = Twin();
            const int64_t draw = twin() % 65536;
            CScriptBlock::Params params = c.bounds;
            params["name"] = "r";
            params["system"] = "random";
            Var(params);
            EXPECT_EQ(Int("r"), c.min + draw % c.divisor) << "divisor " << c.divisor;
        }
    }
}

TEST_F(VariableTagsTest, RandomDiceCoverTheirRange) {
    std::set<int> seen;
    for (int round = 0; round < 600; ++round) {
        // With 600 rolls of 1..6, a missing face is vanishingly unlikely, so the set must hold
        // exactly all six.
        Var({{"name", "r"}, {"system", "random"}, {"min", "1"}, {"max", "6"}});
        seen.insert(Int("r"));
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

// An empty span (max one below min) and the full int range would divide by zero in 32 bits.
TEST_F(VariableTagsTest, RandomSurvivesSpansThatOverflow32Bits) {
    for (int round = 0; round < 50; ++round) {
        // min 7 and max 6 give a span of 0, and the result is min itself instead of a division by
        // zero.
        Var({{"name", "r"}, {"system", "random"}, {"min", "7"}, {"max", "6"}});
        EXPECT_EQ(Int("r"), 7);

        std::mt19937 twin = Twin();
        const int64_t draw = twin() % 65536;
        Var({{"name", "r"}, {"system", "random"}, {"min", "-2147483648"}, {"max", "2147483647"}});
        // The full range spans 4294967296, which exceeds every draw below 65536, so the result is
        // INT_MIN plus the draw.
        EXPECT_EQ(Int("r"), INT_MIN + draw);
    }
}

} // namespace
