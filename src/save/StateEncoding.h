#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Serializer.h"
#include "core/StateSync.h"
#include "text/TextLayer.h"

// The container encodings of the game-state archive, one writer and one reader each, shared by
// every family that saves its members there, and a Sync for each that serves both directions. Elements carry
// no field ids; a map is written in key order. Sets of strings count as lists (in key order).
//
// Contract for every reader: when the field is missing the container stays as it was;
// otherwise it is emptied and refilled. Reading never runs past the data: an element that is
// not there ends the container (what was read so far stays), so a count from damaged data
// cannot loop or allocate beyond the bytes that remain.
//
// Untagged archives (the in-memory round trip of the debug skip) are read by position: a field
// then always counts as present, so readers must be called in the order the writers were.
namespace state_encoding {

// Whether a field can be read: always in an untagged archive, else when its tag is there.
inline bool IsPresent(CSerializer& archive, uint32_t tag) {
    return archive.IsUntagged() || !archive.SeekField(tag, false);
}

// ---- string list: u32 count, then the strings ----

template <class Container> void WriteStringList(CSerializer& archive, const Container& values, uint32_t tag) {
    const auto count = static_cast<uint32_t>(values.size());
    archive.WriteField(count, tag);
    for (const std::string& value : values)
        archive.WriteString(value);
}

// Fills any container with insert(end, value): vector, deque or set.
template <class Container> void ReadStringList(CSerializer& archive, Container& values, uint32_t tag) {
    if (!IsPresent(archive, tag)) return;
    uint32_t count = 0;
    archive.ReadField(count, tag);
    values.clear();
    for (uint32_t i = 0; i < count && archive.Remaining() >= 4; ++i) {
        std::string value;
        archive.ReadString(value);
        values.insert(values.end(), std::move(value));
    }
}

// ---- map of string (or i32) to object: u32 count, then key and object per entry ----

template <class Key, class Value>
void WriteObjectMap(CSerializer& archive, const std::map<Key, Value>& values, uint32_t tag) {
    static_assert(std::is_same_v<Key, std::string> || sizeof(Key) == 4);
    const auto count = static_cast<uint32_t>(values.size());
    archive.WriteField(count, tag);
    for (const auto& [key, value] : values) {
        if constexpr (std::is_same_v<Key, std::string>) {
            archive.WriteString(key);
        } else {
            archive.WriteField(key);
        }
        archive.WriteObject(const_cast<Value&>(value));
    }
}

template <class Key, class Value>
void ReadObjectMap(CSerializer& archive, std::map<Key, Value>& values, uint32_t tag) {
    if (!IsPresent(archive, tag)) return;
    uint32_t count = 0;
    archive.ReadField(count, tag);
    values.clear();
    // Every key takes 4 bytes at least (a string's length, or the i32 itself).
    for (uint32_t i = 0; i < count && archive.Remaining() >= 4; ++i) {
        Key key{};
        if constexpr (std::is_same_v<Key, std::string>) {
            archive.ReadString(key);
        } else {
            archive.ReadField(key);
        }
        Value value{};
        if (archive.ReadObject(value)) break; // no object left: the data ends here
        values.insert_or_assign(std::move(key), std::move(value));
    }
}

// ---- map of string to object list: u32 count, then key, u32 n and n objects per entry ----

template <class List>
void WriteObjectListMap(CSerializer& archive, const std::map<std::string, List>& values, uint32_t tag) {
    const auto count = static_cast<uint32_t>(values.size());
    archive.WriteField(count, tag);
    for (const auto& [key, list] : values) {
        archive.WriteString(key);
        archive.WriteObjectSequence(list);
    }
}

template <class List>
void ReadObjectListMap(CSerializer& archive, std::map<std::string, List>& values, uint32_t tag) {
    if (!IsPresent(archive, tag)) return;
    uint32_t count = 0;
    archive.ReadField(count, tag);
    values.clear();
    // A key and a list count: 8 bytes at least.
    for (uint32_t i = 0; i < count && archive.Remaining() >= 8; ++i) {
        std::string key;
        archive.ReadString(key);
        List list;
        archive.ReadObjectSequence(list);
        values.insert_or_assign(std::move(key), std::move(list));
    }
}

// ---- map of string to tween list: as an object list, each tween an object written by the
// archive plug-in that stores text tween records ----

using TweenList = CTextLayer::TweenList;
using TweenListMap = std::map<std::string, TweenList>;

void WriteTweenListMap(CSerializer& archive, const TweenListMap& values, uint32_t tag);
void ReadTweenListMap(CSerializer& archive, TweenListMap& values, uint32_t tag);

// ---- both directions: the writer when saving, the reader when loading ----

// A saved object that replaces the member whole when its field is there: loading reads it into
// a fresh value, so nothing of the member's old state (a block's old parameters) survives.
// True when loading finds no such field (the member is then unchanged).
template <class T> [[nodiscard]] bool SyncFreshObject(CStateSync& sync, T& value, uint32_t tag) {
    if (sync.IsSaving()) return sync.Object(value, tag);
    T read;
    if (sync.Object(read, tag)) return true;
    value = std::move(read);
    return false;
}

template <class Container> void SyncStringList(CStateSync& sync, Container& values, uint32_t tag) {
    if (sync.IsSaving()) {
        WriteStringList(sync.Archive(), values, tag);
    } else {
        ReadStringList(sync.Archive(), values, tag);
    }
}

template <class Key, class Value>
void SyncObjectMap(CStateSync& sync, std::map<Key, Value>& values, uint32_t tag) {
    if (sync.IsSaving()) {
        WriteObjectMap(sync.Archive(), values, tag);
    } else {
        ReadObjectMap(sync.Archive(), values, tag);
    }
}

template <class List>
void SyncObjectListMap(CStateSync& sync, std::map<std::string, List>& values, uint32_t tag) {
    if (sync.IsSaving()) {
        WriteObjectListMap(sync.Archive(), values, tag);
    } else {
        ReadObjectListMap(sync.Archive(), values, tag);
    }
}

inline void SyncTweenListMap(CStateSync& sync, TweenListMap& values, uint32_t tag) {
    if (sync.IsSaving()) {
        WriteTweenListMap(sync.Archive(), values, tag);
    } else {
        ReadTweenListMap(sync.Archive(), values, tag);
    }
}

} // namespace state_encoding
