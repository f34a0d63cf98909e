#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "shell/SystemServices.h"
#include "text/FreeTypeFont.h"

// A font installed in the system, found through the font catalog and drawn by FreeType. It is
// the last kind a font renderer tries, so it always finds something to draw with: a face name
// that no installed family carries (scripts name Windows faces) becomes an installed Japanese
// face of the same kind, Mincho for names that say Mincho, 明朝 or serif, Gothic otherwise.
//
// Faces are sized by their cell as the Windows rasteriser sizes them: the pixel size is the
// Windows ascent plus descent. A name starting with "@" is the vertical variant of the face
// without it: full-width characters are drawn turned back a quarter turn (in their vertical
// forms where the face has them) so that they stand upright in a line turned for vertical
// writing.
class CSystemFont : public CFont {
public:
    explicit CSystemFont(std::shared_ptr<IFontCatalog> catalog = GetSystemServices().fonts);
    ~CSystemFont() override;

    // `charset` is ignored: the catalog finds faces by name. A failed Load leaves no face.
    [[nodiscard]] bool Load(const std::string& name, int charset, int size, bool bold, bool italic,
                            bool monochrome) override;
    [[nodiscard]] bool GetGlyph(uint32_t code, CGlyph& glyph) override;

    // Windows ascent of the loaded face in pixels.
    int GetAscent() const { return ascent; }
    int GetAverageWidth() const { return averageWidth; }
    bool IsVertical() const { return vertical; }
    // The installed face in use.
    const FontFileLocation& GetLocation() const { return location; }

private:
    void Release();
    // The installed face for a name (UTF-8, without "@"). True when there is none at all.
    [[nodiscard]] bool Resolve(const std::string& name, bool bold, bool italic, FontFileLocation& out);
    // A glyph turned back a quarter turn, placed upright in a square cell.
    void TurnUpright(bool moveToUpperRight, CGlyph& glyph);

    std::shared_ptr<IFontCatalog> catalog;
    std::map<std::tuple<std::string, bool, bool>, FontFileLocation> resolved;
    std::shared_ptr<CFreeTypeFont::COneFont> face;
    FontFileLocation location;
    bool monochrome = false;
    bool vertical = false;
    bool syntheticBold = false;
    bool syntheticItalic = false;
    int ascent = 0;
    int averageWidth = 0;
    int fullWidth = 0;
    FreeTypeBitmap bitmap;
    std::vector<uint8_t> turned;
};
