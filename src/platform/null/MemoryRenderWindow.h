#pragma once

#include <cstdint>
#include <vector>

#include "media/RenderWindow.h"

// A render window without a screen, for tests: a settable client size, a copy of the last
// presented pixels with the rectangles that were to reach the screen, and the picture a screen
// would show, to which each present brings only its rectangles.
class CMemoryRenderWindow : public IRenderWindow {
public:
    CMemoryRenderWindow(int width = 0, int height = 0) : width(width), height(height) {}

    void SetClientSize(int newWidth, int newHeight) {
        width = newWidth;
        height = newHeight;
    }

    [[nodiscard]] bool GetClientSize(int& outWidth, int& outHeight) override;
    void PresentPixels(const uint8_t* pixels, int pitch, int width, int height,
                       const std::vector<TRect<int>>& rects) override;

    // The last present: rows of width x 4 bytes without padding, and its rectangles (empty
    // for a whole-window present).
    std::vector<uint8_t> presented;
    int presentedWidth = 0;
    int presentedHeight = 0;
    std::vector<TRect<int>> presentedRects;
    int presentCount = 0;

    // The pixel (0xAARRGGBB) at x, y of the last present.
    uint32_t PresentedPixel(int x, int y) const;

    // What the screen shows: rows as above, black where nothing was presented yet, remade
    // black when a present comes at another size.
    std::vector<uint8_t> shown;
    uint32_t ShownPixel(int x, int y) const;

    // With lendBuffer, a buffer of the client size is lent for drawing in place.
    uint8_t* GetDrawBuffer(int width, int height) override;
    bool lendBuffer = false;
    // How often a draw buffer was asked for: a renderer asks once a frame.
    int drawBufferRequests = 0;
    std::vector<uint8_t> drawBuffer;
    // The pixels the last present was given.
    const uint8_t* presentedFrom = nullptr;

    // With glWithheld, the window stands for one made without OpenGL for want of a GPU.
    bool IsOpenGlWithheld() override { return glWithheld; }
    bool glWithheld = false;

private:
    int width;
    int height;
};
