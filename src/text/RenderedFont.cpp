#include "text/RenderedFont.h"

#include <vector>

#include "core/Ini.h"
#include "text/RenderedFontFile.h"

namespace {

// The surface every glyph is decoded into: it refuses sizes no glyph has, so a damaged file
// cannot make a decoder allocate a huge image.
class CGlyphSurface : public CSurface {
public:
    bool Create(int width, int height, int format, int flags) override {
        if (width > CRenderedFont::kMaxGlyphSide || height > CRenderedFont::kMaxGlyphSide) return true;
        return CSurface::Create(width, height, format, flags);
    }
};

} // namespace

CRenderedFont::CRenderedFont(std::shared_ptr<CFileFactory> fileFactory,
                             std::shared_ptr<IImageLoader> imageLoaders)
    : fileFactory(std::move(fileFactory)), imageLoaders(std::move(imageLoaders)),
      glyphSurface(std::make_shared<CGlyphSurface>()) {}

CRenderedFont::~CRenderedFont() = default;

bool CRenderedFont::Load(const std::string& name, int, int newSize, bool, bool, bool) {
    const uint8_t size8 = uint8_t(newSize & 0xFF);
    const std::string fileName = name + "_" + std::to_string(size8) + ".rft";
    if (fileName == loadedFileName) return false;

    CRenderedFontFile file(fileFactory);
    int32_t metrics[4] = {0, 0, 0, 0};
    bool newColor = false;
    bool newUtf8 = false;
    if (!file.OpenGlyph(fileName, 0)) {
        // "rft3": the metrics come from the INI block, read through the glyph window.
        const int64_t length = file.GetSize();
        if (length < 0 || length > CRenderedFontFile::kMaxIniSize) return true;
        std::vector<char> text(size_t(length) + 1, 0);
        size_t total = 0;
        while (total < size_t(length)) {
            const size_t got = file.Read(text.data() + total, size_t(length) - total);
            if (got == 0) return true;
            total += got;
        }
        newUtf8 = file.IsUtf8Layout();
        file.Close();
        CIni ini(charset);
        ini.Parse(std::string_view(text.data(), size_t(length)));
        metrics[0] = ini.GetFontInt("STRIKEOUT_SIZE");
        metrics[1] = ini.GetFontInt("STRIKEOUT_POSITION");
        metrics[2] = ini.GetFontInt("UNDERSCORE_SIZE");
        metrics[3] = ini.GetFontInt("UNDERSCORE_POSITION");
        newColor = ini.IsFontColor32();
    } else if (!file.OpenGlyph(fileName, 0x41)) {
        newColor = file.HasColorGlyphs();
    } else {
        return true;
    }
    loadedFileName = fileName;
    size = size8;
    strikeoutSize = metrics[0];
    strikeoutPosition = metrics[1];
    underlineSize = metrics[2];
    underlinePosition = metrics[3];
    color = newColor;
    utf8Layout = newUtf8;
    return false;
}

bool CRenderedFont::GetGlyph(uint32_t code, CGlyph& glyph) {
    // The file's codes are Shift_JIS pairs or, in the UTF-8 layout, UTF-16 units (the ranges
    // leave out the surrogates, so characters above U+FFFF have no entry).
    const CharsetKind layout = utf8Layout ? UTF_8 : SHIFT_JIS;
    uint32_t fileCode = code;
    if (charset != layout) fileCode = UnicodeToFontCode(FontCodeToUnicode(code, charset), layout);

    auto file = std::make_shared<CRenderedFontFile>(fileFactory);
    if (loadedFileName.empty() || fileCode == 0 || file->OpenGlyph(loadedFileName, fileCode)) {
        if (code == 32) {
            MakeBlank((size + 1) / 2, glyph);
            return false;
        }
        if (IsWideBlankCode(code, charset)) {
            MakeBlank(size, glyph);
            return false;
        }
        return true;
    }
    if (!imageLoaders || imageLoaders->Load(glyphSurface, file)) return true;
    const int width = glyphSurface->GetWidth();
    const int height = glyphSurface->GetHeight();
    uint8_t* pixels = glyphSurface->GetRow(0);
    if (width <= 0 || height <= 0 || pixels == nullptr) return true;
    glyph = CGlyph();
    glyph.pixels = pixels;
    glyph.cellWidth = glyph.bitmapWidth = width;
    glyph.cellHeight = glyph.bitmapHeight = height;
    // The decoded image says how its pixels are laid out; the file's colour flag does not.
    glyph.bytesPerPixel = glyphSurface->GetBytesPerPixel();
    glyph.pitch = glyphSurface->GetPitch();
    return false;
}
