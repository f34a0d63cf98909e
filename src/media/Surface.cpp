/*
 * Keeps a surface's pixels in one unpadded block, either allocated by Create or pointed at caller
 * memory by AttachPixels, and reaches every row through GetRow, which yields null while there are
 * no pixels or the format is unknown. Fill and Clear check row 0 first and so do nothing on such a
 * surface. ExtendSurfaceEdges works on any ISurface through its interface.
 */
#include "media/Surface.h"

#include <cstddef>
#include <cstring>

#include "core/LittleEndian.h"

namespace {

bool IsValidFormat(int format) {
    return format == SURFACE_A8 || format == SURFACE_RGB32 || format == SURFACE_ARGB32;
}

} // namespace

// Every field is reset before the format check, so a failed Create leaves no pixels and GetRow
// then returns null.
bool CSurface::Create(int newWidth, int newHeight, int newFormat, int newFlags) {
    owned.reset();
    pixels = nullptr;
    width = newWidth;
    height = newHeight;
    format = newFormat;
    flags = newFlags;
    if (!IsValidFormat(newFormat)) return true;
    // A negative size is treated as empty rather than wrapping into a huge allocation.
    if (newWidth < 0 || newHeight < 0) {
        width = 0;
        height = 0;
    }
    // A 3 x 2 RGB32 surface needs 24 bytes; a 0 x 5 one needs 0 and still gets 4.
    const size_t bytes = size_t(width) * size_t(height) * size_t(GetBytesPerPixel());
    // At least one pixel of storage, so that a stray read of pixel (0, 0) of an empty surface
    // stays inside the block.
    owned.reset(new uint8_t[bytes > 4 ? bytes : 4]);
    pixels = owned.get();
    return false;
}

uint8_t* CSurface::GetRow(int y) {
    if (pixels == nullptr || !IsValidFormat(format)) return nullptr;
    // Rows have no padding, so with width 10 in a 32-bit format row 2 starts 80 bytes in.
    return pixels + ptrdiff_t(y) * GetPitch();
}

int CSurface::GetPixel(const TPoint<int>& point) {
    const uint8_t* row = GetRow(point.y);
    if (row == nullptr) return -1;
    if (format == SURFACE_A8) return row[point.x];
    const uint8_t* p = row + ptrdiff_t(point.x) * 4;
    return int(ReadLe32(p));
}

void CSurface::Fill(int value) {
    if (GetRow(0) == nullptr) return;
    if (format == SURFACE_A8) {
        for (int y = 0; y < height; ++y)
            std::memset(GetRow(y), value & 0xFF, size_t(width));
        return;
    }
    // The whole word is stored, so 0xFF0000FF gives opaque blue.
    const uint32_t v = uint32_t(value);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(GetRow(y));
        for (int x = 0; x < width; ++x)
            row[x] = v;
    }
}

void CSurface::Clear() {
    if (GetRow(0) == nullptr) return;
    for (int y = 0; y < height; ++y)
        std::memset(GetRow(y), 0, size_t(GetPitch()));
}

void CSurface::AttachPixels(uint8_t* memory, int newWidth, int newHeight, int newFormat, int newFlags) {
    // The attached memory is not owned here and its format is not checked; GetRow returns null for
    // an unknown one.
    owned.reset();
    pixels = memory;
    width = newWidth;
    height = newHeight;
    format = newFormat;
    flags = newFlags;
}

void ExtendSurfaceEdges(ISurface& surface) {
    const int format = surface.GetFormat();
    if (format != SURFACE_A8 && format != SURFACE_RGB32 && format != SURFACE_ARGB32) return;
    if (surface.GetRow(0) == nullptr) return;
    const int width = surface.GetWidth();
    const int height = surface.GetHeight();
    const int bpp = surface.GetBytesPerPixel();
    if (width < 1 || height < 1) return;
    // For CSurface the storage equals the visible size, so neither copy runs.
    if (width < surface.GetAllocatedWidth()) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = surface.GetRow(y);
            std::memcpy(row + size_t(width) * bpp, row + size_t(width - 1) * bpp, size_t(bpp));
        }
    }
    // The column copy runs first, so the copied last row already holds its margin pixel.
    if (height < surface.GetAllocatedHeight()) {
        std::memcpy(surface.GetRow(height), surface.GetRow(height - 1),
                    size_t(surface.GetAllocatedWidth()) * bpp);
    }
}
