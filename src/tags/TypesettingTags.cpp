/*
 * Typesetting tags of the text family. "prohibit", "indent" and "wordparts" configure the current
 * message layer, and each is kept as a pending block under that layer's name. "ruby" and "/ruby"
 * enclose base text, which is collected while the section is open and printed as one word with the
 * ruby text over it. When that word cannot be placed, the section's records are removed from the
 * layer's saved blocks, or the whole section is queued for the next page. Only one ruby section
 * can be open at a time.
 */
#include <string>
#include <vector>

#include "core/TextHelpers.h"
#include "save/SaveData.h"
#include "script/OrvanteVariables.h"
#include "tags/TextTagMessages.h"
#include "tags/TextTags.h"
#include "text/LinkableTextLayer.h"

void CTextTags::TagProhibit(CScriptBlock& block, bool restore) {
    if (CLinkableTextLayer* layer = Layer()) {
        CTextLayer::CharSet head, foot;
        // Each piece SplitChars yields goes into the set once, so a character written twice counts
        // once.
        for (std::string& c : SplitChars(block.GetParam("head")))
            head.insert(std::move(c));
        for (std::string& c : SplitChars(block.GetParam("foot")))
            foot.insert(std::move(c));
        layer->SetProhibitChars(head, foot);
    }
    // The block is recorded even when there is no current layer, so the setting still reaches the
    // saved state.
    Record(block, restore);
    // There is one pending block per layer name: a later "prohibit" replaces the earlier one, and
    // a replay leaves it untouched.
    if (!restore) engine.SaveData().pendingProhibitBlocks[engine.CurrentMessageLayerName()] = block;
}

void CTextTags::TagIndent(CScriptBlock& block, bool restore) {
    if (CLinkableTextLayer* layer = Layer()) {
        const std::vector<std::string> chars = SplitChars(block.GetParam("pair"));
        CTextLayer::IndentPairs pairs;
        // An opening character without its closing one is dropped.
        for (size_t i = 0; i + 1 < chars.size(); i += 2)
            pairs[chars[i]] = chars[i + 1];
        // "range" is read as a decimal int, and "nest" as a flag.
        layer->SetIndent(pairs, ParseDecimalInt(block.GetParam("range")), block.IsFlagOn("nest"));
    }
    Record(block, restore);
    if (!restore) engine.SaveData().pendingLayoutBlocks[engine.CurrentMessageLayerName()] = block;
}

void CTextTags::TagWordparts(CScriptBlock& block, bool restore) {
    if (CLinkableTextLayer* layer = Layer()) {
        CTextLayer::CharSet parts;
        for (std::string& c : SplitChars(block.GetParam("parts")))
            parts.insert(std::move(c));
        layer->SetWordParts(parts);
    }
    Record(block, restore);
    // This uses the same per-layer slot in pendingLayoutBlocks as "indent".
    if (!restore) engine.SaveData().pendingLayoutBlocks[engine.CurrentMessageLayerName()] = block;
}

void CTextTags::TagRuby(CScriptBlock& block, bool restore) {
    // A nested opening is reported and recorded, but it changes nothing in the section already
    // open.
    if (rubyOpen) {
        engine.ReportError(block, kNestedRubyMessage);
        Record(block, restore);
        return;
    }
    rubyOpen = true;
    rubyBaseText.clear();
    rubyText = block.GetParam("text");
    rubyBlock = block;
    rubyLayer = engine.CurrentMessageLayerName();
    const auto& blocks = engine.SaveData().messageBlocks;
    const auto found = blocks.find(rubyLayer);
    // This is the slot where the opening block's record is expected: the layer's block count
    // before Record. For example, a layer holding 4 blocks gives 4, and no list gives 0. A replay
    // gives -1, so nothing is dropped later.
    rubyRecordIndex = restore ? -1 : found == blocks.end() ? 0 : static_cast<int64_t>(found->second.size());
    Record(block, restore);
}

void CTextTags::DropRubyRecord(bool restore) {
    if (restore || rubyRecordIndex < 0) return;
    auto& blocks = engine.SaveData().messageBlocks;
    const auto found = blocks.find(rubyLayer);
    if (found == blocks.end()) return;
    CSaveData::BlockList& list = found->second;
    const size_t index = static_cast<size_t>(rubyRecordIndex);
    // A page end inside the section took the record away already.
    if (index >= list.size() || !list[index].Equals(rubyBlock)) return;
    // Blocks before the opening tag are kept, the tag itself is skipped, and every later "print"
    // is dropped. For example, [font, ruby, print, print] at index 1 becomes [font].
    CSaveData::BlockList kept(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(index));
    for (size_t i = index + 1; i < list.size(); ++i)
        if (list[i].name != "print") kept.push_back(list[i]);
    list = std::move(kept);
}

void CTextTags::TagSlashRuby(CScriptBlock& block, bool restore) {
    // A closing tag without an opening one is reported and not recorded.
    if (!rubyOpen) {
        engine.ReportError(block, kNoRubyPairMessage);
        return;
    }
    CLinkableTextLayer* layer = Layer();
    // A missing layer counts as a blank page. Without a layer the result is 0, which falls through
    // to the normal close.
    const bool pageWasBlank = !layer || (layer->GetCharCount() == 0 && layer->GetCurrentLineIndex() == 0);
    const int32_t result = layer ? layer->AddWord(rubyBaseText, rubyText) : 0;
    if (result == CTextLayer::kUnitTooWide) {
        engine.ScriptError(2, block, kUnitTooWideMessage, rubyBaseText.c_str());
        // Nothing of the section is shown: a page that kept its opening tag would replay
        // with the section open and swallow the text after it.
        DropRubyRecord(restore);
        ResetRuby();
        return;
    }
    if (result == CTextLayer::kPageFull) {
        engine.ScriptError(2, block, kOverflowMessage, rubyBaseText.c_str());
        engine.Variables().SetInt("s.overflowed", 1);
        if (BreaksPageOnOverflow() && !pageWasBlank) {
            // The whole section moves to the next page, its opening tag and text with it, so
            // each page's record holds whole sections.
            CScriptBlock text("print", rubyBlock.line);
            text.file = rubyBlock.file;
            text.params["data"] = rubyBaseText;
            // The section replays in order: the opening tag, its base text as one "print" at the
            // opening tag's line and file, then the closing tag.
            std::vector<CScriptBlock> section{rubyBlock, std::move(text), block};
            DropRubyRecord(restore);
            ResetRuby();
            QueuePageBreak(std::move(section));
            return;
        }
    }
    // Reached when the word fits, or when it overflowed a blank page or no page break applies: the
    // section closes and its closing tag is recorded.
    ResetRuby();
    Record(block, restore);
}
