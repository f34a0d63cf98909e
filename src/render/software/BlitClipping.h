#pragma once

// The clipping of a copy between two surfaces into the rectangle that the blitters, the layer
// composites and the renderer's presentation work on.

#include "core/Rect.h"
#include "render/software/Blitters.h"

// Clips a copy: `placed` is where the source lands and `target` the usable destination area,
// both in destination coordinates. `limitPlaced` narrows the source (in the source's own
// coordinates, e.g. a layer's clip) and `limitTarget` the destination (relative to its
// top-left). Null limits are not applied.
BlitRect ClipBlitRects(const TRect<int>& placed, const TRect<int>& target,
                       const TRect<int>* limitPlaced = nullptr, const TRect<int>* limitTarget = nullptr);
