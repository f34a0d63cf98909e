#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/CharsetKind.h"
#include "core/File.h"
#include "core/Memory.h"
#include "media/GraphicsRenderer.h"
#include "media/ImageLoader.h"
#include "text/FontRenderer.h"

// The glyph cache written to a folder and read back, so that a game can ship its glyphs
// already drawn: one PNG image per atlas page ("0.png", "1.png", ... without gaps) and the
// index "index.dat", a tagged archive whose root holds, untagged, the entry count and per
// entry the face name, the other seven key numbers, the page number and the rectangle's left,
// top, right and bottom (inclusive edges) as floats.

// One entry of the index.
struct GlyphCacheEntry {
    GlyphCacheKey key;
    uint32_t page = 0;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// The page number of a cached glyph that has no surface.
constexpr uint32_t kNoGlyphPage = 0xFFFFFFFF;

// The bytes of index.dat for these entries.
MemoryPtr WriteGlyphCacheIndex(const std::vector<GlyphCacheEntry>& entries);

// Reads index.dat. An index that is not whole and sound (not an archive, a count or a face
// length beyond the data, an entry cut short, a rectangle that is not finite or of negative
// size) is refused as a whole: true, and `entries` is empty.
[[nodiscard]] bool ReadGlyphCacheIndex(const MemoryPtr& bytes, std::vector<GlyphCacheEntry>& entries);

// Writes every page the glyph cache refers to and the index into `folder` (the names are
// appended to it as they are, so it ends in a separator), creating missing folders; each file
// is written under a temporary name and then renamed over the old one. The cache is unchanged.
// True when any file could not be written (the others are still written).
[[nodiscard]] bool SaveFontCache(const std::string& folder, CharsetKind kind);

// Reads a glyph-cache folder through `file` (so it may lie in a pack or behind an alias): the
// pages from 0 up to the first that does not open or decode, then the index, whose entries are
// put into the glyph cache, replacing those with the same key. An entry whose page was not
// read, or whose rectangle does not lie on its page, is stored without surface (it draws
// nothing). True when the index is missing or refused; nothing is added then.
[[nodiscard]] bool RestoreFontCache(const FilePtr& file, const RendererPtr& graphicsRenderer,
                                    const ImageLoaderPtr& imageLoader, const std::string& folder);
