#pragma once

// Shared by the font tests: installed font files, an in-memory game folder and bitmap helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileSystem.h"
#include "platform/null/MemoryFileSystem.h"
#include "text/Font.h"

inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// scripts/install-deps.sh installs both; a machine without them cannot run these tests.
#define REQUIRE_FONT_FILE(path)                                                                              \
    if (!std::filesystem::exists(path))                                                                      \
    GTEST_SKIP() << (path) << " is not installed (scripts/install-deps.sh)"

inline std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A fresh in-memory game folder for each test; the previous border comes back afterwards.
class MemoryGameFolder : public ::testing::Test {
protected:
    void SetUp() override {
        previous = GetFileSystem();
        files = std::make_shared<CMemoryFileSystem>();
        SetFileSystem(files);
    }
    void TearDown() override { SetFileSystem(previous); }

    std::shared_ptr<CMemoryFileSystem> files;

private:
    std::shared_ptr<IFileSystem> previous;
};

// A glyph's bitmap as rows of bytes (pitch removed).
inline std::vector<std::vector<uint8_t>> Rows(const CFont::CGlyph& glyph) {
    std::vector<std::vector<uint8_t>> rows;
    const int rowBytes = glyph.bitmapWidth * glyph.bytesPerPixel;
    for (int y = 0; y < glyph.bitmapHeight; ++y) {
        const uint8_t* row = glyph.pixels + size_t(y) * size_t(glyph.pitch);
        rows.emplace_back(row, row + rowBytes);
    }
    return rows;
}

inline int InkSum(const CFont::CGlyph& glyph) {
    int sum = 0;
    for (const auto& row : Rows(glyph))
        for (uint8_t v : row)
            sum += v;
    return sum;
}

// Every glyph keeps to the common contract: the bitmap lies inside the cell.
inline void ExpectInsideCell(const CFont::CGlyph& glyph) {
    EXPECT_GE(glyph.left, 0);
    EXPECT_GE(glyph.top, 0);
    EXPECT_LE(glyph.left + glyph.bitmapWidth, glyph.cellWidth);
    EXPECT_LE(glyph.top + glyph.bitmapHeight, glyph.cellHeight);
    if (glyph.bitmapWidth > 0) {
        EXPECT_NE(glyph.pixels, nullptr);
        EXPECT_GE(glyph.pitch, glyph.bitmapWidth * glyph.bytesPerPixel);
    }
}
