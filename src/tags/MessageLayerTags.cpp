/*
 * Switches the current message layer and sets up its click glyphs. "chgmsg" takes or draws an id
 * and can push the previous id on messageLayerStack for "/chgmsg" to pop. It then selects the
 * layer on the stage and gives a new id the default font stack. Both tags end in
 * AnnounceMessageLayer. "glyph" stores the line and page glyph settings under the current layer's
 * id.
 */
#include <string>

#include "core/TextHelpers.h"
#include "display/OrvanteLayer.h"
#include "save/SaveData.h"
#include "script/OrvanteVariables.h"
#include "stage/Stage.h"
#include "tags/ClickGlyph.h"
#include "tags/TextTagMessages.h"
#include "tags/TextTags.h"
#include "tags/VariableTags.h"
#include "text/LinkableTextLayer.h"

namespace {

// Draws for an unnamed layer before one taken id is accepted: far more than there are ids,
// so a free one is found unless nearly all are in use.
constexpr int kMaxIdDraws = 1 << 20;

} // namespace

// Publishes the new current id in s.current_message_layer, reports it as a level-3 script message
// and hides the click glyph.
void CTextTags::AnnounceMessageLayer(const CScriptBlock& block) {
    const std::string id = engine.CurrentMessageLayerName();
    engine.Variables().SetString("s.current_message_layer", id);
    engine.ScriptError(3, block, kLayerChangedMessage, id.c_str());
    engine.HideClickGlyph();
}

void CTextTags::TagChgmsg(CScriptBlock& block, bool restore) {
    if (block.IsFlagOnUnlessZero("stack")) messageLayerStack.push_back(engine.CurrentMessageLayerName());
    std::string id = block.GetParam("id");
    if (!block.HasParam("id")) {
        // A drawn id must name a new layer: an existing one would take this layer's text.
        CStage* stage = engine.Stage();
        // After kMaxIdDraws taken draws the last drawn id is used even though it is in use.
        for (int draw = 0; draw < kMaxIdDraws; ++draw) {
            id = std::to_string(random.DrawRandom());
            const bool taken = fontStacks.count(id) != 0 || (stage && stage->MessageLayers().count(id) != 0);
            if (!taken) break;
        }
    }
    engine.SetCurrentMessageLayerName(id);
    int mode = 0;
    // Without "layered" the mode is 0; "0" gives -1 and any other value gives 1. With -1 the id's
    // recorded history is erased before the stage selects the layer.
    if (block.HasParam("layered")) mode = block.GetParam("layered") == "0" ? -1 : 1;
    if (mode == -1 && !restore) engine.SaveData().recordedTags.erase(id);
    if (CStage* stage = engine.Stage()) stage->SelectMessageLayer(id, mode);
    // Only an id seen for the first time gets the default font, applied to the current style and
    // saved unless restoring; a known id keeps its stack.
    if (fontStacks.count(id) == 0) {
        ApplyStyle(defaultFont);
        fontStacks[id] = FontStack{defaultFont};
        if (!restore) engine.SaveData().messageLayerFonts[id] = fontStacks[id];
    }
    AnnounceMessageLayer(block);
}

void CTextTags::TagSlashChgmsg(CScriptBlock& block, bool) {
    if (messageLayerStack.empty()) {
        engine.ScriptError(3, block, kNoChgmsgPairMessage, engine.CurrentMessageLayerName().c_str());
        return;
    }
    // The popped id is selected with mode 0, as "chgmsg" without "layered" is.
    const std::string id = messageLayerStack.back();
    messageLayerStack.pop_back();
    engine.SetCurrentMessageLayerName(id);
    if (CStage* stage = engine.Stage()) stage->SelectMessageLayer(id, 0);
    AnnounceMessageLayer(block);
}

void CTextTags::TagGlyph(CScriptBlock& block, bool) {
    CGlyphInfo& info = glyph.Settings()[engine.CurrentMessageLayerName()];
    CStage* stage = engine.Stage();
    // A glyph waits hidden until a click wait shows it; a path that names no layer yet is
    // looked up again then.
    const auto hide = [stage](const std::string& path) {
        if (!stage) return;
        if (const LayerSetPtr layer = stage->RootLayer()->FindLayer(path)) layer->SetVisible(false);
    };
    // Without "layer" the line glyph goes off; unless "rplayer" is given, the page glyph then
    // copies these line settings and goes off too.
    info.lineGlyphOn = block.HasParam("layer");
    if (info.lineGlyphOn) {
        info.lineGlyphLayer = block.GetParam("layer");
        hide(info.lineGlyphLayer);
    }
    // Offsets absent from the block keep the values already stored for this id.
    if (block.HasParam("left")) info.lineGlyphOffset.x = ParseDecimalInt(block.GetParam("left"));
    if (block.HasParam("top")) info.lineGlyphOffset.y = ParseDecimalInt(block.GetParam("top"));
    if (block.HasParam("rplayer")) {
        info.pageGlyphOn = true;
        info.pageGlyphLayer = block.GetParam("rplayer");
        hide(info.pageGlyphLayer);
        if (block.HasParam("rpleft")) info.pageGlyphOffset.x = ParseDecimalInt(block.GetParam("rpleft"));
        if (block.HasParam("rptop")) info.pageGlyphOffset.y = ParseDecimalInt(block.GetParam("rptop"));
    } else {
        info.pageGlyphOn = info.lineGlyphOn;
        info.pageGlyphLayer = info.lineGlyphLayer;
        info.pageGlyphOffset = info.lineGlyphOffset;
    }
    if (block.HasParam("homing")) info.homing = block.IsFlagOn("homing");
}
