/*
 * Draws outline-font glyphs with FreeType. Each CFreeTypeFont reads a font file named by the face
 * name through its file factory and opens it as a COneFont, which has its own FreeType library and
 * face. That COneFont is shared with every other outline font loading the same name through a
 * process-wide cache, counted by useCount. Load picks the face, scales it with RequestSize and
 * derives whole-pixel metrics. GetGlyph scales the face again, maps the code to Unicode, renders
 * into the font's own bitmap and fills a CGlyph pointing into that buffer.
 */
#include "text/FreeTypeFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <map>

#include "text/VerticalGlyphs.h"

namespace {

using FaceMap = std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>>;

// One file name, one face, shared by every outline font object (main thread only).
FaceMap& FaceCache() {
    // A function-local static, built on first use; keys are exact face names as passed to Load.
    static FaceMap cache;
    return cache;
}

// Font units of the Windows rasteriser's cell: the OS/2 table's Windows ascent and descent,
// else the face's ascender and descender, else the em.
FT_Long WindowsCellUnits(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // A table with version 0xFFFF is skipped, and so is one whose Windows ascent and descent add
    // up to zero.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
        return FT_Long(os2->usWinAscent) + os2->usWinDescent;
    if (face->ascender - face->descender > 0) return FT_Long(face->ascender) - face->descender;
    // The final 1 keeps the divisor of the scale request above zero.
    return face->units_per_EM > 0 ? face->units_per_EM : 1;
}

// Copies an 8-bit bitmap of either flow into rows without padding.
void CopyBitmap(const FT_Bitmap& source, FreeTypeBitmap& out) {
    out.width = int(source.width);
    out.rows = int(source.rows);
    out.pixels.assign(size_t(out.width) * size_t(out.rows), 0);
    if (source.buffer == nullptr) return;
    // Only `width` bytes of each row are copied, so row padding is dropped: width 10 with pitch 12
    // keeps 10 of every 12 bytes.
    const int stride = source.pitch < 0 ? -source.pitch : source.pitch;
    for (int y = 0; y < out.rows; ++y) {
        // A negative pitch stores the bottom row first.
        const int row = source.pitch < 0 ? out.rows - 1 - y : y;
        const uint8_t* in = source.buffer + size_t(row) * size_t(stride);
        uint8_t* to = out.pixels.data() + size_t(y) * size_t(out.width);
        std::copy(in, in + out.width, to);
    }
}

} // namespace

CFreeTypeFont::COneFont::COneFont(MemoryPtr fileBytes) : bytes(std::move(fileBytes)) {
    if (!bytes || FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        return;
    }
    // The face reads straight from the memory block, which is why `bytes` is kept as a member.
    if (FT_New_Memory_Face(library, bytes->GetData(), FT_Long(bytes->GetSize()), 0, &face) != 0)
        face = nullptr;
}

CFreeTypeFont::COneFont::COneFont(const std::string& path, int index, Sizing sizing) : sizing(sizing) {
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        return;
    }
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) face = nullptr;
}

CFreeTypeFont::COneFont::~COneFont() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
}

bool CFreeTypeFont::COneFont::RequestSize(int size) {
    if (face == nullptr) return true;
    if (size == currentSize) return false;
    // Cleared before the request, so a failed or non-positive size is not remembered and the next
    // call tries again.
    currentSize = -1;
    if (size <= 0) return true;
    FT_Size_RequestRec request{};
    if (!FT_IS_SCALABLE(face)) {
        request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        // FreeType sizes are 26.6 fixed point, so pixels are multiplied by 64.
        request.height = FT_Long(size) * 64;
    } else if (sizing == Sizing::CELL) {
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        request.height = FT_Long(size) * 64;
    } else {
        // Scale so that the Windows cell (ascent plus descent) is exactly `size` pixels.
        request.type = FT_SIZE_REQUEST_TYPE_SCALES;
        // Example: Windows ascent 1800 plus descent 248 is 2048 units; size 16 gives 1024 / 2048 =
        // 0.5 in 16.16, so the 2048-unit cell becomes 1024/64 = 16 pixels.
        request.width = request.height = FT_DivFix(FT_Long(size) * 64, WindowsCellUnits(face));
    }
    if (FT_Request_Size(face, &request) != 0) return true;
    currentSize = size;
    return false;
}

uint32_t CFreeTypeFont::COneFont::GetGlyphIndex(uint32_t codePoint) const {
    if (face == nullptr) return 0;
    // Without a character map, the code point is used directly as the glyph index.
    return face->charmap != nullptr ? FT_Get_Char_Index(face, codePoint) : codePoint;
}

uint32_t CFreeTypeFont::COneFont::GetVerticalForm(uint32_t glyphIndex) {
    if (face == nullptr) return glyphIndex;
    // Built once per face on first use; when there is no GSUB table or it cannot be read, the map
    // stays empty and every glyph maps to itself.
    if (!verticalForms) {
        verticalForms = std::make_unique<std::unordered_map<uint32_t, uint32_t>>();
        FT_ULong length = 0;
        // The first call passes no buffer and only asks for the length; tables of 16 MiB or more
        // are skipped.
        if (FT_IS_SFNT(face) && FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &length) == 0 && length > 0 &&
            length < (FT_ULong(16) << 20)) {
            std::vector<uint8_t> table(length);
            if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, table.data(), &length) == 0)
                ReadVerticalSubstitutions(table.data(), table.size(), *verticalForms);
        }
    }
    const auto found = verticalForms->find(glyphIndex);
    return found != verticalForms->end() ? found->second : glyphIndex;
}

bool CFreeTypeFont::COneFont::Render(uint32_t glyphIndex, bool bold, bool italic, bool monochrome,
                                     FreeTypeBitmap& out) {
    // A face without a size object has had no successful size request.
    if (face == nullptr || face->size == nullptr) return true;
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_HINTING) != 0) return true;
    FT_GlyphSlot slot = face->glyph;
    if (italic && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Only outlines are slanted; bitmap-only glyphs are drawn upright.
        FT_Matrix shear{0x10000, 0x6000, 0, 0x10000}; // x' = x + 0.375 y
        FT_Outline_Transform(&slot->outline, &shear);
    }
    if (FT_Render_Glyph(slot, monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return true;

    // Whatever the slot holds (grey, two-level, four- or sixteen-level, colour) becomes 8-bit
    // coverage with rows of our own, so one face can serve several fonts at once.
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    // An alignment of 1 asks for rows with no extra padding.
    bool failed = FT_Bitmap_Convert(library, &slot->bitmap, &converted, 1) != 0;
    const int levels = converted.num_grays;
    // Levels are stretched to 0-255: two levels map 1 to 255, and with four levels 2 becomes 2 *
    // 255 / 3 = 170.
    if (!failed && converted.buffer != nullptr && levels > 1 && levels < 256) {
        const size_t stride = size_t(converted.pitch < 0 ? -converted.pitch : converted.pitch);
        const size_t count = size_t(converted.rows) * stride;
        for (size_t i = 0; i < count; ++i)
            converted.buffer[i] =
                uint8_t(std::min<int>(converted.buffer[i], levels - 1) * 255 / (levels - 1));
        converted.num_grays = 256;
    }
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.advance = int(slot->advance.x >> 6);
    if (!failed && bold) {
        // FreeType's own strength for emboldening a rendered glyph: a 24th of the em, in whole
        // pixels, at least one.
        const FT_Pos strength = FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24;
        FT_Pos across = strength & ~FT_Pos(63);
        if (across == 0) across = 64;
        // Unlike `across`, `down` may round to zero at small sizes, and then `top` is unchanged.
        const FT_Pos down = strength & ~FT_Pos(63);
        if (converted.width > 0 && converted.rows > 0)
            failed = FT_Bitmap_Embolden(library, &converted, across, down) != 0;
        if (slot->advance.x != 0) out.advance += int(across >> 6);
        out.top += int(down >> 6);
    }
    // Left, top and advance are written even on failure; the pixels are replaced only on success.
    if (!failed) CopyBitmap(converted, out);
    FT_Bitmap_Done(library, &converted);
    return failed;
}

CFreeTypeFont::CFreeTypeFont(const std::shared_ptr<CFileFactory>& fileFactory)
    : file(fileFactory ? fileFactory->Create() : nullptr) {}

CFreeTypeFont::~CFreeTypeFont() { ReleaseFace(); }

void CFreeTypeFont::ReleaseFace() {
    if (!face) return;
    // The cache keeps a face only while some outline font holds it.
    if (--face->useCount <= 0) {
        FaceMap& cache = FaceCache();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->second == face) {
                cache.erase(it);
                break;
            }
        }
    }
    face.reset();
}

bool CFreeTypeFont::Load(const std::string& newName, int, int newSize, bool newBold, bool newItalic, bool) {
    // Only the low byte of the size is kept: 300 becomes 44.
    const uint8_t size8 = uint8_t(newSize & 0xFF);
    if (face && size8 == size && newName == name && newBold == bold && newItalic == italic) return false;

    FaceMap& cache = FaceCache();
    std::shared_ptr<COneFont> candidate;
    const auto cached = cache.find(newName);
    if (cached != cache.end()) {
        candidate = cached->second;
        // A face this font already holds is not counted twice.
        if (candidate != face) ++candidate->useCount;
    } else {
        // A truthy result from Open counts as failure.
        if (!file || file->Open(newName)) return true;
        MemoryPtr bytes = ReadWholeFile(*file, kMaxFileSize);
        file->Close();
        if (!bytes) return true;
        candidate = std::make_shared<COneFont>(bytes);
        if (!candidate->IsOpen()) return true; // not a face FreeType reads
        cache[newName] = candidate;
    }

    FT_Face ft = candidate->GetFace();
    // On a size failure, the count taken above is given back, and a face nobody else holds leaves
    // the cache.
    if (candidate->RequestSize(size8)) {
        if (candidate != face && --candidate->useCount <= 0) cache.erase(newName);
        return true;
    }
    // The old face is released only after the new one has been sized, so any failure keeps the
    // previous face.
    if (candidate != face) {
        ReleaseFace();
        face = candidate;
    }
    name = newName;
    size = size8;
    bold = newBold;
    italic = newItalic;

    // Metrics in whole pixels; every division truncates.
    const int64_t units = ft->units_per_EM;
    const int64_t pixels = ft->size->metrics.y_ppem;
    if (units > 0) {
        ascender = int(ft->ascender * pixels / units);
        underlineSize = int(std::max<int64_t>(pixels * ft->underline_thickness / units, 1));
        // A negative `underline_position` lies below the baseline. Ascender 1802, thickness 102
        // and position -205 at 16/2048 give (1802 - 51 + 205) * 16 / 2048 = 15.
        underlinePosition =
            int(pixels * (ft->ascender - ft->underline_thickness / 2 - ft->underline_position) / units);
    } else {
        ascender = int(ft->size->metrics.ascender >> 6);
        underlineSize = 1;
        underlinePosition = ascender + 1;
    }
    // Keeps the line inside the cell: at size 16 a position of 16 becomes 15 with a one-pixel
    // line.
    if (underlinePosition >= size) underlinePosition = size - underlineSize;
    strikeoutSize = underlineSize;
    // Seven tenths of the ascender from the cell top: 14 gives 9.
    strikeoutPosition = ascender * 7 / 10;
    return false;
}

bool CFreeTypeFont::GetGlyph(uint32_t code, CGlyph& glyph) {
    // The shared face may have been scaled by another font since Load; RequestSize does nothing
    // when the size already matches.
    if (!face || face->RequestSize(size)) return true;
    const uint32_t codePoint = FontCodeToUnicode(code, charset);
    // Code 0 and unmapped characters both draw glyph index 0.
    const uint32_t index = codePoint != 0 ? face->GetGlyphIndex(codePoint) : 0;
    if (face->Render(index, bold, italic, false, bitmap)) return true;
    glyph = CGlyph();
    glyph.cellWidth = bitmap.advance;
    glyph.cellHeight = size;
    if (bitmap.width > 0 && bitmap.rows > 0) {
        // Points into this font's own bitmap, which the next GetGlyph overwrites.
        glyph.pixels = bitmap.pixels.data();
        glyph.left = bitmap.left;
        // Turns baseline-up into cell-top-down: ascender 14 and bitmap top 10 give row 4.
        glyph.top = ascender - bitmap.top;
        glyph.bitmapWidth = bitmap.width;
        glyph.bitmapHeight = bitmap.rows;
        glyph.bytesPerPixel = 1;
        glyph.pitch = bitmap.width;
    }
    FitCell(glyph);
    return false;
}

std::shared_ptr<CFreeTypeFont::COneFont> FindCachedFace(const std::string& name) {
    const auto found = FaceCache().find(name);
    // Only looks the face up; the use count is not changed.
    return found != FaceCache().end() ? found->second : nullptr;
}
