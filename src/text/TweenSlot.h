#pragma once

#include <any>

#include "core/Serializer.h"
#include "text/TextLayer.h"

// One text tween record as a nested archive object. The record's form belongs to whichever
// serializer extension takes a pointer to a tween record (the save data's plug-in), so the
// backlog's page tweens and the game state's scene tweens are written and read alike.
struct CTweenSlot : public ISerializable {
    CTextLayer::CTweenInfo info;
    // Reading: an extension filled `info`.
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
