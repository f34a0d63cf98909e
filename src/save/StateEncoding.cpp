#include "save/StateEncoding.h"

#include <utility>

namespace state_encoding {

namespace {

// One tween as a nested object: the plug-ins are offered a pointer to the record, as the
// backlog's page tweens are; the first that takes it writes or fills it.
struct TweenSlot : public ISerializable {
    CTextLayer::CTweenInfo info;
    bool handled = false;

    void Serialize(CSerializer& archive) override {
        const std::any value(&info);
        for (const auto& extension : SerializerExtensions())
            if (extension->WriteAny(archive, value)) return;
    }
    void Deserialize(CSerializer& archive) override {
        std::any value(&info);
        for (const auto& extension : SerializerExtensions()) {
            if (extension->ReadAny(archive, value)) {
                handled = true;
                return;
            }
        }
    }
};

} // namespace

void WriteTweenListMap(CSerializer& archive, const TweenListMap& values, uint32_t tag) {
    const auto count = static_cast<uint32_t>(values.size());
    archive.WriteField(count, tag);
    std::vector<TweenSlot> slots;
    for (const auto& [key, list] : values) {
        archive.WriteString(key);
        slots.assign(list.size(), TweenSlot{});
        for (size_t i = 0; i < list.size(); ++i)
            slots[i].info = list[i];
        archive.WriteObjectSequence(slots);
    }
}

void ReadTweenListMap(CSerializer& archive, TweenListMap& values, uint32_t tag) {
    if (!IsPresent(archive, tag)) return;
    uint32_t count = 0;
    archive.ReadField(count, tag);
    values.clear();
    for (uint32_t i = 0; i < count && archive.Remaining() >= 8; ++i) {
        std::string key;
        archive.ReadString(key);
        std::vector<TweenSlot> slots;
        archive.ReadObjectSequence(slots);
        TweenList& list = values[key];
        list.clear();
        // A record no plug-in could read is dropped, as the backlog drops its own.
        for (const TweenSlot& slot : slots)
            if (slot.handled) list.push_back(slot.info);
    }
}

} // namespace state_encoding
