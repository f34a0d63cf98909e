/*
 * Checks how the stage shows a window video: once the movie has a frame, the window gets that
 * frame scaled to fit and centred between black bars in place of the game screen. It is presented
 * again only for a new frame serial or a new window size. FakeWindowVideo hands out a frame that
 * is red on top and blue below, and VideoStageFixture builds a stage whose game screen is solid
 * green on a memory window. Each Frame call runs input and then rendering. The tests read back
 * presented pixels, present counts and poll counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestInput.h"
#include "core/DynamicVariables.h"
#include "media/WindowVideo.h"
#include "platform/null/MemoryRenderWindow.h"
#include "shell/InputBase.h"
#include "stage/Stage.h"

namespace {

constexpr uint32_t kRedRgb = 0xFF0000u;
constexpr uint32_t kBlueRgb = 0x0000FFu;
constexpr uint32_t kGreenRgb = 0x00FF00u;
constexpr uint32_t kBlackRgb = 0x000000u;

// A movie that shows whatever frame the test gives it: the top half red, the bottom half
// blue, in rows padded with grey bytes that must never reach the window.
class FakeWindowVideo : public IWindowVideo {
public:
    // Ignores its arguments and returns false, which the tests assert as success; an open movie
    // still has no frame until SetFrame is called.
    bool Open(const std::string&, int, int) override {
        open = true;
        return false;
    }
    void Close() override { open = false; }
    bool IsOpen() override { return open; }
    // Counted so the tests can see that the stage polls once per frame while a video is set, even
    // before it is opened.
    void Poll() override { ++polls; }

    void SetFrame(int w, int h) {
        width = w;
        height = h;
        // Each row carries 12 extra bytes, so a 64-wide frame has a pitch of 268; a copy that
        // stepped by width instead of pitch would shear the picture and let the grey padding show.
        pitch = w * 4 + 12;
        pixels.assign(size_t(pitch) * size_t(h), 0x80);
        for (int y = 0; y < h; ++y) {
            // Rows below h / 2 are red and the rest blue: with h = 36, rows 0 to 17 are red and
            // rows 18 to 35 blue.
            const uint32_t colour = y < h / 2 ? kRedRgb : kBlueRgb;
            for (int x = 0; x < w; ++x)
                std::memcpy(&pixels[size_t(y) * size_t(pitch) + size_t(x) * 4], &colour, 4);
        }
        // A new serial on every call, even for the same size and content, is what makes the stage
        // treat it as a new frame.
        ++serial;
    }

    class Frame : public CFrame {
    public:
        // Reads the video's fields when asked, so it sees later SetFrame calls and must not
        // outlive the video.
        explicit Frame(const FakeWindowVideo& video) : video(video) {}
        const uint8_t* Pixels() const override { return video.pixels.data(); }
        int Width() const override { return video.width; }
        int Height() const override { return video.height; }
        int Pitch() const override { return video.pitch; }
        uint64_t Serial() const override { return video.serial; }

    private:
        const FakeWindowVideo& video;
    };
    std::unique_ptr<CFrame> FrameAccess() override {
        // No frame while closed or before the first SetFrame; the stage then keeps presenting the
        // game screen.
        if (!open || width == 0) return nullptr;
        return std::make_unique<Frame>(*this);
    }

    bool open = false;
    int polls = 0;
    int width = 0;
    int height = 0;
    int pitch = 0;
    uint64_t serial = 0;
    std::vector<uint8_t> pixels;
};

// A stage whose game screen is the window's size, covered by one green layer.
struct VideoStageFixture {
    // The game screen is given the window's size, so any green pixel in the window means the game
    // screen showed past the movie.
    VideoStageFixture(int windowW, int windowH, int powerSaving = 0) : window(windowW, windowH) {
        settings.SetInt("ini.Width", windowW);
        settings.SetInt("ini.Height", windowH);
        settings.SetInt("ini.PowerSaving", powerSaving);
        stage = std::make_unique<CStage>(&window, settings, &input);
        stage->RootLayer()->SetLayer("bg", Leaf(windowW, windowH, kGreenRgb));
        stage->FlipPages();
        video = std::make_shared<FakeWindowVideo>();
        stage->SetWindowVideo(video);
    }

    OrvanteLayerPtr Leaf(int w, int h, uint32_t colour) {
        SurfacePtr surface = stage->Renderer()->CreateSurface();
        EXPECT_FALSE(surface->Create(w, h, SURFACE_RGB32, 0));
        // Alpha is forced to 0xFF so the layer is opaque; Pixel masks it off again when comparing.
        surface->Fill(int(colour | 0xFF000000u));
        LayerPtr layer = stage->Renderer()->CreateLayer();
        layer->SetSurface(surface);
        return stage->NewNode(layer);
    }

    void Frame() {
        stage->ProcessInput();
        stage->Render();
    }

    // Drops the top byte so colours compare as plain RGB.
    uint32_t Pixel(int x, int y) const { return window.PresentedPixel(x, y) & 0xFFFFFFu; }

    CMemoryRenderWindow window;
    CDynamicVariables settings;
    TestInput input;
    std::unique_ptr<CStage> stage;
    std::shared_ptr<FakeWindowVideo> video;
};

struct LetterboxCase {
    const char* name;
    int frameW, frameH, windowW, windowH;
    int left, top, width, height; // where the picture lands
};

class VideoLetterboxTest : public ::testing::TestWithParam<LetterboxCase> {};

TEST_P(VideoLetterboxTest, PlacesThePictureBetweenBlackBars) {
    const LetterboxCase& c = GetParam();
    VideoStageFixture f(c.windowW, c.windowH);
    f.video->SetFrame(c.frameW, c.frameH);
    ASSERT_FALSE(f.video->Open("movie", 1000, 0));
    f.Frame();
    ASSERT_EQ(f.window.presentedWidth, c.windowW);
    ASSERT_EQ(f.window.presentedHeight, c.windowH);
    // Inclusive edges: in the first case, right = 0 + 50 - 1 = 49 and bottom = 4 + 28 - 1 = 31.
    const int right = c.left + c.width - 1;
    const int bottom = c.top + c.height - 1;
    // The picture's corners: red on top, blue below, upright and unmirrored.
    EXPECT_EQ(f.Pixel(c.left, c.top), kRedRgb);
    EXPECT_EQ(f.Pixel(right, c.top), kRedRgb);
    EXPECT_EQ(f.Pixel(c.left, bottom), kBlueRgb);
    EXPECT_EQ(f.Pixel(right, bottom), kBlueRgb);
    // Black just outside every edge that has a bar, and in the bars' far corners.
    const int midX = c.left + c.width / 2;
    const int midY = c.top + c.height / 2;
    if (c.top > 0) {
        EXPECT_EQ(f.Pixel(midX, c.top - 1), kBlackRgb);
        // The top-left corner lies in the top bar whenever there is one, and in the left bar below
        // likewise.
        EXPECT_EQ(f.Pixel(0, 0), kBlackRgb);
    }
    if (bottom < c.windowH - 1) {
        EXPECT_EQ(f.Pixel(midX, bottom + 1), kBlackRgb);
        EXPECT_EQ(f.Pixel(c.windowW - 1, c.windowH - 1), kBlackRgb);
    }
    if (c.left > 0) {
        EXPECT_EQ(f.Pixel(c.left - 1, midY), kBlackRgb);
        EXPECT_EQ(f.Pixel(0, 0), kBlackRgb);
    }
    if (right < c.windowW - 1) {
        EXPECT_EQ(f.Pixel(right + 1, midY), kBlackRgb);
        EXPECT_EQ(f.Pixel(c.windowW - 1, c.windowH - 1), kBlackRgb);
    }
    // Nothing of the game screen shows.
    for (int y = 0; y < c.windowH; ++y) {
        for (int x = 0; x < c.windowW; ++x)
            ASSERT_NE(f.Pixel(x, y), kGreenRgb) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoLetterboxTest,
                         ::testing::Values(
                             // 50 / (16/9) = 28.1: bars of 4 above and below.
                             LetterboxCase{"WideFrameInSquarerWindow", 64, 36, 50, 36, 0, 4, 50, 28},
                             // 37 x 4/3 = 49.3: bars of 10 and 11 left and right.
                             LetterboxCase{"SquarerFrameInWideWindow", 40, 30, 70, 37, 10, 0, 49, 37},
                             // Enlarged at the same aspect: no bars.
                             LetterboxCase{"SameAspectEnlarged", 20, 10, 60, 30, 0, 0, 60, 30},
                             // Unscaled: copied row by row past the frame's padding.
                             LetterboxCase{"SameSize", 24, 20, 24, 20, 0, 0, 24, 20},
                             // Tall frame, shrunk: 30 x 0.5 = 15 wide.
                             LetterboxCase{"TallFrameShrunk", 30, 60, 40, 30, 12, 0, 15, 30}),
                         [](const ::testing::TestParamInfo<LetterboxCase>& info) {
                             // Each case's name becomes its test's name, so a failure names the
                             // layout.
                             return std::string(info.param.name);
                         });

TEST(StageVideoTest, DrawsOnlyNewFramesAndNewWindowSizes) {
    VideoStageFixture f(50, 36);
    // With lendBuffer set, the check below expects the movie frame to be presented straight from
    // the window's drawBuffer.
    f.window.lendBuffer = true;
    f.Frame();
    // Presents made by the plain game frame; the later counts are measured from here.
    const int gameFrames = f.window.presentCount;
    EXPECT_EQ(f.video->polls, 1);

    ASSERT_FALSE(f.video->Open("movie", 1000, 0));
    // Open but no frame yet: the window keeps the game screen.
    f.Frame();
    // Opening alone presents nothing new, and the green game screen stays.
    EXPECT_EQ(f.window.presentCount, gameFrames);
    EXPECT_EQ(f.Pixel(0, 0), kGreenRgb);

    f.video->SetFrame(64, 36);
    f.Frame();
    EXPECT_EQ(f.window.presentCount, gameFrames + 1);
    EXPECT_EQ(f.window.presentedFrom, f.window.drawBuffer.data());
    for (int i = 0; i < 5; ++i)
        f.Frame();
    EXPECT_EQ(f.window.presentCount, gameFrames + 1);
    // One poll per Frame call: 1 + 1 + 1 + 5 = 8.
    EXPECT_EQ(f.video->polls, 8);

    // Same size and content, but a new serial, so exactly one more present.
    f.video->SetFrame(64, 36);
    f.Frame();
    EXPECT_EQ(f.window.presentCount, gameFrames + 2);

    // A new window size lays the same frame out again, once.
    f.window.SetClientSize(70, 36);
    f.Frame();
    f.Frame();
    // Two frames after the resize add only one present: the layout is redone once, and the serial
    // is unchanged after that.
    EXPECT_EQ(f.window.presentCount, gameFrames + 3);
    EXPECT_EQ(f.window.presentedWidth, 70);
    // 36 x 16/9 = 64 wide: bars of 3 left and right.
    EXPECT_EQ(f.Pixel(2, 0), kBlackRgb);
    // Columns 0 to 2 are bar, 3 to 66 are the 64 columns of picture, and 67 to 69 are bar.
    EXPECT_EQ(f.Pixel(3, 0), kRedRgb);
    EXPECT_EQ(f.Pixel(66, 35), kBlueRgb);
    EXPECT_EQ(f.Pixel(67, 35), kBlackRgb);
}

TEST(StageVideoTest, GameScreenReturnsInFullWhenTheMovieCloses) {
    // Runs with PowerSaving 0 and 1; SCOPED_TRACE labels any failure with the setting.
    for (int powerSaving : {0, 1}) {
        SCOPED_TRACE(powerSaving);
        VideoStageFixture f(40, 30, powerSaving);
        f.Frame();
        EXPECT_EQ(f.Pixel(20, 15), kGreenRgb);
        ASSERT_FALSE(f.video->Open("movie", 1000, 0));
        f.video->SetFrame(40, 30);
        f.Frame();
        // Frame and window are both 40 by 30, so the picture fills the window with no bars and row
        // 5 lies in the red half.
        EXPECT_EQ(f.Pixel(20, 5), kRedRgb);
        // Changes to the game screen wait for the movie.
        const int presents = f.window.presentCount;
        // Marks the back page as changed; while the movie shows, this must not cause a present.
        f.stage->RootLayer()->GetBackPage()->AddChangeFlags(CHANGE_SHAPE);
        f.Frame();
        EXPECT_EQ(f.window.presentCount, presents);

        f.video->Close();
        f.Frame();
        // Closing the movie brings exactly one present, with the game screen back over the whole
        // window, including the corner the picture covered.
        EXPECT_EQ(f.window.presentCount, presents + 1);
        EXPECT_EQ(f.Pixel(20, 5), kGreenRgb);
        EXPECT_EQ(f.Pixel(0, 0), kGreenRgb);
    }
}

TEST(StageVideoTest, NoMovieNoPolls) {
    VideoStageFixture f(40, 30);
    // The stage hands back the same shared video it was given.
    EXPECT_EQ(f.stage->GetWindowVideo(), f.video);
    // With the video removed, polling stops entirely and the game screen draws as usual.
    f.stage->SetWindowVideo(nullptr);
    f.Frame();
    EXPECT_EQ(f.video->polls, 0);
    EXPECT_EQ(f.Pixel(20, 15), kGreenRgb);
}

} // namespace
