/*
 * Checks CSaveData's per-id tag histories and the tween plug-in it registers with the serializer.
 * B builds a CScriptBlock from alternating keys and values, and History renders one id's recorded
 * list as tag text, so each expectation compares a whole history in order. The tests cover when
 * RecordTag merges and when it appends, what RemoveRecordedTag removes, what Clear resets, and the
 * plug-in's single registration and its type checks in WriteAny and ReadAny.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "save/SaveData.h"

namespace {

// A block from "name key value key value ...".
CScriptBlock B(const std::string& name, std::vector<std::string> pairs) {
    // Pairs are taken two at a time; a trailing key without a value is dropped because i + 1 must
    // still be in range.
    CScriptBlock block(name);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        block.params[pairs[i]] = pairs[i + 1];
    return block;
}

std::vector<std::string> History(const CSaveData& data, const std::string& id) {
    std::vector<std::string> out;
    // find rather than operator[], so reading a history never adds an entry; an unknown id gives
    // an empty vector.
    const auto list = data.recordedTags.find(id);
    if (list != data.recordedTags.end())
        for (const CScriptBlock& block : list->second)
            out.push_back(block.ToTagText());
    return out;
}

TEST(SaveDataTest, RecordTagMergesIntoTheNewestMatchOrAppends) {
    CSaveData data;
    // The block has no id parameter, so nothing is recorded even with the last argument true.
    data.RecordTag(B("lyprop", {"left", "1"}), {}, true);
    EXPECT_TRUE(data.recordedTags.empty()) << "a block without id is ignored";

    data.StartHistory(B("lyc", {"id", "a", "file", "bg"}));
    data.RecordTagById(B("lyprop", {"id", "a", "left", "10", "top", "20"}));
    // The second lyprop merges into the first: left becomes 30, top=20 survives, and no second
    // entry appears.
    data.RecordTagById(B("lyprop", {"id", "a", "left", "30"}));
    EXPECT_EQ(History(data, "a"), (std::vector<std::string>{"[lyc file=\"bg\" id=\"a\"]",
                                                            "[lyprop id=\"a\" left=\"30\" top=\"20\"]"}));

    // With keys: the older matching entry is updated although a newer one of the name does
    // not match; no match and no add changes nothing.
    data.AppendToHistory(B("lyevent", {"id", "a", "mode", "disable", "type", "click"}));
    data.AppendToHistory(B("lyevent", {"id", "a", "mode", "init", "type", "drag"}));
    // The keys mode and type match the older click entry, so x=1 merges into it and not into the
    // newer drag entry.
    data.RecordTag(B("lyevent", {"id", "a", "mode", "disable", "type", "click", "x", "1"}), {"mode", "type"},
                   true);
    // rollover matches no entry and the last argument is false, so the history stays as it was.
    data.RecordTag(B("lyevent", {"id", "a", "mode", "disable", "type", "rollover"}), {"mode", "type"}, false);
    EXPECT_EQ(
        History(data, "a"),
        (std::vector<std::string>{"[lyc file=\"bg\" id=\"a\"]", "[lyprop id=\"a\" left=\"30\" top=\"20\"]",
                                  "[lyevent id=\"a\" mode=\"disable\" type=\"click\" x=\"1\"]",
                                  "[lyevent id=\"a\" mode=\"init\" type=\"drag\"]"}));
}

TEST(SaveDataTest, RemoveRecordedTagTakesTheNewestMatchOrAllOfThem) {
    CSaveData data;
    for (const char* n : {"1", "2", "3"})
        data.AppendToHistory(B("lytween", {"id", "a", "n", n, "param", "left"}));
    data.AppendToHistory(B("lyedit", {"id", "a"}));
    // With no pairs and false, only the newest lytween (n=3) is removed; the others and lyedit
    // stay.
    data.RemoveRecordedTag("a", "lytween", {}, false);
    EXPECT_EQ(History(data, "a"),
              (std::vector<std::string>{"[lytween id=\"a\" n=\"1\" param=\"left\"]",
                                        "[lytween id=\"a\" n=\"2\" param=\"left\"]", "[lyedit id=\"a\"]"}));
    // With true, every lytween holding all the given pairs would go, but no entry has n=9.
    data.RemoveRecordedTag("a", "lytween", {{"n", "9"}}, true);
    EXPECT_EQ(History(data, "a").size(), 3u) << "no pair matches";
    // param=left is held by both remaining tweens, so both go and only lyedit is left.
    data.RemoveRecordedTag("a", "lytween", {{"param", "left"}}, true);
    EXPECT_EQ(History(data, "a"), (std::vector<std::string>{"[lyedit id=\"a\"]"}));

    // Even an unknown id gets an entry here, an empty list, as the asserts below show.
    data.RemoveRecordedTag("none", "lytween", {}, true);
    ASSERT_EQ(data.recordedTags.count("none"), 1u);
    EXPECT_TRUE(data.recordedTags["none"].empty());

    data.DropHistories({"a", "none"});
    data.bgmPlaying = true;
    data.seBlocks["1"] = B("seplay", {});
    // Clear resets the recorded histories, the sound blocks and the bgm flag in one call.
    data.Clear();
    EXPECT_TRUE(data.recordedTags.empty());
    EXPECT_TRUE(data.seBlocks.empty());
    EXPECT_FALSE(data.bgmPlaying);
}

TEST(SaveDataTest, TweenPlugInIsRegisteredOnceAndTakesOnlyTweenRecords) {
    // The global extension list is saved, emptied and restored at the end, so the test sees only
    // what the CSaveData constructors add and leaves the list as it found it.
    const auto saved = SerializerExtensions();
    SerializerExtensions().clear();
    {
        CSaveData first;
        CSaveData second;
    }
    // Two constructions leave one entry: the plug-in is registered once.
    ASSERT_EQ(SerializerExtensions().size(), 1u);
    ISerializerExtension& plugIn = *SerializerExtensions().front();

    CTextLayer::CTweenInfo record(3, true, 7, 1.25f, 500, 30, true, 2, true);
    CSerializer writer;
    writer.BeginObject(1);
    // The plug-in accepts a std::any holding a pointer to CTweenInfo; a record held by value or an
    // int is refused with false.
    EXPECT_TRUE(plugIn.WriteAny(writer, std::any(&record)));
    writer.EndObject();
    writer.BeginObject(2);
    EXPECT_FALSE(plugIn.WriteAny(writer, std::any(record))); // a record by value is not its kind
    EXPECT_FALSE(plugIn.WriteAny(writer, std::any(int32_t(5))));
    writer.EndObject();

    CSerializer reader;
    // OpenForRead and SeekField return false on success, which is why both are asserted false.
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    ASSERT_FALSE(reader.SeekField(1, true));
    CTextLayer::CTweenInfo read;
    std::any target(&read);
    EXPECT_TRUE(plugIn.ReadAny(reader, target));
    reader.LeaveObject();
    EXPECT_EQ(read, record);
    std::any other(int32_t(0));
    // A target of any other type is refused.
    EXPECT_FALSE(plugIn.ReadAny(reader, other));
    SerializerExtensions() = saved;
}

} // namespace
