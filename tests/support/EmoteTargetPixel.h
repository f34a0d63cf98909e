#pragma once

// Where a model point of an E-mote character lands in its render target: through the target's
// camera (row vectors: p x view x projection) to the target's pixel grid, whose row 0 is the
// bottom of clip space. The tests' fake runtimes draw with it as a real runtime's vertices go.

#include <cmath>

#include "media/EmoteRuntime.h"

inline void EmoteTargetPixel(const EmoteRenderTarget& t, float x, float y, int& px, int& py) {
    const float p[4] = {x, y, 0.0f, 1.0f};
    float v[4] = {}, c[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            v[j] += p[i] * t.view[i * 4 + j];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            c[j] += v[i] * t.projection[i * 4 + j];
    px = static_cast<int>(std::lround((c[0] / c[3] + 1.0f) * 0.5f * float(t.width)));
    py = static_cast<int>(std::lround((c[1] / c[3] + 1.0f) * 0.5f * float(t.height)));
}
