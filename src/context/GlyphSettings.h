#pragma once

#include <string>

#include "core/Point.h"
#include "core/StateSync.h"

// The settings of a message layer's click-wait glyph and indicator layers, saved with every
// game state. What shows them lives above (tags/ClickGlyph.h); the families and the engine
// share these values through the context.

// The click-wait glyph of one message layer, set by the "glyph" tag.
class CGlyphInfo : public ISyncable {
public:
    // Carried inside the message layer after the last character.
    bool homing = false;
    // A glyph at click waits not followed by a page break, and at those that are.
    bool lineGlyphOn = false;
    bool pageGlyphOn = false;
    std::string lineGlyphLayer;
    std::string pageGlyphLayer;
    // Where a homing glyph sits.
    TPoint<int> lineGlyphOffset;
    TPoint<int> pageGlyphOffset;

    // Fields 1 homing, 2 and 3 the switches, 4 and 5 the paths, 6 to 9 the offsets; a
    // missing field keeps the current value.
    void Sync(CStateSync& sync) override {
        sync.Field(homing, 1);
        sync.Field(lineGlyphOn, 2);
        sync.Field(pageGlyphOn, 3);
        sync.String(lineGlyphLayer, 4);
        sync.String(pageGlyphLayer, 5);
        sync.Field(lineGlyphOffset.x, 6);
        sync.Field(lineGlyphOffset.y, 7);
        sync.Field(pageGlyphOffset.x, 8);
        sync.Field(pageGlyphOffset.y, 9);
    }
};

// An indicator layer of a message layer (automatic mode, backlog).
class CIconInfo : public ISyncable {
public:
    bool iconOn = false;
    std::string iconLayer;

    // Fields 1 the switch, 2 the layer's path.
    void Sync(CStateSync& sync) override {
        sync.Field(iconOn, 1);
        sync.String(iconLayer, 2);
    }
};
