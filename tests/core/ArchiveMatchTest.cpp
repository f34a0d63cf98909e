#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Serializer.h"
#include "support/ArchiveMatch.h"

namespace {

// What a later engine may change in the archive below: fields it adds (allowed), and what it
// may never do to a stored field.
struct Change {
    bool addedAtRootMiddle = false;
    bool addedAtBlockEnd = false;    // then the parent's next key and the next block follow
    bool addedAtObjectStart = false; // the object's first field
    bool addedObject = false;        // a field that holds objects of its own
    int32_t lastValue = 4;
    std::string firstBlockName = "a";
    uint32_t lastField = 4;
    bool nameDropped = false;
    bool swapped = false;
};

// The shape of the game-state archive in small: root fields, a map of key and block object
// per entry, a tagged object, nested objects.
MemoryPtr Write(const Change& change) {
    CSerializer archive;
    if (change.swapped) archive.WriteField(change.lastValue, change.lastField);
    archive.WriteField(int32_t(7), 1);
    if (change.addedAtRootMiddle) archive.WriteString("new", 9);
    archive.WriteField(uint32_t(2), 2);
    for (const std::string key : {"first", "second"}) {
        archive.WriteString(key);
        archive.BeginObject(0);
        archive.WriteField(int32_t(key.size()), 2);
        if (!change.nameDropped) archive.WriteString(key == "first" ? change.firstBlockName : "b", 3);
        if (change.addedAtBlockEnd) archive.WriteField(int32_t(5), 5);
        archive.EndObject();
    }
    archive.BeginObject(3);
    if (change.addedAtObjectStart) archive.WriteField(uint8_t(1), 7);
    archive.WriteString("file", 1);
    archive.WriteField(int32_t(-1), 2);
    archive.EndObject();
    if (change.addedObject) {
        archive.BeginObject(10);
        archive.WriteField(int32_t(1), 1);
        archive.WriteField(uint32_t(1), 2);
        archive.BeginObject(0);
        archive.WriteString("deep", 1);
        archive.EndObject();
        archive.EndObject();
    }
    if (!change.swapped) archive.WriteField(change.lastValue, change.lastField);
    return archive.Finish();
}

TEST(ArchiveMatchTest, AcceptsAddedFieldsAndNoOtherChange) {
    const MemoryPtr stored = Write({});
    struct Case {
        const char* what;
        Change change;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"the same archive", {}, true},
        {"a field added among the root's", {.addedAtRootMiddle = true}, true},
        {"a field added at the end of each block of a map", {.addedAtBlockEnd = true}, true},
        {"a field added before an object's first", {.addedAtObjectStart = true}, true},
        {"an added field that holds objects", {.addedObject = true}, true},
        {"all of them",
         {.addedAtRootMiddle = true,
          .addedAtBlockEnd = true,
          .addedAtObjectStart = true,
          .addedObject = true},
         true},
        {"a stored value changed", {.lastValue = 5}, false},
        {"a byte inside a nested object changed", {.firstBlockName = "A"}, false},
        {"a stored value changed beside an added field", {.addedAtRootMiddle = true, .lastValue = 5}, false},
        {"a stored field dropped", {.nameDropped = true}, false},
        {"a field number changed", {.lastField = 11}, false},
        {"a field moved", {.swapped = true}, false},
    };
    for (const Case& c : cases) {
        const std::string difference = StoredArchiveDifference(stored, Write(c.change));
        EXPECT_EQ(difference.empty(), c.kept) << c.what << ": " << difference;
    }
}

} // namespace
