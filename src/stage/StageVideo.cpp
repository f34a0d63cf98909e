// The stage's side of the full-window movie: its frames letterboxed into the window.

#include <cstring>
#include <vector>

#include "media/RenderWindow.h"
#include "render/software/Blitters.h"
#include "stage/Stage.h"

namespace {

// 32-bit pixels that belong to someone else, seen as a surface with rows `pitch` bytes apart,
// so the scaler can read a movie frame and write the window's picture in place.
class CPixelView : public ISurface {
public:
    CPixelView(uint8_t* pixels, int width, int height, int pitch)
        : pixels(pixels), width(width), height(height), pitch(pitch) {}
    bool Create(int, int, int, int) override { return true; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    int GetFormat() const override { return SURFACE_RGB32; }
    int GetFlags() const override { return 0; }
    int GetAllocatedWidth() const override { return width; }
    int GetAllocatedHeight() const override { return height; }
    int GetBytesPerPixel() const override { return 4; }
    int GetPitch() const override { return pitch; }
    int GetByteSize() const override { return 4 * width * height; }
    void Lock() override {}
    uint8_t* GetRow(int y) override { return pixels + ptrdiff_t(y) * pitch; }
    int GetPixel(const TPoint<int>& point) override {
        int value;
        std::memcpy(&value, GetRow(point.y) + point.x * 4, 4);
        return value;
    }
    void Fill(int) override {}
    void Clear() override {}
    void ExtendEdges() override {}

private:
    uint8_t* pixels;
    int width;
    int height;
    int pitch;
};

struct PictureRect {
    int left, top, width, height;
};

// Where a frame of the movie goes in the window: as large as fits at the frame's own aspect
// ratio, centred, the rest left to the black bars.
PictureRect PlacePicture(int frameWidth, int frameHeight, int windowWidth, int windowHeight) {
    const float aspect = float(frameWidth) / float(frameHeight);
    if (aspect >= float(windowWidth) / float(windowHeight)) {
        const int height = int(float(windowWidth) / aspect);
        return {0, (windowHeight - height) / 2, windowWidth, height};
    }
    const int width = int(float(windowHeight) * aspect);
    return {(windowWidth - width) / 2, 0, width, windowHeight};
}

// Draws the frame into the window picture: bars black, the frame scaled into its place.
void DrawFrame(const IWindowVideo::CFrame& frame, uint8_t* window, int windowWidth, int windowHeight) {
    const size_t rowBytes = size_t(windowWidth) * 4;
    const PictureRect place = PlacePicture(frame.Width(), frame.Height(), windowWidth, windowHeight);
    for (int y = 0; y < windowHeight; ++y) {
        uint8_t* row = window + rowBytes * size_t(y);
        if (y < place.top || y >= place.top + place.height) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        std::memset(row, 0, size_t(place.left) * 4);
        const int right = place.left + place.width;
        std::memset(row + size_t(right) * 4, 0, size_t(windowWidth - right) * 4);
    }
    if (place.width <= 0 || place.height <= 0) return;
    // The scaler only reads the frame.
    auto* source = const_cast<uint8_t*>(frame.Pixels());
    if (place.width == frame.Width() && place.height == frame.Height()) {
        for (int y = 0; y < place.height; ++y) {
            std::memcpy(window + rowBytes * size_t(place.top + y) + size_t(place.left) * 4,
                        source + ptrdiff_t(y) * frame.Pitch(), size_t(place.width) * 4);
        }
        return;
    }
    CPixelView from(source, frame.Width(), frame.Height(), frame.Pitch());
    CPixelView to(window, windowWidth, windowHeight, int(rowBytes));
    BlitScaledBilinear(place.width, place.height, 0.0f, 0.0f, float(frame.Width()), float(frame.Height()),
                       float(place.left), float(place.top), from, to);
}

} // namespace

bool CStage::RenderWindowVideo() {
    if (!fullWindowVideo || !fullWindowVideo->IsOpen()) {
        // The movie covered the whole window: the game screen comes back in full.
        if (videoShown) {
            videoShown = false;
            std::vector<uint8_t>().swap(videoBuffer);
            RequestRedraw();
        }
        return false;
    }
    int width = 0;
    int height = 0;
    if (window == nullptr || window->GetClientSize(width, height)) return true;
    // Until its first frame the window keeps what it showed.
    const std::unique_ptr<IWindowVideo::CFrame> frame = fullWindowVideo->FrameAccess();
    if (!frame || frame->Width() <= 0 || frame->Height() <= 0 || frame->Pixels() == nullptr) return true;
    if (videoShown && frame->Serial() == shownVideoSerial && width == shownVideoWidth &&
        height == shownVideoHeight)
        return true;
    uint8_t* buffer = window->GetDrawBuffer(width, height);
    if (buffer == nullptr) {
        videoBuffer.resize(size_t(width) * size_t(height) * 4);
        buffer = videoBuffer.data();
    }
    DrawFrame(*frame, buffer, width, height);
    window->PresentPixels(buffer, width * 4, width, height, {});
    videoShown = true;
    shownVideoSerial = frame->Serial();
    shownVideoWidth = width;
    shownVideoHeight = height;
    return true;
}
