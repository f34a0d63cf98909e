/*
 * Saves and loads maps of tween lists by wrapping each record in a CTweenSlot, so the archive's
 * object-sequence routines can write and read them. On reading, only slots a plug-in marked
 * handled are kept.
 */
#include "save/StateEncoding.h"

#include <utility>

#include "text/TweenSlot.h"

namespace state_encoding {

void WriteTweenListMap(CSerializer& archive, const TweenListMap& values, uint32_t tag) {
    const auto count = static_cast<uint32_t>(values.size());
    archive.WriteField(count, tag);
    std::vector<CTweenSlot> slots;
    for (const auto& [key, list] : values) {
        archive.WriteString(key);
        // assign resets every slot, so nothing from the previous key's slots carries over.
        slots.assign(list.size(), CTweenSlot{});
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
    // 8 bytes is a key's length plus the sequence count, so a damaged count stops once the data
    // runs out.
    for (uint32_t i = 0; i < count && archive.Remaining() >= 8; ++i) {
        std::string key;
        archive.ReadString(key);
        std::vector<CTweenSlot> slots;
        archive.ReadObjectSequence(slots);
        // A key that appears twice in the data replaces its earlier list.
        TweenList& list = values[key];
        list.clear();
        // A record no plug-in could read is dropped, as the backlog drops its own.
        for (const CTweenSlot& slot : slots)
            if (slot.handled) list.push_back(slot.info);
    }
}

} // namespace state_encoding
