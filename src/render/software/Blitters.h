#pragma once

// The software blitters: plain functions over two surfaces and a clipped rectangle that draw
// the layers of the software renderer and serve the image editing of either renderer (pixel
// edits, tiled side pictures and rule images, scaled screenshots and video frames).

#include "media/Surface.h"

// The clipped rectangle of a copy (made by ClipBlitRects): where it starts in the source and
// in the target, and its size. A rectangle that reaches outside either surface is cut to the
// part inside both, so a wrong rectangle never touches memory outside the pixels.
struct BlitRect {
    int srcX = 0;
    int srcY = 0;
    int dstX = 0;
    int dstY = 0;
    int width = 0;
    int height = 0;
    bool notEmpty = false;
};

// The rows of a clipped copy: the first target and source bytes, the pitches, and the size.
struct BlitRows {
    uint8_t* dst = nullptr;
    const uint8_t* src = nullptr;
    int dstPitch = 0;
    int srcPitch = 0;
    int width = 0;
    int height = 0;
};

// Locks both surfaces (target first) and clips the rectangle to both of them, so that a
// rectangle that does not fit never reaches outside the pixels. False when nothing is left
// or either surface lacks pixels or has other than `bytesPerPixel`-byte pixels.
[[nodiscard]] bool PrepareBlitRows(ISurface& target, ISurface& source, const BlitRect& rect,
                                   int bytesPerPixel, BlitRows& rows);

// Software blitters over two 32-bit surfaces (others are left alone), in integer arithmetic
// with 8-bit fractions; blends onto a target with alpha divide by the result alpha in single
// precision. "Opacity" forms take o in 0..255 (values outside are clamped). The source and
// the target may be one surface only with the same rectangle.

// Onto a target whose alpha is ignored.
void BlitCopy(ISurface& target, ISurface& source, const BlitRect& rect);
void BlitOpaque(ISurface& target, ISurface& source, const BlitRect& rect);
void BlitAlphaOntoOpaque(ISurface& target, ISurface& source, const BlitRect& rect);
void BlitScreenAlphaOpacityOntoOpaque(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);

// Onto a target with alpha.
void BlitNormalOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);
void BlitNormalAlpha(ISurface& target, ISurface& source, const BlitRect& rect);
void BlitNormalAlphaOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);
void BlitColorKeyOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int keyColor, int opacity);
void BlitAddOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);
void BlitAddAlpha(ISurface& target, ISurface& source, const BlitRect& rect);
void BlitAddAlphaOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);
void BlitScreenOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);
void BlitScreenAlpha(ISurface& target, ISurface& source, const BlitRect& rect);
void BlitScreenAlphaOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);
void BlitMultiplyOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);
void BlitMultiplyAlpha(ISurface& target, ISurface& source, const BlitRect& rect);
void BlitMultiplyAlphaOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity);

// Fills the whole target with copies of the whole source, row bytes for row bytes (the two
// should have the same format).
void BlitTile(ISurface& target, ISurface& source);

// Scales the source rectangle to width x height pixels placed at the destination position,
// bilinearly in 16.16 fixed point (unit 65535), halving first while the factor is below 0.5.
// Source coordinates outside the source take its edge pixels; only target pixels inside the
// target are written. Both surfaces must have the same pixel size (1 or 4 bytes); source
// coordinates beyond the fixed point's range (32767) are refused.
void BlitScaledBilinear(int width, int height, float srcX, float srcY, float srcWidth, float srcHeight,
                        float dstX, float dstY, ISurface& source, ISurface& target);
