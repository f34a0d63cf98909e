#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeEngine.h"
#include "tags/ConditionalTags.h"

namespace {

using Strings = std::vector<std::string>;

// The conditional family on a fake engine.
class ConditionalTagsTest : public ::testing::Test {
protected:
    void SetUp() override { tags.AddTags(map); }

    CFakeEngine engine;
    CConditionalTags tags{engine};
    TagMap map;
};

// A condition that does not hold jumps to the compiled target; any other number goes on. (The
// parser compiles these tags, so the blocks are made here as it leaves them.)
TEST_F(ConditionalTagsTest, ConditionsJumpOnlyWhenFalse) {
    const struct {
        const char* name;
        const char* estimate; // null: absent
        bool jumps;
    } cases[] = {
        {"if", "0", true},     {"elseif", "0", true}, {"loop", "0", true},   {"if", "abc", true},
        {"if", nullptr, true}, {"if", "1", false},    {"loop", "-3", false}, {"if", " 7x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.estimate ? c.estimate : "(absent)"));
        CScriptBlock block(c.name, 1);
        if (c.estimate) block.params["estimate"] = c.estimate;
        map.at(c.name)(block, false);
        EXPECT_EQ(engine.TakeCalls().size(), c.jumps ? 1u : 0u);
    }
}

TEST_F(ConditionalTagsTest, MacroListKeepsOneEntryPerFileInOrder) {
    tags.ResetMacroFiles();
    engine.Run(map, "[macroadd file=a.iet][macroadd file=a.iet][macroadd file=b.iet][macrodel file=none.iet]"
                    "[macrodel file=macro.iet]");
    EXPECT_EQ(tags.MacroFiles(), (Strings{"a.iet", "b.iet"}));
    tags.ResetMacroFiles();
    EXPECT_EQ(tags.MacroFiles(), Strings{"macro.iet"});
}

} // namespace
