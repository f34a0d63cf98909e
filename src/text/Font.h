#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/CharsetKind.h"

// One kind of font: turns a character code into a glyph bitmap with the metrics that place it
// in a character cell. A font renderer owns one object of each kind (outline, pre-rendered,
// system) and asks them in that order to load a face.
class CFont {
public:
    // What GetGlyph hands out. The bitmap is held by the font object and stays valid until its
    // next GetGlyph or Load.
    struct CGlyph {
        const uint8_t* pixels = nullptr; // first row; null for a blank
        int cellWidth = 0;               // horizontal advance
        int cellHeight = 0;              // the font's pixel size
        int left = 0;                    // offset of the bitmap in the cell, never negative
        int top = 0;
        int bitmapWidth = 0; // 0 for a blank
        int bitmapHeight = 0;
        int bytesPerPixel = 0; // 1: 8-bit coverage; 4: B, G, R, A colour pixels; 0: blank
        int pitch = 0;         // bytes from one row to the next
    };

    CFont();
    virtual ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Loads face `name` at `size` pixels (only the low 8 bits count). `charset` is a Windows
    // character-set number and `monochrome` asks for two-level bitmaps; only system fonts use
    // them. True on failure.
    [[nodiscard]] virtual bool Load(const std::string& name, int charset, int size, bool bold, bool italic,
                                    bool monochrome) = 0;
    virtual CharsetKind GetCharset() const { return charset; }
    virtual void SetCharset(CharsetKind kind) { charset = kind; }
    // `code` is a character of the font's charset: a Shift_JIS or EUC-JP byte pair read as one
    // big-endian number (a single byte as itself), or in UTF-8 mode the Unicode code point
    // (up to U+10FFFF, so characters above U+FFFF are whole). True on failure.
    [[nodiscard]] virtual bool GetGlyph(uint32_t code, CGlyph& glyph) = 0;
    virtual int GetSize() const { return size; }
    virtual int GetStrikeoutSize() const { return strikeoutSize; }
    virtual int GetStrikeoutPosition() const { return strikeoutPosition; }
    virtual int GetUnderlineSize() const { return underlineSize; }
    virtual int GetUnderlinePosition() const { return underlinePosition; }

protected:
    // Raises the cell so that it contains the bitmap.
    static void FitCell(CGlyph& glyph);
    // A glyph without a bitmap, `width` pixels wide.
    void MakeBlank(int width, CGlyph& glyph) const;

    CharsetKind charset;
    uint8_t size = 0;
    // Positions count downwards from the top of the cell; sizes are line thicknesses.
    int32_t strikeoutSize = 0;
    int32_t strikeoutPosition = 0;
    int32_t underlineSize = 0;
    int32_t underlinePosition = 0;
};

using FontPtr = std::shared_ptr<CFont>;

// The code of the character that starts at `p` as fonts take it (see CFont::GetGlyph); the
// text ends at `end` or at a zero byte. *length receives the bytes taken (0 at the end of the
// text). A malformed UTF-8 sequence gives U+FFFD.
uint32_t ReadFontCharCode(const char* p, const char* end, CharsetKind kind, size_t* length);

// The Unicode code point of a code of `kind`; 0 when it has none.
uint32_t FontCodeToUnicode(uint32_t code, CharsetKind kind);
// The code of `kind` for a Unicode code point; 0 when `kind` cannot write it.
uint32_t UnicodeToFontCode(uint32_t codePoint, CharsetKind kind);
// True for the ideographic space, which fonts report as a full-width blank: 0x3000 in any
// charset, 0x8140 in Shift_JIS and 0xA1A1 in EUC-JP.
bool IsWideBlankCode(uint32_t code, CharsetKind kind);
