/*
 * Tests the GPU layer's built-in effect. Its passes are numbered by five choices: blend, mask,
 * negative, grayscale and multiply. Every variant of every pass must compile, and the pass a layer
 * picks follows its settings and whether the target has alpha. Drawn frames check colour keys,
 * rule wipes, clips and blending onto a render target with alpha.
 */
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>

#include "GpuTestKit.h"
#include "render/gl/BuiltinEffect.h"
#include "render/gl/GlProgram.h"
#include "render/gl/GpuLayer.h"

using GpuLayerTest = GpuTest;

// The numbers show index = blend slot × 24 + mask × 8 + negative × 4 + gray × 2 + multiply, where
// blend 1 has no slot: 24 + 8 + 1 = 33 is blend 2, mask 1, multiply 1, and 167 = 6 × 24 + 2 × 8 +
// 4 + 2 + 1 is blend 7.
TEST(BuiltinEffectTest, PassesAreNumberedByTheirFiveChoices) {
    for (int k = 0; k < kBuiltinPassCount; ++k)
        EXPECT_EQ(BuiltinPassIndex(BuiltinPassOf(k)), k);
    EXPECT_EQ(BuiltinPassName(0), "blend_0_mask_0_nega_0_gray_0_multiply_0");
    EXPECT_EQ(BuiltinPassName(167), "blend_7_mask_2_nega_1_gray_1_multiply_1");
    EXPECT_EQ(BuiltinPassName(24 + 8 + 1), "blend_2_mask_1_nega_0_gray_0_multiply_1");
    EXPECT_EQ(BuiltinPassIndex({1, 0, false, false, false}), -1); // there is no b = 1
    EXPECT_EQ(BuiltinPassIndex({0, 3, false, false, false}), -1);
}

TEST_F(GpuLayerTest, EveryPassOfTheBuiltInEffectCompiles) {
    // Each pass, and each that a colour-keyed layer can use (straight or blended with the back copy),
    // with and without the window of a clip; those drawn together with others (not blended with
    // the back copy) also with the quad scissor.
    for (int k = 0; k < kBuiltinPassCount; ++k) {
        const int blend = BuiltinPassOf(k).blend;
        for (bool key : {false, true}) {
            // Colour keys are combined only with the straight and normal-alpha blends.
            if (key && blend != SHADER_BLEND_STRAIGHT && blend != SHADER_BLEND_NORMAL_ALPHA) continue;
            for (bool window : {false, true}) {
                for (bool scissor : {false, true}) {
                    // Passes that blend in the shader are skipped with the scissor; only passes
                    // drawn together with others get it.
                    if (scissor && BlendsInShader(blend)) continue;
                    std::string log;
                    // Build returns null on failure and fills log, which the failure message
                    // prints after the variant's name.
                    EXPECT_NE(CGlProgram::Build(QuadVertexShader(),
                                                BuiltinFragmentShader(k, key, window, scissor), log),
                              nullptr)
                        << BuiltinPassName(k) << (key ? " keyed" : "") << (window ? " windowed" : "")
                        << (scissor ? " scissored" : "") << ": " << log;
                }
            }
        }
    }
}

TEST_F(GpuLayerTest, ThePassFollowsTheLayersSettingsAndTheTargetsAlpha) {
    struct Case {
        const char* name;
        int blend;
        bool mask;
        int vague;
        bool negative, grayscale;
        int multiplier;
        int onOpaque, onAlpha;
    };
    // With alpha the pass moves up three blend slots (72) for normal, colour key and rule wipe,
    // and four (96) for multiply, add and screen. Mode 9 picks the same passes as "plain". Only
    // the multiplier 0x808080 sets the multiply bit (1).
    const Case cases[] = {
        {"plain", BLEND_NORMAL, false, -1, false, false, 0xFFFFFF, 0, 72},
        {"alpha mask, gray", BLEND_NORMAL, true, -1, false, true, 0xFFFFFF, 10, 82},
        {"multiply, alpha mask, gray", BLEND_MULTIPLY, true, -1, false, true, 0xFFFFFF, 58, 154},
        {"add", BLEND_ADD, false, -1, false, false, 0xFFFFFF, 0, 96},
        {"screen, negative", BLEND_SCREEN, false, -1, true, false, 0xFFFFFF, 28, 124},
        {"colour key, multiplier", BLEND_COLORKEY, false, -1, false, false, 0x808080, 1, 73},
        {"rule wipe", BLEND_NORMAL, true, 0, false, false, 0xFFFFFF, 16, 88},
        {"unknown mode", 9, false, -1, false, false, 0xFFFFFF, 0, 72},
    };
    SurfacePtr picture = Solid(*renderer, 2, 2, SURFACE_RGB32, 0);
    SurfacePtr mask = Solid(*renderer, 2, 2, SURFACE_A8, 0);
    for (const Case& c : cases) {
        // A fresh layer for each case, so no setting carries over from the one before.
        CGpuLayer layer(renderer);
        layer.SetSurface(picture);
        if (c.mask) layer.SetMaskSurface(mask);
        // Vague -1 leaves the mask an alpha mask (mask 1, 8). Vague 0 makes it a rule, which picks
        // mask 2 (16).
        layer.SetMaskTransition(c.vague, 0);
        layer.SetBlendMode(c.blend);
        layer.SetNegative(c.negative);
        layer.SetGrayscale(c.grayscale);
        layer.SetColorMultiply(c.multiplier);
        EXPECT_EQ(layer.ChoosePass(false), c.onOpaque) << c.name;
        EXPECT_EQ(layer.ChoosePass(true), c.onAlpha) << c.name;
    }
}

TEST_F(GpuLayerTest, TheColourKeyLeavesTheSharedPictureAsItWas) {
    // One ARGB picture shared by two layers; keying one of them must not change its pixels in
    // memory.
    SurfacePtr shared = Picture(*renderer, 2, 1, SURFACE_ARGB32,
                                [](int x, int) { return x == 0 ? 0x80FF00FFu : 0x40102030u; });
    auto keyed = Layer(shared);
    keyed->SetBlendMode(BLEND_COLORKEY);
    keyed->SetColorKey(0xFF00FF);
    auto plain = Layer(shared);
    plain->SetTop(2.0f);
    auto under = Layer(Solid(*renderer, 2, 1, SURFACE_RGB32, 0xFF0000C0u));
    SurfacePtr shot = DrawFrame(*renderer, {under.get(), keyed.get(), plain.get()});
    EXPECT_EQ(PixelAt(*shot, 0, 0) & 0xFFFFFF, 0x0000C0u);       // the key is transparent
    EXPECT_EQ(PixelAt(*shot, 1, 0) & 0xFFFFFF, 0x102030u);       // every other pixel opaque
    // The plain layer blends the same magenta at alpha 0x80 over black, so red comes out near 255
    // × 128 / 255 = 128.
    EXPECT_NEAR(int(PixelAt(*shot, 0, 2) >> 16 & 0xFF), 128, 1); // the other layer still sees its alpha
    EXPECT_EQ(PixelAt(*shared, 0, 0), 0x80FF00FFu);
    EXPECT_EQ(PixelAt(*shared, 1, 0), 0x40102030u);
}

TEST_F(GpuLayerTest, RuleWipesHaveAHardEdgeWithoutVagueAndAHalfAtTheMiddleOfTheSoftEdge) {
    // Rule bytes 98 to 101 across four pixels against the threshold 100 with vague 0: pixels up to
    // 100 show white, and the one at 101 stays black.
    SurfacePtr rule = Picture(*renderer, 4, 1, SURFACE_A8, [](int x, int) { return uint32_t(98 + x); });
    auto wipe = Layer(Solid(*renderer, 4, 1, SURFACE_RGB32, 0xFFFFFFFFu));
    wipe->SetMaskSurface(rule);
    wipe->SetMaskTransition(0, 100);
    SurfacePtr shot = DrawFrame(*renderer, {wipe.get()});
    EXPECT_EQ(PixelAt(*shot, 0, 0) & 0xFF, 255u); // 98
    EXPECT_EQ(PixelAt(*shot, 2, 0) & 0xFF, 255u); // 100, at the step
    EXPECT_EQ(PixelAt(*shot, 3, 0) & 0xFF, 0u);   // 101

    SurfacePtr zero = Solid(*renderer, 4, 1, SURFACE_A8, 0);
    wipe->SetMaskSurface(zero);
    // With a zero rule, threshold 0 and vague 255, the pixel lies at the middle of the soft edge
    // and gets about half of 255.
    wipe->SetMaskTransition(255, 0);
    EXPECT_NEAR(int(PixelAt(*DrawFrame(*renderer, {wipe.get()}), 1, 0) & 0xFF), 128, 1);
}

TEST_F(GpuLayerTest, AClipWithoutWidthShowsTheWholePictureAndAClipShowsItsPart) {
    SurfacePtr picture = Picture(*renderer, 4, 4, SURFACE_RGB32,
                                 [](int x, int y) { return 0xFF000000u | uint32_t(x * 16 + y); });
    auto layer = Layer(picture);
    // A clip of width 0 is ignored: screen (3, 3) still reads source (3, 3), 0x33.
    layer->SetClip(TRect<float>(1.0f, 2.0f, 0.0f, 2.0f));
    SurfacePtr shot = DrawFrame(*renderer, {layer.get()});
    EXPECT_EQ(PixelAt(*shot, 3, 3) & 0xFF, 0x33u);
    // A 2 x 2 clip at (1, 2) puts source (1, 2) at screen (0, 0) and (2, 3) at (1, 1). Outside
    // that 2 x 2 the screen stays black.
    layer->SetClip(TRect<float>(1.0f, 2.0f, 2.0f, 2.0f));
    shot = DrawFrame(*renderer, {layer.get()});
    EXPECT_EQ(PixelAt(*shot, 0, 0) & 0xFF, 0x12u);
    EXPECT_EQ(PixelAt(*shot, 1, 1) & 0xFF, 0x23u);
    EXPECT_EQ(PixelAt(*shot, 2, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelAt(*shot, 0, 2) & 0xFFFFFF, 0u);
}

TEST_F(GpuLayerTest, OntoATargetWithAlphaTheBlendIsComputedWithItsOldContent) {
    SurfacePtr target = renderer->CreateSurface();
    ASSERT_FALSE(target->Create(4, 1, SURFACE_ARGB32, SURFACE_RENDER_TARGET));
    auto half = Layer(Solid(*renderer, 2, 1, SURFACE_ARGB32, 0x80FF0000u));
    auto nothing = Layer(Solid(*renderer, 1, 1, SURFACE_ARGB32, 0x00FFFFFFu));
    nothing->SetLeft(3.0f);
    // The target is drawn into outside any frame: half-alpha red at x 0 to 1, then a fully
    // transparent pixel at x 3.
    renderer->SetRenderTarget(target.get());
    half->Render(CMatrix2D(), 1.0f);
    nothing->Render(CMatrix2D(), 1.0f);
    renderer->SetRenderTarget(nullptr);
    // Drawn through a layer onto white: the target's colour is red at half alpha, and where
    // both alphas were 0 it stayed transparent.
    auto white = Layer(Solid(*renderer, 4, 1, SURFACE_RGB32, 0xFFFFFFFFu));
    auto result = Layer(target);
    SurfacePtr shot = DrawFrame(*renderer, {white.get(), result.get()});
    const uint32_t p = PixelAt(*shot, 0, 0);
    EXPECT_EQ(p >> 16 & 0xFF, 0xFFu);
    // Green near 127 over white means the target held red at about half alpha. Red is 255 from
    // both the red and the white.
    EXPECT_NEAR(int(p >> 8 & 0xFF), 127, 1);
    EXPECT_EQ(PixelAt(*shot, 3, 0) & 0xFFFFFF, 0xFFFFFFu);
}
