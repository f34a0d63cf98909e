/*
 * Keeps, for tests, the client size a window is given, a packed copy of each present, and a
 * separate screen image that only the presented rectangles update.
 */
#include "platform/null/MemoryRenderWindow.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/LittleEndian.h"

bool CMemoryRenderWindow::GetClientSize(int& outWidth, int& outHeight) {
    outWidth = width;
    outHeight = height;
    // True when either dimension is not positive, meaning an empty client area. The size is
    // written out either way.
    return width <= 0 || height <= 0;
}

void CMemoryRenderWindow::PresentPixels(const uint8_t* pixels, int pitch, int pixelWidth, int pixelHeight,
                                        const std::vector<TRect<int>>& rects) {
    ++presentCount;
    presentedFrom = pixels;
    presentedRects = rects;
    // Negative sizes become zero, which gives an empty copy.
    presentedWidth = pixelWidth > 0 ? pixelWidth : 0;
    presentedHeight = pixelHeight > 0 ? pixelHeight : 0;
    const size_t rowBytes = size_t(presentedWidth) * 4;
    // Compared before the copy is resized. A present at a new size resets the screen image to
    // black, while one at the same size keeps what earlier presents left there.
    const bool resized = shown.size() != rowBytes * size_t(presentedHeight);
    presented.assign(rowBytes * size_t(presentedHeight), 0);
    if (resized) shown.assign(presented.size(), 0);
    // Without pixels the copy stays black and the screen image is left untouched.
    if (pixels == nullptr) return;
    for (int y = 0; y < presentedHeight; ++y) {
        std::memcpy(presented.data() + rowBytes * size_t(y), pixels + ptrdiff_t(y) * pitch, rowBytes);
    }
    // The screen takes the rectangles only, clipped to it.
    const std::vector<TRect<int>> all{TRect<int>(0, 0, presentedWidth, presentedHeight)};
    // An empty list stands for the whole present. Each rectangle is clipped, so left -5 with width
    // 10 on an 8-wide present copies columns 0 to 4.
    for (const TRect<int>& r : rects.empty() ? all : rects) {
        const int left = std::max(r.left, 0);
        const int right = std::min(r.left + r.width, presentedWidth);
        for (int y = std::max(r.top, 0); y < std::min(r.top + r.height, presentedHeight) && left < right;
             ++y) {
            const size_t at = rowBytes * size_t(y) + size_t(left) * 4;
            std::memcpy(shown.data() + at, presented.data() + at, size_t(right - left) * 4);
        }
    }
}

uint8_t* CMemoryRenderWindow::GetDrawBuffer(int bufferWidth, int bufferHeight) {
    ++drawBufferRequests;
    // Refused unless lending is on and the request matches a positive client size. Refused
    // requests are counted too.
    if (!lendBuffer || bufferWidth != width || bufferHeight != height || width <= 0 || height <= 0)
        return nullptr;
    drawBuffer.resize(size_t(width) * size_t(height) * 4);
    return drawBuffer.data();
}

uint32_t CMemoryRenderWindow::PresentedPixel(int x, int y) const {
    // Four bytes per pixel, in rows without padding: x 1, y 2 in a 4-wide present starts at byte
    // 36. x and y must lie within the last present.
    const uint8_t* p = presented.data() + (size_t(y) * size_t(presentedWidth) + size_t(x)) * 4;
    return ReadLe32(p);
}

uint32_t CMemoryRenderWindow::ShownPixel(int x, int y) const {
    return ReadLe32(shown.data() + (size_t(y) * size_t(presentedWidth) + size_t(x)) * 4);
}
