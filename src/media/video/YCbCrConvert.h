#pragma once

#include <cstdint>
#include <vector>

#include "media/Surface.h"

// Y'CbCr to 32-bit B, G, R, A pixels, as games made for this engine expect their videos to look:
// full-range Y'CbCr (Y' 0-255 is black to white, no studio-swing expansion) with the BT.601
// coefficients in 16.16 fixed point, looked up in tables so that a pixel costs no
// multiplication. The tables are built once per process, on first use, and never change.
struct YCbCrTables {
    // Indexed by the chroma byte c: ((c - 128) x 91881 + 32768) >> 16.
    int redFromCr[256];
    // ((c - 128) x 116130 + 32768) >> 16.
    int blueFromCb[256];
    // Unshifted 16.16 terms: green = Y + ((greenFromCr + greenFromCb) >> 16), where
    // greenFromCr = -(c - 128) x 46802 and greenFromCb = -(c - 128) x 22553 + 32768.
    int greenFromCr[256];
    int greenFromCb[256];
    // A sum s from -512 to 767 clamped to 0..255, at clampTable[s + kClampBias].
    static constexpr int kClampBias = 512;
    uint8_t clampTable[1280];

    uint8_t Clamp(int sum) const { return clampTable[sum + kClampBias]; }
};

const YCbCrTables& GetYCbCrTables();

// One 8-bit plane: rows of `width` samples, `stride` bytes apart (negative strides allowed).
struct YCbCrPlane {
    const uint8_t* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
};

// A decoded picture: luma and the two chroma planes, the chroma subsampled by 2^xShift across
// and 2^yShift down (4:2:0 is 1, 1; 4:2:2 is 1, 0; 4:4:4 is 0, 0), and the visible rectangle
// inside the coded planes.
struct YCbCrPicture {
    YCbCrPlane luma;
    YCbCrPlane cb;
    YCbCrPlane cr;
    int xShift = 1;
    int yShift = 1;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // Whether the rectangle and its chroma lie inside the planes.
    bool IsInsidePlanes() const;
};

// A picture copied out of a decoder's buffers, so that the decoder may go on while it is
// converted: only the rectangle (and the chroma it needs) is kept.
struct YCbCrFrame {
    std::vector<uint8_t> luma;
    std::vector<uint8_t> cb;
    std::vector<uint8_t> cr;
    YCbCrPicture picture;
};

// Copies the picture (only its luma with lumaOnly); true when its rectangle leaves its planes.
[[nodiscard]] bool CopyPicture(const YCbCrPicture& source, YCbCrFrame& frame, bool lumaOnly);

// Converts the picture into the top-left of a 32-bit target, as far as both reach. Alpha is
// the luma of `alpha` at the same place in its own rectangle (of the same size), or 255 when
// it is null. Does nothing when a rectangle leaves its planes or the target has no pixels.
void ConvertYCbCr(ISurface& target, const YCbCrPicture& picture, const YCbCrPicture* alpha);
