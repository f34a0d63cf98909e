#pragma once

// Pixel loops of the software layer drawing that the shared blitters do not provide: the
// composites onto opaque targets (and the full-opacity ones onto targets with alpha) and the
// resampling of a layer's picture into its cache. Pixels are 32-bit words 0xAARRGGBB.

#include <cstdint>

#include "media/Surface.h"
#include "render/software/BlitKernels.h"
#include "render/software/Blitters.h"

// The rows of the blitters' kind; RunBlitRows runs them over a rectangle.
using LayerRowFn = BlitRowFn;
// A row copied from `under`, then an opaque row laid over it at opacity o (0..255): the pixels
// of a copy followed by normalOpacityOnto1, in one pass over the three rows.
using CrossFadeRowFn = void (*)(uint32_t* d, const uint32_t* under, const uint32_t* s, int n, int o);

// Row functions by blend mode and source kind. "Onto1" rows keep the target's alpha byte;
// "Onto2" rows make the target opaque.
struct LayerRowFunctions {
    LayerRowFn normalOpacityOnto1;      // d += (o (s - d)) >> 8
    LayerRowFn normalAlphaOpacityOnto1; // a != 0: d += (a ((o (s - d)) >> 8)) >> 8
    LayerRowFn addOnto1;                // sat(d + s)
    LayerRowFn addOpacityOnto1;         // sat(d + ((o s) >> 8))
    LayerRowFn addAlphaOnto1;           // a != 0: sat(d + s a / 256)
    LayerRowFn addAlphaOpacityOnto1;    // a != 0: sat(d + ((a ((o s) >> 8)) >> 8))
    LayerRowFn multiplyOnto1;           // (s d) >> 8
    LayerRowFn multiplyOpacityOnto1;    // (d (255 - ((o (255 - s)) >> 8))) >> 8
    LayerRowFn multiplyAlphaOnto1;      // a != 0: (d (255 - (((255 - s) a) >> 8))) >> 8
    LayerRowFn multiplyAlphaOpacityOnto1;
    LayerRowFn screenOnto1;          // sat(d + s - d s / 256)
    LayerRowFn screenOpacityOnto1;   // t = (o s) >> 8; sat(d + t - ((d t) >> 8))
    LayerRowFn screenAlphaOnto1;     // a != 0: t = (s a) >> 8; sat(d + t - t d / 256)
    LayerRowFn colorKeyOnto1;        // colour != key: d = s (colour only)
    LayerRowFn colorKeyOpacityOnto1; // colour != key: d += (o (s - d)) >> 8
    LayerRowFn addOnto2;             // ((s (255 - A)) >> 8) + sat(s + d) A / 256; A = 255
    LayerRowFn multiplyOnto2;        // ((d A) >> 8) s / 256 + ((s (255 - A)) >> 8); A = 255
    LayerRowFn screenOnto2;          // t = d A / 256; sat(t + ((s (255 - t)) >> 8)); A = 255
    LayerRowFn colorKeyOnto2;        // colour != key: d = s, A = 255
    LayerRowFn alphaOntoOpaque;      // d += (a (s - d)) >> 8: BlitAlphaOntoOpaque's plain row
    CrossFadeRowFn crossFadeOnto1;   // d = u, then normalOpacityOnto1
};

// The rows in use (vector forms where the processor has them) and the plain ones, which
// define the results.
const LayerRowFunctions& GetLayerRows();
const LayerRowFunctions& GetScalarLayerRows();

// What the resampler reads: a source window of a 32-bit picture, an optional 8-bit (or
// 32-bit, by its alpha) mask of the picture's size, and a 16.16 walk through the source.
struct ResampleJob {
    const uint8_t* source = nullptr;
    int sourcePitch = 0;
    bool sourceOpaque = false; // an opaque picture: its alpha byte is ignored and sampled pixels get 255
    const uint8_t* mask = nullptr;
    int maskPitch = 0;
    int maskBytes = 1; // 1: the byte itself; 4: the alpha byte of a 32-bit pixel
    // Inclusive window of source pixels that exist.
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    // 16.16 source position of the first cache pixel and its steps per column and row.
    int64_t startX = 0, startY = 0;
    int64_t colX = 0, colY = 0, rowX = 0, rowY = 0;
    bool smooth = false;
};

// Fills a 32-bit cache surface from the job: pixels outside the window are transparent black.
void ResampleInto(ISurface& cache, const ResampleJob& job);
// One cache row of n pixels from the 16.16 position (px, py), without vector instructions.
void ResampleScalarRow(uint32_t* out, int n, const ResampleJob& job, int64_t px, int64_t py);
