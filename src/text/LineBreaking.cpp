// Which text goes on which line: units, the kinsoku marks, hanging, pulling down, carrying,
// indents and the click-wait glyph.

#include <utility>

#include "core/TextEncoding.h"
#include "text/TextLayer.h"

namespace {

// The built-in kinsoku characters. The wide ones are added in Shift_JIS and UTF-8 only.
constexpr const char* kAsciiHead[] = {"!", "?", "%", ")", "]", "}", ",", ".", ":", ";"};
constexpr const char* kAsciiFoot[] = {"(", "[", "{"};
constexpr const char* kWideHead[] = {"、", "。", "，", "．", "・", "：", "；", "！",
                                     "？", "」", "』", "）", "｝", "〕", "］", "】"};
constexpr const char* kWideFoot[] = {"「", "『", "（", "｛", "〔", "［", "【"};

template <size_t N, size_t M>
void FillDefaults(CTextLayer::CharSet& set, const char* const (&ascii)[N], const char* const (&wide)[M],
                  CharsetKind kind) {
    for (const char* c : ascii)
        set.insert(c);
    if (kind == EUC_JP) return;
    for (const char* c : wide)
        set.insert(FromUtf8(c, kind));
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

void CTextLayer::SetProhibitChars(const CharSet& head, const CharSet& foot) {
    headChars.clear();
    footChars.clear();
    if (head.empty())
        FillDefaults(headChars, kAsciiHead, kWideHead, charset);
    else
        headChars = head;
    if (foot.empty())
        FillDefaults(footChars, kAsciiFoot, kWideFoot, charset);
    else
        footChars = foot;
}

uint32_t CTextLayer::MarksOf(std::string_view text) const {
    const size_t length = CharLength(text.data(), text.data() + text.size(), charset);
    if (length == 0 || length != text.size()) return 0; // only a single character has marks
    const std::string c(text);
    uint32_t marks = 0;
    if (!afterLineBreak) {
        if (headChars.count(c) != 0) marks |= MARK_HEAD;
        if (footChars.count(c) != 0) marks |= MARK_FOOT;
    }
    if (indentPairs.count(c) != 0)
        marks |= MARK_INDENT_OPEN;
    else if (!indentCloseStack.empty() && c == indentCloseStack.back())
        marks |= MARK_INDENT_CLOSE;
    return marks;
}

int32_t CTextLayer::AddText(std::string_view text, const char** rest) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (size_t n; (n = CharLength(p, end, charset)) != 0;) {
        size_t unit = n;
        if (!wordParts.empty()) {
            if (wordParts.count(std::string(p, n)) != 0) {
                // A run of word parts, cut at a character boundary within the unit size.
                for (size_t m; (m = CharLength(p + unit, end, charset)) != 0 && unit + m <= kMaxUnitBytes &&
                               wordParts.count(std::string(p + unit, m)) != 0;)
                    unit += m;
            }
        } else if (n == 1 && IsAsciiLetter(*p)) {
            while (unit < kMaxUnitBytes && p + unit < end && IsAsciiLetter(p[unit]))
                ++unit;
        }
        const int32_t result = AddWord(std::string_view(p, unit), {});
        if (result < 0) {
            if (rest != nullptr) *rest = p;
            return result;
        }
        p += unit;
    }
    return charCount;
}

int32_t CTextLayer::AddWord(std::string_view text, std::string_view ruby) {
    if (!text.empty() && text.front() == '\n') {
        NewLine(false);
        return charCount;
    }
    const int32_t kept = charCount;
    BlockPtr block = CreateBlock(text, ruby);
    afterLineBreak = false;
    if (block->width > style.width) {
        charCount = kept;
        return kUnitTooWide;
    }
    const uint32_t marks = block->marks;
    if (AddBlock(block)) {
        charCount = kept;
        return kPageFull;
    }
    if (marks & MARK_INDENT_OPEN) {
        const COneLine& line = *lines[currentLine];
        if ((indentRange == 0 || line.charCount <= indentRange) && (indentCloseStack.empty() || indentNest)) {
            indentPositions.push_back(lines.back()->width);
            const auto pair = indentPairs.find(std::string(text));
            indentCloseStack.push_back(pair != indentPairs.end() ? pair->second : std::string());
        }
    }
    // The indent may have ended meanwhile, when a continuation line could not hold a block.
    if ((marks & MARK_INDENT_CLOSE) && !indentCloseStack.empty()) {
        indentCloseStack.pop_back();
        indentPositions.pop_back();
    }
    return charCount;
}

bool CTextLayer::AddBlock(BlockPtr& block) {
    if (block == nullptr) return false;
    layoutValid = false;
    COneLine* const line = lines[currentLine].get();
    const float w = style.width;
    // An empty line takes any block, even one measured for a wider area than the current one,
    // so a break can never repeat itself endlessly.
    if (line->width + block->width <= w || line->blocks.empty()) {
        if (lineTop + block->height > style.height) return true;
        if ((block->marks & MARK_HEAD) && currentLine > 0 && line->IsBlank() &&
            lines[currentLine - 1]->blocks.size() >= 2)
            return PullDown(block);
        pulledBack = false;
        line->AppendBlock(std::move(block));
        return false;
    }
    if ((block->marks & MARK_HEAD) && style.hung && !pulledBack && line->width <= w) {
        line->AppendBlock(std::move(block)); // hangs past the right edge
        return false;
    }
    return BreakBefore(block);
}

bool CTextLayer::PullDown(BlockPtr& block) {
    COneLine* const line = lines[currentLine].get();
    COneLine* const previous = lines[currentLine - 1].get();
    BlockPtr pulled = previous->PopBlock();
    pulledBack = true;
    if (!AddBlock(pulled)) {
        previous->Align(style);
        return AddBlock(block);
    }
    // The pulled block no longer fits below: it goes back where it was rather than being lost,
    // and the block starts the line by itself.
    previous->AppendBlock(std::move(pulled));
    previous->Align(style);
    pulledBack = false;
    if (lines[currentLine].get() != line) return AddBlock(block);
    line->AppendBlock(std::move(block));
    return false;
}

bool CTextLayer::BreakBefore(BlockPtr& block) {
    COneLine* const line = lines[currentLine].get();
    const size_t from = size_t(currentLine);
    std::vector<BlockPtr> carried;
    // Line-end-prohibited blocks move on with the block; the line keeps at least one block that
    // is not an indent (else the same break would come back on the next line for ever).
    while (line->blocks.size() >= 2 && (line->blocks.back()->marks & MARK_FOOT) &&
           !(line->blocks.size() == 2 && line->blocks.front()->IsEmpty()))
        carried.insert(carried.begin(), line->PopBlock());
    StartNextLine();
    if (!indentPositions.empty()) {
        if (indentPositions.back() + block->width <= style.width) {
            lines.back()->AppendBlock(CreateIndentBlock(indentPositions.back()));
        } else {
            indentPositions.pop_back();
            indentCloseStack.pop_back();
        }
    }
    // On the last line of the area the carried blocks no longer fit below: they go back to the
    // end of their line rather than being lost from the page.
    for (size_t i = 0; i < carried.size(); ++i) {
        if (AddBlock(carried[i])) {
            COneLine* const source = lines[from].get();
            for (size_t j = i; j < carried.size(); ++j)
                source->AppendBlock(std::move(carried[j]));
            source->Align(style);
            break;
        }
    }
    return AddBlock(block);
}

void CTextLayer::StartNextLine() {
    COneLine& line = *lines[currentLine];
    line.Align(style);
    lineTop += line.height;
    ++currentLine;
    lines.push_back(CreateLine());
}

CTextLayer::BlockPtr CTextLayer::CreateIndentBlock(float width) {
    BlockPtr block = CreateBlock({}, {});
    block->width = width;
    return block;
}

void CTextLayer::NewLine(bool omitBlank) {
    if (omitBlank && lines[currentLine]->IsBlank()) return;
    layoutValid = false;
    afterLineBreak = true;
    StartNextLine();
    if (!indentPositions.empty()) lines.back()->AppendBlock(CreateIndentBlock(indentPositions.back()));
}

void CTextLayer::AttachGlyph(const std::shared_ptr<IDisplayObject>& glyph) {
    for (const LinePtr& line : lines)
        for (const BlockPtr& block : line->blocks)
            block->AttachGlyph(nullptr, false);
    if (glyph == nullptr) return;
    COneLine* const line = lines[currentLine].get();
    if (line->blocks.empty()) {
        BlockPtr empty = CreateBlock({}, {});
        if (!AddBlock(empty)) {
            lines[currentLine]->blocks.back()->AttachGlyph(glyph, false);
            return;
        }
        // The current line lies below the text area: the glyph follows the last text above it.
        for (int32_t i = currentLine - 1; i >= 0; --i) {
            if (!lines[i]->blocks.empty()) {
                lines[i]->blocks.back()->AttachGlyph(glyph, false);
                return;
            }
        }
        return;
    }
    const float w = style.width;
    const bool fits = style.hung ? line->width <= w : line->width + glyph->GetWidth() <= w;
    if (fits)
        line->blocks.back()->AttachGlyph(glyph, false);
    else
        line->blocks.front()->AttachGlyph(glyph, true);
}
