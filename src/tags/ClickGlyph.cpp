/*
 * Shows and hides the glyph of a click wait. Show picks the line or page glyph by looking at the
 * block that runs next, either the first inserted block or the script block at the caret, and
 * records the path, the layer and the homing switch so that Hide undoes exactly what was done. A
 * homing glyph is taken out of the root at its path, placed in glyphHolder and attached to the
 * current message layer; Hide attaches nothing and puts the layer back at the recorded path.
 */
#include "tags/ClickGlyph.h"

#include "context/Caret.h"
#include "display/OrvanteLayer.h"
#include "script/ScriptLibrary.h"
#include "stage/Stage.h"
#include "text/LinkableTextLayer.h"

CClickGlyph::CClickGlyph(IEngineContext& engine) : engine(engine) {
    // Without a stage no holder is made; Show returns early then anyway.
    if (CStage* stage = engine.Stage())
        glyphHolder = std::make_shared<COrvanteLayer>(stage->Renderer(), stage->Surfaces());
}

CClickGlyph::~CClickGlyph() = default;

void CClickGlyph::Show() {
    CStage* stage = engine.Stage();
    // One glyph at a time: a second Show before Hide does nothing.
    if (!shownGlyph.empty() || !stage) return;
    // operator[] adds default settings for a message layer that has none.
    const CGlyphInfo& info = glyphs[engine.CurrentMessageLayerName()];
    // The page glyph when a page break follows the wait.
    bool page = false;
    const CCaret& caret = engine.Caret();
    const auto& scripts = engine.Scripts().scripts;
    const auto script = scripts.find(caret.file);
    if (!caret.insertedBlocks.empty()) {
        // The wait of a page overflow runs its page end next, before the script goes on.
        page = caret.insertedBlocks.front().name == "rp";
    } else if (script != scripts.end() && caret.index >= 0 &&
               static_cast<size_t>(caret.index) < script->second.size()) {
        const CScriptBlock* next = script->second[static_cast<size_t>(caret.index)].get();
        page = next && next->name == "rp";
    }
    // When the next block is "rp", the page glyph's switch, path and offset are used; otherwise
    // the line glyph's.
    const bool on = page ? info.pageGlyphOn : info.lineGlyphOn;
    const std::string& path = page ? info.pageGlyphLayer : info.lineGlyphLayer;
    if (!on || path.empty()) return;
    const LayerSetPtr layer = stage->RootLayer()->FindLayer(path);
    // A path that names no layer shows nothing, and nothing counts as shown: otherwise no
    // glyph could ever be shown again.
    if (!layer) return;
    if (!info.homing) {
        layer->SetVisible(true);
    } else {
        // A homing glyph with no holder or no current message layer is not shown and not recorded.
        if (!glyphHolder || !stage->CurrentMessageLayer()) return;
        const TPoint<int>& offset = page ? info.pageGlyphOffset : info.lineGlyphOffset;
        layer->SetLeft(static_cast<float>(offset.x));
        layer->SetTop(static_cast<float>(offset.y));
        layer->SetVisible(true);
        glyphHolder->SetLayer("", layer);
        glyphHolder->CommitBackPage();
        stage->CurrentMessageLayer()->AttachGlyph(glyphHolder);
        // The layer leaves its path here; shownGlyphLayer keeps hold of it so Hide can set it back
        // at the same path.
        stage->RootLayer()->SetLayer(path, nullptr);
        stage->RootLayer()->CommitBackPage();
    }
    shownGlyph = path;
    shownGlyphLayer = layer;
    shownGlyphHoming = info.homing;
}

void CClickGlyph::Hide() {
    if (shownGlyph.empty()) return;
    CStage* stage = engine.Stage();
    if (shownGlyphLayer) shownGlyphLayer->SetVisible(false);
    // Reads the homing switch recorded at Show, not the current settings.
    if (shownGlyphHoming && stage) {
        if (glyphHolder) {
            glyphHolder->SetLayer("", nullptr);
            glyphHolder->CommitBackPage();
        }
        if (stage->CurrentMessageLayer()) stage->CurrentMessageLayer()->AttachGlyph(nullptr);
        stage->RootLayer()->SetLayer(shownGlyph, shownGlyphLayer);
    }
    shownGlyph.clear();
    shownGlyphLayer.reset();
    shownGlyphHoming = false;
}
