// The draw and input passes, change flags and bounds of the text layer and its parts. Each
// part hands the pass to its children with its own world matrix and opacity.

#include "text/TextLayer.h"

#include "display/LayerSet.h"

namespace {

// The matrix a part hands to its children: the parent's with the part's own transform.
CMatrix2D OwnMatrix(const CDisplayObject& part, const CMatrix2D& parent, bool transformApplied) {
    // Works on a copy, so the caller's matrix stays as it was for the next sibling.
    CMatrix2D m = parent;
    // A true transformApplied means the caller already folded this part's transform into parent,
    // and applying it again would count it twice; every child call in this file passes false, so
    // each child adds its own.
    if (!transformApplied) part.ApplyTransform(m);
    return m;
}

} // namespace

// ---- Layer ----

void CTextLayer::Draw(const CMatrix2D& world, float alphaNow, uint32_t) {
    // Layout runs lazily before the first pass that needs block positions; UpdateLayout returns at
    // once when the layout is already valid.
    if (!layoutValid) UpdateLayout();
    // Old lines are rendered before the current ones, so within a pass the current lines always
    // come after them.
    for (const LinePtr& line : oldLines)
        line->Render(world, alphaNow);
    for (const LinePtr& line : lines)
        line->Render(world, alphaNow);
}

void CTextLayer::HandleInput(const CMatrix2D& world, float alphaNow, uint32_t) {
    // Input is checked against the same laid-out positions that Draw uses, so layout is brought up
    // to date first here too.
    if (!layoutValid) UpdateLayout();
    for (const LinePtr& line : oldLines)
        line->ProcessInput(world, alphaNow);
    for (const LinePtr& line : lines)
        line->ProcessInput(world, alphaNow);
}

uint32_t CTextLayer::GetChangeFlags() const {
    // Flags are OR-ed, so a bit is set when the layer, any line, old or current, or anything below
    // them raised it; the order of the two loops does not matter.
    uint32_t flags = CLayer::GetChangeFlags();
    for (const LinePtr& line : lines)
        flags |= line->GetChangeFlags();
    for (const LinePtr& line : oldLines)
        flags |= line->GetChangeFlags();
    return flags;
}

void CTextLayer::ClearChangeFlags() {
    // Clearing walks the same two lists that GetChangeFlags reads, so afterwards GetChangeFlags
    // reports only changes made later.
    CLayer::ClearChangeFlags();
    for (const LinePtr& line : lines)
        line->ClearChangeFlags();
    for (const LinePtr& line : oldLines)
        line->ClearChangeFlags();
}

void CTextLayer::ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent, bool transformApplied) const {
    // Bounds are asked of a layer that may not have been drawn since text was added.
    if (!layoutValid) const_cast<CTextLayer*>(this)->UpdateLayout();
    // Only the current lines widen the bounds; oldLines are drawn and take input but add nothing
    // here or to the hit polygons.
    const CMatrix2D m = OwnMatrix(*this, parent, transformApplied);
    for (const LinePtr& line : lines)
        line->ExtendBounds(bounds, m, false);
}

void CTextLayer::CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                    bool transformApplied) const {
    // The const_cast lets this const query run the lazy layout, as ExtendBounds does.
    if (!layoutValid) const_cast<CTextLayer*>(this)->UpdateLayout();
    const CMatrix2D m = OwnMatrix(*this, parent, transformApplied);
    for (const LinePtr& line : lines)
        line->CollectHitPolygons(polygons, m, false);
}

// ---- Line ----

void CTextLayer::COneLine::Draw(const CMatrix2D& world, float alphaNow, uint32_t) {
    // A line passes the world matrix and opacity it got straight on to its blocks, in block order.
    for (const BlockPtr& block : blocks)
        block->Render(world, alphaNow);
}

void CTextLayer::COneLine::HandleInput(const CMatrix2D& world, float alphaNow, uint32_t) {
    for (const BlockPtr& block : blocks)
        block->ProcessInput(world, alphaNow);
}

uint32_t CTextLayer::COneLine::GetChangeFlags() const {
    // The same OR-merge as the layer, one level down: the line's own flags plus every block's.
    uint32_t flags = CDisplayObject::GetChangeFlags();
    for (const BlockPtr& block : blocks)
        flags |= block->GetChangeFlags();
    return flags;
}

void CTextLayer::COneLine::ClearChangeFlags() {
    CDisplayObject::ClearChangeFlags();
    for (const BlockPtr& block : blocks)
        block->ClearChangeFlags();
}

void CTextLayer::COneLine::ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                                        bool transformApplied) const {
    // Each block gets the line's matrix with false, so the block still applies its own transform.
    const CMatrix2D m = OwnMatrix(*this, parent, transformApplied);
    for (const BlockPtr& block : blocks)
        block->ExtendBounds(bounds, m, false);
}

void CTextLayer::COneLine::CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                              bool transformApplied) const {
    const CMatrix2D m = OwnMatrix(*this, parent, transformApplied);
    for (const BlockPtr& block : blocks)
        block->CollectHitPolygons(polygons, m, false);
}

// ---- Block ----

void CTextLayer::COneBlock::Draw(const CMatrix2D& world, float alphaNow, uint32_t) {
    // Ruby characters are rendered before the base characters, and the block's glyph, when
    // present, last.
    for (const CharPtr& c : rubyChars)
        c->Render(world, alphaNow);
    for (const CharPtr& c : baseChars)
        c->Render(world, alphaNow);
    if (glyph != nullptr) glyph->Render(world, alphaNow);
}

void CTextLayer::COneBlock::HandleInput(const CMatrix2D& world, float alphaNow, uint32_t) {
    for (const CharPtr& c : rubyChars)
        c->ProcessInput(world, alphaNow);
    for (const CharPtr& c : baseChars)
        c->ProcessInput(world, alphaNow);
    if (glyph != nullptr) glyph->ProcessInput(world, alphaNow);
}

uint32_t CTextLayer::COneBlock::GetChangeFlags() const {
    uint32_t flags = CDisplayObject::GetChangeFlags();
    for (const CharPtr& c : baseChars)
        flags |= c->GetChangeFlags();
    for (const CharPtr& c : rubyChars)
        flags |= c->GetChangeFlags();
    if (glyph == nullptr) return flags;
    flags |= glyph->GetChangeFlags();
    // A glyph carried in a layer node changes through its children too: an animated glyph
    // moves on only in frames that are drawn.
    const auto* node = dynamic_cast<const CLayerSet*>(glyph.get());
    return node != nullptr && node->HasChanges(false) ? flags | CHANGE_SHAPE : flags;
}

void CTextLayer::COneBlock::ClearChangeFlags() {
    // The glyph's flags are cleared along with the characters', matching what GetChangeFlags
    // reads.
    CDisplayObject::ClearChangeFlags();
    for (const CharPtr& c : baseChars)
        c->ClearChangeFlags();
    for (const CharPtr& c : rubyChars)
        c->ClearChangeFlags();
    if (glyph != nullptr) glyph->ClearChangeFlags();
}

void CTextLayer::COneBlock::ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                                         bool transformApplied) const {
    const CMatrix2D m = OwnMatrix(*this, parent, transformApplied);
    // The block's own shape is measured with m and true, since m already holds the block's
    // transform; the characters then add their own transforms on top of m.
    CDisplayObject::ExtendBounds(bounds, m, true);
    for (const CharPtr& c : baseChars)
        c->ExtendBounds(bounds, m, false);
    for (const CharPtr& c : rubyChars)
        c->ExtendBounds(bounds, m, false);
}

void CTextLayer::COneBlock::CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                               bool transformApplied) const {
    const CMatrix2D m = OwnMatrix(*this, parent, transformApplied);
    // The same split as ExtendBounds: the block's own polygons use the finished m, and each
    // character applies its own transform to it.
    CDisplayObject::CollectHitPolygons(polygons, m, true);
    for (const CharPtr& c : baseChars)
        c->CollectHitPolygons(polygons, m, false);
    for (const CharPtr& c : rubyChars)
        c->CollectHitPolygons(polygons, m, false);
}

// ---- Character ----

void CTextLayer::COneChar::Draw(const CMatrix2D& world, float alphaNow, uint32_t) {
    // A character without a glyph layer draws nothing, takes no input, and in the methods below
    // adds no flags, bounds or polygons.
    if (glyphLayer != nullptr) glyphLayer->Render(world, alphaNow);
}

void CTextLayer::COneChar::HandleInput(const CMatrix2D& world, float alphaNow, uint32_t) {
    if (glyphLayer != nullptr) glyphLayer->ProcessInput(world, alphaNow);
}

uint32_t CTextLayer::COneChar::GetChangeFlags() const {
    const uint32_t flags = CDisplayObject::GetChangeFlags();
    // Only the glyph layer's flags are merged in; a null layer leaves the character's own flags as
    // they are.
    return glyphLayer != nullptr ? flags | glyphLayer->GetChangeFlags() : flags;
}

void CTextLayer::COneChar::ClearChangeFlags() {
    CDisplayObject::ClearChangeFlags();
    if (glyphLayer != nullptr) glyphLayer->ClearChangeFlags();
}

void CTextLayer::COneChar::ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                                        bool transformApplied) const {
    // Returns before building the matrix, so a character with no glyph leaves bounds untouched.
    if (glyphLayer == nullptr) return;
    glyphLayer->ExtendBounds(bounds, OwnMatrix(*this, parent, transformApplied), false);
}

void CTextLayer::COneChar::CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                              bool transformApplied) const {
    if (glyphLayer == nullptr) return;
    glyphLayer->CollectHitPolygons(polygons, OwnMatrix(*this, parent, transformApplied), false);
}
