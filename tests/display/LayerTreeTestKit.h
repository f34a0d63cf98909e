#pragma once

// What the layer-tree tests share: golden pictures written as rows of palette letters, and
// one-colour leaves on a small software screen.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LayerTestKit.h"
#include "display/LayerSet.h"
#include "support/TestColours.h"

// Compares the screen's colour (alpha ignored) with the rows: one letter per pixel, looked up
// in the palette. Reports the first few misses.
inline ::testing::AssertionResult ScreenShows(CSoftwareScreen& screen, const std::vector<std::string>& rows,
                                              const std::map<char, uint32_t>& palette) {
    ISurface& target = *screen.renderer->GetRenderTarget();
    std::ostringstream misses;
    int count = 0;
    for (int y = 0; y < target.GetHeight(); ++y) {
        for (int x = 0; x < target.GetWidth(); ++x) {
            const uint32_t got = PixelAt(target, x, y) & 0xFFFFFFu;
            const uint32_t want = palette.at(rows.at(size_t(y)).at(size_t(x))) & 0xFFFFFFu;
            if (got != want && ++count <= 4)
                misses << " (" << x << "," << y << "): got 0x" << std::hex << got << " want 0x" << want
                       << std::dec;
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ:" << misses.str();
}

// A leaf node of class Node around a w x h layer of one colour at (x, y).
template <class Node, class... Extra>
std::shared_ptr<Node> MakeLeaf(CSoftwareScreen& screen, float x, float y, int w, int h, uint32_t colour,
                               Extra&&... extra) {
    auto layer = screen.MakeLayer(Uniform(w, h, SURFACE_RGB32, colour));
    layer->SetLeft(x);
    layer->SetTop(y);
    return std::make_shared<Node>(screen.renderer, std::forward<Extra>(extra)..., layer);
}

constexpr uint32_t kTreeBackground = 0xFF000010u;
