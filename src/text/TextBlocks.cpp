// Blocks and characters: measuring a unit with its ruby, spreading the narrower row over the
// wider one, and the glyph layer of each character.

#include <utility>

#include "text/TextLayer.h"

namespace {

using CharPtr = CTextLayer::CharPtr;

// Makes the characters of `text` (stepped by the layer's charset, one character at a time) and
// returns the sum of their advances.
float MakeChars(CTextLayer& layer, std::string_view text, bool ruby, std::vector<CharPtr>& out) {
    const CFontRenderer& renderer = *layer.GetFontRenderer();
    const char* p = text.data();
    const char* const end = p + text.size();
    float width = 0.0f;
    for (size_t n; (n = CharLength(p, end, layer.GetCharset())) != 0; p += n) {
        CharPtr c = layer.CreateChar(renderer.GetCharCode(p, p + n), ruby);
        width += c->advance;
        out.push_back(std::move(c));
    }
    return width;
}

// Places characters from `first`, each after the previous one's advance and `gap`.
void PlaceRow(const std::vector<CharPtr>& chars, float first, float gap) {
    float x = first;
    for (const CharPtr& c : chars) {
        c->x = x;
        x += c->advance + gap;
    }
}

} // namespace

float CTextLayer::LineHeight(const CProperty& s) {
    return float(s.rubysize) + s.spacetop + float(s.rubyshadow) + 2.0f * float(s.rubyoutline) +
           s.spacemiddle + float(s.size) + float(s.shadow) + 2.0f * float(s.outline) + s.spacebottom;
}

float CTextLayer::BodyRowOffset(const CProperty& s) {
    return float(s.rubysize) + s.spacetop + float(s.rubyshadow) + 2.0f * float(s.rubyoutline) + s.spacemiddle;
}

CTextLayer::BlockPtr CTextLayer::CreateBlock(std::string_view text, std::string_view ruby) {
    return std::make_unique<COneBlock>(*this, text, ruby);
}

CTextLayer::CharPtr CTextLayer::CreateChar(uint32_t code, bool ruby) {
    return std::make_unique<COneChar>(*this, code, ruby);
}

bool CTextLayer::SelectFont(const std::string& face, uint32_t size, uint32_t shadow, uint32_t outline) {
    if (fontRenderer == nullptr) return false;
    CFontRenderer& r = *fontRenderer;
    const bool bold = (style.style & BOLD) != 0;
    const bool italic = (style.style & ITALIC) != 0;
    // The renderer is shared by the whole layer: it is asked again only when the style differs.
    if (r.face != face || r.size != int32_t(size) || r.IsBold() != bold || r.IsItalic() != italic) {
        if (r.SetFont(face, int32_t(size), bold, italic)) return false;
    }
    r.SetUnderline((style.style & UNDERLINE) != 0);
    r.SetStrikeout((style.style & STRIKEOUT) != 0);
    r.shadow = int32_t(shadow);
    r.outline = int32_t(outline);
    return true;
}

CTextLayer::COneBlock::COneBlock(CTextLayer& layer, std::string_view text, std::string_view ruby) {
    const CProperty& s = layer.style;
    entireAlpha = s.entirealpha;
    entireXScale = s.entirexscale;
    entireYScale = s.entireyscale;
    entireRotate = s.entirerotate;
    marks = layer.MarksOf(text);

    float bodyWidth = 0.0f;
    if (s.size != 0 && !text.empty() && layer.SelectFont(s.face, s.size, s.shadow, s.outline))
        bodyWidth = MakeChars(layer, text, false, baseChars);
    float rubyWidth = 0.0f;
    if (s.rubysize != 0 && !ruby.empty() &&
        layer.SelectFont(s.rubyface, s.rubysize, s.rubyshadow, s.rubyoutline))
        rubyWidth = MakeChars(layer, ruby, true, rubyChars);

    // The last character's kerning does not count when the rows are compared.
    const float bw = baseChars.empty() ? bodyWidth : bodyWidth - s.kerning;
    const float rw = rubyChars.empty() ? rubyWidth : rubyWidth - s.rubykerning;
    if (rw < bw) {
        width = bodyWidth;
        PlaceRow(baseChars, 0.0f, 0.0f);
        const float gap = (bw - rw) / float(rubyChars.size() + 1);
        PlaceRow(rubyChars, gap, gap);
    } else if (rw == bw) {
        width = bodyWidth;
        PlaceRow(baseChars, 0.0f, 0.0f);
        PlaceRow(rubyChars, 0.0f, 0.0f);
    } else {
        width = rubyWidth;
        PlaceRow(rubyChars, 0.0f, 0.0f);
        const float gap = (rw - bw) / float(baseChars.size() + 1);
        PlaceRow(baseChars, gap, gap);
    }

    height = LineHeight(s);
    const float bodyTop = BodyRowOffset(s);
    for (const CharPtr& c : baseChars)
        c->y = bodyTop;
    for (const CharPtr& c : rubyChars)
        c->y = s.spacetop;
}

void CTextLayer::COneBlock::CopyFrom(const COneBlock& source) {
    static_cast<CDisplayObject&>(*this) = source;
    width = source.width;
    height = source.height;
    x = source.x;
    y = source.y;
    marks = source.marks;
    baseChars.clear();
    rubyChars.clear();
    for (const CharPtr& c : source.baseChars)
        baseChars.push_back(c->CloneChar());
    for (const CharPtr& c : source.rubyChars)
        rubyChars.push_back(c->CloneChar());
    entireAlpha = source.entireAlpha;
    entireXScale = source.entireXScale;
    entireYScale = source.entireYScale;
    entireRotate = source.entireRotate;
    glyph = source.glyph != nullptr ? source.glyph->Clone(true) : nullptr;
}

std::unique_ptr<CTextLayer::COneBlock> CTextLayer::COneBlock::CloneBlock() const {
    auto copy = std::make_unique<COneBlock>();
    copy->CopyFrom(*this);
    return copy;
}

std::shared_ptr<IDisplayObject> CTextLayer::COneBlock::Clone(bool copyState) const {
    if (!copyState) return std::make_shared<COneBlock>();
    return std::shared_ptr<IDisplayObject>(CloneBlock());
}

void CTextLayer::COneBlock::ApplyLayout() {
    // Through the setters: a block that moved must have its matrix rebuilt by the next pass.
    SetLeft(x);
    SetTop(y);
    SetAlpha(entireAlpha);
    SetXScale(entireXScale);
    SetYScale(entireYScale);
    SetRotate(entireRotate);
    for (const CharPtr& c : baseChars)
        c->ApplyLayout();
    for (const CharPtr& c : rubyChars)
        c->ApplyLayout();
}

void CTextLayer::COneBlock::AttachGlyph(const std::shared_ptr<IDisplayObject>& newGlyph, bool atLineStart) {
    if (newGlyph != nullptr) {
        newGlyph->SetLeft(atLineStart ? 0.0f : width);
        newGlyph->SetTop(atLineStart ? height : 0.0f);
    }
    // The glyph is drawn as part of the block: its coming and going is a change of the block's,
    // or a frame with nothing else changed would not be drawn and the screen would not show it.
    if (glyph != newGlyph) AddChangeFlags(CHANGE_SHAPE);
    glyph = newGlyph;
}

int32_t CTextLayer::COneBlock::GetFirstCharIndex() const {
    return baseChars.empty() ? 0 : baseChars.front()->index;
}

int32_t CTextLayer::COneBlock::GetLastCharIndex() const {
    if (baseChars.empty()) return 0;
    return rubyChars.empty() ? baseChars.back()->index : rubyChars.back()->index;
}

CTextLayer::COneChar::COneChar(CTextLayer& layer, uint32_t code, bool ruby) {
    const CProperty& s = layer.style;
    index = layer.charCount;
    charAlpha = s.alpha;
    charXScale = s.xscale;
    charYScale = s.yscale;
    charRotate = s.rotate;
    if (layer.fontRenderer != nullptr) {
        const CFontRenderer::CClippedSurface clipped =
            layer.fontRenderer->RenderGlyph(code, s.color, s.shadowcolor, s.outlinecolor);
        // An empty rectangle would make the glyph layer show its whole atlas page.
        if (clipped.surface != nullptr && clipped.rect.width > 0.0f && clipped.rect.height > 0.0f) {
            advance = clipped.rect.width + (ruby ? s.rubykerning : s.kerning);
            anchorX = clipped.rect.width * 0.5f;
            anchorY = clipped.rect.height * 0.5f;
            if (layer.graphicsRenderer != nullptr) glyphLayer = layer.graphicsRenderer->CreateLayer();
            if (glyphLayer != nullptr) {
                glyphLayer->SetSurface(clipped.surface);
                glyphLayer->SetClip(clipped.rect);
                glyphLayer->SetBlendMode(s.layermode);
            }
        }
    }
    ++layer.charCount;
}

std::unique_ptr<CTextLayer::COneChar> CTextLayer::COneChar::CloneChar() const {
    std::unique_ptr<COneChar> copy(new COneChar(*this));
    if (glyphLayer != nullptr) copy->glyphLayer = std::dynamic_pointer_cast<ILayer>(glyphLayer->Clone(true));
    return copy;
}

std::shared_ptr<IDisplayObject> CTextLayer::COneChar::Clone(bool copyState) const {
    if (!copyState) return std::make_shared<COneChar>();
    return std::shared_ptr<IDisplayObject>(CloneChar());
}

void CTextLayer::COneChar::ApplyLayout() {
    SetLeft(x);
    SetTop(y);
    SetAlpha(charAlpha);
    SetXScale(charXScale);
    SetYScale(charYScale);
    SetRotate(charRotate);
}
