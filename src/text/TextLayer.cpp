// The text layer's life: construction, copies, page clearing and the bookkeeping of its text
// tweens.

#include "text/TextLayer.h"

#include <algorithm>
#include <utility>

#include "core/TweenRegistry.h"

namespace {

void FinishAll(const CTextLayer::TweenIdSet& ids) {
    for (const int32_t id : ids)
        if (id != 0) FinishTweenById(id);
}

bool AnyRegistered(const CTextLayer::TweenIdSet& ids) {
    for (const int32_t id : ids)
        if (id != 0 && FindTweenById(id) != nullptr) return true;
    return false;
}

} // namespace

CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, RendererPtr graphicsRenderer)
    : CLayer(nullptr), fontRenderer(std::move(fontRenderer)), graphicsRenderer(std::move(graphicsRenderer)),
      charset(GetCharsetKind()) {
    if (charset == UTF_8) {
        style.face = DefaultFontFace(UTF_8);
        style.rubyface = style.face;
    }
    lines.push_back(CreateLine());
    SetProhibitChars({}, {});
}

CTextLayer::~CTextLayer() {
    // No tween may outlive the characters and blocks it drives.
    FinishAll(sceneTweenIds);
    FinishAll(clearTweenIds);
}

std::shared_ptr<IDisplayObject> CTextLayer::Clone(bool copyState) const {
    auto copy = std::make_shared<CTextLayer>(fontRenderer, graphicsRenderer);
    if (copyState) CopyStateInto(*copy);
    return copy;
}

void CTextLayer::CopyStateInto(CTextLayer& copy) const {
    static_cast<CLayer&>(copy) = static_cast<const CLayer&>(*this);
    copy.fontRenderer = fontRenderer;
    copy.graphicsRenderer = graphicsRenderer;
    copy.style = style;
    copy.charset = charset;
    copy.headChars = headChars;
    copy.footChars = footChars;
    copy.indentPairs = indentPairs;
    copy.indentRange = indentRange;
    copy.indentNest = indentNest;
    copy.wordParts = wordParts;
    // The source's values may be mid-tween, and its tweens stay with it: the copy takes its
    // laid-out values again before it is first drawn.
    copy.layoutValid = false;
    copy.afterLineBreak = afterLineBreak;
    copy.pulledBack = pulledBack;
    copy.indentCloseStack = indentCloseStack;
    copy.indentPositions = indentPositions;
    copy.currentLine = currentLine;
    copy.lineTop = lineTop;
    copy.charCount = charCount;
    copy.tweenStart = tweenStart;
    copy.lines.clear();
    for (const LinePtr& line : lines)
        copy.lines.push_back(line->CloneLine());
    // The old page is on its way out through tweens the copy does not have; a copy of it would
    // stand half faded for good.
    copy.oldLines.clear();
    copy.sceneTweenIds.clear();
    copy.clearTweenIds.clear();
}

float CTextLayer::GetMaxLineWidth() const {
    float widest = 0.0f;
    const size_t last = std::min(lines.size(), size_t(std::max(currentLine, 0)) + 1);
    for (size_t i = 0; i < last; ++i)
        widest = std::max(widest, lines[i]->width);
    return widest;
}

float CTextLayer::GetTextHeight() const {
    const COneLine& line = *lines[currentLine];
    return line.charCount > 0 ? lineTop + line.height : lineTop;
}

float CTextLayer::GetLastLineWidth() const { return lines.back()->width; }

void CTextLayer::SetCharset(CharsetKind kind) {
    charset = kind;
    if (fontRenderer != nullptr) fontRenderer->SetCharset(kind);
    ResetProhibitChars();
}

void CTextLayer::SetIndent(const IndentPairs& pairs, int32_t range, bool nest) {
    indentPairs = pairs;
    indentRange = range;
    indentNest = nest;
}

CTextLayer::LinePtr CTextLayer::CreateLine() { return std::make_unique<COneLine>(); }

void CTextLayer::Clear(const TweenList& outTweens) {
    if (charCount == 0 && currentLine == 0) return;
    FinishSceneTweens();
    FinishAll(clearTweenIds);
    oldLines.clear();
    clearTweenIds.clear();
    if (outTweens.empty()) {
        lines.clear();
    } else {
        // The out-tweens start from the laid-out page.
        if (!layoutValid) UpdateLayout();
        StartTweenList(outTweens, 0, clearTweenIds);
        oldLines = std::move(lines);
        lines.clear();
    }
    layoutValid = false;
    charCount = 0;
    tweenStart = 0;
    currentLine = 0;
    lineTop = 0.0f;
    lines.push_back(CreateLine());
    // An indent still open goes on over the page break.
    if (!indentPositions.empty()) lines.back()->AppendBlock(CreateIndentBlock(indentPositions.back()));
}

void CTextLayer::StartSceneTweens(const TweenList& list, bool keep) {
    if (!layoutValid) UpdateLayout();
    if (!keep) tweenStart = 0;
    StartTweenList(list, tweenStart, sceneTweenIds);
    tweenStart = charCount;
}

void CTextLayer::FinishSceneTweens() {
    FinishAll(sceneTweenIds);
    sceneTweenIds.clear();
}

void CTextLayer::ResetSceneTweens() {
    FinishSceneTweens();
    layoutValid = false;
}

bool CTextLayer::AreSceneTweensDone() const { return !AnyRegistered(sceneTweenIds); }

bool CTextLayer::AreCharTweensDone() const { return !AnyRegistered(clearTweenIds); }
