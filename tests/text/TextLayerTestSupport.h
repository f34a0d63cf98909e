#pragma once

// Shared by the text-layer tests: a font of fixed advances, a text layer that remembers the text
// of its blocks, and a fixture that puts them on a small software screen.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/TextEncoding.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/GdiRenderer.h"
#include "text/Font.h"
#include "text/FontRenderer.h"
#include "text/TextLayer.h"

// A font whose characters are cells of fixed width: half the size for codes below 0x80, the
// size for the others, unless `widths` says otherwise. The ink is the cell without its last
// column and row, fully covered; 32, 0x3000 and 0x8140 are blanks. Only the faces in `faces`
// load; codes in `missing` cannot be drawn. Every code asked for is kept in `requested`.
class CFixedAdvanceFont : public CFont {
public:
    bool Load(const std::string& name, int, int newSize, bool, bool, bool) override {
        if (faces.count(name) == 0) return true;
        size = uint8_t(newSize);
        return false;
    }
    bool GetGlyph(uint32_t code, CGlyph& glyph) override {
        requested.push_back(code);
        if (missing.count(code) != 0) return true;
        const auto found = widths.find(code);
        const int width = found != widths.end() ? found->second : (code < 0x80 ? size / 2 : size);
        if (code == 32 || code == 0x3000 || code == 0x8140 || width < 2 || size < 2) {
            MakeBlank(width, glyph);
            return false;
        }
        ink.assign(size_t(width - 1) * size_t(size - 1), 255);
        glyph = CGlyph();
        glyph.pixels = ink.data();
        glyph.cellWidth = width;
        glyph.cellHeight = size;
        glyph.bitmapWidth = width - 1;
        glyph.bitmapHeight = size - 1;
        glyph.bytesPerPixel = 1;
        glyph.pitch = width - 1;
        return false;
    }

    std::set<std::string> faces{"fake"};
    std::map<uint32_t, int> widths;
    std::set<uint32_t> missing;
    std::vector<uint32_t> requested;

private:
    std::vector<uint8_t> ink;
};

// A text layer that remembers the text of every block it makes, so tests can read lines back.
class CRecordingTextLayer : public CTextLayer {
public:
    using CTextLayer::CTextLayer;

    BlockPtr CreateBlock(std::string_view text, std::string_view ruby) override {
        BlockPtr block = CTextLayer::CreateBlock(text, ruby);
        std::string label = ToUtf8(text, GetCharset());
        if (!ruby.empty()) label += "(" + ToUtf8(ruby, GetCharset()) + ")";
        texts[block.get()] = label;
        return block;
    }

    // Each line as its blocks' texts joined by "|"; a block made without text shows its width.
    std::vector<std::string> LineTexts() const {
        std::vector<std::string> out;
        for (const LinePtr& line : GetLines()) {
            std::string text;
            for (const BlockPtr& block : line->blocks) {
                if (!text.empty()) text += "|";
                const auto found = texts.find(block.get());
                const std::string label = found != texts.end() ? found->second : "?";
                text += label.empty() ? "[" + std::to_string(int(block->width)) + "]" : label;
            }
            out.push_back(text);
        }
        return out;
    }

    std::unordered_map<const COneBlock*, std::string> texts;
};

// A layer of the fixed-advance font (face "fake" for body and ruby: body characters 24 wide,
// ruby characters 8) over a software screen that is not shown anywhere.
class TextLayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<CMemoryRenderWindow>(64, 32);
        EXPECT_FALSE(graphics->Initialize(window.get()));
        MakeLayer(SHIFT_JIS);
    }
    void TearDown() override {
        layer.reset();
        ResetGlyphTables();
    }

    // A fresh layer (and font renderer and glyph cache, which keys glyphs by face) in `kind`.
    void MakeLayer(CharsetKind kind) {
        layer.reset();
        ResetGlyphTables();
        font = std::make_shared<CFixedAdvanceFont>();
        fontRenderer = std::make_shared<CFontRenderer>(std::vector<FontPtr>{font}, graphics);
        layer = std::make_shared<CRecordingTextLayer>(fontRenderer, graphics);
        layer->SetCharset(kind);
        layer->GetStyle().face = "fake";
        layer->GetStyle().rubyface = "fake";
    }

    // UTF-8 source text in the layer's charset.
    std::string T(std::string_view utf8) const { return FromUtf8(utf8, layer->GetCharset()); }
    std::vector<std::string> LineTexts() const { return layer->LineTexts(); }
    CTextLayer::CProperty& Style() { return layer->GetStyle(); }
    const CTextLayer::COneLine& Line(size_t i) const { return *layer->GetLines().at(i); }
    const CTextLayer::COneBlock& Block(size_t line, size_t i) const { return *Line(line).blocks.at(i); }

    std::unique_ptr<CMemoryRenderWindow> window;
    std::shared_ptr<CGdiRenderer> graphics = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CFixedAdvanceFont> font;
    std::shared_ptr<CFontRenderer> fontRenderer;
    std::shared_ptr<CRecordingTextLayer> layer;
};
