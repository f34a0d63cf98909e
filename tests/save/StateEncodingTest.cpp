/*
 * Checks state_encoding's helpers that write and read containers of strings, script blocks and
 * tween records as archive fields. Written builds the exact expected bytes from 32-bit words and
 * length-prefixed strings, DataOf cuts a finished archive down to the data before its object
 * table, and Reopen turns a written archive into one open for reading. The tests compare byte
 * layouts, reads that replace or keep the target containers, and reads of counts far larger than
 * the data behind them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Serializer.h"
#include "save/SaveData.h"
#include "save/StateEncoding.h"

namespace {

using namespace state_encoding;

// Expected bytes of an archive's data, built from the primitives.
struct Written {
    std::string data;
    Written& U32(uint32_t value) {
        // The value's bytes are copied in host byte order, the order the expected layouts assume.
        data.append(reinterpret_cast<const char*>(&value), 4);
        return *this;
    }
    Written& Str(const std::string& text) {
        // A string is its byte length as a word, then its bytes with no terminator.
        U32(static_cast<uint32_t>(text.size()));
        data += text;
        return *this;
    }
    Written& Raw(const std::string& raw) {
        data += raw;
        return *this;
    }
};

// The data part of a finished archive: everything before its object table.
std::string DataOf(CSerializer& archive) {
    const MemoryPtr memory = archive.Finish();
    uint32_t tableOffset = 0;
    // The last four bytes of a finished archive hold the table offset, which is also the length of
    // the data part.
    std::memcpy(&tableOffset, memory->GetData() + memory->GetSize() - 4, 4);
    return std::string(reinterpret_cast<const char*>(memory->GetData()), tableOffset);
}

std::shared_ptr<CSerializer> Reopen(CSerializer& written) {
    auto archive = CSerializer::Make();
    // OpenForRead returns false on success.
    EXPECT_FALSE(archive->OpenForRead(written.Finish()));
    return archive;
}

const CScriptBlock kBlock("a", 3);
// A block as its own Serialize lays it out: line, name, parameter count.
const std::string kBlockBytes = Written().U32(3).Str("a").U32(0).data;

std::string TweenBytes(CTextLayer::CTweenInfo tween) {
    CSerializer archive;
    tween.Serialize(archive);
    return DataOf(archive);
}

TEST(StateEncodingTest, LayoutsFollowTheElementEncodings) {
    // Constructed only to register the tween plug-in, as the SaveData test shows a construction
    // does, before tween lists are written.
    const CSaveData registersTheTweenPlugIn;
    const CTextLayer::CTweenInfo tween(2, true, 3, 0.5f, 300, 20, true, 1, false);
    struct Case {
        const char* name;
        std::function<void(CSerializer&)> write;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"string list, a set in key order",
         [](CSerializer& a) {
             // A set iterates in key order, so {"b", "a"} is written as the count 2, then a, then
             // b.
             WriteStringList(a, std::set<std::string>{"b", "a"}, 16);
         },
         Written().U32(2).Str("a").Str("b").data},
        {"map of string to object",
         [](CSerializer& a) {
             WriteObjectMap(a, std::map<std::string, CScriptBlock>{{"z", kBlock}, {"k", kBlock}}, 66);
         },
         Written().U32(2).Str("k").Raw(kBlockBytes).Str("z").Raw(kBlockBytes).data},
        {"map of i32 to object",
         [](CSerializer& a) {
             // Keys are written as 32-bit words, so -1 appears as 0xFFFFFFFF and, being the
             // smaller int, comes first.
             WriteObjectMap(a, std::map<int, CScriptBlock>{{7, kBlock}, {-1, kBlock}}, 56);
         },
         Written().U32(2).U32(0xFFFFFFFFu).Raw(kBlockBytes).U32(7).Raw(kBlockBytes).data},
        {"map of string to object list",
         [](CSerializer& a) {
             // An empty list is still written: key e with the count 0.
             WriteObjectListMap(
                 a, std::map<std::string, std::vector<CScriptBlock>>{{"k", {kBlock, kBlock}}, {"e", {}}}, 24);
         },
         Written().U32(2).Str("e").U32(0).Str("k").U32(2).Raw(kBlockBytes).Raw(kBlockBytes).data},
        {"map of string to tween list",
         [tween](CSerializer& a) {
             // The tween's bytes must equal what its own Serialize writes.
             WriteTweenListMap(a, TweenListMap{{"k", {tween}}}, 13);
         },
         Written().U32(1).Str("k").U32(1).Raw(TweenBytes(tween)).data},
    };
    for (const Case& c : cases) {
        CSerializer archive;
        c.write(archive);
        // Field numbers such as 16 or 66 appear nowhere in the expected bytes; comparing only the
        // data part leaves them out.
        EXPECT_EQ(DataOf(archive), c.expected) << c.name;
    }
}

TEST(StateEncodingTest, ReadersReplacePresentFieldsAndKeepMissingOnes) {
    const CSaveData registersTheTweenPlugIn;
    const CTextLayer::CTweenInfo tween(4, false, 1, 1.25f, 100, 0, false, -1, true);
    CSerializer written;
    WriteStringList(written, std::vector<std::string>{"x", "y"}, 1);
    WriteObjectMap(written, std::map<int, CScriptBlock>{{5, kBlock}}, 2);
    WriteObjectListMap(written, std::map<std::string, std::deque<CScriptBlock>>{{"k", {kBlock}}}, 3);
    WriteTweenListMap(written, TweenListMap{{"t", {tween, tween}}}, 4);
    const auto archive = Reopen(written);

    // Each container starts with an old entry, so passing checks prove the reads replaced the
    // contents instead of adding to them.
    std::deque<std::string> list = {"old"};
    std::map<int, CScriptBlock> blocks = {{9, CScriptBlock("old")}};
    std::map<std::string, std::deque<CScriptBlock>> lists = {{"old", {}}};
    TweenListMap tweens = {{"old", {}}};
    // A vector was written and a deque is read: readers take any container of matching shape.
    ReadStringList(*archive, list, 1);
    ReadObjectMap(*archive, blocks, 2);
    ReadObjectListMap(*archive, lists, 3);
    ReadTweenListMap(*archive, tweens, 4);
    EXPECT_EQ(list, (std::deque<std::string>{"x", "y"}));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks.at(5).Equals(kBlock));
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists.at("k").size(), 1u);
    EXPECT_TRUE(lists.at("k").front().Equals(kBlock));
    EXPECT_EQ(tweens, (TweenListMap{{"t", {tween, tween}}}));

    // Fields the archive does not hold leave their containers alone.
    std::set<std::string> kept = {"kept"};
    // Fields 99 and 98 were never written, so the containers are left as they are, not emptied.
    ReadStringList(*archive, kept, 99);
    ReadObjectMap(*archive, blocks, 98);
    EXPECT_EQ(kept, std::set<std::string>{"kept"});
    EXPECT_EQ(blocks.size(), 1u);
}

TEST(StateEncodingTest, CountsBeyondTheDataEndTheContainer) {
    // Counts as damaged data may hold them, with one element behind: reading stops with the
    // bytes (whatever they are), never at the count.
    struct Case {
        const char* name;
        std::function<size_t(CSerializer&)> read;
    };
    const std::vector<Case> cases = {
        {"string list",
         [](CSerializer& a) {
             std::vector<std::string> v;
             ReadStringList(a, v, 1);
             return v.size();
         }},
        {"map of string to object",
         [](CSerializer& a) {
             std::map<std::string, CScriptBlock> m;
             ReadObjectMap(a, m, 1);
             return m.size();
         }},
        {"map of string to object list",
         [](CSerializer& a) {
             std::map<std::string, std::vector<CScriptBlock>> m;
             ReadObjectListMap(a, m, 1);
             return m.size();
         }},
        {"map of string to tween list",
         [](CSerializer& a) {
             TweenListMap m;
             ReadTweenListMap(a, m, 1);
             return m.size();
         }},
    };
    for (const Case& c : cases) {
        CSerializer written;
        // A count near 2^32 with one short string behind it; a reader must stop when the bytes run
        // out, not when the count does.
        const uint32_t hostile = 0xFFFFFFF0u;
        written.WriteField(hostile, 1);
        written.WriteString("k");
        // The bound size / 4 assumes every element uses at least one four-byte word, so more
        // elements than that could only come from trusting the count.
        const uint32_t size = written.Finish()->GetSize();
        const auto archive = Reopen(written);
        EXPECT_LE(c.read(*archive), size / 4) << c.name;
    }
}

} // namespace
