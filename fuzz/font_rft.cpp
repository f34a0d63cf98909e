// Pre-rendered font files: the input is a whole ".rft" file. A font loads it in Shift_JIS and
// in UTF-8 mode and draws a spread of codes (the last two input bytes name one more), and the
// glyph file's window is walked with reads and seeks that must stay inside the glyph.

#include <cstring>
#include <memory>
#include <string>

#include "core/File.h"
#include "media/ImageLoaders.h"
#include "media/Jpg.h"
#include "media/Png.h"
#include "media/PsdLoader.h"
#include "platform/null/MemoryFileSystem.h"
#include "text/RenderedFont.h"
#include "text/RenderedFontFile.h"

namespace {

std::shared_ptr<CFileFactory> Factory() {
    static auto factory = std::make_shared<CFileFactory>();
    return factory;
}

std::shared_ptr<CImageLoaders> Loaders() {
    static std::shared_ptr<CImageLoaders> loaders = [] {
        auto registry = std::make_shared<CImageLoaders>(Factory());
        // A font whose decoders are missing would fail every input before its glyphs.
        if (registry->AddLoader(std::make_shared<CPng>()) || registry->AddLoader(std::make_shared<CJpg>()) ||
            registry->AddLoader(std::make_shared<CPsdLoader>()))
            __builtin_trap();
        return registry;
    }();
    return loaders;
}

void DrawCodes(CharsetKind kind, uint32_t extra) {
    CRenderedFont font(Factory(), Loaders());
    font.SetCharset(kind);
    if (font.Load("F", 128, 24, false, false, false)) return;
    const uint32_t codes[] = {0x41, 0x20,  0x8140, 0x82A0, 0x3000, 0x3042,
                              0xE9, 0x3B1, 0,      0xD800, 0xFFFF, extra};
    for (uint32_t code : codes) {
        CFont::CGlyph glyph;
        if (font.GetGlyph(code, glyph)) continue;
        if (glyph.bitmapWidth < 0 || glyph.bitmapHeight < 0 ||
            glyph.bitmapWidth * glyph.bytesPerPixel > glyph.pitch)
            __builtin_trap();
        // Every byte of the bitmap must be readable.
        unsigned sum = 0;
        for (int y = 0; y < glyph.bitmapHeight; ++y)
            for (int x = 0; x < glyph.bitmapWidth * glyph.bytesPerPixel; ++x)
                sum += glyph.pixels[size_t(y) * size_t(glyph.pitch) + size_t(x)];
        if (glyph.bitmapWidth > 0 && glyph.pixels == nullptr) __builtin_trap();
        (void)sum;
    }
}

void WalkWindow(uint32_t code) {
    CRenderedFontFile file(Factory());
    if (file.OpenGlyph("F_24.rft", code)) return;
    const int64_t size = file.GetSize();
    uint8_t buffer[4096];
    int64_t total = 0;
    while (size_t got = file.Read(buffer, sizeof buffer))
        total += int64_t(got);
    if (total != size || file.Tell() != size) __builtin_trap();
    if (file.Seek(1, 2) == 0 || file.Seek(-1, 0) == 0 || file.Tell() != size) __builtin_trap();
    if (size > 0 && (file.Seek(-1, 1) != 0 || file.Read(buffer, 8) != 1)) __builtin_trap();
    auto copy = file.Clone(true);
    if (copy->Seek(0, 0) != 0 || copy->Tell() != 0 || file.Tell() != 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto fileSystem = std::make_shared<CMemoryFileSystem>();
    fileSystem->AddFile("/F_24.rft", std::string(reinterpret_cast<const char*>(data), size));
    SetFileSystem(fileSystem);
    ClearRftCharsetCache();
    const uint32_t extra = size >= 2 ? (uint32_t(data[size - 2]) << 8) | data[size - 1] : 0;
    DrawCodes(SHIFT_JIS, extra);
    ClearRftCharsetCache();
    DrawCodes(UTF_8, extra);
    WalkWindow(0x41);
    WalkWindow(extra);
    SetFileSystem(nullptr);
    return 0;
}
