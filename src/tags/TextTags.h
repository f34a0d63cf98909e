#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "context/EngineContext.h"
#include "core/Rect.h"
#include "script/ScriptBlock.h"
#include "tags/TagFamily.h"
#include "text/FontProperty.h"

class CBacklogTags;
class CIme;
class CTextField;
class CClickGlyph;
class CLinkableTextLayer;
class CStateSync;
class CVariableTags;

// The message text and its tags: typing text into the current message layer, line and page
// ends ("print", "rt", "rp", "scein", "sceout"), the text styles and their stacks
// ("fontdefault", "fontinit", "font", "/font") and the scene-tween lists ("scetween"), the
// line-breaking rules and ruby ("prohibit", "indent", "wordparts", "ruby", "/ruby"), links
// ("link", "/link", "linkreset", "linkenable", "linkdisable"), the choice of message layer
// ("chgmsg", "/chgmsg") and the click-wait glyph settings ("glyph").
//
// Contract:
// - Every tag works on the engine's current message layer; without a stage (a headless
//   engine) the bookkeeping still happens and nothing is drawn.
// - The text tags record a copy of their block under the current message layer in the save
//   data's page list, only when not restoring; "rp" closes the page: it hands the list to the
//   backlog and snapshots the font stack and the pending line-breaking rules.
// - A message layer's style equals the style part of the last element of its font stack once
//   a font tag or "chgmsg" has set it.
// - A page overflow queues a click wait, a page end and the unplaced rest in front of the next
//   script block, so the reader sees the rest on a fresh page; what was shown is recorded on
//   the page it was shown on.
//
// Main thread only.
class CTextTags {
public:
    using FontStack = std::deque<CFontProperty>;

    CTextTags(IEngineContext& engine, CBacklogTags& backlog, CClickGlyph& glyph, CVariableTags& random);

    void AddTags(TagMap& map);

    // Text output (TextTags.cpp).
    void TagPrint(CScriptBlock& block, bool restore);
    void TagRt(CScriptBlock& block, bool restore);
    void TagRp(CScriptBlock& block, bool restore);
    void TagScein(CScriptBlock& block, bool restore);
    void TagSceout(CScriptBlock& block, bool restore);
    // Styles and scene tweens (FontTags.cpp).
    void TagFontdefault(CScriptBlock& block, bool restore);
    void TagFontinit(CScriptBlock& block, bool restore);
    void TagFont(CScriptBlock& block, bool restore);
    void TagSlashFont(CScriptBlock& block, bool restore);
    void TagScetween(CScriptBlock& block, bool restore);
    // Line breaking and ruby (TypesettingTags.cpp).
    void TagProhibit(CScriptBlock& block, bool restore);
    void TagIndent(CScriptBlock& block, bool restore);
    void TagWordparts(CScriptBlock& block, bool restore);
    void TagRuby(CScriptBlock& block, bool restore);
    void TagSlashRuby(CScriptBlock& block, bool restore);
    // Links (LinkTags.cpp).
    void TagLink(CScriptBlock& block, bool restore);
    void TagSlashLink(CScriptBlock& block, bool restore);
    void TagLinkreset(CScriptBlock& block, bool restore);
    void TagLinkdisable(CScriptBlock& block, bool restore);
    // Message layers and the glyph (MessageLayerTags.cpp).
    void TagChgmsg(CScriptBlock& block, bool restore);
    void TagSlashChgmsg(CScriptBlock& block, bool restore);
    void TagGlyph(CScriptBlock& block, bool restore);
    // Text entry by the player (ImeTag.cpp): into the message layer, or in a text field over
    // the game window; the script waits until Enter.
    void TagIme(CScriptBlock& block, bool restore);
    // Enter ended the entry: the input objects go in the next frame (not inside their own
    // callback) and the status before the wait returns.
    void OnImeFinished();
    // The variable := the entered text in the engine's encoding.
    void SetVariableFromUtf8(const std::string& name, const std::string& text);
    // The window changed size: the text field follows the game screen.
    void MoveTextField();
    const std::shared_ptr<CTextField>& TextField() const { return textField; }
    const std::shared_ptr<CIme>& Ime() const { return ime; }

    // State, for the save files and the tests.
    const CFontProperty& DefaultFont() const { return defaultFont; }
    const std::map<std::string, FontStack>& FontStacks() const { return fontStacks; }
    const std::vector<std::string>& MessageLayerStack() const { return messageLayerStack; }
    bool IsRubyOpen() const { return rubyOpen; }
    const std::string& RubyBaseText() const { return rubyBaseText; }
    const std::string& RubyText() const { return rubyText; }

    // Reset steps: the current message layer "" and no saved ids; the default style and the
    // stacks of "" and "backlog" holding it alone; no open ruby section.
    void ResetMessageLayers();
    void ResetFonts();
    void ResetRuby();
    // The text entry and the text field go, unfinished.
    void ResetTextEntry();
    // A loaded game's font stacks as they stood at the start of each layer's page; each
    // layer with a stack takes the style of its last element. Layers the save has no stack
    // for keep the reset's (one that never ended a page has none saved).
    void RestoreFontStacks(const std::map<std::string, FontStack>& saved);
    // Save fields: the message-layer stack and the default style, saved and loaded
    // alike. The font stacks are saved as they stood at the start of the page (save data) and
    // come back with the page's replay.
    void SyncFields(CStateSync& sync);

    // The engine's default style for text of `charset` (the default face named in it).
    static CFontProperty MakeDefaultFont(CharsetKind charset);

private:
    // The stage's current message layer; null without a stage.
    CLinkableTextLayer* Layer();
    // Appends a copy of the block to the current layer's page list unless restoring.
    void Record(const CScriptBlock& block, bool restore);
    // The current layer's font stack (made empty when missing).
    FontStack& CurrentStack() { return fontStacks[engine.CurrentMessageLayerName()]; }
    // The current layer breaks its page by itself when it overflows.
    bool BreaksPageOnOverflow();
    // A click wait and a page end in front of the next script block, then `blocks`.
    void QueuePageBreak(std::vector<CScriptBlock> blocks);
    // The message layer's style := `style` (when there is a layer).
    void ApplyStyle(const CTextProperty& style);
    // The faces that a font tag names, at debug level 2: a face that names a font file which
    // the outline fonts cannot draw with gets the line of a file that cannot be used. A face
    // that names no file is an installed face, looked up by its name; one that is not
    // installed gets a line naming the face drawn in its place.
    void ReportUnusableFaces(const CScriptBlock& block, const CFontProperty& font);
    // The line for a face that names no file and no installed family.
    void ReportStandInFace(const CScriptBlock& block, const std::string& face, int size);
    // Text split into the engine's characters.
    std::vector<std::string> SplitChars(const std::string& text) const;
    // The rest of "/ruby"'s section is taken off the page record: its "ruby" and the texts it
    // collected were not shown here.
    void DropRubyRecord(bool restore);
    // The message-layer switch's common end: the variable, the log line, the glyph.
    void AnnounceMessageLayer(const CScriptBlock& block);

    IEngineContext& engine;
    CBacklogTags& backlog;
    CClickGlyph& glyph;
    CVariableTags& random;
    CFontProperty defaultFont;
    std::map<std::string, FontStack> fontStacks;
    std::vector<std::string> messageLayerStack;
    bool rubyOpen = false;
    std::string rubyBaseText;
    std::string rubyText;
    // The open section's "ruby" block, its layer and its place in that layer's page record
    // (-1: not recorded), so that an overflowing section moves to the next page whole.
    CScriptBlock rubyBlock;
    std::string rubyLayer;
    int64_t rubyRecordIndex = -1;
    // At most one of each; a new "ime" tag replaces the object of its kind.
    std::shared_ptr<CIme> ime;
    std::shared_ptr<CTextField> textField;
    // The text field's rectangle in game pixels.
    TRect<int> textFieldRect;
};
