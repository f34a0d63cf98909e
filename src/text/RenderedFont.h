#pragma once

#include <memory>
#include <string>

#include "core/File.h"
#include "media/ImageLoader.h"
#include "text/Font.h"

// A pre-rendered font: the face F at size S is the file "F_S.rft" of the game data, whose
// glyph images are the whole character cells (see CRenderedFontFile).
class CRenderedFont : public CFont {
public:
    // `imageLoaders` decodes the glyph images (the registry tries each of its decoders).
    CRenderedFont(std::shared_ptr<CFileFactory> fileFactory, std::shared_ptr<IImageLoader> imageLoaders);
    ~CRenderedFont() override;

    // Only `name` and `size` count. A failed Load keeps the previous file.
    [[nodiscard]] bool Load(const std::string& name, int charset, int size, bool bold, bool italic,
                            bool monochrome) override;
    // The glyph's image is its cell: 8-bit images give coverage, 32-bit ones colour pixels,
    // whatever the file says of its colour.
    [[nodiscard]] bool GetGlyph(uint32_t code, CGlyph& glyph) override;

    // The file's glyphs are meant as 32-bit colour images.
    bool IsColor() const { return color; }
    const std::string& GetLoadedFileName() const { return loadedFileName; }

    // Glyph images wider or taller than this are refused before their pixels are made.
    static constexpr int kMaxGlyphSide = 2048;

private:
    std::shared_ptr<CFileFactory> fileFactory;
    std::shared_ptr<IImageLoader> imageLoaders;
    std::string loadedFileName;
    bool color = false;
    bool utf8Layout = false;
    SurfacePtr glyphSurface;
};
