/*
 * Implements the font and text-tween tags of CTextTags. "fontdefault" only edits the default font,
 * while "fontinit", "font" and "/font" edit the current message layer's font stack, apply its top
 * style through ApplyStyle and record the tag unless restoring. RestoreFontStacks puts saved
 * stacks back after a load and reapplies each one's top to its layer. When a tag names a face,
 * ReportUnusableFaces checks it against the outline loader and the file diagnosis. "scetween"
 * clears or extends a tween list of the current message layer or of the backlog pages.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "core/Easing.h"
#include "core/SystemPath.h"
#include "core/TextHelpers.h"
#include "display/LayerAttributes.h"
#include "stage/Stage.h"
#include "tags/SceneTweens.h"
#include "tags/TextTagMessages.h"
#include "tags/TextTags.h"
#include "text/BackLog.h"
#include "text/FreeTypeFont.h"
#include "text/LinkableTextLayer.h"
#include "text/SystemFont.h"

namespace {

// Any name that is not a curve's is number 31, which eases like 0.
constexpr int32_t kUnknownEase = 31;

// Tween kinds by their "param" word; "entire" in front selects the whole-text variant.
constexpr std::array<std::string_view, 6> kParamNames = {"left",   "top",    "alpha",
                                                         "xscale", "yscale", "rotate"};
// One past the last index of kParamNames: the kind of a tween whose "param" word matches none of
// them.
constexpr int32_t kNoParam = 6;

// The extensions of font files, in any letter case: a face so named that is missing is a
// missing file, not an installed face of that name.
bool HasFontFileExtension(const std::string& face) {
    static constexpr std::string_view kExtensions[] = {"ttf", "otf", "ttc", "otc", "woff", "woff2", "pfb",
                                                       "pfa", "bdf", "pcf", "fon", "fnt",  "dfont"};
    // The extension is what follows the last dot, so "a.b.woff2" gives "woff2"; a face without a
    // dot has none.
    const size_t dot = face.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string_view extension = std::string_view(face).substr(dot + 1);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](std::string_view known) { return EqualsIgnoringAsciiCase(known, extension); });
}

int32_t EaseNumber(const std::string& name) {
    int ease = kUnknownEase;
    // Here a true from EaseFromName means the name was not found, so an unknown name gives 31.
    return EaseFromName(name, ease) ? kUnknownEase : ease;
}

void ReadParam(const std::string& word, int32_t& param, bool& entire) {
    std::string_view name = word;
    // "entirealpha" gives param 2 with entire set. A bare "entire" leaves an empty name that
    // matches nothing, so it gives kNoParam with entire cleared again.
    entire = name.substr(0, 6) == "entire";
    if (entire) name.remove_prefix(6);
    for (size_t i = 0; i < kParamNames.size(); ++i) {
        if (kParamNames[i] == name) {
            param = static_cast<int32_t>(i);
            return;
        }
    }
    param = kNoParam;
    entire = false;
}

} // namespace

void CTextTags::TagFontdefault(CScriptBlock& block, bool) {
    defaultFont.FromAttributes(block.params, engine.Charset(), block.ReadNote());
    ReportUnusableFaces(block, defaultFont);
}

void CTextTags::ReportUnusableFaces(const CScriptBlock& block, const CFontProperty& font) {
    CStage* stage = engine.Stage();
    // Nothing is reported without a stage or below log level 2.
    if (!stage || !engine.LogsAt(2)) return;
    for (const auto& [key, face, size] :
         {std::tuple{"face", font.face, font.size}, std::tuple{"rubyface", font.rubyface, font.rubysize}}) {
        // Only faces the tag itself named are checked, so an inherited face is never reported
        // again.
        if (!block.HasParam(key) || face.empty()) continue;
        // The outline fonts are asked first, as the text layers ask them.
        CFreeTypeFont probe(stage->Files());
        // As the branches here read it, Load returns false on success, so a face the outline
        // loader can use is skipped.
        if (!probe.Load(face, 0, static_cast<int>(size), false, false, false)) continue;
        const FileDiagnosis diagnosis = DiagnoseFile(FileUse::FONT, face, stage->Files().get(), {});
        // A missing file named without a font extension may be an installed face, so the
        // system-font report is tried instead of the file diagnosis.
        if (diagnosis.outcome == FileDiagnosis::MISSING && !HasFontFileExtension(face)) {
            ReportStandInFace(block, face, static_cast<int>(size));
            continue;
        }
        engine.LogFileDiagnosis(FileUse::FONT, diagnosis);
    }
}

void CTextTags::ReportStandInFace(const CScriptBlock& block, const std::string& face, int size) {
    // Scripts name Windows faces; the system font draws them with an installed Japanese face.
    const std::shared_ptr<IFontCatalog> catalog = GetSystemServices().fonts;
    if (!catalog) return;
    std::string family = engine.ToUtf8(face);
    if (!family.empty() && family[0] == '@') family.erase(0, 1); // the vertical variant
    FontFileLocation installed;
    // Without an installed family of that name there is no report at all.
    if (!catalog->FindFamilyFile(family, false, false, installed)) return;
    CSystemFont standIn(catalog);
    if (standIn.Load(face, 0, size, false, false, false)) {
        engine.ScriptError(2, block, kNoFaceMessage, face.c_str());
        return;
    }
    engine.ScriptError(2, block, kStandInFaceMessage, face.c_str(),
                       engine.FromUtf8(standIn.GetLocation().path).c_str());
}

void CTextTags::TagFontinit(CScriptBlock& block, bool restore) {
    ApplyStyle(defaultFont);
    // The stack becomes a single entry, the default font, so a later "/font" has nothing to pop.
    CurrentStack() = FontStack{defaultFont};
    Record(block, restore);
}

void CTextTags::TagFont(CScriptBlock& block, bool restore) {
    FontStack& stack = CurrentStack();
    // The layer's style holds no page-break choice: the style in force on the stack does.
    const CFontProperty& top = stack.empty() ? defaultFont : stack.back();
    CLinkableTextLayer* layer = Layer();
    // The layer's current style, or the stack's top when there is no layer, is the base the tag's
    // attributes change; the overflow choice always comes from the stack's top.
    CFontProperty font(layer ? layer->GetStyle() : static_cast<const CTextProperty&>(top), top.overflow);
    font.FromAttributes(block.params, engine.Charset(), block.ReadNote());
    ReportUnusableFaces(block, font);
    ApplyStyle(font);
    // An empty stack always gets a push; otherwise only the "stack" flag pushes, and without it
    // the top is replaced.
    if (stack.empty() || block.IsFlagOnUnlessZero("stack")) {
        stack.push_back(font);
    } else {
        stack.back() = font;
    }
    Record(block, restore);
}

void CTextTags::TagSlashFont(CScriptBlock& block, bool restore) {
    FontStack& stack = CurrentStack();
    // The bottom entry is never popped: with one entry or none this is a level-3 script error and
    // nothing changes.
    if (stack.size() <= 1) {
        engine.ScriptError(3, block, "%s", engine.FromUtf8(kNoFontPairMessage).c_str());
        return;
    }
    stack.pop_back();
    ApplyStyle(stack.back());
    Record(block, restore);
}

void CTextTags::RestoreFontStacks(const std::map<std::string, FontStack>& saved) {
    // Saved stacks replace those with the same id; layers missing from `saved` keep theirs, and
    // all of them are reapplied below.
    for (const auto& [id, stack] : saved)
        fontStacks[id] = stack;
    CStage* stage = engine.Stage();
    for (const auto& [id, stack] : fontStacks) {
        if (stack.empty()) continue;
        // ApplyStyle styles the selected layer, so each layer is selected first; without a stage
        // every style goes to whichever layer is current.
        if (stage) stage->SelectMessageLayer(id, 0);
        ApplyStyle(stack.back());
    }
}

void CTextTags::TagScetween(CScriptBlock& block, bool) {
    const std::string& mode = block.GetParam("mode");
    if (mode != "init" && mode != "add") return;
    const std::string& type = block.GetParam("type");
    CTextLayer::TweenList* list = nullptr;
    const std::string& layer = engine.CurrentMessageLayerName();
    static constexpr std::array<std::pair<std::string_view, CSceneTweens::Kind>, 4> kLayerKinds = {{
        {"in", CSceneTweens::IN},
        {"out", CSceneTweens::OUT},
        {"show", CSceneTweens::SHOW},
        {"hide", CSceneTweens::HIDE},
    }};
    // An unknown type leaves `list` null, and the tag does nothing.
    for (const auto& [name, kind] : kLayerKinds)
        if (type == name) list = &engine.SceneTweens().Edit(kind, layer);
    if (type == "backlog_down_in") list = &engine.Backlog().GetPageTweenList(false, false);
    if (type == "backlog_down_out") list = &engine.Backlog().GetPageTweenList(false, true);
    if (type == "backlog_up_in") list = &engine.Backlog().GetPageTweenList(true, false);
    if (type == "backlog_up_out") list = &engine.Backlog().GetPageTweenList(true, true);
    if (!list) return;
    // "init" only empties the list; its other parameters are not read.
    if (mode == "init") {
        list->clear();
        return;
    }
    CTextLayer::CTweenInfo tween;
    ReadParam(block.GetParam("param"), tween.param, tween.entire);
    tween.ease = EaseNumber(block.GetParam("ease"));
    tween.diff = static_cast<float>(ParseDecimalNumber(block.GetParam("diff")));
    // Alpha is given out of 255 and scales in percent, so a diff of 255 becomes 1.0 and a diff of
    // 50 on xscale becomes 0.5.
    if (tween.param == 2) tween.diff /= 255.0f;
    if (tween.param == 3 || tween.param == 4) tween.diff /= 100.0f;
    // "msec" is read only when "time" is absent.
    const bool msecOnly = !block.HasParam("time") && block.HasParam("msec");
    tween.time = ParseDecimalInt(block.GetParam(msecOnly ? "msec" : "time"));
    tween.delay = ParseDecimalInt(block.GetParam("delay"));
    tween.randomdelay = block.IsFlagOn("randomdelay");
    tween.yoyo = 0;
    // Every type except the "in" and "show" ones, including the backlog "in" variants, gives an
    // outgoing tween.
    tween.out = !(type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in");
    list->push_back(tween);
}
