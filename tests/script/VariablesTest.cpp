/*
 * Tests CVariables, a name-to-value table whose entries can be read as integers or text, and
 * COrvanteVariables, which builds on it. Covered are the reading of absent names and Clear by
 * exact name or by dotted prefix. The "g.", "s." and "t." name spaces are checked under Clear and
 * ClearGameVariables, along with the globals-dirty flag. A frame stack is tested whose top shadows
 * the main table on reads, as are Serialize and Deserialize round trips in tagged and untagged
 * form. The helpers Fill and Names set every listed name to 1 and collect the resulting keys, so
 * checks compare name sets without regard to order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Serializer.h"
#include "script/OrvanteVariables.h"
#include "script/Variables.h"

namespace {

// A set makes the comparison independent of the order in which Entries yields them.
std::set<std::string> Names(const CVariables& variables) {
    std::set<std::string> names;
    for (const auto& entry : variables.Entries())
        names.insert(entry.first);
    return names;
}

// Each name is set to integer 1; the dirty-flag cases rely on this value when they rewrite a name
// with an equal 1.
void Fill(CVariables& variables, const std::vector<std::string>& names) {
    for (const auto& name : names)
        variables.SetInt(name, 1);
}

TEST(VariablesTest, MissingVariablesReadAsZeroAndEmpty) {
    CVariables variables;
    EXPECT_EQ(variables.Find("x"), nullptr);
    EXPECT_EQ(variables.GetInt("x"), 0);
    EXPECT_EQ(variables.GetString("x"), "");
    EXPECT_FALSE(variables.SetString("x", "0x1F"));
    // The text "0x1F" reads back as 31, and later integer -4 reads back as the text "-4", so both
    // forms convert either way.
    EXPECT_EQ(variables.GetInt("x"), 31);
    EXPECT_FALSE(variables.SetInt("x", -4));
    EXPECT_EQ(variables.GetString("x"), "-4");
    EXPECT_EQ(variables.Size(), 1u);
}

struct ClearCase {
    const char* what;
    std::string name;
    std::set<std::string> left;
};

// For an existing name, Clear erases only that name. For an absent name, it erases names that
// begin with the name plus a dot: "a" removes "a.x" and "a.y.z" but keeps "ab", and "sav" matches
// nothing because "save" does not start with "sav.".
TEST(VariablesTest, ClearByNameAndByPrefix) {
    const std::vector<std::string> all = {"save", "save.1", "save.name", "saved", "a.x", "a.y.z", "ab"};
    const ClearCase cases[] = {
        {"an existing name erases that variable only",
         "save",
         {"save.1", "save.name", "saved", "a.x", "a.y.z", "ab"}},
        {"a missing name erases what lies under it", "a", {"save", "save.1", "save.name", "saved", "ab"}},
        {"a missing name with nothing under it",
         "sav",
         {"save", "save.1", "save.name", "saved", "a.x", "a.y.z", "ab"}},
        {"the empty name erases everything", "", {}},
    };
    // Each case refills a fresh table so earlier clears do not affect later ones.
    for (const auto& c : cases) {
        CVariables variables;
        Fill(variables, all);
        variables.Clear(c.name);
        EXPECT_EQ(Names(variables), c.left) << c.what;
    }
}

// ---------------------------------------------------------------- name spaces

TEST(OrvanteVariablesTest, NameSpacesUnderClearAndClearGameVariables) {
    // "gx", "s" and "t." show that a name space needs its dot. Clear("") keeps only "s.volume",
    // while ClearGameVariables keeps both the g. and s. names and erases "t." along with the rest.
    const std::vector<std::string> all = {"g.flag", "s.volume", "t.tmp", "slot", "gx", "s", "t.", "g.a.b"};
    COrvanteVariables cleared;
    Fill(cleared, all);
    cleared.Clear("");
    EXPECT_EQ(Names(cleared), (std::set<std::string>{"s.volume"}));

    COrvanteVariables game;
    Fill(game, all);
    game.ClearGameVariables();
    EXPECT_EQ(Names(game), (std::set<std::string>{"g.flag", "s.volume", "g.a.b"}));
}

TEST(OrvanteVariablesTest, SettingAnEqualValueChangesNothing) {
    COrvanteVariables variables;
    variables.SetString("x", "5");
    // An integer equal to the stored numeric text leaves the text form in place. The integer 6
    // then replaces it, the equal text "6" keeps the integer, and the different text "06" turns
    // the value into text again.
    variables.SetInt("x", 5);
    EXPECT_TRUE(variables.Find("x")->IsString()) << "a numeric text stays a text";
    variables.SetInt("x", 6);
    EXPECT_FALSE(variables.Find("x")->IsString());
    variables.SetString("x", "6");
    EXPECT_FALSE(variables.Find("x")->IsString()) << "the same text changes nothing";
    variables.SetString("x", "06");
    EXPECT_TRUE(variables.Find("x")->IsString());
}

struct DirtyCase {
    const char* what;
    std::vector<std::string> before; // set to 1, then the flag is cleared
    // A lambda without captures converts to this plain function pointer, which lets the table hold
    // each change inline.
    void (*change)(COrvanteVariables&);
    bool dirty;
};

TEST(OrvanteVariablesTest, GlobalsDirtyMarksEveryChangeOfGlobalData) {
    const DirtyCase cases[] = {
        {"a new g. text", {}, [](COrvanteVariables& v) { v.SetString("g.a", "1"); }, true},
        {"g. text equal to the value", {"g.b"}, [](COrvanteVariables& v) { v.SetString("g.b", "1"); }, false},
        {"g. integer equal to the value", {"g.a"}, [](COrvanteVariables& v) { v.SetInt("g.a", 1); }, false},
        {"g. integer changed", {"g.a"}, [](COrvanteVariables& v) { v.SetInt("g.a", 2); }, true},
        {"other name spaces",
         {},
         [](COrvanteVariables& v) {
             v.SetInt("s.a", 1);
             v.SetString("x", "y");
         },
         false},
        {"Clear of a g. name", {"g.a"}, [](COrvanteVariables& v) { v.Clear("g.a"); }, true},
        {"Clear of a prefix over g.", {"g.a.x"}, [](COrvanteVariables& v) { v.Clear("g.a"); }, true},
        {"Clear(\"\") erasing g.", {"g.a", "x"}, [](COrvanteVariables& v) { v.Clear(""); }, true},
        {"Clear(\"\") without g.", {"s.a", "x"}, [](COrvanteVariables& v) { v.Clear(""); }, false},
        {"Clear of nothing", {"g.a"}, [](COrvanteVariables& v) { v.Clear("g.b"); }, false},
        {"ClearGameVariables keeps g.",
         {"g.a", "x"},
         [](COrvanteVariables& v) { v.ClearGameVariables(); },
         false},
    };
    for (const auto& c : cases) {
        COrvanteVariables variables;
        Fill(variables, c.before);
        // Clearing the flag after Fill makes only the change under test able to set it.
        variables.SetGlobalsDirty(false);
        c.change(variables);
        EXPECT_EQ(variables.IsGlobalsDirty(), c.dirty) << c.what;
    }
}

// ---------------------------------------------------------------- frames

TEST(OrvanteVariablesTest, TopFrameHidesTheMainTableForItsNamesOnly) {
    // Reads check the top frame and then the main table, while writes through the table itself go
    // to the main table. TopFrame is null when no frame exists.
    COrvanteVariables variables;
    variables.SetInt("i", 7);
    variables.SetInt("j", 8);
    EXPECT_EQ(variables.TopFrame(), nullptr);
    variables.PushFrame();
    variables.TopFrame()->SetInt("j", 80);
    variables.PushFrame();
    variables.TopFrame()->SetInt("i", 70);

    EXPECT_EQ(variables.GetInt("i"), 70);
    EXPECT_EQ(variables.GetInt("j"), 8) << "only the top frame is consulted";
    variables.SetInt("i", 1);
    EXPECT_EQ(variables.GetInt("i"), 70) << "writes go to the main table, which the frame keeps hiding";
    EXPECT_EQ(variables.TopFrame()->GetInt("i"), 70);

    variables.PopFrame();
    EXPECT_EQ(variables.GetInt("i"), 1);
    EXPECT_EQ(variables.GetInt("j"), 80);
    variables.ClearFrames();
    EXPECT_EQ(variables.GetInt("j"), 8);
    variables.PopFrame(); // popping an empty stack is harmless
    EXPECT_EQ(variables.FrameCount(), 0u);
}

// Only main-table entries appear, integers as decimal text; the frame's "local" is left out.
TEST(OrvanteVariablesTest, ToStringMapListsTheMainTableByName) {
    COrvanteVariables variables;
    variables.SetInt("b", 2);
    variables.SetString("a", "x");
    variables.PushFrame();
    variables.TopFrame()->SetInt("local", 1);
    std::map<std::string, std::string> map;
    variables.ToStringMap(map);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "x"}, {"b", "2"}}));
}

// ---------------------------------------------------------------- serialization

MemoryPtr Save(COrvanteVariables& variables, bool untagged) {
    CSerializer archive;
    // The untagged setting must be chosen before Serialize writes anything, and the reading side
    // must use the same setting.
    archive.SetUntagged(untagged);
    variables.Serialize(archive);
    return archive.Finish();
}

void Load(COrvanteVariables& variables, const MemoryPtr& memory, bool untagged) {
    CSerializer archive;
    archive.SetUntagged(untagged);
    // This assertion aborts only this helper, so a failed open also skips Deserialize.
    ASSERT_FALSE(archive.OpenForRead(memory));
    variables.Deserialize(archive);
}

class OrvanteVariablesSerializeTest : public ::testing::TestWithParam<bool> {};

TEST_P(OrvanteVariablesSerializeTest, RoundTripKeepsSlotVariablesQuotesAndFrames) {
    const bool untagged = GetParam();
    COrvanteVariables saved;
    saved.AddQuoteChar('\'');
    saved.AddQuoteChar('"');
    saved.SetInt("count", 12);
    saved.SetString("name", "\x95\x5c");
    saved.SetInt("g.flag", 1);
    saved.SetInt("s.volume", 50);
    saved.SetInt("t.x", 3);
    saved.PushFrame();
    saved.TopFrame()->SetString("bottom", "b");
    saved.PushFrame();
    saved.TopFrame()->SetInt("top", 9);
    const MemoryPtr data = Save(saved, untagged);

    COrvanteVariables loaded;
    // Prefilled names, a cleared flag and a pushed frame show what Deserialize replaces and what
    // it keeps.
    loaded.SetInt("old", 1);
    loaded.SetInt("t.old", 1);
    loaded.SetInt("g.keep", 2);
    loaded.SetInt("s.keep", 3);
    loaded.SetGlobalsDirty(false);
    loaded.PushFrame();
    Load(loaded, data, untagged);

    EXPECT_EQ(loaded.GetQuoteChars(), (std::set<int8_t>{'\'', '"'}));
    // Slot variables are replaced: "old" and "t.old" go, and "t.x" is not restored. The g. and s.
    // names come from the loading table, not the data, which is why "g.flag" and "s.volume" are
    // absent.
    EXPECT_EQ(Names(loaded), (std::set<std::string>{"count", "name", "g.keep", "s.keep"}));
    ASSERT_NE(loaded.Find("count"), nullptr);
    EXPECT_TRUE(loaded.Find("count")->IsString()) << "integers come back as text";
    EXPECT_EQ(loaded.GetInt("count"), 12);
    EXPECT_EQ(loaded.GetString("name"), "\x95\x5c");
    EXPECT_FALSE(loaded.IsGlobalsDirty());

    // The pushed frame is replaced by the two saved frames, and each one restores only its own
    // names.
    ASSERT_EQ(loaded.FrameCount(), 2u);
    EXPECT_EQ(loaded.TopFrame()->GetInt("top"), 9);
    loaded.PopFrame();
    EXPECT_EQ(loaded.TopFrame()->GetString("bottom"), "b");
    EXPECT_EQ(loaded.TopFrame()->GetInt("top"), 0);
}

INSTANTIATE_TEST_SUITE_P(TaggedAndUntagged, OrvanteVariablesSerializeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Untagged" : "Tagged"; });

TEST(OrvanteVariablesTest, TaggedDataWithoutFramesEmptiesTheStack) {
    CSerializer writer;
    CSerializer::StringMap slot{{"a", "1"}, {"g.x", "9"}, {"s.y", "9"}, {"t.z", "9"}};
    // Only field 2, holding the slot variables, is written; no quote field and no frame field
    // follow it.
    writer.WriteStringMap(slot, 2);
    COrvanteVariables variables;
    variables.AddQuoteChar('\'');
    variables.PushFrame();
    variables.SetInt("g.x", 2);
    Load(variables, writer.Finish(), false);
    EXPECT_EQ(variables.FrameCount(), 0u);
    EXPECT_EQ(variables.GetQuoteChars(), (std::set<int8_t>{'\''})) << "a missing field 1 keeps the quotes";
    EXPECT_EQ(variables.GetInt("a"), 1);
    // Names outside the game's own variables in the data are not taken.
    EXPECT_EQ(variables.GetInt("g.x"), 2);
    EXPECT_EQ(variables.GetInt("s.y"), 0);
    EXPECT_EQ(variables.GetInt("t.z"), 0);
}

// Untagged data has no objects whose end would stop a huge frame count, and frames may name
// frames of their own: neither may run for ever nor exhaust the stack.
TEST(OrvanteVariablesTest, DamagedUntaggedFrameCountsStayBounded) {
    CSerializer writer;
    writer.SetUntagged(true);
    const uint32_t zero = 0, one = 1, huge = 0xFFFFFFFFu;
    // Each level writes three fields: zero quote characters, zero slot variables and a frame count
    // of 1, which makes the next level a nested frame. The deepest level claims the huge count.
    for (int level = 0; level < 20000; ++level) {
        writer.WriteField(zero); // quote characters
        writer.WriteField(zero); // slot variables
        writer.WriteField(level + 1 < 20000 ? one : huge);
    }
    COrvanteVariables variables;
    Load(variables, writer.Finish(), true);
    size_t depth = 0;
    // This walks down the chain of top frames to measure the nesting depth that Deserialize
    // accepted.
    for (COrvanteVariables* frame = &variables; frame->TopFrame(); frame = frame->TopFrame())
        ++depth;
    EXPECT_EQ(depth, size_t(COrvanteVariables::kMaxFrameNesting));

    CSerializer flat;
    flat.SetUntagged(true);
    flat.WriteField(zero);
    flat.WriteField(zero);
    flat.WriteField(huge);
    const MemoryPtr data = flat.Finish();
    COrvanteVariables other;
    Load(other, data, true);
    // Here the data holds only one level's fields, so the frame count must be bounded by the size
    // of the data and not by the stored huge count.
    EXPECT_LE(other.FrameCount(), data->GetSize() / 12);
}

} // namespace
