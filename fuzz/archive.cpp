// Reads arbitrary bytes as a TABLE archive, as an INLINE archive and as an untagged archive,
// with a value type that uses every kind of field. A TABLE read must also survive a second
// round: writing what was read and reading it back gives the same bytes again.
#include <algorithm>
#include <any>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Serializer.h"

namespace {

struct Leaf : ISerializable {
    int32_t x = 0;
    float y = 0;
    std::string name;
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
};

struct Tree : ISerializable {
    int32_t value = 0;
    size_t Depth() const {
        size_t deepest = 0;
        for (const auto& child : children)
            deepest = std::max(deepest, child->Depth());
        return deepest + 1;
    }
    std::vector<std::shared_ptr<Tree>> children;
    Leaf leaf;
    void Serialize(CSerializer& a) override {
        a.WriteField(value, 1);
        a.WriteObjectSequence(children, 2);
        a.WriteObject(leaf, 3);
    }
    void Deserialize(CSerializer& a) override {
        a.ReadField(value, 1);
        a.ReadObjectSequence(children, 2);
        (void)a.ReadObject(leaf, 3); // damaged data: whatever reads, reads
    }
};

class IntTween : public ISerializerExtension {
public:
    bool WriteAny(CSerializer& a, const std::any& value) override {
        if (value.type() != typeid(int32_t)) return false;
        a.WriteField(std::any_cast<int32_t>(value), 1);
        return true;
    }
    bool ReadAny(CSerializer& a, std::any& value) override {
        int32_t number = 0;
        a.ReadField(number, 1);
        value = number;
        return true;
    }
};

struct Everything : ISerializable {
    uint8_t byte = 0;
    bool flag = false;
    int32_t number = 0;
    std::string text;
    CSerializer::StringMap map;
    std::set<int8_t> byteSet;
    CSerializer::KeyRoleMap roles;
    Leaf leaf;
    std::deque<Leaf> leaves;
    Tree tree;
    std::vector<std::any> tweens;
    std::string key;
    Leaf keyed;
    std::string tail;

    void Serialize(CSerializer& a) override {
        a.WriteByte(byte, 1);
        a.WriteField(flag, 2);
        a.WriteField(number, 3);
        a.WriteString(text, 4);
        a.WriteStringMap(map, 5);
        const uint32_t count = static_cast<uint32_t>(byteSet.size());
        a.WriteField32(&count, 6);
        for (int8_t b : byteSet)
            a.WriteField(b);
        a.WriteKeyRoleMap(roles, 7);
        a.WriteObject(leaf, 8);
        a.WriteObjectSequence(leaves, 9);
        a.WriteObject(tree, 10);
        a.WriteTweenInfoVector(tweens, 11);
        a.WriteString(key);
        a.WriteObject(keyed);
        a.WriteString(tail);
    }
    void Deserialize(CSerializer& a) override {
        a.ReadByte(byte, 1);
        a.ReadField(flag, 2);
        a.ReadField(number, 3);
        a.ReadString(text, 4);
        a.ReadStringMap(map, 5);
        a.ReadByteSet(byteSet, 6);
        a.ReadKeyRoleMap(roles, 7);
        // Damaged data: missing objects keep their values.
        (void)a.ReadObject(leaf, 8);
        a.ReadObjectSequence(leaves, 9);
        (void)a.ReadObject(tree, 10);
        a.ReadTweenInfoVector(tweens, 11);
        (void)a.ReadKeyedObject(key, keyed);
        a.ReadString(tail);
    }
};

MemoryPtr Write(Everything& value, bool untagged) {
    CSerializer archive;
    archive.SetUntagged(untagged);
    value.Serialize(archive);
    return archive.Finish();
}

bool Same(const MemoryPtr& a, const MemoryPtr& b) {
    return a->GetSize() == b->GetSize() && std::memcmp(a->GetData(), b->GetData(), a->GetSize()) == 0;
}

void ReadAs(SerializerFormat format, bool untagged, const MemoryPtr& input) {
    CSerializer archive;
    archive.SetUntagged(untagged);
    Everything value;
    const bool refused = archive.Open(format, input);
    value.Deserialize(archive);
    // Objects past the depth limit were not entered, so their records moved on to later
    // objects: such data does not read back as written, by design.
    if (refused || format != TABLE || value.tree.Depth() + 4 >= CSerializer::kMaxDepth) return;
    // What was read, written again, reads back to the same archive.
    const MemoryPtr first = Write(value, untagged);
    CSerializer again;
    again.SetUntagged(untagged);
    if (again.OpenForRead(first)) __builtin_trap();
    Everything copy;
    copy.Deserialize(again);
    if (!Same(first, Write(copy, untagged))) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    static const bool registered = [] {
        SerializerExtensions().push_back(std::make_shared<IntTween>());
        return true;
    }();
    (void)registered;
    const MemoryPtr input = MakeMemory(data, static_cast<uint32_t>(size));
    ReadAs(TABLE, false, input);
    ReadAs(INLINE, false, input);
    ReadAs(TABLE, true, input);
    return 0;
}
