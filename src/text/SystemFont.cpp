/*
 * Draws text with fonts installed on the system through FreeType, standing in Japanese families
 * for Windows face names that the catalog cannot find. Load resolves the name, opens the face
 * through a process-wide map keyed by path and face index, and derives Windows-style ascent,
 * underline, strikeout and width metrics. GetGlyph renders into the member bitmap; for upright
 * characters of a vertical font (a name beginning with '@') it turns that image into the member
 * buffer turned. The glyph's pixels point into these members, so the next GetGlyph, Load or
 * Release replaces them. Load must succeed before GetGlyph can.
 */
#include "text/SystemFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

#include "core/TextEncoding.h"
#include "text/VerticalGlyphs.h"

namespace {

using SystemFaceMap = std::map<std::pair<std::string, int>, std::shared_ptr<CFreeTypeFont::COneFont>>;

// Installed faces by file and index, opened once per process (main thread only).
SystemFaceMap& SystemFaces() {
    static SystemFaceMap faces;
    return faces;
}

// Faces are shared by every CSystemFont for the life of the process. A face that fails to open is
// not stored, so it is tried again on the next Load.
std::shared_ptr<CFreeTypeFont::COneFont> OpenSystemFace(const FontFileLocation& location) {
    SystemFaceMap& faces = SystemFaces();
    const auto key = std::make_pair(location.path, location.faceIndex);
    const auto found = faces.find(key);
    if (found != faces.end()) return found->second;
    auto face = std::make_shared<CFreeTypeFont::COneFont>(location.path, location.faceIndex,
                                                          CFreeTypeFont::COneFont::Sizing::WINDOWS_CELL);
    if (!face->IsOpen()) return nullptr;
    faces[key] = face;
    return face;
}

// Only ASCII letters change. Bytes of multibyte UTF-8 characters are all 0x80 or above and stay as
// they are, so Japanese names pass through intact.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Windows faces say what they are in their names: "ＭＳ 明朝", "MS Mincho", "Yu Mincho" are
// serif faces, "ＭＳ Ｐゴシック", "MS PGothic" proportional ones.
bool NamesSerif(const std::string& name) {
    // A name containing both "serif" and "sans" counts as sans-serif.
    const std::string lower = LowerAscii(name);
    return Contains(name, "明朝") || Contains(lower, "mincho") ||
           (Contains(lower, "serif") && !Contains(lower, "sans"));
}

bool NamesProportional(const std::string& name) {
    const std::string lower = LowerAscii(name);
    return Contains(name, "Ｐゴシック") || Contains(name, "Ｐ明朝") || Contains(name, "Pゴシック") ||
           Contains(name, "P明朝") || Contains(lower, "pgothic") || Contains(lower, "pmincho") ||
           Contains(lower, "ui gothic");
}

// A value in font units as whole pixels at the face's scale, rounded.
int ToPixels(FT_Long units, FT_Fixed scale) { return int((FT_MulFix(units, scale) + 32) >> 6); }

} // namespace

CSystemFont::CSystemFont(std::shared_ptr<IFontCatalog> catalog) : catalog(std::move(catalog)) {}

CSystemFont::~CSystemFont() { Release(); }

// Every field that Load sets is reset here, and Load calls this first. A failed Load therefore
// leaves no face, and GetGlyph fails until a later Load succeeds.
void CSystemFont::Release() {
    face.reset();
    location = FontFileLocation();
    monochrome = vertical = syntheticBold = syntheticItalic = false;
    ascent = averageWidth = fullWidth = 0;
    bitmap = FreeTypeBitmap();
    turned.clear();
}

// Returns true on failure. Only names that resolved are stored in resolved, so an unknown name
// queries the catalog again on every Load.
bool CSystemFont::Resolve(const std::string& name, bool bold, bool italic, FontFileLocation& out) {
    if (!catalog) return true;
    const auto key = std::make_tuple(name, bold, italic);
    const auto found = resolved.find(key);
    if (found != resolved.end()) {
        out = found->second;
        return false;
    }
    bool failed = catalog->FindFamilyFile(name, bold, italic, out);
    if (failed) {
        // Scripts name Windows faces: stand in the installed Japanese face of the same kind.
        const bool serif = NamesSerif(name);
        std::vector<const char*> families;
        // Example: "MS PGothic" is proportional and not serif. IPAPGothic is tried first, then
        // IPAGothic, IPAexGothic and Noto Sans CJK JP, and last any Japanese sans-serif file the
        // catalog offers.
        if (NamesProportional(name)) families.push_back(serif ? "IPAPMincho" : "IPAPGothic");
        if (serif) {
            families.insert(families.end(), {"IPAMincho", "IPAexMincho", "Noto Serif CJK JP"});
        } else {
            families.insert(families.end(), {"IPAGothic", "IPAexGothic", "Noto Sans CJK JP"});
        }
        // The loop stops at the first family found, which leaves failed false.
        for (const char* family : families)
            if (!(failed = catalog->FindFamilyFile(family, bold, italic, out))) break;
        if (failed) failed = catalog->FindJapaneseFile(serif, bold, italic, out);
    }
    if (!failed) resolved[key] = out;
    return failed;
}

bool CSystemFont::Load(const std::string& name, int, int newSize, bool bold, bool italic,
                       bool newMonochrome) {
    Release();
    // Only the low byte of the size counts: 300 gives 44, and 256 gives 0, which is refused just
    // below.
    const uint8_t size8 = uint8_t(newSize & 0xFF);
    std::string utf8 = ToUtf8(name, charset);
    // A leading '@' asks for vertical text; it is stripped before the name is looked up.
    const bool isVertical = !utf8.empty() && utf8[0] == '@';
    if (isVertical) utf8.erase(0, 1);
    FontFileLocation found;
    if (size8 == 0 || Resolve(utf8, bold, italic, found)) return true;
    std::shared_ptr<CFreeTypeFont::COneFont> opened = OpenSystemFace(found);
    if (!opened || opened->RequestSize(size8)) return true;

    face = opened;
    location = found;
    size = size8;
    monochrome = newMonochrome;
    vertical = isVertical;
    const FT_Face ft = face->GetFace();
    // Styles the installed face lacks are made up, as the Windows rasteriser makes them up.
    syntheticBold = bold && (ft->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    syntheticItalic = italic && (ft->style_flags & FT_STYLE_FLAG_ITALIC) == 0;

    const FT_Fixed yScale = ft->size->metrics.y_scale;
    const FT_Fixed xScale = ft->size->metrics.x_scale;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    // A table whose version is 0xFFFF is treated as absent, just like a null one.
    const bool hasOs2 = os2 != nullptr && os2->version != 0xFFFF;
    if (FT_IS_SCALABLE(ft)) {
        // ToPixels rounds to the nearest pixel: 800 in 26.6 fixed point (12.5 pixels) becomes (800
        // + 32) >> 6 = 13.
        ascent = ToPixels(hasOs2 && os2->usWinAscent > 0 ? os2->usWinAscent : ft->ascender, yScale);
        underlineSize = std::max(ToPixels(ft->underline_thickness, yScale), 1);
        // FreeType gives the middle of the underline stroke; the Windows metric is its top.
        underlinePosition = ascent - ToPixels(ft->underline_position + ft->underline_thickness / 2, yScale);
        strikeoutSize =
            hasOs2 && os2->yStrikeoutSize > 0 ? ToPixels(os2->yStrikeoutSize, yScale) : underlineSize;
        strikeoutPosition = hasOs2 && os2->yStrikeoutPosition > 0
                                ? ascent - ToPixels(os2->yStrikeoutPosition, yScale)
                                : ascent - ascent * 3 / 10;
        averageWidth = hasOs2 && os2->xAvgCharWidth > 0 ? ToPixels(os2->xAvgCharWidth, xScale)
                                                        : ToPixels(ft->max_advance_width, xScale) / 2;
    } else {
        // Bitmap-only faces take their metrics from the size's 26.6 values, truncated rather than
        // rounded, with the underline one row under the baseline.
        ascent = int(ft->size->metrics.ascender >> 6);
        underlineSize = strikeoutSize = 1;
        underlinePosition = ascent + 1;
        strikeoutPosition = ascent * 7 / 10;
        averageWidth = int(ft->size->metrics.max_advance >> 6) / 2;
    }
    // Full-width blanks are twice the average width, so an average of 6 pixels gives 12.
    fullWidth = 2 * averageWidth;
    return false;
}

bool CSystemFont::GetGlyph(uint32_t code, CGlyph& glyph) {
    // The face may be shared with another CSystemFont that set a different size, so the size is
    // requested again before each glyph.
    if (!face || face->RequestSize(size)) return true;
    const uint32_t codePoint = FontCodeToUnicode(code, charset);
    // A code point of 0 goes straight to glyph index 0, the face's missing-glyph index.
    uint32_t index = codePoint != 0 ? face->GetGlyphIndex(codePoint) : 0;
    bool upright = vertical && GetVerticalPlacement(code, codePoint, charset) == VerticalPlacement::UPRIGHT;
    bool hasVerticalForm = false;
    if (upright && index != 0) {
        const uint32_t form = face->GetVerticalForm(index);
        // GetVerticalForm returns the same index when there is no vertical form, which is how its
        // absence is detected.
        hasVerticalForm = form != index;
        // Brackets and dashes without a vertical form have it already when turned with the line.
        if (!hasVerticalForm && TurnsWithLine(codePoint)) upright = false;
        index = form;
    }
    if (face->Render(index, syntheticBold, syntheticItalic, monochrome, bitmap)) return true;

    // An empty bitmap is a blank. A space takes averageWidth, a wide blank takes fullWidth, and
    // other blanks take their advance. A missing glyph (index 0), or one without an advance,
    // fails.
    if (bitmap.width == 0 || bitmap.rows == 0) {
        int width = bitmap.advance;
        if (code == 32)
            width = averageWidth;
        else if (IsWideBlankCode(code, charset))
            width = fullWidth;
        else if (index == 0 || width <= 0)
            return true; // a character the face cannot draw
        // Upright blanks fill a square cell of the font's size, whatever their advance.
        MakeBlank(upright ? size : width, glyph);
        return false;
    }
    glyph = CGlyph();
    if (upright) {
        TurnUpright(!hasVerticalForm && MovesToUpperRight(codePoint), glyph);
    } else {
        // The bitmap is taken as one byte per pixel with rows packed tightly, so pitch equals
        // width. top puts the bitmap's upper edge ascent minus its top bearing below the cell top.
        glyph.pixels = bitmap.pixels.data();
        glyph.cellWidth = bitmap.advance;
        glyph.cellHeight = size;
        glyph.left = bitmap.left;
        glyph.top = ascent - bitmap.top;
        glyph.bitmapWidth = glyph.pitch = bitmap.width;
        glyph.bitmapHeight = bitmap.rows;
        glyph.bytesPerPixel = 1;
    }
    FitCell(glyph);
    // After FitCell, a cell with no width or no height counts as failure.
    return glyph.cellWidth <= 0 || glyph.cellHeight <= 0;
}

void CSystemFont::TurnUpright(bool moveToUpperRight, CGlyph& glyph) {
    // Upright, the glyph stands in a square cell of the font's size, centred across it, with
    // its ascent at the top. Seen from the line, which the layer turns a quarter turn
    // clockwise, that picture is turned a quarter turn back.
    const int w = bitmap.width;
    const int h = bitmap.rows;
    // Example: size 24, advance 20 and left bearing 1 place the bitmap 3 pixels from the upright
    // cell's left edge.
    int across = (size - bitmap.advance) / 2 + bitmap.left;
    int down = ascent - bitmap.top;
    if (moveToUpperRight) {
        // Moves the picture half an advance right and half the font's size up within the square
        // cell.
        across += bitmap.advance / 2;
        down -= size / 2;
    }
    turned.resize(size_t(w) * size_t(h));
    // Row r of turned is column w - 1 - r of the bitmap, so the bitmap's right edge becomes the
    // top. turned is h pixels wide and w rows tall: a 2 by 1 bitmap [A, B] becomes one column with
    // B above A.
    for (int r = 0; r < w; ++r)
        for (int c = 0; c < h; ++c)
            turned[size_t(r) * size_t(h) + size_t(c)] =
                bitmap.pixels[size_t(c) * size_t(w) + size_t(w - 1 - r)];
    glyph.pixels = turned.data();
    glyph.cellWidth = size;
    glyph.cellHeight = size;
    glyph.left = down;
    // The upright picture's right side is now the top, so top is the space right of the bitmap:
    // size 24, across 3 and width 16 give 5. The space above it, down, becomes the left offset.
    glyph.top = size - across - w;
    glyph.bitmapWidth = glyph.pitch = h;
    glyph.bitmapHeight = w;
    glyph.bytesPerPixel = 1;
}
