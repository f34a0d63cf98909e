/*
 * Puts message text on the current message layer and keeps the page record that the save data and
 * the backlog read. Each handler works on the stage's current layer when there is one, and records
 * its block through Record, which does nothing while restoring. TagRp hands that record to the
 * backlog, empties it, and snapshots the font stack and the pending line-breaking rules. When a
 * page overflows, TagPrint queues a click wait, a page end and the unplaced rest through
 * QueuePageBreak. The Reset steps return the font stacks, the ruby state and the message-layer
 * stack to their starting values.
 */
#include "tags/TextTags.h"

#include <memory>
#include <utility>

#include "context/Caret.h"
#include "core/CharsetKind.h"
#include "save/SaveData.h"
#include "save/StateEncoding.h"
#include "script/OrvanteVariables.h"
#include "stage/Stage.h"
#include "tags/BacklogTags.h"
#include "tags/SceneTweens.h"
#include "tags/TextTagMessages.h"
#include "text/BackLog.h"
#include "text/LinkableTextLayer.h"

namespace {

// "linkenable" shares TagLinkreset's handler; AddTagEntries only needs the names to differ.
constexpr TTagEntry<CTextTags> kTextTagsTable[] = {
    {"print", &CTextTags::TagPrint},
    {"rt", &CTextTags::TagRt},
    {"rp", &CTextTags::TagRp},
    {"scein", &CTextTags::TagScein},
    {"sceout", &CTextTags::TagSceout},
    {"fontdefault", &CTextTags::TagFontdefault},
    {"fontinit", &CTextTags::TagFontinit},
    {"font", &CTextTags::TagFont},
    {"/font", &CTextTags::TagSlashFont},
    {"scetween", &CTextTags::TagScetween},
    {"prohibit", &CTextTags::TagProhibit},
    {"indent", &CTextTags::TagIndent},
    {"wordparts", &CTextTags::TagWordparts},
    {"ruby", &CTextTags::TagRuby},
    {"/ruby", &CTextTags::TagSlashRuby},
    {"link", &CTextTags::TagLink},
    {"/link", &CTextTags::TagSlashLink},
    {"linkreset", &CTextTags::TagLinkreset},
    {"linkenable", &CTextTags::TagLinkreset},
    {"linkdisable", &CTextTags::TagLinkdisable},
    {"chgmsg", &CTextTags::TagChgmsg},
    {"/chgmsg", &CTextTags::TagSlashChgmsg},
    {"glyph", &CTextTags::TagGlyph},
    {"ime", &CTextTags::TagIme},
};

// A copy of `block` showing `data` instead of its own text.
CScriptBlock WithData(const CScriptBlock& block, std::string data) {
    CScriptBlock copy = block;
    // Only "data" is replaced; the other parameters and flags stay, so a re-queued or recorded
    // block keeps the same options.
    copy.params["data"] = std::move(data);
    return copy;
}

} // namespace

// defaultFont is built from the engine's charset here, but fontStacks stays empty until ResetFonts
// runs.
CTextTags::CTextTags(IEngineContext& engine, CBacklogTags& backlog, CClickGlyph& glyph, CVariableTags& random)
    : engine(engine), backlog(backlog), glyph(glyph), random(random),
      defaultFont(MakeDefaultFont(engine.Charset())) {}

void CTextTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kTextTagsTable); }

CFontProperty CTextTags::MakeDefaultFont(CharsetKind charset) {
    // The style's built-in face is written in Shift_JIS; a UTF-8 game names it in UTF-8, as
    // its text layers do, or the face lookup would find nothing by that name.
    CFontProperty font;
    font.face = DefaultFontFace(charset);
    // Ruby starts in the same face as the body text.
    font.rubyface = font.face;
    return font;
}

void CTextTags::ResetMessageLayers() {
    engine.SetCurrentMessageLayerName("");
    messageLayerStack.clear();
}

void CTextTags::ResetFonts() {
    defaultFont = MakeDefaultFont(engine.Charset());
    fontStacks.clear();
    // "" and "backlog" start with the default style as their only element. Any other layer gets an
    // empty stack on first use through CurrentStack, and BreaksPageOnOverflow falls back to
    // defaultFont for it.
    fontStacks[""] = FontStack{defaultFont};
    fontStacks["backlog"] = FontStack{defaultFont};
}

void CTextTags::ResetRuby() {
    rubyOpen = false;
    rubyBaseText.clear();
    rubyText.clear();
    rubyBlock = CScriptBlock();
    rubyLayer.clear();
    // -1 means the section is not in any page record.
    rubyRecordIndex = -1;
}

CLinkableTextLayer* CTextTags::Layer() {
    CStage* stage = engine.Stage();
    return stage ? stage->CurrentMessageLayer().get() : nullptr;
}

void CTextTags::Record(const CScriptBlock& block, bool restore) {
    // During a replay the blocks come from the saved page list, so recording them again would list
    // each one twice.
    if (restore) return;
    engine.SaveData().messageBlocks[engine.CurrentMessageLayerName()].push_back(block);
}

bool CTextTags::BreaksPageOnOverflow() {
    const FontStack& stack = CurrentStack();
    // An overflow setting of 0 means the layer breaks its own page; an empty stack uses the
    // default style's setting.
    return (stack.empty() ? defaultFont.overflow : stack.back().overflow) == 0;
}

void CTextTags::QueuePageBreak(std::vector<CScriptBlock> blocks) {
    std::deque<CScriptBlock>& queue = engine.Caret().insertedBlocks;
    // "@" waits for a click and "rp" ends the page; both run ahead of the given blocks, in front
    // of the next script block.
    queue.emplace_back("@");
    queue.emplace_back("rp");
    for (CScriptBlock& block : blocks)
        queue.push_back(std::move(block));
}

void CTextTags::ApplyStyle(const CTextProperty& style) {
    if (CLinkableTextLayer* layer = Layer()) layer->GetStyle() = style;
}

std::vector<std::string> CTextTags::SplitChars(const std::string& text) const {
    std::vector<std::string> out;
    const char* p = text.data();
    const char* end = p + text.size();
    // Splitting stops at the end or at the first NUL, so an embedded NUL ends the text.
    while (p < end && *p != '\0') {
        size_t length = CharLength(p, end, engine.Charset());
        // A character cut short by the end of the text is taken as it is.
        if (length == 0) length = static_cast<size_t>(end - p);
        out.emplace_back(p, length);
        p += length;
    }
    return out;
}

void CTextTags::TagPrint(CScriptBlock& block, bool restore) {
    const std::string text = block.GetParam("data");
    // Inside an open ruby section the text is only collected as the base text; nothing is drawn
    // here.
    if (rubyOpen) {
        rubyBaseText += text;
        Record(block, restore);
        return;
    }
    CLinkableTextLayer* layer = Layer();
    // A debugger run to a block (nonzero run index) or a missing layer only records the text, so
    // the page list stays complete.
    if (engine.RunToIndex() != 0 || !layer) {
        Record(block, restore);
        return;
    }
    const bool pageWasBlank = layer->GetCharCount() == 0 && layer->GetCurrentLineIndex() == 0;
    const char* rest = nullptr;
    const int32_t result = layer->AddText(text, &rest);
    // Every other result, success included, records the whole block.
    if (result != CTextLayer::kUnitTooWide && result != CTextLayer::kPageFull) {
        Record(block, restore);
        return;
    }
    // rest points at the first unplaced byte of text; a null or out-of-range pointer counts as
    // nothing placed. Example: "abcdef" with rest at offset 4 places "abcd" and leaves "ef".
    size_t placed = rest ? static_cast<size_t>(rest - text.data()) : 0;
    if (placed > text.size()) placed = 0;
    const std::string remainder = text.substr(placed);
    // Units placed before the one that failed are on the page: they are recorded there, so
    // the saved page and the backlog hold what the reader saw.
    const bool shownSome = placed > 0;
    // A unit too wide for any line is dropped together with the remainder; only the part already
    // shown is recorded.
    if (result == CTextLayer::kUnitTooWide) {
        engine.ScriptError(2, block, kUnitTooWideMessage, remainder.c_str());
        if (shownSome) Record(WithData(block, text.substr(0, placed)), restore);
        return;
    }
    engine.ScriptError(2, block, kOverflowMessage, remainder.c_str());
    engine.Variables().SetInt("s.overflowed", 1);
    // A unit that does not fit even an empty page would break pages without end.
    if (BreaksPageOnOverflow() && !(pageWasBlank && !shownSome)) QueuePageBreak({WithData(block, remainder)});
    // The remainder is not recorded here; the queued copy records itself when it runs through
    // print on the next page.
    if (shownSome) Record(WithData(block, text.substr(0, placed)), restore);
}

void CTextTags::TagRt(CScriptBlock& block, bool restore) {
    if (CLinkableTextLayer* layer = Layer()) layer->NewLine(block.IsFlagOn("omitblankline"));
    Record(block, restore);
}

void CTextTags::TagRp(CScriptBlock& block, bool restore) {
    const std::string id = engine.CurrentMessageLayerName();
    CStage* stage = engine.Stage();
    CLinkableTextLayer* layer = Layer();
    if (!restore) {
        CSaveData& save = engine.SaveData();
        // An explicit "backlog" parameter decides; without one, the backlog family's default
        // applies.
        const bool write = block.HasParam("backlog") ? block.IsFlagOn("backlog") : backlog.WritesByDefault();
        if (write) {
            static const FontStack noFonts;
            static const CSaveData::BlockList noBlocks;
            const auto fonts = save.messageLayerFonts.find(id);
            const auto blocks = save.messageBlocks.find(id);
            engine.Backlog().AddPage(stage ? stage->CurrentMessageLayer() : nullptr,
                                     fonts == save.messageLayerFonts.end() ? noFonts : fonts->second,
                                     blocks == save.messageBlocks.end() ? noBlocks : blocks->second,
                                     backlog.IncludesFont(),
                                     engine.Variables().GetString("s.backlog.annotation"));
        }
        // Once the page is handed to the backlog, its record is emptied, and the stack now in
        // force is saved as the next page's starting stack.
        save.messageBlocks[id].clear();
        save.messageLayerFonts[id] = CurrentStack();
        // Line-breaking rules set during the page wait in the pending maps and only move into the
        // saved rules at the page end; a layer with nothing pending keeps its current rules.
        for (auto [pending, current] : {std::pair{&save.pendingProhibitBlocks, &save.prohibitBlocks},
                                        std::pair{&save.pendingLayoutBlocks, &save.layoutBlocks}}) {
            const auto found = pending->find(id);
            if (found == pending->end()) continue;
            (*current)[id] = found->second;
            pending->erase(found);
        }
    }
    // The save bookkeeping above still happens without a stage.
    if (!layer) return;
    // While skipping the layer clears at once; otherwise it clears with its OUT scene tweens.
    if (engine.IsSkipping()) {
        layer->ClearNow();
    } else {
        layer->Clear(engine.SceneTweens().Of(CSceneTweens::OUT, id));
    }
}

void CTextTags::TagScein(CScriptBlock& block, bool restore) {
    if (CLinkableTextLayer* layer = Layer()) {
        // Any running scene tweens are reset before the layer's SHOW list starts.
        layer->ResetSceneTweens();
        layer->StartSceneTweens(engine.SceneTweens().Of(CSceneTweens::SHOW, engine.CurrentMessageLayerName()),
                                false);
    }
    Record(block, restore);
}

void CTextTags::TagSceout(CScriptBlock& block, bool restore) {
    if (CLinkableTextLayer* layer = Layer()) {
        // Any running scene tweens are reset before the layer's HIDE list starts.
        layer->ResetSceneTweens();
        layer->StartSceneTweens(engine.SceneTweens().Of(CSceneTweens::HIDE, engine.CurrentMessageLayerName()),
                                false);
    }
    Record(block, restore);
}

// ---- save fields ----

void CTextTags::SyncFields(CStateSync& sync) {
    // One call per field serves both saving and loading, and each field is identified by its
    // StateField key.
    state_encoding::SyncStringList(sync, messageLayerStack, StateField::kMessageLayerStack);
    (void)sync.Object(defaultFont, StateField::kDefaultFont); // a missing style keeps the reset's
}
