#pragma once

// Vector forms of the hottest layer composites (sprites onto the opaque screen buffer),
// chosen at run time by the processor. They give the same results as the plain rows.

#include "render/software/LayerKernels.h"

struct LayerSimdRows {
    LayerRowFn normalOpacityOnto1;
    LayerRowFn normalAlphaOpacityOnto1;
    LayerRowFn alphaOntoOpaque;
    CrossFadeRowFn crossFadeOnto1;
    // Bilinear resampling of one cache row of a job without a mask (see ResampleSmoothRow).
    void (*resampleSmooth)(uint32_t* out, int n, const ResampleJob& job, int64_t px, int64_t py);
};

enum class LayerSimdWidth { Avx2, Avx512 };

// The widest set the processor supports; null when it has none.
const LayerSimdRows* GetLayerSimdRows();
// One set (tests compare each with the plain rows); null when the processor lacks it.
const LayerSimdRows* GetLayerSimdRowsFor(LayerSimdWidth width);

// Null when not built for this processor family.
const LayerSimdRows* GetLayerAvx2Rows();
const LayerSimdRows* GetLayerAvx512Rows();
