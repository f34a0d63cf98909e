#pragma once

// Shared by the glyph renderer, atlas and cache tests: a renderer of plain in-memory surfaces
// and a font of fixed advances and known bitmaps.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/GraphicsRenderer.h"
#include "media/Surface.h"
#include "support/SurfacePixels.h"
#include "support/SurfaceRenderer.h"
#include "text/Font.h"
#include "text/FontRenderer.h"

// Makes in-memory surfaces, or none when told to fail.
class FakeGraphicsRenderer : public SurfaceRenderer {
public:
    SurfacePtr CreateSurface() override {
        if (fail) return nullptr;
        ++created;
        return SurfaceRenderer::CreateSurface();
    }

    bool fail = false;
    int created = 0;
};

// A font that knows one face name. Every character is a cell `advance` wide and `size` high
// with a solid 8-bit block `inkWidth` x `inkHeight` at (inkLeft, inkTop), unless a shape of
// its own is set; 32 and the ideographic space are blanks, codes in `missing` cannot be drawn.
class FakeFont : public CFont {
public:
    struct Shape {
        int cellWidth = 0;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int bytesPerPixel = 1;
        std::vector<uint8_t> pixels; // rows without padding
    };

    explicit FakeFont(std::string faceName = "fake") : faceName(std::move(faceName)) {}

    bool Load(const std::string& name, int, int newSize, bool, bool, bool) override {
        ++loads;
        if (name != faceName) return true;
        size = uint8_t(newSize);
        return false;
    }
    bool GetGlyph(uint32_t code, CGlyph& glyph) override {
        ++glyphRequests;
        if (missing.count(code) != 0) return true;
        if (code == 32 || IsWideBlankCode(code, charset)) {
            MakeBlank(code == 32 ? advance / 2 : advance, glyph);
            return false;
        }
        const auto found = shapes.find(code);
        if (found == shapes.end()) {
            block.assign(size_t(inkWidth) * size_t(inkHeight), 255);
            glyph = CGlyph();
            glyph.pixels = block.data();
            glyph.cellWidth = advance;
            glyph.cellHeight = size;
            glyph.left = inkLeft;
            glyph.top = inkTop;
            glyph.bitmapWidth = inkWidth;
            glyph.bitmapHeight = inkHeight;
            glyph.bytesPerPixel = 1;
            glyph.pitch = inkWidth;
        } else {
            const Shape& shape = found->second;
            glyph = CGlyph();
            glyph.pixels = shape.pixels.empty() ? nullptr : shape.pixels.data();
            glyph.cellWidth = shape.cellWidth;
            glyph.cellHeight = size;
            glyph.left = shape.left;
            glyph.top = shape.top;
            glyph.bitmapWidth = shape.width;
            glyph.bitmapHeight = shape.height;
            glyph.bytesPerPixel = shape.pixels.empty() ? 0 : shape.bytesPerPixel;
            glyph.pitch = shape.width * shape.bytesPerPixel;
        }
        FitCell(glyph);
        return false;
    }
    void SetLines(int underlinePos, int underlineThickness, int strikeoutPos, int strikeoutThickness) {
        underlinePosition = underlinePos;
        underlineSize = underlineThickness;
        strikeoutPosition = strikeoutPos;
        strikeoutSize = strikeoutThickness;
    }

    std::string faceName;
    int advance = 20;
    int inkLeft = 2;
    int inkTop = 3;
    int inkWidth = 10;
    int inkHeight = 12;
    std::map<uint32_t, Shape> shapes;
    std::set<uint32_t> missing;
    int loads = 0;
    int glyphRequests = 0;

private:
    std::vector<uint8_t> block;
};
