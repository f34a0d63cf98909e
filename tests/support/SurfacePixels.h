#pragma once

// Reading and writing single pixels of a 32-bit surface, as the picture tests check them.

#include <cstdint>

#include "core/Point.h"
#include "media/Surface.h"

// The pixel at (x, y) as 0xAARRGGBB.
inline uint32_t PixelAt(ISurface& surface, int x, int y) {
    return static_cast<uint32_t>(surface.GetPixel(TPoint<int>(x, y)));
}

inline void SetPixel(ISurface& surface, int x, int y, uint32_t value) {
    reinterpret_cast<uint32_t*>(surface.GetRow(y))[x] = value;
}
