#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "stage/Stage.h"

// A leaf of the stage's tree showing one colour, w x h at (x, y) in game pixels, in a picture
// of `format` (opaque RGB by default).
inline OrvanteLayerPtr SolidLeaf(CStage& stage, float x, float y, int w, int h, uint32_t colour,
                                 int format = SURFACE_RGB32) {
    SurfacePtr surface = stage.Renderer()->CreateSurface();
    EXPECT_FALSE(surface->Create(w, h, format, 0));
    surface->Fill(int(colour));
    LayerPtr layer = stage.Renderer()->CreateLayer();
    layer->SetSurface(surface);
    layer->SetLeft(x);
    layer->SetTop(y);
    return stage.NewNode(layer);
}
