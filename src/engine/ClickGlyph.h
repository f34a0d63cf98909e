#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/Point.h"
#include "core/StateSync.h"
#include "engine/EngineContext.h"

class CLayerSet;
class COrvanteLayer;

// The click-wait glyph of one message layer, set by the "glyph" tag.
class IEngineContext::CGlyphInfo : public ISyncable {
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
class IEngineContext::CIconInfo : public ISyncable {
public:
    bool iconOn = false;
    std::string iconLayer;

    // Fields 1 the switch, 2 the layer's path.
    void Sync(CStateSync& sync) override {
        sync.Field(iconOn, 1);
        sync.String(iconLayer, 2);
    }
};

// The glyph a click wait shows once its text is complete: the current message layer's line
// glyph, or its page glyph when a page break follows the wait. A plain glyph is a layer of the
// tree made visible; a homing one is moved into a holder that the message layer draws after
// its last character, and put back where it was when hidden.
class CClickGlyph {
public:
    using CGlyphInfo = IEngineContext::CGlyphInfo;

    // Headless engines (no stage) show nothing.
    explicit CClickGlyph(IEngineContext& engine);
    ~CClickGlyph();
    CClickGlyph(const CClickGlyph&) = delete;
    CClickGlyph& operator=(const CClickGlyph&) = delete;

    // Shows the current message layer's glyph unless one is shown already.
    void Show();
    // Hides the shown glyph the way it was shown, whatever the settings say by now.
    void Hide();
    // The reset: every message layer's settings are forgotten.
    void ClearSettings() { glyphs.clear(); }

    // The settings per message layer name (the "glyph" tag writes them).
    std::map<std::string, CGlyphInfo>& Settings() { return glyphs; }
    // The path of the shown glyph; empty when none is shown.
    const std::string& ShownPath() const { return shownGlyph; }
    // The node a homing glyph travels in.
    const std::shared_ptr<COrvanteLayer>& Holder() const { return glyphHolder; }

private:
    IEngineContext& engine;
    std::map<std::string, CGlyphInfo> glyphs;
    std::shared_ptr<COrvanteLayer> glyphHolder;
    // The shown glyph's path, its layer and whether it was homing, so that it is hidden the
    // way it was shown.
    std::string shownGlyph;
    std::shared_ptr<CLayerSet> shownGlyphLayer;
    bool shownGlyphHoming = false;
};
