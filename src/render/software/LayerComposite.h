#pragma once

// One composite of a software layer's cache onto a target, with everything it reads taken when
// the layer drew: the cache, the place, the blend mode and key, the opacity. The layer runs it
// at once on its own targets; the software renderer keeps a frame's composites onto the screen
// and runs them at the frame's end, only inside the parts of the screen that changed. Running
// one inside a part gives there the very pixels that running it whole gives: every composite
// works pixel by pixel.

#include <cstdint>

#include "core/Rect.h"
#include "display/Layer.h"
#include "render/software/Blitters.h"

struct LayerComposite {
    // The pixels drawn, and what the layer shows (the cache itself, or the picture resampled
    // into it); null when there is nothing to draw.
    SurfacePtr cache;
    const ISurface* picture = nullptr;
    // Where the cache lands, clipped to the target.
    BlitRect rect;
    int blendMode = BLEND_NORMAL;
    uint32_t colorKey = 0; // 0xRRGGBB
    int opacity = 255;     // 0..255
    // An opaque picture resampled into a cache with alpha: drawn as opaque, only the pixels
    // that the transform left uncovered (alpha 0 in the cache) are skipped.
    bool opaqueWithHoles = false;
    // The cache copied as it is, whatever the rest says (the first layer into a fresh target).
    bool plainCopy = false;

    // Whether running it copies the cache over every pixel of a target of this format and size.
    bool CopiesOverAll(int targetFormat, int targetWidth, int targetHeight) const;
};

// Runs the composite onto the target; with `limit`, only onto the target's pixels inside it.
void RunLayerComposite(ISurface& target, const LayerComposite& composite, const TRect<int>* limit = nullptr);

// Runs `under` and then `over` in one pass over the pixels, when they are a cross-fade: `under`
// copies a picture onto an opaque target, and `over` lays an opaque picture over exactly the
// same pixels below full opacity. The pixels are those of running the two in turn, but each
// target pixel is written once, not copied and then read back. False, with nothing drawn,
// when the two are not such a pair.
[[nodiscard]] bool RunCrossFadeComposites(ISurface& target, const LayerComposite& under,
                                          const LayerComposite& over, const TRect<int>* limit = nullptr);
