// The backlog tags on a fake engine: the writing switches, the options of "backlog", the
// queries and margins of "backloglayer", and when the pages may be cleared. Binding and the
// backlog status need a stage: tests/engine/BacklogStatusTest.cpp.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "tags/BacklogTags.h"
#include "tags/ModeTags.h"
#include "text/BackLog.h"

namespace {

class BacklogTagsTest : public ::testing::Test {
protected:
    // Every engine.Run below dispatches through this map, so the tags must be registered before
    // any script runs.
    void SetUp() override { backlogTags.AddTags(map); }

    // `count` stored pages, annotated "n0", "n1", ...
    void AddPages(int count) {
        // Each page holds the same one "print" block, so the annotation is all that tells pages
        // apart in the annotation queries.
        CScriptBlock print("print");
        print.params["data"] = "x";
        for (int i = 0; i < count; ++i)
            engine.backlog->AddPage(nullptr, {}, {print}, false, "n" + std::to_string(i));
    }
    // Queries write their answers as text, so numbers compare as strings such as "0" or "-1".
    std::string Var(const char* name) { return engine.variables.GetString(name); }

    CFakeEngine engine;
    CModeTags modes{engine};
    // modes is declared before backlogTags, so it is constructed first and can be handed over.
    CBacklogTags backlogTags{engine, modes};
    TagMap map;
};

TEST_F(BacklogTagsTest, WritingSwitches) {
    struct Case {
        const char* script;
        bool write;
        bool includeFont;
    };
    // "backloglayer" reads an empty value as off; "writebacklog" without "mode" switches off.
    const Case cases[] = {
        {"", true, true},
        {"[backloglayer write=0 includefont=0]", false, false},
        {"[backloglayer write=\"\" includefont=\"\"]", false, false},
        {"[backloglayer write=yes includefont=1]", true, true},
        {"[backloglayer id=log]", true, true},
        {"[writebacklog]", false, true},
        {"[writebacklog mode=0]", false, true},
        {"[writebacklog mode=1]", true, true},
        {"[backlog includefont=0]", true, false},
        {"[backlog includefont=\"\"]", true, true}, // "backlog" reads a present flag as on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Resetting before each case stops one case's switches leaking into the next; the empty
        // script thus shows the defaults, both switches on.
        backlogTags.ResetOptions();
        engine.Run(map, c.script);
        EXPECT_EQ(backlogTags.WritesByDefault(), c.write);
        EXPECT_EQ(backlogTags.IncludesFont(), c.includeFont);
    }
    // "id" sets the layer id, which the switch table does not cover.
    engine.Run(map, "[backloglayer id=log]");
    EXPECT_EQ(backlogTags.LayerId(), "log");
}

TEST_F(BacklogTagsTest, BacklogTagSetsPermissionHideListAndTheCurrentLayersIndicator) {
    engine.messageLayerName = "msg";
    // The indicator is stored under the current message layer "msg", never under an empty key.
    engine.Run(map, "[backlog layer=icon hide=\"a.b,c\"]");
    EXPECT_TRUE(backlogTags.IsAllowed());
    EXPECT_EQ(backlogTags.HideList(), (std::set<std::string>{"a.b", "c"}));
    EXPECT_TRUE(backlogTags.Indicators()["msg"].iconOn);
    EXPECT_EQ(backlogTags.Indicators()["msg"].iconLayer, "icon");
    EXPECT_EQ(backlogTags.Indicators().count(""), 0u);

    // Without "layer" the indicator goes off and keeps its name; a new hide list replaces.
    engine.Run(map, "[backlog allow=0 hide=c]");
    EXPECT_FALSE(backlogTags.IsAllowed());
    EXPECT_FALSE(backlogTags.Indicators()["msg"].iconOn);
    EXPECT_EQ(backlogTags.Indicators()["msg"].iconLayer, "icon");
    EXPECT_EQ(backlogTags.HideList(), std::set<std::string>{"c"});
    // With hide omitted, the previous list "c" stays in place.
    engine.Run(map, "[backlog allow=]"); // only "0" forbids
    EXPECT_TRUE(backlogTags.IsAllowed());
    EXPECT_EQ(backlogTags.HideList(), std::set<std::string>{"c"});
    EXPECT_EQ(backlogTags.LayerId(), "backlog"); // no stage: the name alone
    // "messagelayer" sets the same layer id that "backloglayer id=" sets.
    engine.Run(map, "[backlog messagelayer=log]");
    EXPECT_EQ(backlogTags.LayerId(), "log");

    // After a reset, permission is off, the hide list and indicators are empty and the layer id is
    // back to "backlog".
    backlogTags.ResetOptions();
    EXPECT_FALSE(backlogTags.IsAllowed());
    EXPECT_TRUE(backlogTags.HideList().empty());
    EXPECT_TRUE(backlogTags.Indicators().empty());
    EXPECT_EQ(backlogTags.LayerId(), "backlog");
}

TEST_F(BacklogTagsTest, ClearingThePages) {
    struct Case {
        const char* script;
        size_t left;
    };
    // "backlog" clears only with clear=1, while "backloglayer" clears whenever clear is present,
    // even as "0"; with clear omitted, both keep all three pages.
    for (const Case& c : {Case{"[backlog clear=0]", 3}, Case{"[backlog clear=1]", 0}, Case{"[backlog]", 3},
                          Case{"[backloglayer clear=0]", 0}, Case{"[backloglayer]", 3}}) {
        SCOPED_TRACE(c.script);
        // The same three pages are rebuilt for each case, so `left` counts only what the tag
        // itself removed.
        engine.backlog->ClearPages();
        AddPages(3);
        engine.Run(map, c.script);
        EXPECT_EQ(engine.backlog->GetPages().size(), c.left);
    }
}

TEST_F(BacklogTagsTest, QueriesAnswerIntoTheNamedVariables) {
    // On an empty backlog, size and scroll max answer 0 and the displayed range answers -1 to -1:
    // nothing is shown.
    engine.Run(map, "[backloglayer get_page_size=size get_displayed_page_min=lo get_displayed_page_max=hi "
                    "get_scroll_max=max]");
    EXPECT_EQ(Var("size"), "0");
    EXPECT_EQ(Var("lo"), "-1");
    EXPECT_EQ(Var("hi"), "-1");
    EXPECT_EQ(Var("max"), "0");

    AddPages(3);
    struct Case {
        const char* script;
        std::string annotation;
        std::string offset;
    };
    // A page outside the stored ones answers nothing; neither does a query without "page".
    const Case cases[] = {
        {"[backloglayer page=1 get_page_annotation=note get_page_offset=off]", "n1", "0"},
        {"[backloglayer page=2 get_page_annotation=note]", "n2", "unset"},
        {"[backloglayer page=3 get_page_annotation=note get_page_offset=off]", "unset", "unset"},
        {"[backloglayer page=-1 get_page_annotation=note get_page_offset=off]", "unset", "unset"},
        {"[backloglayer get_page_annotation=note get_page_offset=off]", "unset", "unset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Presetting both targets to "unset" tells a query that answers nothing apart from one
        // that answers an empty string.
        engine.variables.SetString("note", "unset");
        engine.variables.SetString("off", "unset");
        engine.Run(map, c.script);
        EXPECT_EQ(Var("note"), c.annotation);
        EXPECT_EQ(Var("off"), c.offset);
    }
    // Three added pages now give a size of "3".
    engine.Run(map, "[backloglayer get_page_size=size]");
    EXPECT_EQ(Var("size"), "3");
}

TEST_F(BacklogTagsTest, MarginsAreDecimalNumbersSetOneByOne) {
    // Margins not named in a run keep their value: the middle stays 0 here, and the top keeps 10.5
    // on the next run.
    engine.Run(map, "[backloglayer set_margin_top=10.5 set_margin_bottom=20]");
    EXPECT_FLOAT_EQ(engine.backlog->MarginTop(), 10.5f);
    EXPECT_FLOAT_EQ(engine.backlog->MarginMiddle(), 0.0f);
    EXPECT_FLOAT_EQ(engine.backlog->MarginBottom(), 20.0f);
    engine.Run(map, "[backloglayer set_margin_middle=5px]"); // read as far as it is a number
    EXPECT_FLOAT_EQ(engine.backlog->MarginTop(), 10.5f);
    EXPECT_FLOAT_EQ(engine.backlog->MarginMiddle(), 5.0f);
}

TEST_F(BacklogTagsTest, BindingWithoutAStageOrWithoutPagesLaysNothingOut) {
    // Binding an empty backlog leaves FirstDisplayed at -1; with pages but no stage it still shows
    // nothing, and unbinding drops no pages.
    engine.Run(map, "[backloglayer bind=1]");
    EXPECT_EQ(engine.backlog->FirstDisplayed(), -1);
    AddPages(2);
    engine.Run(map, "[backloglayer bind=1 get_displayed_page_max=hi]");
    EXPECT_EQ(Var("hi"), "-1");
    engine.Run(map, "[backloglayer bind=0]");
    EXPECT_EQ(engine.backlog->GetPages().size(), 2u);
}

} // namespace
