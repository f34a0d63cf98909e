#pragma once

#include <cstdint>
#include <string>

#include "core/SavedFields.h"
#include "core/Serializer.h"

// One function per saved group, for both directions. A group that is saved names each field
// once, in one function, with its tag: the same calls write the fields when saving and read
// them back when loading, so the tags and the order of the fields in the archive cannot
// drift apart between the writer and the reader (an untagged archive is read by position).
//
// The numbers are the names of core/SavedFields.h, one list per archive level.
//
// Each call takes the member by reference. Saving writes it; loading replaces it with what
// the archive holds and keeps it when the field is missing, as the archive's readers do.
// Where the directions differ on purpose (a value converted before it is written, a field
// only written under a condition, a fix-up after reading), the group asks IsSaving() or
// IsLoading() around the calls and says why.
class CStateSync {
public:
    enum Direction { SAVING, LOADING };

    CStateSync(CSerializer& archive, Direction direction) : archive(archive), direction(direction) {}

    bool IsSaving() const { return direction == SAVING; }
    bool IsLoading() const { return direction == LOADING; }
    CSerializer& Archive() const { return archive; }

    // A byte or 4-byte value (bool, ints, floats, enums of that size).
    template <class T> void Field(T& value, uint32_t tag = 0) {
        if (IsSaving()) {
            archive.WriteField(value, tag);
        } else {
            archive.ReadField(value, tag);
        }
    }
    void String(std::string& value, uint32_t tag = 0) {
        if (IsSaving()) {
            archive.WriteString(value, tag);
        } else {
            archive.ReadString(value, tag);
        }
    }
    void StringMap(CSerializer::StringMap& value, uint32_t tag = 0) {
        if (IsSaving()) {
            archive.WriteStringMap(value, tag);
        } else {
            archive.ReadStringMap(value, tag);
        }
    }
    void StringMap(CParamMap& value, uint32_t tag = 0) {
        if (IsSaving()) {
            archive.WriteStringMap(value, tag);
        } else {
            archive.ReadStringMap(value, tag);
        }
    }
    // A nested object. True when loading finds none (the value is then unchanged); saving
    // always writes it.
    [[nodiscard]] bool Object(ISerializable& value, uint32_t tag = 0) {
        if (IsSaving()) {
            archive.WriteObject(value, tag);
            return false;
        }
        return archive.ReadObject(value, tag);
    }
    // u32 count, then one nested object per element (see CSerializer::WriteObjectSequence).
    template <class Container> void ObjectSequence(Container& values, uint32_t tag = 0) {
        if (IsSaving()) {
            archive.WriteObjectSequence(values, tag);
        } else {
            archive.ReadObjectSequence(values, tag);
        }
    }

private:
    CSerializer& archive;
    const Direction direction;
};

// A saved object whose one Sync serves as its Serialize and its Deserialize. A type that
// fixes up what it read overrides Deserialize, calls this one first and then fixes up.
class ISyncable : public ISerializable {
public:
    virtual void Sync(CStateSync& sync) = 0;

    void Serialize(CSerializer& archive) final {
        CStateSync sync(archive, CStateSync::SAVING);
        Sync(sync);
    }
    void Deserialize(CSerializer& archive) override {
        CStateSync sync(archive, CStateSync::LOADING);
        Sync(sync);
    }
};
