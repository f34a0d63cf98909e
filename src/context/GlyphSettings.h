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

    // A missing field keeps the current value.
    void Sync(CStateSync& sync) override {
        sync.Field(homing, GlyphField::kHoming);
        sync.Field(lineGlyphOn, GlyphField::kLineGlyphOn);
        sync.Field(pageGlyphOn, GlyphField::kPageGlyphOn);
        sync.String(lineGlyphLayer, GlyphField::kLineGlyphLayer);
        sync.String(pageGlyphLayer, GlyphField::kPageGlyphLayer);
        sync.Field(lineGlyphOffset.x, GlyphField::kLineGlyphX);
        sync.Field(lineGlyphOffset.y, GlyphField::kLineGlyphY);
        sync.Field(pageGlyphOffset.x, GlyphField::kPageGlyphX);
        sync.Field(pageGlyphOffset.y, GlyphField::kPageGlyphY);
    }
};

// An indicator layer of a message layer (automatic mode, backlog).
class CIconInfo : public ISyncable {
public:
    bool iconOn = false;
    std::string iconLayer;

    void Sync(CStateSync& sync) override {
        sync.Field(iconOn, IconField::kIconOn);
        sync.String(iconLayer, IconField::kIconLayer);
    }
};
