#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Point.h"

// Pixel formats. 32-bit pixels are stored blue, green, red, alpha (straight alpha); read as a
// little-endian 32-bit word a pixel is 0xAARRGGBB.
enum SurfaceFormat : int32_t {
    SURFACE_A8 = 0,
    SURFACE_RGB32 = 1,
    SURFACE_ARGB32 = 2,
};

// The formats that hold colour; 8-bit pictures serve as masks and rules only.
inline bool IsColourFormat(int format) { return format == SURFACE_RGB32 || format == SURFACE_ARGB32; }

// Surface flags.
enum : int32_t {
    SURFACE_RENDER_TARGET = 1,
};

// A rectangle of pixels in one of the three formats.
class ISurface {
public:
    virtual ~ISurface() = default;
    // True on failure (an invalid format: the surface then has no pixels).
    [[nodiscard]] virtual bool Create(int width, int height, int format, int flags) = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetFormat() const = 0;
    virtual int GetFlags() const = 0;
    // The storage size, at least the visible size.
    virtual int GetAllocatedWidth() const = 0;
    virtual int GetAllocatedHeight() const = 0;
    virtual int GetBytesPerPixel() const = 0;
    virtual int GetPitch() const = 0;
    // Bytes per pixel x width x height: the unit of the surface manager's cache accounting.
    virtual int GetByteSize() const = 0;
    virtual void Lock() = 0;
    // First byte of row y, or null without pixels. y is not checked.
    virtual uint8_t* GetRow(int y) = 0;
    // The pixel as a little-endian number (one byte for format 0), -1 without pixels.
    virtual int GetPixel(const TPoint<int>& point) = 0;
    virtual void Fill(int value) = 0;
    virtual void Clear() = 0;
    // Copies the last visible column and row once outward into the storage margin, so that
    // bilinear sampling at the image edge reads the edge texel.
    virtual void ExtendEdges() = 0;
};

using SurfacePtr = std::shared_ptr<ISurface>;

// The one implementation of the edge extension, shared by every surface class.
void ExtendSurfaceEdges(ISurface& surface);

// The in-memory surface: one block of width x height x bytes-per-pixel bytes, rows without
// padding. A new surface has no pixels, size 0 x 0, format 2 and flags 0.
class CSurface : public ISurface {
public:
    CSurface() = default;
    ~CSurface() override = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    [[nodiscard]] bool Create(int width, int height, int format, int flags) override;
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    int GetFormat() const override { return format; }
    int GetFlags() const override { return flags; }
    int GetAllocatedWidth() const override { return width; }
    int GetAllocatedHeight() const override { return height; }
    int GetBytesPerPixel() const override { return format == SURFACE_A8 ? 1 : 4; }
    int GetPitch() const override { return width * GetBytesPerPixel(); }
    int GetByteSize() const override { return GetBytesPerPixel() * width * height; }
    void Lock() override {}
    uint8_t* GetRow(int y) override;
    int GetPixel(const TPoint<int>& point) override;
    void Fill(int value) override;
    void Clear() override;
    void ExtendEdges() override { ExtendSurfaceEdges(*this); }

protected:
    // Lets a derived class (the software renderer) point the surface at memory it owns.
    void AttachPixels(uint8_t* memory, int width, int height, int format, int flags);

    std::unique_ptr<uint8_t[]> owned;
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int format = SURFACE_ARGB32;
    int flags = 0;
};
