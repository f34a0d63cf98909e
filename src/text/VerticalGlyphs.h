#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "core/CharsetKind.h"

// Vertical writing with an "@" face: which characters stand upright in a vertical line and
// which glyphs a font substitutes for them.

// Collects the single substitutions of the 'vert' feature of an OpenType GSUB table (every
// script and language), then those of 'vrt2' for glyphs 'vert' leaves alone: glyph -> vertical
// form. Damaged tables give what could be read; the work is bounded whatever the counts say.
void ReadVerticalSubstitutions(const uint8_t* table, size_t size,
                               std::unordered_map<uint32_t, uint32_t>& forms);

// How a character is drawn in a vertical line, which turns the whole line a quarter turn
// clockwise.
enum class VerticalPlacement {
    TURNED,  // drawn as in horizontal text and turned with the line (half-width characters)
    UPRIGHT, // turned back a quarter turn so that it stands upright (full-width characters)
};

// The full-width characters turn back, as the Windows rasteriser does for "@" faces: in
// Shift_JIS and EUC-JP the two-byte codes except EUC-JP half-width katakana; in UTF-8 the
// characters that Shift_JIS writes with two bytes and, beyond it, everything from U+1100 up
// except the half-width forms.
VerticalPlacement GetVerticalPlacement(uint32_t code, uint32_t codePoint, CharsetKind kind);

// Characters whose vertical shape is their horizontal one turned with the line (brackets,
// dashes, the long-vowel mark, the wave dash): drawn that way when the font has no vertical
// form for them.
bool TurnsWithLine(uint32_t codePoint);
// The ideographic comma and full stop and their full-width Latin counterparts: without a
// vertical form they move from the lower left to the upper right of their cell.
bool MovesToUpperRight(uint32_t codePoint);
