// Placing lines: the blocks of a line by the alignment, the lines down the text area, the pivot
// of the whole-text transforms, and vertical writing.

#include <algorithm>
#include <utility>

#include "text/TextLayer.h"

std::unique_ptr<CTextLayer::COneLine> CTextLayer::COneLine::CloneLine() const {
    auto copy = std::make_unique<COneLine>();
    // Assigning through the base reference copies only the CDisplayObject part; the line's own
    // sizes follow, and each block is cloned so the copy shares no block with this line.
    static_cast<CDisplayObject&>(*copy) = *this;
    copy->width = width;
    copy->height = height;
    copy->charCount = charCount;
    for (const BlockPtr& block : blocks)
        copy->blocks.push_back(block->CloneBlock());
    return copy;
}

std::shared_ptr<IDisplayObject> CTextLayer::COneLine::Clone(bool copyState) const {
    // Without copyState the result is a newly made line, not a copy.
    if (!copyState) return std::make_shared<COneLine>();
    return std::shared_ptr<IDisplayObject>(CloneLine());
}

void CTextLayer::COneLine::AppendBlock(BlockPtr block) {
    // A null block is ignored; otherwise width sums block widths, height is the tallest block, and
    // charCount counts base characters only, not ruby.
    if (block == nullptr) return;
    width += block->width;
    height = std::max(height, block->height);
    charCount += int32_t(block->baseChars.size());
    blocks.push_back(std::move(block));
}

CTextLayer::BlockPtr CTextLayer::COneLine::PopBlock() {
    if (blocks.empty()) return nullptr;
    BlockPtr block = std::move(blocks.back());
    blocks.pop_back();
    width -= block->width;
    charCount -= int32_t(block->baseChars.size());
    // The height is rebuilt from the blocks left, since a maximum cannot be undone by subtraction;
    // popping the only block gives 0.
    height = 0.0f;
    for (const BlockPtr& b : blocks)
        height = std::max(height, b->height);
    return block;
}

void CTextLayer::COneLine::Align(const CProperty& style) {
    const float w = style.width;
    int32_t mode = int32_t(style.align);
    // Equalize spreads the spare width over blocks.size() - 1 gaps, which is zero for a single
    // block, so fewer than two blocks fall back to left.
    if (mode == int32_t(TextAlign::EQUALIZE) && blocks.size() < 2) mode = int32_t(TextAlign::LEFT);
    if (mode >= 0 && mode <= 3 && !blocks.empty()) {
        float x = 0.0f;
        float gap = 0.0f;
        switch (TextAlign(mode)) {
        case TextAlign::LEFT: break;
        case TextAlign::CENTER: x = (w - width) * 0.5f; break;
        case TextAlign::RIGHT: x = w - width; break;
        // Example: style width 100, line width 70, three blocks: center starts at x = 15; equalize
        // puts a gap of 15 after each block.
        case TextAlign::EQUALIZE: gap = (w - width) / float(blocks.size() - 1); break;
        }
        for (const BlockPtr& block : blocks) {
            block->x = x;
            x += block->width + gap;
        }
    }
    if (height == 0.0f) height = LineHeight(style);
    for (const BlockPtr& block : blocks)
        block->y = height - block->height;
    if (style.vertical) SetRotate(90.0f);
}

void CTextLayer::COneLine::UpdateBlockPositions(const CProperty& style) {
    // Only the line's top moves this anchor, and that move raises the line's own flag.
    anchorX = style.left - left;
    anchorY = style.top - top;
    // Example: style.top 10 and line top 40 give lineOffset 30; a block with y 5 and entireanchory
    // 50 gets anchor y 15, so every block pivots about one point of the whole text.
    const float lineOffset = top - style.top;
    for (const BlockPtr& block : blocks) {
        block->SetAnchorX(style.entireanchorx - block->x);
        block->SetAnchorY(style.entireanchory - lineOffset - block->y);
        block->ApplyLayout();
    }
}

void CTextLayer::UpdateLayout() {
    if (layoutValid) return;
    // Only the line at currentLine is realigned here; lines must hold that index.
    COneLine& current = *lines[currentLine];
    if (!current.blocks.empty()) current.Align(style);
    float y = 0.0f;
    float widest = 0.0f;
    for (const LinePtr& line : lines) {
        line->SetLeft(style.left);
        line->SetTop(style.top + y);
        widest = std::max(widest, line->width);
        // Lines stack downward from style.top, each starting at the summed heights of the lines
        // above it.
        y += line->height;
    }
    if (style.anchorcenter) {
        switch (style.align) {
        case TextAlign::LEFT: style.entireanchorx = widest * 0.5f; break;
        case TextAlign::RIGHT: style.entireanchorx = style.width - widest * 0.5f; break;
        default: style.entireanchorx = style.width * 0.5f; break;
        }
        style.entireanchory = y * 0.5f;
    }
    for (const LinePtr& line : lines)
        line->UpdateBlockPositions(style);
    layoutValid = true;
}
