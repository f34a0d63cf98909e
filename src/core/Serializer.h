#pragma once

#include <any>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/BinaryStream.h"
#include "core/Memory.h"
#include "core/ParamMap.h"

class CSerializer;

// Everything that is saved or indexed writes its fields into an archive and reads them back.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void Serialize(CSerializer& archive) = 0;
    virtual void Deserialize(CSerializer& archive) = 0;
};

// Plug-in for type-erased values; the process-wide list is asked in order until one
// answers true (handled).
class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    virtual bool WriteAny(CSerializer& archive, const std::any& value) = 0;
    virtual bool ReadAny(CSerializer& archive, std::any& value) = 0;
};

std::vector<std::shared_ptr<ISerializerExtension>>& SerializerExtensions();

enum SerializerFormat : int32_t {
    TABLE = 0,
    INLINE = 1,
};

// The tagged binary archive (little-endian). Fields may carry a tag (0 = untagged, read by
// position); a reader finds tagged fields by tag, keeps its default for a field the data
// lacks and ignores fields it does not know. Objects nest. Writes the TABLE form (all tag
// tables after the data); reads TABLE and the older INLINE form.
//
// Reading never reads outside the attached buffer: table offsets, counts and string lengths
// from the data are bounded by the bytes that remain. A count that the remaining bytes
// cannot hold is damaged data: its container ends up empty. A string whose length runs past
// the end reads as empty and the position stays behind the length field.
class CSerializer {
public:
    struct ObjectRecord {
        uint32_t start = 0;
        std::unordered_map<uint32_t, uint32_t> tags; // tag -> absolute offset
    };

    using StringMap = std::map<std::string, std::string>;
    using KeyRoleMap = std::map<uint32_t, std::set<uint32_t>>;

    // Objects nested deeper than this are not entered when reading (they read as missing),
    // so hostile data cannot exhaust the stack through a self-nesting value type.
    static constexpr size_t kMaxDepth = 1000;

    CSerializer();
    static std::shared_ptr<CSerializer> Make() { return std::make_shared<CSerializer>(); }

    // --- writing ---
    void WriteByte(uint8_t value, uint32_t tag = 0);
    void WriteField32(const void* value, uint32_t tag = 0); // 4 bytes: ints and floats alike
    void WriteString(const std::string& value, uint32_t tag = 0);
    void WriteStringMap(const StringMap& value, uint32_t tag = 0);
    void WriteStringMap(const CParamMap& value, uint32_t tag = 0);
    void WriteKeyRoleMap(const KeyRoleMap& value, uint32_t tag = 1);
    void BeginObject(uint32_t tag = 0);
    void EndObject();
    void WriteObject(ISerializable& value, uint32_t tag = 0);
    // u32 count (tagged), then each value as a nested object (tag 0) written by the first
    // extension that handles it; unhandled values become empty objects.
    void WriteTweenInfoVector(const std::vector<std::any>& values, uint32_t tag = 0);

    // Typed conveniences over WriteByte / WriteField32.
    template <class T> void WriteField(const T& value, uint32_t tag = 0) {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 4));
        if constexpr (sizeof(T) == 1) {
            uint8_t byte;
            std::memcpy(&byte, &value, 1);
            WriteByte(byte, tag);
        } else {
            WriteField32(&value, tag);
        }
    }

    // u32 count, then each element as a nested object with tag 0. Elements are
    // ISerializable values or (shared) pointers to them.
    template <class Container> void WriteObjectSequence(const Container& values, uint32_t tag = 0);

    // Closes every object still open (the root last), appends the object table and returns
    // the whole archive. A second call returns the same bytes again.
    MemoryPtr Finish();
    void Reset();

    // --- reading ---
    // Attaches memory and prepares the root object. True when the data cannot be an archive
    // of that form (table or header outside the data, no root record); the archive is then
    // empty and every read keeps its default.
    [[nodiscard]] bool Open(SerializerFormat format, MemoryPtr memory);
    [[nodiscard]] bool OpenForRead(MemoryPtr memory) { return Open(TABLE, std::move(memory)); }

    // True when the current object lacks the tag (nothing entered, position unchanged), or
    // when enter is asked and no further nested object can be entered.
    [[nodiscard]] bool SeekField(uint32_t tag, bool enter);
    void ReadByte(uint8_t& value, uint32_t tag = 0);
    void ReadField32(void* value, uint32_t tag = 0);
    void ReadString(std::string& value, uint32_t tag = 0);
    void ReadStringMap(StringMap& value, uint32_t tag = 0);
    void ReadStringMap(CParamMap& value, uint32_t tag = 0);
    void ReadStringPair(std::string& key, std::string& value);
    void ReadByteSet(std::set<int8_t>& value, uint32_t tag = 1);
    void ReadKeyRoleMap(KeyRoleMap& value, uint32_t tag = 1);
    // Reads a nested value: enter (by tag), Deserialize, leave. True when the object is
    // missing; the value is then unchanged.
    [[nodiscard]] bool ReadObject(ISerializable& value, uint32_t tag = 0);
    // Key string, then the value as the next nested object. True when that object is missing.
    [[nodiscard]] bool ReadKeyedObject(std::string& key, ISerializable& value);
    // Cleared, then one value per element that an extension reads; elements that no
    // extension handles are dropped.
    void ReadTweenInfoVector(std::vector<std::any>& values, uint32_t tag = 0);
    void LeaveObject();

    template <class T> void ReadField(T& value, uint32_t tag = 0) {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 4));
        if constexpr (std::is_same_v<T, bool>) {
            // Any byte other than 0 is true; copying it into a bool would not be a valid bool.
            uint8_t byte = value ? 1 : 0;
            ReadByte(byte, tag);
            value = byte != 0;
        } else if constexpr (sizeof(T) == 1) {
            uint8_t byte;
            std::memcpy(&byte, &value, 1);
            ReadByte(byte, tag);
            std::memcpy(&value, &byte, 1);
        } else {
            ReadField32(&value, tag);
        }
    }

    // Counterpart of WriteObjectSequence; the container is cleared and filled (it stays
    // unchanged when the tag is missing). Elements that are shared pointers are made with
    // std::make_shared of their element type.
    template <class Container> void ReadObjectSequence(Container& values, uint32_t tag = 0);

    // --- state ---
    SerializerFormat GetFormat() const { return format; }
    bool IsUntagged() const { return untagged; }
    void SetUntagged(bool value) { untagged = value; }
    CBinaryStream& GetStream() { return *stream; }
    // The data attached for reading (null before Open): a second reader may open it too.
    const MemoryPtr& GetReadBuffer() const { return stream->GetReadBuffer(); }
    uint32_t GetPosition() const { return stream->position; }
    // Bytes between the position and the end of the attached data.
    uint32_t Remaining() const { return stream->Remaining(); }
    // Nesting depth of the current object (the root is 1).
    size_t GetDepth() const { return objectStack.size(); }
    // Whether a read since Open met what no writer makes: a string length or a count that
    // runs past the end of the data, or a tagged object whose record does not begin where
    // the tag says (TABLE). The read itself keeps to the rules above; this only tells the
    // caller that what it read is not what was written.
    bool MetDamage() const { return damaged; }

    // A place in the reading to come back to. A reader that only looks (a check before the
    // real read) marks the archive, reads, and rewinds, so that the real read finds every
    // object and field as it was, without the data being opened a second time.
    struct ReadMark {
        uint32_t position = 0;
        size_t depth = 0;
        size_t nextObject = 0;
        uint32_t inlineEntriesLeft = 0;
        bool damaged = false;
    };
    ReadMark Mark() const;
    // Leaves the objects entered since the mark and reads on from it again.
    void Rewind(const ReadMark& mark);

private:
    void StartRoot();
    void RecordTag(uint32_t tag);
    void CloseCurrentObject();
    void WriteU32(uint32_t value) { stream->Write(&value, 4); }
    // True when a tagged read finds nothing to read (tag missing or archive refused).
    bool Missing(uint32_t tag);
    // Reads a container's u32 count. True when the tag is missing (container unchanged);
    // otherwise count is what was read, or 0 when it could not be read or the remaining bytes
    // cannot hold that many elements of minimumElementBytes each (0: nested objects).
    [[nodiscard]] bool ReadCount(uint32_t& count, uint32_t tag, uint32_t minimumElementBytes);
    // A string map's pairs into either kind of map.
    template <class Map> void ReadStringPairs(Map& value, uint32_t tag);
    // How many nested objects could still be entered, as an upper bound for counts.
    uint32_t ObjectCapacity() const;
    // Unless untagged: SeekField (tag, true). True when no object was entered.
    [[nodiscard]] bool EnterObject(uint32_t tag);
    [[nodiscard]] bool EnterNextObject();
    [[nodiscard]] bool EnterInlineObject();
    [[nodiscard]] bool OpenTable();
    [[nodiscard]] bool OpenInline();

    SerializerFormat format = TABLE;
    std::shared_ptr<CBinaryStream> stream;
    bool untagged = false;
    // Open refused the data: every read keeps its default.
    bool refused = false;
    bool damaged = false;
    // INLINE: objects that may still be entered. Each object of sound data has its own
    // header of at least 8 bytes and is entered once, so size / 8 entries suffice; the budget
    // stops data whose tags point back at the same objects from being read over and over.
    uint32_t inlineEntriesLeft = 0;
    std::deque<ObjectRecord> objectStack;
    // Reading TABLE data: every record but the root's, in the order they are entered;
    // nextObject is the next to enter, and enteredSlots the slot of each entered one that
    // the stack holds, where leaving puts it back.
    std::deque<ObjectRecord> objectList;
    size_t nextObject = 0;
    std::vector<size_t> enteredSlots;
    // Writing: slot in objectList of every open object (the root first), so records are
    // listed in the order objects began.
    std::vector<size_t> openSlots;
};

// ---- template members ----

namespace serializer_detail {
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
} // namespace serializer_detail

template <class Container> void CSerializer::WriteObjectSequence(const Container& values, uint32_t tag) {
    uint32_t count = static_cast<uint32_t>(values.size());
    WriteField32(&count, tag);
    for (const auto& element : values) {
        if constexpr (serializer_detail::IsSharedPtr<std::decay_t<decltype(element)>>::value) {
            WriteObject(*element, 0);
        } else {
            WriteObject(const_cast<std::decay_t<decltype(element)>&>(element), 0);
        }
    }
}

template <class Container> void CSerializer::ReadObjectSequence(Container& values, uint32_t tag) {
    uint32_t count = 0;
    if (ReadCount(count, tag, 0)) return;
    values.clear();
    using Element = typename Container::value_type;
    for (uint32_t i = 0; i < count; ++i) {
        if constexpr (serializer_detail::IsSharedPtr<Element>::value) {
            auto element = std::make_shared<typename Element::element_type>();
            if (ReadObject(*element, 0)) break; // no object left to enter
            values.push_back(std::move(element));
        } else {
            Element element{};
            if (ReadObject(element, 0)) break;
            values.push_back(std::move(element));
        }
    }
}
