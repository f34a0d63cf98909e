#include "core/Serializer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

// Fields are copied as the host holds them; the archive is little-endian.
static_assert(std::endian::native == std::endian::little);

std::vector<std::shared_ptr<ISerializerExtension>>& SerializerExtensions() {
    static std::vector<std::shared_ptr<ISerializerExtension>> extensions;
    return extensions;
}

namespace {

// Reads u32 values from [position, end) of a buffer; a read that does not fit fails.
struct Cursor {
    const uint8_t* data;
    uint32_t position;
    uint32_t end;

    uint32_t Left() const { return position < end ? end - position : 0; }
    bool U32(uint32_t& value) {
        if (Left() < 4) return true;
        std::memcpy(&value, data + position, 4);
        position += 4;
        return false;
    }
};

} // namespace

CSerializer::CSerializer() : stream(std::make_shared<CBinaryStream>()) { StartRoot(); }

void CSerializer::StartRoot() {
    objectStack.clear();
    objectList.clear();
    openSlots.clear();
    enteredSlots.clear();
    nextObject = 0;
    objectStack.emplace_back();
    objectList.emplace_back(); // the root's record is listed first
    openSlots.push_back(0);
    refused = false;
    damaged = false;
    inlineEntriesLeft = 0;
}

// ---------------------------------------------------------------- writing

void CSerializer::RecordTag(uint32_t tag) {
    if (untagged || tag == 0 || objectStack.empty()) return;
    objectStack.back().tags[tag] = stream->position; // a repeated tag keeps the later field
}

void CSerializer::WriteByte(uint8_t value, uint32_t tag) {
    RecordTag(tag);
    stream->Write(&value, 1);
}

void CSerializer::WriteField32(const void* value, uint32_t tag) {
    RecordTag(tag);
    stream->Write(value, 4);
}

void CSerializer::WriteString(const std::string& value, uint32_t tag) {
    RecordTag(tag);
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(value.size(), UINT32_MAX));
    WriteU32(length);
    stream->WriteBytes(value.data(), length);
}

namespace {

// Both kinds of string map iterate in key order, so they write the same bytes.
template <class Map> void WritePairs(CSerializer& archive, const Map& value) {
    for (const auto& [key, text] : value) {
        archive.WriteString(key);
        archive.WriteString(text);
    }
}

} // namespace

void CSerializer::WriteStringMap(const StringMap& value, uint32_t tag) {
    const uint32_t count = static_cast<uint32_t>(value.size());
    WriteField32(&count, tag);
    WritePairs(*this, value);
}

void CSerializer::WriteStringMap(const CParamMap& value, uint32_t tag) {
    const uint32_t count = static_cast<uint32_t>(value.size());
    WriteField32(&count, tag);
    WritePairs(*this, value);
}

void CSerializer::WriteKeyRoleMap(const KeyRoleMap& value, uint32_t tag) {
    const uint32_t count = static_cast<uint32_t>(value.size());
    WriteField32(&count, tag);
    for (const auto& [role, codes] : value) {
        WriteU32(role);
        WriteU32(static_cast<uint32_t>(codes.size()));
        for (uint32_t code : codes)
            WriteU32(code);
    }
}

void CSerializer::BeginObject(uint32_t tag) {
    if (untagged || objectStack.empty()) return;
    RecordTag(tag);
    objectStack.push_back(ObjectRecord{stream->position, {}});
    // Reserve the record's place now: records listed in the order objects began are in
    // ascending start order, with equal starts (an empty object, or one begun before its
    // parent wrote a byte) in the order a reader enters them.
    openSlots.push_back(objectList.size());
    objectList.emplace_back();
}

void CSerializer::EndObject() {
    // The root is closed only by Finish.
    if (untagged || openSlots.size() < 2) return;
    CloseCurrentObject();
}

void CSerializer::CloseCurrentObject() {
    objectList[openSlots.back()] = std::move(objectStack.back());
    objectStack.pop_back();
    openSlots.pop_back();
}

void CSerializer::WriteObject(ISerializable& value, uint32_t tag) {
    BeginObject(tag);
    value.Serialize(*this);
    EndObject();
}

void CSerializer::WriteTweenInfoVector(const std::vector<std::any>& values, uint32_t tag) {
    const uint32_t count = static_cast<uint32_t>(values.size());
    WriteField32(&count, tag);
    for (const auto& value : values) {
        BeginObject(0);
        for (const auto& extension : SerializerExtensions()) {
            if (extension->WriteAny(*this, value)) break;
        }
        EndObject();
    }
}

MemoryPtr CSerializer::Finish() {
    if (!openSlots.empty()) {
        const uint32_t dataLength = stream->position;
        while (!openSlots.empty() && !objectStack.empty())
            CloseCurrentObject();
        openSlots.clear();
        WriteU32(static_cast<uint32_t>(objectList.size()));
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        for (const auto& record : objectList) {
            WriteU32(record.start);
            WriteU32(static_cast<uint32_t>(record.tags.size()));
            // Ascending tags, so equal archives are equal bytes.
            pairs.assign(record.tags.begin(), record.tags.end());
            std::sort(pairs.begin(), pairs.end());
            for (const auto& [tag, offset] : pairs) {
                WriteU32(tag);
                WriteU32(offset);
            }
        }
        WriteU32(dataLength);
    }
    return stream->Flatten();
}

void CSerializer::Reset() {
    stream->Reset();
    StartRoot();
}

// ---------------------------------------------------------------- opening

bool CSerializer::Open(SerializerFormat newFormat, MemoryPtr memory) {
    format = newFormat;
    stream->Attach(std::move(memory));
    objectStack.clear();
    objectList.clear();
    openSlots.clear();
    enteredSlots.clear();
    nextObject = 0;
    refused = false;
    damaged = false;
    inlineEntriesLeft = 0;
    bool failed = true;
    if (format == TABLE) failed = OpenTable();
    if (format == INLINE) failed = OpenInline();
    if (failed) {
        // An empty archive with a bare root: nothing can be found or read.
        stream->Attach(nullptr);
        objectStack.assign(1, ObjectRecord{});
        objectList.clear();
        refused = true;
    }
    return failed;
}

bool CSerializer::OpenTable() {
    const MemoryPtr& memory = stream->GetReadBuffer();
    if (!memory || memory->GetSize() < 4) return true;
    const uint8_t* data = memory->GetData();
    const uint32_t tableEnd = memory->GetSize() - 4;
    uint32_t tableOffset = 0;
    std::memcpy(&tableOffset, data + tableEnd, 4);
    if (tableOffset > tableEnd) return true;

    Cursor table{data, tableOffset, tableEnd};
    uint32_t count = 0;
    // Every record takes at least 8 bytes (start, tag count).
    if (table.U32(count) || count == 0 || count > table.Left() / 8) return true;
    std::vector<ObjectRecord> records(count);
    for (auto& record : records) {
        uint32_t tagCount = 0;
        if (table.U32(record.start) || table.U32(tagCount) || tagCount > table.Left() / 8) return true;
        record.tags.reserve(tagCount);
        for (uint32_t i = 0; i < tagCount; ++i) {
            uint32_t tag = 0, offset = 0;
            table.U32(tag);
            table.U32(offset);
            record.tags.emplace(tag, offset); // a repeated tag keeps its first offset
        }
    }
    // Objects are entered in ascending start order. Equal starts keep the order in which
    // they are listed (the order the objects began), so none is lost.
    std::stable_sort(records.begin(), records.end(),
                     [](const ObjectRecord& a, const ObjectRecord& b) { return a.start < b.start; });
    if (records.front().start != 0) return true; // no root record

    objectList.assign(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    objectStack.push_back(std::move(objectList.front()));
    objectList.pop_front();
    stream->position = 0;
    return false;
}

bool CSerializer::OpenInline() {
    const MemoryPtr& memory = stream->GetReadBuffer();
    if (!memory || memory->GetSize() < 4) return true;
    const uint32_t size = memory->GetSize();
    Cursor header{memory->GetData(), 0, size};
    uint32_t tagCount = 0;
    header.U32(tagCount);
    if (tagCount > header.Left() / 8) return true;
    // The root's start field holds its end, the end of the data, like a nested object's.
    ObjectRecord root{size, {}};
    for (uint32_t i = 0; i < tagCount; ++i) {
        uint32_t tag = 0, offset = 0;
        header.U32(tag);
        header.U32(offset);
        if (offset < size) root.tags.emplace(tag, offset);
    }
    objectStack.push_back(std::move(root));
    stream->position = header.position;
    inlineEntriesLeft = size / 8;
    return false;
}

// ---------------------------------------------------------------- reading

bool CSerializer::SeekField(uint32_t tag, bool enter) {
    if (refused || objectStack.empty()) return true;
    if (tag != 0) {
        const auto& tags = objectStack.back().tags;
        const auto found = tags.find(tag);
        if (found == tags.end()) return true;
        stream->position = found->second;
    }
    if (!enter) return false;
    const uint32_t field = stream->position;
    if (EnterNextObject()) return true;
    // A tagged object begins where its parent's tag says: a record that does not lies in a
    // damaged table, and this object and every one after it read another's fields.
    if (tag != 0 && format == TABLE && objectStack.back().start != field) damaged = true;
    return false;
}

bool CSerializer::EnterNextObject() {
    if (objectStack.size() >= kMaxDepth) return true;
    if (format == INLINE) return EnterInlineObject();
    if (nextObject >= objectList.size()) return true;
    // Lent to the stack and given back on leaving, so a rewind finds every record again.
    enteredSlots.push_back(nextObject);
    objectStack.push_back(std::move(objectList[nextObject++]));
    stream->position = objectStack.back().start;
    return false;
}

bool CSerializer::EnterInlineObject() {
    if (inlineEntriesLeft == 0) return true;
    const MemoryPtr& memory = stream->GetReadBuffer();
    if (!memory) return true;
    // A nested object lies inside its parent (the root's end is the end of the data), and
    // its header inside itself, so leaving it always moves the position forward.
    const uint32_t start = stream->position;
    const uint32_t parentEnd = objectStack.back().start;
    Cursor header{memory->GetData(), start, parentEnd};
    uint32_t distance = 0, tagCount = 0;
    if (header.U32(distance) || header.U32(tagCount)) return true;
    const uint64_t base = uint64_t(start) + 4;
    const uint64_t end = base + distance;
    if (end > parentEnd || distance < 4 || tagCount > (distance - 4) / 8) return true;

    ObjectRecord record{static_cast<uint32_t>(end), {}};
    for (uint32_t i = 0; i < tagCount; ++i) {
        uint32_t tag = 0, offset = 0;
        header.U32(tag);
        header.U32(offset);
        if (offset < distance) record.tags.emplace(tag, static_cast<uint32_t>(base + offset));
    }
    objectStack.push_back(std::move(record));
    stream->position = header.position;
    --inlineEntriesLeft;
    return false;
}

void CSerializer::LeaveObject() {
    if (untagged || objectStack.size() < 2) return;
    if (format == INLINE) stream->position = objectStack.back().start;
    if (format == TABLE && !enteredSlots.empty()) {
        objectList[enteredSlots.back()] = std::move(objectStack.back());
        enteredSlots.pop_back();
    }
    objectStack.pop_back();
}

CSerializer::ReadMark CSerializer::Mark() const {
    return ReadMark{stream->position, objectStack.size(), nextObject, inlineEntriesLeft, damaged};
}

void CSerializer::Rewind(const ReadMark& mark) {
    while (objectStack.size() > mark.depth && objectStack.size() > 1)
        LeaveObject();
    stream->position = mark.position;
    nextObject = mark.nextObject;
    inlineEntriesLeft = mark.inlineEntriesLeft;
    damaged = mark.damaged;
}

bool CSerializer::Missing(uint32_t tag) { return refused || (!untagged && SeekField(tag, false)); }

bool CSerializer::EnterObject(uint32_t tag) {
    if (refused) return true;
    return !untagged && SeekField(tag, true);
}

void CSerializer::ReadByte(uint8_t& value, uint32_t tag) {
    if (Missing(tag)) return;
    (void)stream->Read(&value, 1); // all or nothing: value unchanged at the end of the data
}

void CSerializer::ReadField32(void* value, uint32_t tag) {
    if (Missing(tag)) return;
    (void)stream->Read(value, 4);
}

void CSerializer::ReadString(std::string& value, uint32_t tag) {
    if (Missing(tag)) return;
    uint32_t length = 0;
    // A length that runs past the end leaves the string empty and the position behind the
    // length field: the bytes that are there are not a whole string.
    const bool unread = stream->Read(&length, 4);
    if (unread || length == 0 || length > stream->Remaining()) {
        damaged = damaged || unread || length != 0;
        value.clear();
        return;
    }
    value.assign(reinterpret_cast<const char*>(stream->GetReadBuffer()->GetData() + stream->position),
                 length);
    stream->position += length;
}

uint32_t CSerializer::ObjectCapacity() const {
    // Untagged objects have no header; an element is taken to hold at least one byte.
    if (untagged) return stream->Remaining();
    if (format == INLINE) return std::min(stream->Remaining() / 8, inlineEntriesLeft);
    return static_cast<uint32_t>(objectList.size() - nextObject);
}

bool CSerializer::ReadCount(uint32_t& count, uint32_t tag, uint32_t minimumElementBytes) {
    if (Missing(tag)) return true;
    count = 0;
    uint32_t stored;
    if (stream->Read(&stored, 4)) {
        damaged = true;
        return false;
    }
    const uint32_t capacity =
        minimumElementBytes != 0 ? stream->Remaining() / minimumElementBytes : ObjectCapacity();
    if (stored <= capacity) count = stored;
    damaged = damaged || stored > capacity;
    return false;
}

template <class Map> void CSerializer::ReadStringPairs(Map& value, uint32_t tag) {
    uint32_t count = 0;
    if (ReadCount(count, tag, 8)) return;
    value.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string key, text;
        ReadStringPair(key, text);
        value.emplace(std::move(key), std::move(text)); // a repeated key keeps the first
    }
}

void CSerializer::ReadStringMap(StringMap& value, uint32_t tag) { ReadStringPairs(value, tag); }

void CSerializer::ReadStringMap(CParamMap& value, uint32_t tag) { ReadStringPairs(value, tag); }

void CSerializer::ReadStringPair(std::string& key, std::string& value) {
    ReadString(key);
    ReadString(value);
}

void CSerializer::ReadByteSet(std::set<int8_t>& value, uint32_t tag) {
    uint32_t count = 0;
    if (ReadCount(count, tag, 1)) return;
    value.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int8_t element = 0;
        if (stream->Read(&element, 1)) break;
        value.insert(element);
    }
}

void CSerializer::ReadKeyRoleMap(KeyRoleMap& value, uint32_t tag) {
    uint32_t count = 0;
    if (ReadCount(count, tag, 8)) return;
    value.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t role = 0, codeCount = 0;
        if (stream->Read(&role, 4)) break;
        (void)ReadCount(codeCount, 0, 4); // a count the data cannot hold reads as none
        auto& codes = value[role];
        for (uint32_t j = 0; j < codeCount; ++j) {
            uint32_t code = 0;
            if (stream->Read(&code, 4)) break;
            codes.insert(code);
        }
    }
}

bool CSerializer::ReadObject(ISerializable& value, uint32_t tag) {
    if (EnterObject(tag)) return true;
    value.Deserialize(*this);
    LeaveObject();
    return false;
}

bool CSerializer::ReadKeyedObject(std::string& key, ISerializable& value) {
    ReadString(key);
    return ReadObject(value, 0);
}

void CSerializer::ReadTweenInfoVector(std::vector<std::any>& values, uint32_t tag) {
    uint32_t count = 0;
    if (ReadCount(count, tag, 0)) return;
    values.clear();
    for (uint32_t i = 0; i < count; ++i) {
        if (EnterObject(0)) break;
        std::any value;
        bool handled = false;
        for (const auto& extension : SerializerExtensions()) {
            if (extension->ReadAny(*this, value)) {
                handled = true;
                break;
            }
        }
        LeaveObject();
        if (handled) values.push_back(std::move(value));
    }
}
