#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/File.h"
#include "core/Memory.h"
#include "text/Font.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

// A glyph drawn by FreeType as 8-bit coverage (0 transparent, 255 opaque), rows without
// padding.
struct FreeTypeBitmap {
    std::vector<uint8_t> pixels;
    int width = 0;
    int rows = 0;
    int left = 0;    // pen to the bitmap's left edge
    int top = 0;     // baseline to the bitmap's top edge, upwards
    int advance = 0; // whole pixels
};

// An outline font: a font file of the game data (TrueType, OpenType or anything else that
// FreeType reads) named exactly by the face name, read through the file factory.
class CFreeTypeFont : public CFont {
public:
    // One opened face with a FreeType library instance of its own.
    class COneFont {
    public:
        // How a pixel size becomes the face's scale.
        enum class Sizing {
            CELL,         // ascender + descender (FreeType's cell request)
            WINDOWS_CELL, // the Windows rasteriser's cell: usWinAscent + usWinDescent
        };
        // The face of a font file held in memory; `bytes` stay alive as long as the face.
        explicit COneFont(MemoryPtr bytes);
        // Face `index` of a font file on the system.
        COneFont(const std::string& path, int index, Sizing sizing);
        virtual ~COneFont();
        COneFont(const COneFont&) = delete;
        COneFont& operator=(const COneFont&) = delete;

        bool IsOpen() const { return face != nullptr; }
        FT_FaceRec_* GetFace() const { return face; }
        // Scales the face for `size` pixels unless that is its current size. True on failure.
        [[nodiscard]] bool RequestSize(int size);
        // The glyph of a Unicode character: the active character map's, or the code itself when
        // the face has none.
        uint32_t GetGlyphIndex(uint32_t codePoint) const;
        // The face's vertical form of a glyph (its 'vert' substitution, else its 'vrt2'), or
        // the glyph itself.
        uint32_t GetVerticalForm(uint32_t glyphIndex);
        // Draws a glyph unhinted at the current size: `italic` slants outlines by 0.375 of the
        // height above the baseline, `bold` widens the bitmap by FreeType's standard strength
        // (a whole pixel at least) and the advance with it, `monochrome` gives only 0 and 255.
        // Every FreeType error fails the call. True on failure.
        [[nodiscard]] bool Render(uint32_t glyphIndex, bool bold, bool italic, bool monochrome,
                                  FreeTypeBitmap& out);

        int useCount = 1; // outline fonts holding this face

    private:
        MemoryPtr bytes;
        FT_LibraryRec_* library = nullptr;
        FT_FaceRec_* face = nullptr;
        Sizing sizing = Sizing::CELL;
        int currentSize = 0;
        std::unique_ptr<std::unordered_map<uint32_t, uint32_t>> verticalForms;
    };

    explicit CFreeTypeFont(const std::shared_ptr<CFileFactory>& fileFactory);
    ~CFreeTypeFont() override;

    [[nodiscard]] bool Load(const std::string& name, int charset, int size, bool bold, bool italic,
                            bool monochrome) override;
    [[nodiscard]] bool GetGlyph(uint32_t code, CGlyph& glyph) override;

    // The face's ascender in pixels at the loaded size.
    int GetAscender() const { return ascender; }

    // Font files larger than this are not loaded: the whole file stays in memory.
    static constexpr int64_t kMaxFileSize = int64_t(256) << 20;

private:
    void ReleaseFace();

    FilePtr file;
    std::string name;
    bool bold = false;
    bool italic = false;
    std::shared_ptr<COneFont> face;
    int ascender = 0;
    FreeTypeBitmap bitmap;
};

// The face the process-wide face cache holds under a file name, or null.
std::shared_ptr<CFreeTypeFont::COneFont> FindCachedFace(const std::string& name);
