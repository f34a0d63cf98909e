/*
 * Tests CSerializer, a tagged binary archive, by writing ISerializable objects and reading them
 * back, and by feeding it hand-built or damaged bytes. In the table format the data bytes come
 * first. A record count, one record per object (start offset, tag count, then tag and offset
 * pairs) and a final word giving the table's offset, which equals the data length, follow the
 * data. The Le builder writes such bytes by hand. The INLINE format instead puts a header before
 * each object. Open, SeekField and ReadObject return true on refused data or a missing tag, and
 * reads leave their target unchanged then.
 */
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/Serializer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A null pointer yields an empty vector instead of being dereferenced.
Bytes ToBytes(const MemoryPtr& memory) {
    if (!memory) return {};
    return {memory->GetData(), memory->GetData() + memory->GetSize()};
}

MemoryPtr ToMemory(const Bytes& bytes) {
    return MakeMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Little-endian byte builder for hand-made archives.
struct Le {
    Bytes bytes;
    // Appends the lowest byte first: U32(0x11223344) adds 44 33 22 11.
    Le& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Le& U32(std::initializer_list<uint32_t> values) {
        for (uint32_t v : values)
            U32(v);
        return *this;
    }
    // Writes a string the way the archive stores it: a 32-bit length, then the raw bytes with no
    // terminator, so Str("abc") adds 7 bytes.
    Le& Str(const std::string& s) {
        U32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Le& Append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // The current length, used as the offset of the next word when laying out INLINE headers.
    uint32_t Size() const { return uint32_t(bytes.size()); }
};

// Three tagged fields whose defaults (-1, -1, "?") differ from every written value, so a field
// that was not read shows up as a mismatch.
struct Point : ISerializable {
    int32_t x = -1, y = -1;
    std::string name = "?";
    void Serialize(CSerializer& a) override {
        a.WriteField(x, 1);
        a.WriteField(y, 2);
        a.WriteString(name, 3);
    }
    void Deserialize(CSerializer& a) override {
        a.ReadField(x, 1);
        a.ReadField(y, 2);
        a.ReadString(name, 3);
    }
    bool operator==(const Point& o) const { return x == o.x && y == o.y && name == o.name; }
};

// A tree: a value and a list of children, nested to any depth.
struct Node : ISerializable {
    int32_t value = 0;
    std::vector<std::shared_ptr<Node>> children;
    // The children go out as a sequence of nested objects under tag 2, which gives one nested
    // object per node at any depth.
    void Serialize(CSerializer& a) override {
        a.WriteField(value, 1);
        a.WriteObjectSequence(children, 2);
    }
    void Deserialize(CSerializer& a) override {
        a.ReadField(value, 1);
        a.ReadObjectSequence(children, 2);
    }
    // Counts levels including this node, so a leaf has depth 1.
    size_t Depth() const {
        size_t deepest = 0;
        for (const auto& c : children)
            deepest = std::max(deepest, c->Depth());
        return deepest + 1;
    }
    // Compares the children pairwise by value, not by pointer.
    bool operator==(const Node& o) const {
        if (value != o.value || children.size() != o.children.size()) return false;
        for (size_t i = 0; i < children.size(); ++i)
            if (!(*children[i] == *o.children[i])) return false;
        return true;
    }
};

std::shared_ptr<Node> MakeNode(int32_t value, std::vector<std::shared_ptr<Node>> children = {}) {
    auto node = std::make_shared<Node>();
    node->value = value;
    node->children = std::move(children);
    return node;
}

// Begins a nested object before writing any byte of its own.
struct Wrapper : ISerializable {
    Point inner;
    int32_t after = -1;
    // The Point is begun before the Wrapper writes any byte, so both objects start at the same
    // offset and the reader must still keep them apart.
    void Serialize(CSerializer& a) override {
        a.WriteObject(inner, 1);
        a.WriteField(after, 2);
    }
    void Deserialize(CSerializer& a) override {
        // Inside Deserialize, a nested read that fails fails the test directly.
        EXPECT_FALSE(a.ReadObject(inner, 1));
        a.ReadField(after, 2);
    }
};

// An object that writes its one field only when it has it: otherwise it is empty.
struct Optional : ISerializable {
    bool has = false;
    int32_t value = -1;
    // When has is false, nothing is written, so the object takes no bytes and shares its start
    // with whatever follows it.
    void Serialize(CSerializer& a) override {
        if (has) a.WriteField(value, 1);
    }
    void Deserialize(CSerializer& a) override {
        // SeekField returns true when the tag is absent, so has records whether the field was
        // written; value then stays at -1.
        has = !a.SeekField(1, false);
        a.ReadField(value, 1);
    }
};

// Every kind of field, for round trips and damaged-data sweeps.
struct Rich : ISerializable {
    uint8_t byte = 0xEE;
    bool flag = false;
    int32_t number = -7;
    float ratio = 0.5f;
    std::string text = "default";
    CSerializer::StringMap map{{"k", "v"}};
    // One key with one code as the default, which the written roles must replace.
    CSerializer::KeyRoleMap roles{{9, {9}}};
    Point point;
    std::deque<Point> points;
    Node tree;
    std::string key = "key";
    Point keyed;
    int32_t tail = -1; // untagged, read by position after the objects

    // Tags 1 to 10 come first; the key, the keyed object and tail carry no tag, so they must be
    // read back at this same position.
    void Serialize(CSerializer& a) override {
        a.WriteByte(byte, 1);
        a.WriteField(flag, 2);
        a.WriteField(number, 3);
        a.WriteField(ratio, 4);
        a.WriteString(text, 5);
        a.WriteStringMap(map, 6);
        a.WriteKeyRoleMap(roles, 7);
        a.WriteObject(point, 8);
        a.WriteObjectSequence(points, 9);
        a.WriteObject(tree, 10);
        a.WriteString(key);
        a.WriteObject(keyed);
        a.WriteField(tail);
    }
    void Deserialize(CSerializer& a) override {
        a.ReadByte(byte, 1);
        a.ReadField(flag, 2);
        a.ReadField(number, 3);
        a.ReadField(ratio, 4);
        a.ReadString(text, 5);
        a.ReadStringMap(map, 6);
        a.ReadKeyRoleMap(roles, 7);
        // Some archives lack these: a missing object keeps its value, as a missing field does.
        (void)a.ReadObject(point, 8);
        a.ReadObjectSequence(points, 9);
        (void)a.ReadObject(tree, 10);
        (void)a.ReadKeyedObject(key, keyed);
        // tail has no tag, so it reads correctly only if the reads before it left the position
        // just past the keyed object.
        a.ReadField(tail);
    }
    bool operator==(const Rich& o) const {
        return byte == o.byte && flag == o.flag && number == o.number && ratio == o.ratio && text == o.text &&
               map == o.map && roles == o.roles && point == o.point && points == o.points && tree == o.tree &&
               key == o.key && keyed == o.keyed && tail == o.tail;
    }
};

// Every field differs from its default, including a high byte, a negative float, an empty map key,
// an empty code list and a three-level tree. An unread or misread field therefore breaks the
// equality check.
Rich FilledRich() {
    Rich r;
    r.byte = 0x80;
    r.flag = true;
    r.number = -123456;
    r.ratio = -2.75f;
    r.text = "\x82\xa0 text";
    r.map = {{"a", "1"}, {"", "empty key"}, {"b", ""}};
    r.roles = {{1, {13, 32}}, {4, {}}, {7, {27}}};
    r.point.x = 10;
    r.point.y = 20;
    r.point.name = "p";
    r.points.resize(2);
    r.points[1].x = 5;
    r.tree.value = 1;
    r.tree.children = {MakeNode(2, {MakeNode(3)}), MakeNode(4)};
    r.key = "k1";
    r.keyed.name = "keyed";
    r.tail = 0x5A5A;
    return r;
}

// SetUntagged must come before the writes; Finish returns the archive's bytes.
template <class T> MemoryPtr WriteRoot(T& value, bool untagged = false) {
    CSerializer archive;
    archive.SetUntagged(untagged);
    value.Serialize(archive);
    return archive.Finish();
}

// OpenForRead returns true when it refuses the data. Deserialize runs anyway, so a refused archive
// has to leave every field at its default.
template <class T> T ReadRoot(const MemoryPtr& memory, bool* refused = nullptr, bool untagged = false) {
    CSerializer archive;
    archive.SetUntagged(untagged);
    const bool failed = archive.OpenForRead(memory);
    if (refused) *refused = failed;
    T value;
    value.Deserialize(archive);
    return value;
}

} // namespace

// ---------------------------------------------------------------- layout

TEST(SerializerLayout, EmptyRootIsSixteenBytes) {
    CSerializer archive;
    // Nothing written: no data, a count of 1, the root record (start 0, no tags) and a data length
    // of 0, four words in all.
    EXPECT_EQ(ToBytes(archive.Finish()), Le().U32({1, 0, 0, 0}).bytes);
}

TEST(SerializerLayout, TaggedStringGoldenBytes) {
    CSerializer archive;
    archive.WriteString("abc", 7);
    // The string takes a length word plus 3 bytes at offset 0. Then come count 1, the root record
    // (start 0, one tag, tag 7 at offset 0) and data length 7: 7 + 24 = 31 bytes.
    const Bytes expected = Le().Str("abc").U32({1, 0, 1, 7, 0, 7}).bytes;
    ASSERT_EQ(expected.size(), 31u);
    EXPECT_EQ(ToBytes(archive.Finish()), expected);
    // Finish again, and Reset then the same writes, give the same bytes.
    EXPECT_EQ(ToBytes(archive.Finish()), expected);
    // Reset returns the archive to its empty state so it can be reused.
    archive.Reset();
    archive.WriteString("abc", 7);
    EXPECT_EQ(ToBytes(archive.Finish()), expected);
}

TEST(SerializerLayout, RecordsAreListedInTheOrderObjectsBegan) {
    CSerializer archive;
    const int32_t a = 0x11, b = 0x22;
    archive.WriteField(a, 1);
    archive.BeginObject(2);
    archive.WriteField(b, 1);
    archive.EndObject();
    // Offsets are absolute: the child begins at 4, its tag 1 field is at 4, and the root's tag 2
    // points at the child's start.
    const Bytes expected = Le().U32({0x11, 0x22,       // data
                                     2,                // object count
                                     0, 2, 1, 0, 2, 4, // the root's record comes first
                                     4, 1, 1, 4,       // the child's
                                     8})
                               .bytes;
    EXPECT_EQ(ToBytes(archive.Finish()), expected);
}

TEST(SerializerLayout, RecordsInEndOrderStillRead) {
    // Files written with the child's record before the root's.
    const Bytes data = Le().U32({0x11, 0x22,       // data
                                 2,                // object count
                                 4, 1, 1, 4,       // the child's record
                                 0, 2, 1, 0, 2, 4, // the root's record
                                 8})
                           .bytes;
    CSerializer archive;
    // OpenForRead returns false on success.
    ASSERT_FALSE(archive.OpenForRead(ToMemory(data)));
    int32_t a = 0, b = 0;
    archive.ReadField(a, 1);
    // SeekField with true enters the object at tag 2; LeaveObject goes back to the root after the
    // nested read.
    ASSERT_FALSE(archive.SeekField(2, true));
    archive.ReadField(b, 1);
    archive.LeaveObject();
    EXPECT_EQ(a, 0x11);
    EXPECT_EQ(b, 0x22);
}

TEST(SerializerLayout, RepeatedTagKeepsTheLaterFieldWhenWritten) {
    CSerializer archive;
    const int32_t first = 10, second = 20;
    archive.WriteField(first, 1);
    archive.WriteField(second, 1);
    // Both values stay in the data, but the single index entry for tag 1 points at the second one,
    // offset 4.
    const Bytes expected = Le().U32({10, 20, 1, 0, 1, 1, 4, 8}).bytes;
    EXPECT_EQ(ToBytes(archive.Finish()), expected);
}

TEST(SerializerLayout, RepeatedTagKeepsTheFirstOffsetWhenRead) {
    // A hand-made table with two entries for tag 1, at offsets 0 and 4; the reader must use the
    // first.
    const Bytes data = Le().U32({10, 20, 1, 0, 2, 1, 0, 1, 4, 8}).bytes;
    CSerializer archive;
    ASSERT_FALSE(archive.OpenForRead(ToMemory(data)));
    int32_t value = 0;
    archive.ReadField(value, 1);
    EXPECT_EQ(value, 10);
}

TEST(SerializerLayout, UntaggedModeIsAPlainSequenceWithABareRoot) {
    CSerializer archive;
    archive.SetUntagged(true);
    const int32_t five = 5;
    Point p;
    p.x = 1;
    p.y = 2;
    p.name = "n";
    archive.WriteField(five, 3);
    archive.WriteObject(p, 2);
    // In untagged mode, tags are ignored and objects add no records, so each write lands in the
    // data in call order.
    archive.BeginObject(4); // no object is begun either
    archive.WriteByte(9, 1);
    archive.EndObject();
    const Bytes expected = Le().U32({5, 1, 2}).Str("n").bytes;
    Bytes all = expected;
    all.push_back(9);
    // Data: 5, 1, 2, the string "n" as 4 + 1 bytes and the byte 9, 18 bytes in all, followed by
    // one root record with no tags and the length 18.
    EXPECT_EQ(ToBytes(archive.Finish()), Le().Append(all).U32({1, 0, 0, 18}).bytes);
}

// ---------------------------------------------------------------- round trips

TEST(SerializerRoundTrip, TagsFindFieldsAcrossVersions) {
    CSerializer writer;
    const int32_t two = 2, three = 3, four = 4;
    writer.WriteField(two, 2);
    writer.WriteField(three, 3);
    writer.WriteField(four, 4);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    int32_t r2 = 0, r4 = 0, r5 = -5;
    // Tags, not order, locate fields; tag 5 was never written, so r5 keeps -5 and SeekField
    // reports it missing.
    reader.ReadField(r4, 4); // any order
    reader.ReadField(r2, 2);
    reader.ReadField(r5, 5);
    EXPECT_EQ(r2, 2);
    EXPECT_EQ(r4, 4);
    EXPECT_EQ(r5, -5);
    EXPECT_TRUE(reader.SeekField(5, false));
}

TEST(SerializerRoundTrip, EveryKindOfField) {
    Rich written = FilledRich();
    auto memory = WriteRoot(written);
    bool refused = true;
    // refused starts as true, so the check proves that ReadRoot cleared it.
    Rich read = ReadRoot<Rich>(memory, &refused);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(read == written);
}

TEST(SerializerRoundTrip, EveryKindOfFieldUntagged) {
    Rich written = FilledRich();
    // Untagged data holds no index, so the reader must be set untagged too and read in the order
    // of writing.
    Rich read = ReadRoot<Rich>(WriteRoot(written, true), nullptr, true);
    EXPECT_TRUE(read == written);
}

TEST(SerializerRoundTrip, NonZeroByteReadsAsTrue) {
    CSerializer writer;
    // A byte written as 2 is read back through a bool field.
    writer.WriteByte(2, 1);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    bool flag = false;
    reader.ReadField(flag, 1);
    EXPECT_TRUE(flag);
}

TEST(SerializerRoundTrip, ObjectNestedBeforeItsParentWritesAByte) {
    // The root, the first wrapper and its point all begin at offset 0; the second wrapper and
    // its point begin together as well.
    Wrapper first, second;
    first.inner.x = 1;
    first.inner.name = "one";
    first.after = 10;
    second.inner.y = 2;
    second.after = 20;
    CSerializer writer;
    writer.WriteObject(first, 1);
    writer.WriteObject(second, 2);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    Wrapper readFirst, readSecond;
    // false means the object was found and read.
    EXPECT_FALSE(reader.ReadObject(readFirst, 1));
    EXPECT_FALSE(reader.ReadObject(readSecond, 2));
    EXPECT_TRUE(readFirst.inner == first.inner);
    EXPECT_EQ(readFirst.after, 10);
    EXPECT_TRUE(readSecond.inner == second.inner);
    EXPECT_EQ(readSecond.after, 20);
}

TEST(SerializerRoundTrip, EmptyObjectsFollowedByOthers) {
    std::vector<std::shared_ptr<Optional>> written(4);
    for (auto& o : written)
        o = std::make_shared<Optional>();
    written[2]->has = true;
    written[2]->value = 42;
    CSerializer writer;
    // Four elements, three of them empty and so without bytes of their own.
    writer.WriteObjectSequence(written, 3);
    Optional last;
    writer.WriteObject(last, 4); // empty as well, at the same offset as the last element
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    std::vector<std::shared_ptr<Optional>> read;
    reader.ReadObjectSequence(read, 3);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_FALSE(read[0]->has);
    EXPECT_FALSE(read[1]->has);
    EXPECT_TRUE(read[2]->has);
    EXPECT_EQ(read[2]->value, 42);
    EXPECT_FALSE(read[3]->has);
    Optional readLast;
    // The trailing empty object must still be found by its tag, though its start equals the end of
    // the data.
    EXPECT_FALSE(reader.ReadObject(readLast, 4));
}

TEST(SerializerRoundTrip, MissingTagsLeaveContainersAndObjectsUnchanged) {
    CSerializer writer;
    writer.WriteString("x", 1);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    CSerializer::StringMap map{{"keep", "me"}};
    std::set<int8_t> bytes{1};
    CSerializer::KeyRoleMap roles{{1, {2}}};
    std::vector<Point> points(1);
    std::vector<std::any> tweens{std::any(1)};
    Point point;
    point.x = 99;
    std::string text = "keep";
    // Each reader below asks for tag 2, which was never written, and must return without touching
    // its target.
    reader.ReadStringMap(map, 2);
    reader.ReadByteSet(bytes, 2);
    reader.ReadKeyRoleMap(roles, 2);
    reader.ReadObjectSequence(points, 2);
    reader.ReadTweenInfoVector(tweens, 2);
    // ReadObject reports the missing tag by returning true.
    EXPECT_TRUE(reader.ReadObject(point, 2));
    reader.ReadString(text, 2);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_EQ(roles.size(), 1u);
    EXPECT_EQ(points.size(), 1u);
    EXPECT_EQ(tweens.size(), 1u);
    EXPECT_EQ(point.x, 99);
    EXPECT_EQ(text, "keep");
}

TEST(SerializerRoundTrip, ContainerReadsReplaceContents) {
    CSerializer writer;
    const uint32_t three = 3;
    // The container is built by hand: the count goes under tag 1 and the untagged bytes follow it.
    writer.WriteField32(&three, 1); // byte set: count, then bytes
    for (uint8_t b : {0x80, 0x01, 0x80})
        writer.WriteByte(b);
    const uint32_t two = 2;
    writer.WriteField32(&two, 2); // string map with a repeated key
    writer.WriteString("k");
    writer.WriteString("first");
    writer.WriteString("k");
    writer.WriteString("second");
    writer.WriteString("pk", 3);
    writer.WriteString("pv");
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    std::set<int8_t> bytes{5};
    // Read from the current position; 0x80 appears twice but yields one -128, and the old element
    // 5 is dropped.
    reader.ReadByteSet(bytes);
    EXPECT_EQ(bytes, (std::set<int8_t>{-128, 1}));
    CSerializer::StringMap map{{"old", "x"}};
    reader.ReadStringMap(map, 2);
    // The repeated key keeps its first value, and the old pair is gone.
    EXPECT_EQ(map, (CSerializer::StringMap{{"k", "first"}}));
    std::string key, value;
    ASSERT_FALSE(reader.SeekField(3, false));
    // Two strings in a row, read from where SeekField left the position.
    reader.ReadStringPair(key, value);
    EXPECT_EQ(key, "pk");
    EXPECT_EQ(value, "pv");
}

namespace {

// Writes and reads int payloads; leaves every other value to the next extension.
class IntExtension : public ISerializerExtension {
public:
    // Takes only int32_t values and writes them under tag 1 of the object the caller has open.
    bool WriteAny(CSerializer& a, const std::any& value) override {
        if (value.type() != typeid(int32_t)) return false;
        a.WriteField(std::any_cast<int32_t>(value), 1);
        return true;
    }
    bool ReadAny(CSerializer& a, std::any& value) override {
        int32_t number = 0;
        // Returning false passes the object on to the next extension.
        if (a.SeekField(1, false)) return false;
        a.ReadField(number, 1);
        value = number;
        return true;
    }
};

class NeverExtension : public ISerializerExtension {
public:
    int asked = 0;
    // Counts each call and declines it.
    bool WriteAny(CSerializer&, const std::any&) override { return ++asked, false; }
    bool ReadAny(CSerializer&, std::any&) override { return ++asked, false; }
};

class SerializerExtensionTest : public ::testing::Test {
protected:
    // SerializerExtensions is shared by every archive, so it is emptied after each test.
    void TearDown() override { SerializerExtensions().clear(); }
};

} // namespace

TEST_F(SerializerExtensionTest, TweenVectorAsksExtensionsInOrder) {
    auto never = std::make_shared<NeverExtension>();
    // The order matters: each element is offered to the never extension first, then to the int
    // one.
    SerializerExtensions() = {never, std::make_shared<IntExtension>()};
    CSerializer writer;
    // The string has no extension: it becomes an empty object, and reads as nothing.
    writer.WriteTweenInfoVector({std::any(int32_t(4)), std::any(std::string("s")), std::any(int32_t(6))}, 5);
    const int32_t after = 77;
    writer.WriteField(after);
    // Asked once per element, three times in all, including for the string that no extension
    // writes.
    EXPECT_EQ(never->asked, 3);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    std::vector<std::any> read{std::any(0)};
    // Reading replaces the initial element; the string's empty object adds no entry, which leaves
    // 4 and 6.
    reader.ReadTweenInfoVector(read, 5);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(std::any_cast<int32_t>(read[0]), 4);
    EXPECT_EQ(std::any_cast<int32_t>(read[1]), 6);
    int32_t tail = 0;
    // The untagged field after the vector must still read 77, so skipping the empty element left
    // the position right.
    reader.ReadField(tail);
    EXPECT_EQ(tail, 77);
}

TEST(SerializerRoundTrip, FinishClosesObjectsLeftOpen) {
    CSerializer writer;
    // EndObject with nothing open must not close the root.
    writer.EndObject(); // nothing open: the root stays
    writer.BeginObject(1);
    const int32_t v = 3;
    writer.WriteField(v, 2);
    CSerializer reader;
    // Finish closes the object left open, so its tag 2 field is found inside tag 1.
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    ASSERT_FALSE(reader.SeekField(1, true));
    int32_t read = 0;
    reader.ReadField(read, 2);
    EXPECT_EQ(read, 3);
}

TEST(SerializerRoundTrip, NestingDeeperThanTheLimitReadsAsMissing) {
    auto root = MakeNode(0);
    Node* deepest = root.get();
    // Builds a chain kMaxDepth + 49 nodes long.
    for (int i = 1; i < int(CSerializer::kMaxDepth) + 50; ++i) {
        deepest->children.push_back(MakeNode(i));
        deepest = deepest->children.back().get();
    }
    CSerializer writer;
    writer.WriteObject(*root, 1);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    Node read;
    ASSERT_FALSE(reader.ReadObject(read, 1));
    // Reading stops at the depth limit and the nodes below it count as missing children.
    EXPECT_EQ(read.Depth(), CSerializer::kMaxDepth - 1); // the root takes one level
    // The depth is back at 1 once the nested reads unwind.
    EXPECT_EQ(reader.GetDepth(), 1u);
}

// ---------------------------------------------------------------- INLINE

namespace {

// Root header (tag 1 -> the int at 20, tag 2 -> the nested object at 24), the int, a
// nested object whose header holds tags 1 and 2 relative to its start + 4, and an untagged
// int after it.
Bytes InlineSample() {
    Le d;
    d.U32({2, 1, 20, 2, 24});    // root header, 20 bytes
    d.U32(0x1234);               // at 20
    const uint32_t h = d.Size(); // 24
    // Nested header: the distance 28, counted from h + 4 to the object's end, then two tags; 24 +
    // 24 header bytes + 8 field bytes = 56 = h + 4 + 28.
    d.U32({28, 2, 1, 20, 2, 24});
    d.U32({7, 8}); // the nested fields at h + 24 and h + 28
    EXPECT_EQ(d.Size(), h + 4 + 28);
    d.U32(99); // the root's data continues at h + 4 + E
    return d.bytes;
}

} // namespace

TEST(SerializerInline, NestedObjectContinuesAtItsEnd) {
    CSerializer reader;
    // Open with INLINE reads the root header and leaves the position at its end, byte 20.
    ASSERT_FALSE(reader.Open(INLINE, ToMemory(InlineSample())));
    EXPECT_EQ(reader.GetPosition(), 20u);
    int32_t top = 0, inner = 0, after = 0;
    reader.ReadField(top, 1);
    EXPECT_EQ(top, 0x1234);
    ASSERT_FALSE(reader.SeekField(2, true));
    reader.ReadField(inner, 1); // tag 2 of the nested object is never read
    // LeaveObject jumps to h + 4 + 28 = 56 whatever was read inside, so the untagged 99 comes
    // next.
    reader.LeaveObject();
    reader.ReadField(after);
    EXPECT_EQ(inner, 7);
    EXPECT_EQ(after, 99);
}

TEST(SerializerInline, DamagedNestedHeadersAreNotEntered) {
    struct Case {
        const char* what;
        uint32_t distance, tagCount;
    };
    for (const Case& c : {Case{"end past the data", 1000, 0}, Case{"end wraps", 0xFFFFFFFC, 0},
                          Case{"header longer than the object", 8, 1}, Case{"huge tag count", 28, 0x40000000},
                          Case{"end inside the header", 0, 0}}) {
        Le d;
        // A root header with no tags takes one word, so the nested header starts at 4 with its
        // distance and tag count, followed by filler.
        d.U32({0, c.distance, c.tagCount, 5, 5, 5, 5});
        CSerializer reader;
        ASSERT_FALSE(reader.Open(INLINE, ToMemory(d.bytes))) << c.what;
        Point p;
        // Each damaged header must be refused: ReadObject returns true, the depth stays at the
        // root and the position stays at 4.
        EXPECT_TRUE(reader.ReadObject(p)) << c.what;
        EXPECT_EQ(reader.GetDepth(), 1u) << c.what;
        EXPECT_EQ(reader.GetPosition(), 4u) << c.what;
    }
}

namespace {

// Two child lists that damaged data may point at the same bytes.
struct Twin : ISerializable {
    static inline int entered = 0;
    std::vector<Twin> left, right;
    void Serialize(CSerializer&) override {}
    void Deserialize(CSerializer& a) override {
        ++entered;
        a.ReadObjectSequence(left, 2);
        a.ReadObjectSequence(right, 3);
    }
};

} // namespace

TEST(SerializerInline, TagsSharingBytesCannotMultiplyTheWork) {
    // Each level's tags 2 and 3 point at the same count of 1 and the same child, so a
    // reader without a bound would enter 2^40 objects.
    Bytes chain = Le().U32({4, 0}).bytes; // the innermost object: no tags
    for (int level = 0; level < 40; ++level) {
        // A level is: distance, tag count 2, tags 2 and 3 both at 20 (from start + 4, the count
        // word at start + 24), the count 1, then the child; its end is start + 4 + distance.
        const uint32_t distance = 24 + uint32_t(chain.size());
        chain = Le().U32({distance, 2, 2, 20, 3, 20, 1}).Append(chain).bytes;
    }
    // Root header: one tag, tag 1 at 12, just past the header.
    const Bytes data = Le().U32({1, 1, 12}).Append(chain).bytes;
    CSerializer reader;
    ASSERT_FALSE(reader.Open(INLINE, ToMemory(data)));
    Twin twin;
    Twin::entered = 0;
    EXPECT_FALSE(reader.ReadObject(twin, 1));
    // More than 40 entries shows the chain was followed; the bound of one entry per 8 bytes (1140
    // / 8 = 142 here) keeps the shared bytes from being entered again and again.
    EXPECT_GT(Twin::entered, 40);
    EXPECT_LE(size_t(Twin::entered), data.size() / 8);
}

// ---------------------------------------------------------------- rewinding

// A reader that only looks (a check before the real read) comes back to its mark, though it
// left an object entered: the real read then reads every value as a fresh reader does.
TEST(SerializerRewind, AReadRewoundToItsMarkReadsAsAFreshReader) {
    CSerializer writer;
    writer.WriteObject(*MakeNode(1, {MakeNode(2, {MakeNode(3)}), MakeNode(4)}), 5);
    Point point;
    point.x = 7;
    point.name = "p";
    writer.WriteObject(point, 6);
    using Read = std::function<std::string(CSerializer&)>;
    struct Case {
        const char* what;
        SerializerFormat format;
        Bytes bytes;
        Read look; // a partial read, with its last object still entered
        Read all;
    } cases[] = {
        {"table", TABLE, ToBytes(writer.Finish()),
         [](CSerializer& r) {
             Node node;
             EXPECT_FALSE(r.ReadObject(node, 5));
             // Enters the point at tag 6 and stays inside it.
             EXPECT_FALSE(r.SeekField(6, true));
             int32_t x = 0;
             r.ReadField(x, 1);
             return std::to_string(node.Depth()) + "," + std::to_string(x);
         },
         [](CSerializer& r) {
             Node node;
             Point p;
             EXPECT_FALSE(r.ReadObject(node, 5));
             EXPECT_FALSE(r.ReadObject(p, 6));
             return std::to_string(node.Depth()) + "," + std::to_string(p.x) + "," + p.name;
         }},
        {"inline", INLINE, InlineSample(),
         [](CSerializer& r) {
             int32_t inner = 0;
             // Enters the nested object and reads its tag 2, which holds 8.
             EXPECT_FALSE(r.SeekField(2, true));
             r.ReadField(inner, 2);
             return std::to_string(inner);
         },
         [](CSerializer& r) {
             int32_t top = 0, inner = 0, after = 0;
             r.ReadField(top, 1);
             EXPECT_FALSE(r.SeekField(2, true));
             r.ReadField(inner, 1);
             r.LeaveObject();
             r.ReadField(after);
             return std::to_string(top) + "," + std::to_string(inner) + "," + std::to_string(after);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSerializer fresh, reader;
        ASSERT_FALSE(fresh.Open(c.format, ToMemory(c.bytes)));
        ASSERT_FALSE(reader.Open(c.format, ToMemory(c.bytes)));
        const std::string expected = c.all(fresh);
        // Mark captures the read state; Rewind must restore it even with an object still entered.
        const CSerializer::ReadMark mark = reader.Mark();
        // A result other than "0" shows that the partial read found data.
        EXPECT_NE(c.look(reader), "0");
        EXPECT_EQ(reader.GetDepth(), 2u);
        reader.Rewind(mark);
        EXPECT_EQ(reader.GetDepth(), 1u);
        EXPECT_EQ(c.all(reader), expected);
    }
}

// ---------------------------------------------------------------- damaged data

TEST(SerializerDamaged, RefusedTablesKeepEveryDefault) {
    // Four bytes, used only with an unknown format value.
    const Bytes data = Le().U32(5).bytes;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // "inside its own field" starts the table at 13, overlapping the final word at 16; "record cut
    // short" claims two records where only one fits; "no root record" has its only record start at
    // 4, not 0.
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"three bytes", {0, 0, 0}},
        {"table offset past the data", Le().U32({5, 1, 0, 0, 100}).bytes},
        {"table offset inside its own field", Le().U32({5, 1, 0, 0, 13}).bytes},
        {"no records", Le().U32({5, 0, 4}).bytes},
        {"huge record count", Le().U32({5, 0xFFFFFFFF, 0, 0, 4}).bytes},
        {"huge tag count", Le().U32({5, 1, 0, 0x20000000, 1, 0, 4}).bytes},
        {"record cut short", Le().U32({5, 2, 0, 0, 4, 4}).bytes},
        {"no root record", Le().U32({5, 1, 4, 1, 1, 0, 4}).bytes},
    };
    for (const auto& c : cases) {
        CSerializer reader;
        // Every case must be refused, and every read after that must leave its target as set
        // below.
        EXPECT_TRUE(reader.OpenForRead(ToMemory(c.bytes))) << c.what;
        int32_t number = -1;
        std::string text = "keep";
        CSerializer::StringMap map{{"a", "b"}};
        std::vector<Point> points(2);
        Point p;
        reader.ReadField(number);
        reader.ReadField(number, 1);
        reader.ReadString(text);
        reader.ReadStringMap(map);
        reader.ReadObjectSequence(points);
        EXPECT_TRUE(reader.ReadObject(p)) << c.what;
        EXPECT_EQ(number, -1) << c.what;
        EXPECT_EQ(text, "keep") << c.what;
        EXPECT_EQ(map.size(), 1u) << c.what;
        EXPECT_EQ(points.size(), 2u) << c.what;
    }
    CSerializer inlineReader;
    // The INLINE reader refuses two bytes, a huge root tag count and an unknown format value.
    EXPECT_TRUE(inlineReader.Open(INLINE, ToMemory({1, 0})));
    EXPECT_TRUE(inlineReader.Open(INLINE, ToMemory(Le().U32({0x10000000, 1, 2}).bytes)));
    EXPECT_TRUE(inlineReader.Open(static_cast<SerializerFormat>(2), ToMemory(data)));
}

TEST(SerializerDamaged, StringRunningPastTheEndReadsEmpty) {
    // Tag 1 holds a string length of 1000 with only a few bytes after it.
    const Bytes data = Le().U32({1000, 0x636261, 1, 0, 1, 1, 0, 8}).bytes;
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(ToMemory(data)));
    std::string text = "keep";
    reader.ReadString(text, 1);
    // The over-long string reads as empty instead of keeping the old text, and the position moves
    // only past the length word.
    EXPECT_EQ(text, "");
    EXPECT_EQ(reader.GetPosition(), 4u); // behind the length field
}

TEST(SerializerDamaged, HugeCountsEmptyTheirContainers) {
    // Each tag points at a count of 0xFFFFFFFF; the key role map's one role claims as many codes.
    Le d;
    for (int i = 0; i < 5; ++i)
        d.U32(0xFFFFFFFF);
    // At offset 20: count 1, key 1, a code count of 0xFFFFFFFF, then 2.
    d.U32({1, 1, 0xFFFFFFFF, 2});
    const uint32_t dataLength = d.Size();
    d.U32({1, 0, 6});
    for (uint32_t tag = 1; tag <= 6; ++tag)
        d.U32(tag).U32((tag - 1) * 4);
    d.U32(dataLength);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(ToMemory(d.bytes)));
    CSerializer::StringMap map{{"a", "b"}};
    std::set<int8_t> bytes{1};
    CSerializer::KeyRoleMap roles{{1, {1}}};
    std::vector<Point> points(1);
    std::vector<std::any> tweens{std::any(1)};
    reader.ReadStringMap(map, 1);
    // A count that cannot fit leaves the position just past the count word.
    EXPECT_EQ(reader.GetPosition(), 4u);
    reader.ReadByteSet(bytes, 2);
    reader.ReadKeyRoleMap(roles, 3);
    reader.ReadObjectSequence(points, 4);
    reader.ReadTweenInfoVector(tweens, 5);
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(roles.empty());
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(tweens.empty());
    reader.ReadKeyRoleMap(roles, 6);
    EXPECT_EQ(roles, (CSerializer::KeyRoleMap{{1, {}}}));
    // 20 plus the count, key and code-count words gives 32.
    EXPECT_EQ(reader.GetPosition(), 32u); // the codes were not read
}

TEST(SerializerDamaged, MoreElementsThanRecordsIsDamage) {
    CSerializer writer;
    const uint32_t claimed = 3;
    // Count 3 under tag 1, followed by one untagged Point and so only one record.
    writer.WriteField32(&claimed, 1);
    Point p;
    writer.WriteObject(p); // one record for three elements
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    std::vector<Point> points(5);
    reader.ReadObjectSequence(points, 1);
    // The sequence is emptied rather than partly filled or left with five elements.
    EXPECT_TRUE(points.empty());
}

TEST(SerializerDamaged, EveryCutAndEveryByteChangeReadsSafely) {
    Rich written = FilledRich();
    const Bytes good = ToBytes(WriteRoot(written));
    const Bytes untaggedGood = ToBytes(WriteRoot(written, true));
    // A refused table read must leave Rich at its defaults; the INLINE and untagged reads have no
    // expected values here and only have to finish.
    auto readAll = [](const Bytes& bytes, const char* what, size_t at) {
        bool refused = false;
        Rich table = ReadRoot<Rich>(ToMemory(bytes), &refused);
        if (refused) {
            EXPECT_TRUE(table == Rich()) << what << " " << at;
        }
        CSerializer inlineReader;
        Rich viaInline;
        if (!inlineReader.Open(INLINE, ToMemory(bytes))) viaInline.Deserialize(inlineReader);
        ReadRoot<Rich>(ToMemory(bytes), nullptr, true);
    };
    for (size_t cut = 0; cut < good.size(); ++cut)
        readAll(Bytes(good.begin(), good.begin() + cut), "cut", cut);
    for (size_t cut = 0; cut < untaggedGood.size(); ++cut)
        readAll(Bytes(untaggedGood.begin(), untaggedGood.begin() + cut), "untagged cut", cut);
    // Each byte is set to four values in turn, including 0x00 and 0xFF, which turn counts and
    // lengths into zero or huge values.
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
            Bytes changed = good;
            changed[at] = value;
            readAll(changed, "changed", at);
        }
    }
}
