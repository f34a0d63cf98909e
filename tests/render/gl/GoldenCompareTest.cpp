// Both renderers draw the same picture: every scene of the table is drawn by the software
// renderer and by the GPU renderer (OpenGL on llvmpipe), and the two frames must agree within
// the scene's tolerance in every colour channel of every pixel. kTolerance (4) covers the
// different rounding of the software composites and resampling (8-bit fractions, truncated)
// and of the GPU's blending in floating point and its bilinear filtering: up to 3 on llvmpipe,
// and a step more for another driver's filtering. Scenes drawn through a target with alpha get
// kAlphaTargetTolerance (7): the software composites onto such a target divide by 256 where
// the formula means 255 at each of their steps and truncate every step, so they come out up to
// 6 lower. A wrong formula, a picture off by half a pixel (the checkered blue of the pictures),
// a misplaced row or a missing effect differs by far more.
//
// Where a scene gives the number of draw calls its frame takes on the GPU renderer, that is
// checked too: glyph-like layers (cells of one picture, as a text layer's glyphs are of the
// atlas) are drawn together while their state stays the same, and apart where it changes, and
// their picture must still be the one drawing them one by one gives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "GoldenScenes.h"
#include "GpuTestKit.h"
#include "core/FileSystem.h"
#include "platform/null/MemoryFileSystem.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/GdiRenderer.h"
#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"
#include "text/TextLayer.h"

namespace {

constexpr int kTolerance = 4;
constexpr int kAlphaTargetTolerance = 7;
const char* const kFontPath = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

struct GoldenCase {
    const char* name;
    SceneMaker make;
    int tolerance = kTolerance;
    int draws = 0; // the GPU renderer's draw calls for the frame; 0 where the number is not the point
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

// The backdrop, then the scene's own objects.
SceneMaker OnBackdrop(const std::function<void(const RendererPtr&, Scene&)>& make) {
    return [make](const RendererPtr& r, Scene& scene) {
        Put(r, scene, Backdrop(*r), 0.0f, 0.0f);
        make(r, scene);
    };
}

// One picture at (20, 16) over the backdrop, set up by `setup`.
SceneMaker One(std::function<SurfacePtr(IGraphicsRenderer&)> picture,
               std::function<void(ILayer&, IGraphicsRenderer&)> setup) {
    return OnBackdrop([picture, setup](const RendererPtr& r, Scene& scene) {
        std::shared_ptr<ILayer> layer = Put(r, scene, picture(*r), 20.0f, 16.0f);
        setup(*layer, *r);
    });
}

SurfacePtr OpaquePicture(IGraphicsRenderer& r) { return Opaque(r); }
SurfacePtr AlphaPicture(IGraphicsRenderer& r) { return Translucent(r); }
// The 8-bit ramp as a picture: drawn as opaque gray.
SurfacePtr GrayPicture(IGraphicsRenderer& r) { return Ramp(r); }

// A group drawn through a target with alpha: an opaque picture first, then the picture with
// alpha in the given mode over it, then the group onto the backdrop at the given opacity.
SceneMaker Group(int mode, float childAlpha, float groupAlpha) {
    return OnBackdrop([=](const RendererPtr& r, Scene& scene) {
        auto group = std::make_shared<CTargetGroup>(r, 40, 30, SURFACE_ARGB32);
        group->Add(Opaque(*r), 0.0f, 0.0f);
        std::shared_ptr<ILayer> over = group->Add(Translucent(*r), 12.0f, 10.0f);
        over->SetBlendMode(mode);
        over->SetAlpha(childAlpha);
        group->SetLeft(10.0f);
        group->SetTop(8.0f);
        group->SetAlpha(groupAlpha);
        scene.objects.push_back(group);
    });
}

// A rule wipe as the stage draws one: the incoming picture, drawn into an opaque target,
// revealed over the outgoing one by the rule image.
SceneMaker Wipe(int vague, int step) {
    return OnBackdrop([=](const RendererPtr& r, Scene& scene) {
        auto incoming = std::make_shared<CTargetGroup>(r, 24, 16, SURFACE_RGB32);
        incoming->Add(Opaque(*r), 0.0f, 0.0f);
        incoming->layer->SetMaskSurface(Ramp(*r));
        incoming->layer->SetMaskTransition(vague, step);
        incoming->SetLeft(20.0f);
        incoming->SetTop(16.0f);
        scene.objects.push_back(incoming);
    });
}

SceneMaker Transformed(std::function<void(ILayer&)> transform) {
    return One(OpaquePicture, [transform](ILayer& layer, IGraphicsRenderer&) { transform(layer); });
}

SceneMaker Text() {
    return OnBackdrop([](const RendererPtr& r, Scene& scene) {
        // The glyph cache belongs to the process: glyphs of the other renderer must not be reused.
        ResetGlyphTables();
        auto outline = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
        auto fonts = std::make_shared<CFontRenderer>(std::vector<FontPtr>{outline}, r);
        auto text = std::make_shared<CTextLayer>(fonts, r);
        text->GetStyle().face = "/ipag.ttf";
        text->GetStyle().size = 14;
        text->GetStyle().rubysize = 0;
        text->SetLeft(3.0f);
        text->SetTop(12.0f);
        EXPECT_GT(text->AddTextNoRest("Orvante \x82\xA0\x82\xA2"), 0); // "あい"
        scene.keep.push_back(fonts);
        scene.objects.push_back(text);
    });
}

constexpr int kGlyphs = 8;

// Cells of 6 x 8 pixels side by side, each with a pattern of its own and alpha.
SurfacePtr Atlas(IGraphicsRenderer& r, int shade = 0) {
    return Picture(r, 6 * kGlyphs, 8, SURFACE_ARGB32, [shade](int x, int y) {
        return Rgb(250 - 9 * y - shade, 30 * (x / 6) + x % 6, 40 + 8 * y + shade, 90 + 3 * x + 12 * y);
    });
}

// Draws new pixels into the upper half of the picture, which layers drawn before showed as they were.
class CPictureChange : public CDisplayObject {
public:
    explicit CPictureChange(SurfacePtr picture) : picture(std::move(picture)) {}
    void Draw(const CMatrix2D&, float, uint32_t) override {
        picture->Lock();
        for (int y = 0; y < 4; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(picture->GetRow(y));
            for (int x = 0; x < picture->GetWidth(); ++x)
                row[x] = Rgb(20, 240 - 5 * x, 200, 255);
        }
    }
    SurfacePtr picture;
};

// A row of glyph-like layers, each showing its cell of one atlas, set up further by `vary`;
// the atlas is changed before glyph `changeBefore` is drawn (none when -1).
SceneMaker Glyphs(std::function<void(int, ILayer&, IGraphicsRenderer&)> vary, int changeBefore = -1) {
    return OnBackdrop([=](const RendererPtr& r, Scene& scene) {
        const SurfacePtr atlas = Atlas(*r);
        for (int i = 0; i < kGlyphs; ++i) {
            if (i == changeBefore) scene.objects.push_back(std::make_shared<CPictureChange>(atlas));
            std::shared_ptr<ILayer> glyph = Put(r, scene, atlas, 4.0f + 7.0f * float(i), 20.0f);
            glyph->SetClip(TRect<float>(6.0f * float(i), 0.0f, 6.0f, 8.0f));
            vary(i, *glyph, *r);
        }
    });
}

// The glyph layers drawn into a group's target of the format over an opaque picture.
SceneMaker GlyphGroup(int format) {
    return OnBackdrop([=](const RendererPtr& r, Scene& scene) {
        auto group = std::make_shared<CTargetGroup>(r, 60, 12, format);
        group->Add(Opaque(*r), 0.0f, 0.0f);
        const SurfacePtr atlas = Atlas(*r);
        for (int i = 0; i < kGlyphs; ++i) {
            std::shared_ptr<ILayer> glyph = group->Add(atlas, 2.0f + 7.0f * float(i), 2.0f);
            glyph->SetClip(TRect<float>(6.0f * float(i), 0.0f, 6.0f, 8.0f));
        }
        group->SetTop(20.0f);
        scene.objects.push_back(group);
    });
}

void Fading(int i, ILayer& glyph, IGraphicsRenderer&) { glyph.SetAlpha(0.3f + 0.1f * float(i)); }

const GoldenCase kCases[] = {
    {"Normal", One(OpaquePicture, [](ILayer&, IGraphicsRenderer&) {})},
    {"NormalOpacity", One(OpaquePicture, [](ILayer& l, IGraphicsRenderer&) { l.SetAlpha(0.5f); })},
    {"NormalAlpha", One(AlphaPicture, [](ILayer&, IGraphicsRenderer&) {})},
    {"NormalAlphaOpacity", One(AlphaPicture, [](ILayer& l, IGraphicsRenderer&) { l.SetAlpha(0.6f); })},
    {"Add", One(OpaquePicture, [](ILayer& l, IGraphicsRenderer&) { l.SetBlendMode(BLEND_ADD); })},
    {"AddAlphaOpacity", One(AlphaPicture,
                            [](ILayer& l, IGraphicsRenderer&) {
                                l.SetBlendMode(BLEND_ADD);
                                l.SetAlpha(0.5f);
                            })},
    {"Screen", One(OpaquePicture, [](ILayer& l, IGraphicsRenderer&) { l.SetBlendMode(BLEND_SCREEN); })},
    {"ScreenAlphaOpacity", One(AlphaPicture,
                               [](ILayer& l, IGraphicsRenderer&) {
                                   l.SetBlendMode(BLEND_SCREEN);
                                   l.SetAlpha(0.5f);
                               })},
    {"Multiply", One(OpaquePicture, [](ILayer& l, IGraphicsRenderer&) { l.SetBlendMode(BLEND_MULTIPLY); })},
    {"MultiplyAlphaOpacity", One(AlphaPicture,
                                 [](ILayer& l, IGraphicsRenderer&) {
                                     l.SetBlendMode(BLEND_MULTIPLY);
                                     l.SetAlpha(0.5f);
                                 })},
    {"ColorKey", One(OpaquePicture,
                     [](ILayer& l, IGraphicsRenderer&) {
                         l.SetBlendMode(BLEND_COLORKEY);
                         l.SetColorKey(0x32A400); // the pattern's pixel (5, 8)
                     })},
    {"ColorKeyOpacity", One(AlphaPicture,
                            [](ILayer& l, IGraphicsRenderer&) {
                                l.SetBlendMode(BLEND_COLORKEY);
                                l.SetColorKey(0xDC3770); // pixel (5, 4)
                                l.SetAlpha(0.7f);
                            })},
    {"AlphaMask", One(OpaquePicture, [](ILayer& l, IGraphicsRenderer& r) { l.SetMaskSurface(Ramp(r)); })},
    {"AlphaMaskOnAlpha",
     One(AlphaPicture, [](ILayer& l, IGraphicsRenderer& r) { l.SetMaskSurface(Ramp(r)); })},
    {"GrayPicture", One(GrayPicture, [](ILayer&, IGraphicsRenderer&) {})},
    {"GrayPictureOpacityAndScreen", One(GrayPicture,
                                        [](ILayer& l, IGraphicsRenderer&) {
                                            l.SetBlendMode(BLEND_SCREEN);
                                            l.SetAlpha(0.6f);
                                        })},
    {"GrayPictureMasked", One(GrayPicture,
                              [](ILayer& l, IGraphicsRenderer& r) {
                                  l.SetMaskSurface(Picture(r, 24, 16, SURFACE_A8, [](int x, int y) {
                                      return uint32_t(255 - 8 * x - y);
                                  }));
                              })},
    {"GrayPictureRotatedAndScaled", One(GrayPicture,
                                        [](ILayer& l, IGraphicsRenderer&) {
                                            l.SetXScale(1.5f);
                                            l.SetYScale(1.5f);
                                            l.SetRotate(15.0f);
                                        })},
    {"RuleWipeHardEdge", Wipe(0, 120)},
    {"RuleWipeSoftEdge", Wipe(32, 128)},
    {"RuleWipeWidestEdge", Wipe(255, 0)},
    {"Fade", OnBackdrop([](const RendererPtr& r, Scene& scene) {
         auto incoming = std::make_shared<CTargetGroup>(r, kSceneWidth, kSceneHeight, SURFACE_RGB32);
         incoming->Add(Opaque(*r), 30.0f, 20.0f);
         incoming->SetAlpha(0.3f);
         scene.objects.push_back(incoming);
     })},
    {"GroupNormal", Group(BLEND_NORMAL, 1.0f, 1.0f), kAlphaTargetTolerance},
    {"GroupNormalOpacity", Group(BLEND_NORMAL, 0.5f, 0.7f), kAlphaTargetTolerance},
    {"GroupAdd", Group(BLEND_ADD, 1.0f, 1.0f), kAlphaTargetTolerance},
    {"GroupAddOpacity", Group(BLEND_ADD, 0.5f, 1.0f), kAlphaTargetTolerance},
    {"GroupScreen", Group(BLEND_SCREEN, 1.0f, 0.8f), kAlphaTargetTolerance},
    {"GroupMultiply", Group(BLEND_MULTIPLY, 1.0f, 1.0f), kAlphaTargetTolerance},
    {"GroupMultiplyOpacity", Group(BLEND_MULTIPLY, 0.6f, 1.0f), kAlphaTargetTolerance},
    {"Clip", One(OpaquePicture, [](ILayer& l, IGraphicsRenderer&) { l.SetClip(TRect<float>(4, 3, 14, 9)); })},
    {"FractionalPosition", Transformed([](ILayer& l) {
         l.SetLeft(20.3f);
         l.SetTop(16.7f);
     })},
    {"ScaledUp", Transformed([](ILayer& l) {
         l.SetXScale(2.0f);
         l.SetYScale(1.5f);
     })},
    // Even scales put the snapped picture's edges on pixel centres: the first row and column
    // are drawn by both.
    {"ScaledTwice", Transformed([](ILayer& l) {
         l.SetXScale(2.0f);
         l.SetYScale(2.0f);
         l.SetLeft(20.3f);
         l.SetTop(16.5f);
     })},
    {"ScaledTwiceAtTheOrigin", Transformed([](ILayer& l) {
         l.SetXScale(2.0f);
         l.SetYScale(2.0f);
         l.SetLeft(0.0f);
         l.SetTop(0.0f);
     })},
    {"ScaledDown", Transformed([](ILayer& l) {
         l.SetXScale(0.5f);
         l.SetYScale(0.75f);
     })},
    {"Rotated", Transformed([](ILayer& l) {
         l.SetAnchorX(12.0f);
         l.SetAnchorY(8.0f);
         l.SetRotate(30.0f);
     })},
    {"RotatedAndScaled", Transformed([](ILayer& l) {
         l.SetXScale(1.5f);
         l.SetYScale(1.5f);
         l.SetRotate(15.0f);
     })},
    {"Flipped", Transformed([](ILayer& l) {
         l.SetAnchorX(12.0f);
         l.SetReverseX(true);
         l.SetReverseY(true);
     })},
    // The backdrop is one draw; glyphs of one state are one more.
    {"Text", Text(), kTolerance, 2},
    {"GlyphsOfOneState", Glyphs(Fading), kTolerance, 2},
    {"GlyphsTurnedAndScaledOverEachOther", Glyphs([](int i, ILayer& glyph, IGraphicsRenderer&) {
         glyph.SetAnchorX(3.0f);
         glyph.SetAnchorY(4.0f);
         glyph.SetXScale(1.6f);
         glyph.SetYScale(1.4f);
         glyph.SetRotate(20.0f + 9.0f * float(i));
     }),
     kTolerance, 2},
    {"GlyphsWithAnotherBlendInTheMiddle", Glyphs([](int i, ILayer& glyph, IGraphicsRenderer&) {
         if (i == 3) glyph.SetBlendMode(BLEND_ADD);
     }),
     kTolerance, 4},
    {"GlyphsWithAnotherPictureInTheMiddle", Glyphs([](int i, ILayer& glyph, IGraphicsRenderer& r) {
         if (i == 3) glyph.SetSurface(Atlas(r, 40));
     }),
     kTolerance, 4},
    {"GlyphsWithTheirPictureChangedInTheMiddle", Glyphs(Fading, 4), kTolerance, 3},
    // The opaque picture and the glyphs into the target, and the target onto the screen.
    {"GlyphsIntoAnOpaqueTarget", GlyphGroup(SURFACE_RGB32), kTolerance, 4},
    // Each layer reads the target's back copy under it.
    {"GlyphsIntoATargetWithAlpha", GlyphGroup(SURFACE_ARGB32), kAlphaTargetTolerance, kGlyphs + 3},
};

// Draws the scene on the renderer and captures the frame.
SurfacePtr Draw(const RendererPtr& renderer, const SceneMaker& make) {
    Scene scene;
    make(renderer, scene);
    EXPECT_FALSE(renderer->BeginFrame());
    renderer->Clear();
    for (const auto& object : scene.objects) {
        object->Render(CMatrix2D(), 1.0f);
        object->ClearChangeFlags();
    }
    renderer->EndFrame();
    SurfacePtr shot = std::make_shared<CSurface>();
    renderer->Capture(shot);
    return shot;
}

std::string Rgb(uint32_t p) {
    std::ostringstream text;
    text << "(" << (p >> 16 & 255) << ", " << (p >> 8 & 255) << ", " << (p & 255) << ")";
    return text.str();
}

} // namespace

// Each scene onto the window straight (where the window keeps its frames) and through the
// renderer's screen buffer.
class GoldenCompareTest : public GpuTest, public ::testing::WithParamInterface<std::tuple<GoldenCase, bool>> {
protected:
    static void SetUpTestSuite() {
        previous = GetFileSystem();
        auto files = std::make_shared<CMemoryFileSystem>();
        std::ifstream in(kFontPath, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files->AddFile("/ipag.ttf", bytes.str());
        SetFileSystem(files);
    }
    static void TearDownTestSuite() {
        ResetGlyphTables();
        SetFileSystem(previous);
        previous.reset();
    }
    static std::shared_ptr<IFileSystem> previous;
};

std::shared_ptr<IFileSystem> GoldenCompareTest::previous;

TEST_P(GoldenCompareTest, BothRenderersDrawTheSamePicture) {
    const GoldenCase& c = std::get<0>(GetParam());
    renderer->AllowDirectFrames(std::get<1>(GetParam()));
    CMemoryRenderWindow window(kSceneWidth, kSceneHeight);
    auto software = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(software->Initialize(&window));
    const SurfacePtr expected = Draw(software, c.make);
    const SurfacePtr backdropOnly = Draw(software, OnBackdrop([](const RendererPtr&, Scene&) {}));
    ResetGlyphTables();
    const uint64_t drawsBefore = renderer->GetDrawCalls();
    const SurfacePtr produced = Draw(renderer, c.make);
    if (c.draws > 0) EXPECT_EQ(renderer->GetDrawCalls() - drawsBefore, uint64_t(c.draws));
    ASSERT_EQ(produced->GetWidth(), kSceneWidth);
    ASSERT_EQ(produced->GetHeight(), kSceneHeight);

    int differing = 0, drawn = 0, worst = 0;
    std::string first;
    for (int y = 0; y < kSceneHeight; ++y) {
        for (int x = 0; x < kSceneWidth; ++x) {
            const uint32_t e = PixelAt(*expected, x, y);
            const uint32_t p = PixelAt(*produced, x, y);
            if (((e ^ PixelAt(*backdropOnly, x, y)) & 0xFFFFFF) != 0) ++drawn;
            int most = 0;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(int(e >> shift & 255) - int(p >> shift & 255)));
            worst = std::max(worst, most);
            if (most <= c.tolerance) continue;
            if (differing++ == 0) {
                std::ostringstream text;
                text << "the first at (" << x << ", " << y << "): software " << Rgb(e) << ", OpenGL "
                     << Rgb(p);
                first = text.str();
            }
        }
    }
    EXPECT_GT(drawn, 0) << "the scene draws nothing over its backdrop";
    EXPECT_EQ(differing, 0) << differing << " pixels differ by more than " << c.tolerance
                            << " in a channel (at most " << worst << "); " << first;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenCompareTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<GoldenCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Direct" : "ThroughScreenBuffer");
                         });
