/*
 * Tests CScriptBlock. Parameters are kept in byte order and can be written as tag text or as a
 * comma-separated property string. Equals compares a block's name, parameters and line. The tests
 * write blocks through CSerializer with and without field tags, and read them back, including data
 * with missing fields and data in an earlier text form.
 */
#include <gtest/gtest.h>

#include "core/Serializer.h"
#include "script/ScriptBlock.h"

namespace {

using namespace std::string_literals;

// Keys that look like numbers are mixed with words to show that parameters order as strings, not
// as numbers.
CScriptBlock Sample() {
    CScriptBlock block("lyc", 12);
    block.params = {{"id", "a"}, {"file", "x.png"}, {"10", "ten"}, {"2", "two"}, {"0", "zero"}};
    block.file = "other.iet";
    return block;
}

TEST(ScriptBlock, ParametersSortByByteValue) {
    const CScriptBlock block = Sample();
    std::vector<std::string> keys;
    for (const auto& [key, value] : block.params)
        keys.push_back(key);
    // Compared byte by byte, "10" comes before "2" and digits come before letters.
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "10", "2", "file", "id"}));
}

TEST(ScriptBlock, ToTagText) {
    CScriptBlock block("lyc", 3);
    block.params = {{"id", "a"}, {"file", "x.png"}};
    // Keys appear in sorted order, each value is quoted, and a block without parameters is just
    // its name in brackets.
    EXPECT_EQ(block.ToTagText(), "[lyc file=\"x.png\" id=\"a\"]");
    EXPECT_EQ(CScriptBlock("r").ToTagText(), "[r]");
    // Nothing is escaped.
    EXPECT_EQ(CScriptBlock("print", "data", "a\"]b", 1).ToTagText(), "[print data=\"a\"]b\"]");
}

TEST(ScriptBlock, ToPropertyStringEscapesCommasOfValuesOnly) {
    // Only commas inside values get a backslash. Commas in the block name or in keys stay bare.
    EXPECT_EQ(CScriptBlock("sel", "text", "a,b", 1).ToPropertyString(SHIFT_JIS), "sel,text,a\\,b");
    CScriptBlock block("n,m", 1);
    // Values holding a NUL or ending on an odd byte are copied unchanged apart from the comma
    // escapes.
    block.params = {{"k,1", ",\x83\x5C,"}, {"z", std::string("a\0,", 3)}, {"zz", "x\x83"}};
    EXPECT_EQ(block.ToPropertyString(SHIFT_JIS), "n,m,k,1,\\,\x83\x5C\\,,z,a\0\\,,zz,x\x83"s);
}

TEST(ScriptBlock, EqualsIgnoresTheFile) {
    CScriptBlock other = Sample();
    other.file.clear();
    // A block with the same name, parameters and line is equal even when its file differs;
    // removing a parameter or changing the line makes it unequal.
    EXPECT_TRUE(Sample().Equals(other));
    other.params.erase("0");
    EXPECT_FALSE(Sample().Equals(other));
    other = Sample();
    other.line = 13;
    EXPECT_FALSE(Sample().Equals(other));
}

class ScriptBlockArchive : public ::testing::TestWithParam<bool> {};

TEST_P(ScriptBlockArchive, RoundTripKeepsNameParametersAndLineButNotTheFile) {
    CScriptBlock written = Sample();
    CSerializer writer;
    writer.SetUntagged(GetParam());
    // The block is written as field 5, and the reader must ask for the same field number and the
    // same tagging mode.
    writer.WriteObject(written, 5);
    const MemoryPtr memory = writer.Finish();

    CSerializer reader;
    reader.SetUntagged(GetParam());
    ASSERT_FALSE(reader.OpenForRead(memory));
    // The reader's block is filled beforehand to show which members the archive overwrites. The
    // stale parameter is replaced, not merged.
    CScriptBlock read("old", 99);
    read.params = {{"stale", "1"}};
    read.file = "kept.iet";
    ASSERT_FALSE(reader.ReadObject(read, 5));
    EXPECT_EQ(read.name, "lyc");
    EXPECT_EQ(read.params, written.params);
    EXPECT_EQ(read.line, 12);
    EXPECT_EQ(read.file, "kept.iet"); // not archived: the reader's own stays

    CScriptBlock fresh;
    CSerializer again;
    again.SetUntagged(GetParam());
    ASSERT_FALSE(again.OpenForRead(memory));
    ASSERT_FALSE(again.ReadObject(fresh, 5));
    // A default block read from the same data still has an empty file, since the file is never in
    // the archive.
    EXPECT_TRUE(fresh.file.empty());
}

INSTANTIATE_TEST_SUITE_P(TaggedAndUntagged, ScriptBlockArchive, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Untagged" : "Tagged"; });

TEST(ScriptBlock, MissingFieldsKeepTheMembers) {
    CSerializer writer;
    // Only field 3, the name, is written, so the line and parameters keep the values the block had
    // before reading.
    writer.WriteString("only", 3);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    CScriptBlock block("old", 7);
    block.params = {{"k", "v"}};
    block.Deserialize(reader);
    EXPECT_EQ(block.name, "only");
    EXPECT_EQ(block.line, 7);
    EXPECT_EQ(block.params, (CScriptBlock::Params{{"k", "v"}}));
}

// Data of an earlier form: message text marked by field 1 = 0, its text in the name.
TEST(ScriptBlock, LegacyTextFormBecomesAPrintBlock) {
    // Field 1 gives the kind. With 0, the name field becomes the "data" value of a "print" block,
    // replacing any old "data" while other parameters stay. With 1, the block is read as written.
    const auto read = [](int32_t kind) {
        CSerializer writer;
        writer.WriteField(kind, 1);
        writer.WriteField(int32_t{4}, 2);
        writer.WriteString("Hello", 3);
        writer.WriteStringMap(CScriptBlock::Params{{"data", "old"}, {"x", "1"}}, 4);
        CSerializer reader;
        EXPECT_FALSE(reader.OpenForRead(writer.Finish()));
        CScriptBlock block;
        block.Deserialize(reader);
        return block;
    };
    const CScriptBlock text = read(0);
    EXPECT_EQ(text.name, "print");
    EXPECT_EQ(text.params, (CScriptBlock::Params{{"data", "Hello"}, {"x", "1"}}));
    EXPECT_EQ(text.line, 4);
    const CScriptBlock tag = read(1);
    EXPECT_EQ(tag.name, "Hello");
    EXPECT_EQ(tag.GetParam("data"), "old");
}

} // namespace
