// The image layer's state: setters and their change flags, size, mask acceptance, copies, and
// the software renderer's layer factory.

#include <gtest/gtest.h>

#include <memory>

#include "LayerTestKit.h"

namespace {

// Each test gets its own CSoftwareScreen, an 8x8 renderer buffer filled with 0xFF000010, so
// drawing and flag checks never leak between tests.
class LayerTest : public ::testing::Test {
protected:
    // A layer whose pending changes were all consumed (drawn and cleared).
    std::shared_ptr<CLayer> SettledLayer(const SurfacePtr& surface) {
        // MakeLayer installs the surface, which raises change flags; the draw below consumes them.
        auto layer = screen.MakeLayer(surface);
        screen.Draw(*layer);
        // Checking for zero here means every later flag assertion measures only what the test
        // itself changed.
        EXPECT_EQ(layer->GetChangeFlags(), 0u);
        return layer;
    }
    CSoftwareScreen screen;
};

// A blend-mode setter raises its flag only on a real change, and colour-key mode brings the key's
// flag with it.
TEST_F(LayerTest, BlendModeAndColourKeyFlags) {
    auto layer = SettledLayer(Uniform(4, 4, SURFACE_ARGB32, 0xFF102030u));
    layer->SetBlendMode(BLEND_ADD);
    EXPECT_EQ(layer->GetChangeFlags(), uint32_t(CHANGE_BLEND_MODE));
    // The draw clears the flag, so repeating BLEND_ADD next is judged from zero.
    screen.Draw(*layer);
    layer->SetBlendMode(BLEND_ADD);
    EXPECT_EQ(layer->GetChangeFlags(), 0u) << "the same mode again changes nothing";

    // Entering colour-key mode also raises CHANGE_COLOR_KEY, because the key has not yet been
    // applied to the picture.
    layer->SetBlendMode(BLEND_COLORKEY);
    EXPECT_EQ(layer->GetChangeFlags(), uint32_t(CHANGE_BLEND_MODE | CHANGE_COLOR_KEY));
    screen.Draw(*layer);
    EXPECT_EQ(layer->GetChangeFlags(), 0u) << "the draw pass applies the key, so it consumes its change";

    layer->SetColorKey(0x123456);
    EXPECT_EQ(layer->GetChangeFlags(), uint32_t(CHANGE_COLOR_KEY));
    screen.Draw(*layer);
    layer->SetColorKey(0x123456);
    EXPECT_EQ(layer->GetChangeFlags(), 0u);

    // A new picture in colour-key mode must be keyed again.
    layer->SetSurface(layer->GetSurface());
    // Passing back the very same surface pointer still counts as a new picture, so in colour-key
    // mode both shape and key are flagged.
    EXPECT_EQ(layer->GetChangeFlags(), uint32_t(CHANGE_SHAPE | CHANGE_COLOR_KEY));
}

TEST_F(LayerTest, SettingTheSameSurfaceStillChangesShapeAndDropsMaskAndCache) {
    auto picture = Uniform(4, 4, SURFACE_ARGB32, 0xFF000000u);
    auto layer = SettledLayer(picture);
    layer->SetMaskSurface(Uniform(4, 4, SURFACE_A8, 255));
    ASSERT_NE(layer->GetMaskSurface(), nullptr);
    // Drawing builds the cache, so the reset below can be seen to drop it.
    screen.Draw(*layer);
    ASSERT_NE(layer->GetCachedSurface(), nullptr);

    layer->SetSurface(picture);
    // Only CHANGE_SHAPE, because the blend mode here is not colour key.
    EXPECT_EQ(layer->GetChangeFlags(), uint32_t(CHANGE_SHAPE));
    EXPECT_EQ(layer->GetMaskSurface(), nullptr);
    EXPECT_EQ(layer->GetCachedSurface(), nullptr);
}

TEST_F(LayerTest, MaskIsAcceptedOnlyAsAnEightBitPictureOfThePicturesSize) {
    auto mask = Uniform(4, 4, SURFACE_A8, 200);
    struct Case {
        const char* what;
        SurfacePtr surface;
        SurfacePtr mask;
        bool accepted;
    } cases[] = {
        {"8-bit mask of the same size", Uniform(4, 4, SURFACE_ARGB32, 0), mask, true},
        {"on an opaque 32-bit surface", Uniform(4, 4, SURFACE_RGB32, 0), mask, true},
        {"other width", Uniform(5, 4, SURFACE_ARGB32, 0), mask, false},
        {"other height", Uniform(4, 3, SURFACE_ARGB32, 0), mask, false},
        {"32-bit mask", Uniform(4, 4, SURFACE_ARGB32, 0), Uniform(4, 4, SURFACE_ARGB32, 0), false},
        {"on an 8-bit picture (drawn as gray)", Uniform(4, 4, SURFACE_A8, 0), mask, true},
        {"no surface", nullptr, mask, false},
    };
    // A 4x4 8-bit mask that is already in place lets a refused mask be seen leaving it there.
    auto previous = Uniform(4, 4, SURFACE_A8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLayer layer(screen.renderer);
        layer.SetSurface(c.surface);
        // Only 4x4 surfaces that are not 8-bit get the previous mask; for the other cases `before`
        // is whatever a fresh layer holds.
        if (c.surface && c.surface->GetFormat() != SURFACE_A8 && c.surface->GetWidth() == 4 &&
            c.surface->GetHeight() == 4)
            layer.SetMaskSurface(previous);
        // Clearing here means the flags compared below come from the SetMaskSurface call alone.
        layer.ClearChangeFlags();
        const SurfacePtr before = layer.GetMaskSurface();
        const uint32_t flagsBefore = layer.GetChangeFlags();
        layer.SetMaskSurface(c.mask);
        if (c.accepted) {
            EXPECT_EQ(layer.GetMaskSurface(), c.mask);
            EXPECT_TRUE(layer.GetChangeFlags() & CHANGE_SHAPE);
        } else {
            EXPECT_EQ(layer.GetMaskSurface(), before) << "a refused mask leaves the old one in place";
            // A refused mask raises no flag at all, not even CHANGE_SHAPE.
            EXPECT_EQ(layer.GetChangeFlags(), flagsBefore);
        }
    }
    // An empty mask is always accepted, even without a surface.
    CLayer bare(screen.renderer);
    // A null mask is accepted with no size or format check, so it raises CHANGE_SHAPE even on a
    // bare layer.
    bare.SetMaskSurface(nullptr);
    EXPECT_TRUE(bare.GetChangeFlags() & CHANGE_SHAPE);
}

// Right and bottom are the last covered pixel: left + width - 1 and top + height - 1.
TEST_F(LayerTest, SizeIsTheClipsWhereItIsNonZero) {
    CLayer layer(screen.renderer);
    EXPECT_EQ(layer.GetWidth(), 0.0f) << "no surface, no size";
    EXPECT_EQ(layer.GetRight(), 0.0f);
    layer.SetSurface(Uniform(100, 50, SURFACE_ARGB32, 0));
    layer.SetLeft(10.0f);
    layer.SetTop(5.0f);
    EXPECT_EQ(layer.GetWidth(), 100.0f);
    EXPECT_EQ(layer.GetHeight(), 50.0f);
    // 10 + 100 - 1 = 109, and 5 + 50 - 1 = 54.
    EXPECT_EQ(layer.GetRight(), 109.0f);
    EXPECT_EQ(layer.GetBottom(), 54.0f);
    // The clip's third value, 0, leaves the width at the surface's 100; its fourth, 20, sets the
    // height. Its 3 and 4 do not move the layer, so bottom is 5 + 20 - 1 = 24.
    layer.SetClip(TRect<float>(3.0f, 4.0f, 0.0f, 20.0f));
    EXPECT_EQ(layer.GetWidth(), 100.0f);
    EXPECT_EQ(layer.GetHeight(), 20.0f);
    EXPECT_EQ(layer.GetBottom(), 24.0f);
}

// Each step is one setter call with the exact flags it must raise; repeating the same value must
// raise none.
TEST_F(LayerTest, SettersRaiseTheirFlagsOnlyOnARealChange) {
    auto layer = SettledLayer(Uniform(4, 4, SURFACE_ARGB32, 0));
    struct Step {
        const char* what;
        std::function<void(CLayer&)> set;
        uint32_t flags;
    } steps[] = {
        {"clip", [](CLayer& l) { l.SetClip(TRect<float>(1, 1, 2, 2)); }, CHANGE_SHAPE},
        {"same clip", [](CLayer& l) { l.SetClip(TRect<float>(1, 1, 2, 2)); }, 0},
        {"negative", [](CLayer& l) { l.SetNegative(true); }, CHANGE_SHAPE},
        {"same negative", [](CLayer& l) { l.SetNegative(true); }, 0},
        {"grayscale", [](CLayer& l) { l.SetGrayscale(true); }, CHANGE_SHAPE},
        {"colour multiply", [](CLayer& l) { l.SetColorMultiply(0x808080); }, CHANGE_SHAPE},
        {"same colour multiply", [](CLayer& l) { l.SetColorMultiply(0x808080); }, 0},
        {"shader", [](CLayer& l) { l.SetShader("wave"); }, CHANGE_SHAPE},
        {"same shader", [](CLayer& l) { l.SetShader("wave"); }, 0},
        {"constants",
         [](CLayer& l) {
             l.SetShaderConstants({{"k", {1.0f, 2.0f}}});
         },
         CHANGE_SHAPE},
        {"same constants",
         [](CLayer& l) {
             l.SetShaderConstants({{"k", {1.0f, 2.0f}}});
         },
         0},
        {"other value",
         [](CLayer& l) {
             // A change in a single constant's value counts as a change.
             l.SetShaderConstants({{"k", {1.0f, 2.5f}}});
         },
         CHANGE_SHAPE},
        {"other name",
         [](CLayer& l) {
             // The same values under another name count as a change too.
             l.SetShaderConstants({{"j", {1.0f, 2.5f}}});
         },
         CHANGE_SHAPE},
        {"textures, always", [](CLayer& l) { l.SetShaderTextures({}); }, CHANGE_SHAPE},
        {"mask transition", [](CLayer& l) { l.SetMaskTransition(10, 0); }, CHANGE_SHAPE},
        {"same transition", [](CLayer& l) { l.SetMaskTransition(10, 0); }, 0},
        {"threshold, drag settings: no flag",
         [](CLayer& l) {
             // These three store state but raise no flag; their values are read back after the
             // loop.
             l.SetClickableThreshold(5);
             l.SetDraggable(true);
             l.SetDragArea(TRect<float>(1, 2, 3, 4));
         },
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.set(*layer);
        EXPECT_EQ(layer->GetChangeFlags(), step.flags);
        // Drawing after each step clears the flags, so the next step is judged from zero.
        screen.Draw(*layer);
    }
    int vague = 0, step = 0;
    layer->GetMaskTransition(vague, step);
    EXPECT_EQ(vague, 10);
    EXPECT_EQ(layer->GetClickableThreshold(), 5);
    EXPECT_TRUE(layer->IsDraggable());
    EXPECT_EQ(layer->GetDragArea(), TRect<float>(1, 2, 3, 4));
}

// Types below zero or at six and above are ignored by both the handler and the enable setters.
TEST_F(LayerTest, EventTypesOutsideTheSixAreIgnored) {
    CLayer layer(screen.renderer);
    int calls = 0;
    for (int type : {-1, 6, 100}) {
        layer.SetEventHandler(type, [&calls] { ++calls; });
        layer.SetEventEnabled(type, true);
        EXPECT_FALSE(layer.GetEventHandler(type));
        EXPECT_FALSE(layer.IsEventEnabled(type));
    }
    // Every valid type starts enabled.
    for (int type = 0; type < ILayer::EVENT_COUNT; ++type)
        EXPECT_TRUE(layer.IsEventEnabled(type));
    layer.SetEventHandler(ILayer::DRAG, [&calls] { ++calls; });
    // Disabling a type keeps its handler, which can still be fetched and called.
    layer.SetEventEnabled(ILayer::DRAG, false);
    ASSERT_TRUE(layer.GetEventHandler(ILayer::DRAG));
    layer.GetEventHandler(ILayer::DRAG)();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(layer.IsEventEnabled(ILayer::DRAG));
}

TEST_F(LayerTest, CloneSharesPicturesAndCopiesEverythingElse) {
    auto layer = screen.MakeLayer(Uniform(4, 4, SURFACE_ARGB32, 0xFF00FF00u));
    layer->SetMaskSurface(Uniform(4, 4, SURFACE_A8, 128));
    layer->SetLeft(2.0f);
    layer->SetRotate(30.0f);
    layer->SetBlendMode(BLEND_SCREEN);
    layer->SetClip(TRect<float>(1, 1, 2, 2));
    int clicks = 0;
    layer->SetEventHandler(ILayer::CLICK, [&clicks] { ++clicks; });
    layer->SetEventEnabled(ILayer::ROLLOVER, false);
    screen.Draw(*layer);

    // Clone(true) shares the surface, mask, cache and renderer pointers and copies position,
    // rotation, blend mode, clip, event state and handlers.
    auto copy = std::dynamic_pointer_cast<CLayer>(layer->Clone(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSurface(), layer->GetSurface());
    EXPECT_EQ(copy->GetMaskSurface(), layer->GetMaskSurface());
    EXPECT_EQ(copy->GetCachedSurface(), layer->GetCachedSurface());
    EXPECT_EQ(copy->GetRenderer(), layer->GetRenderer());
    EXPECT_EQ(copy->GetLeft(), 2.0f);
    EXPECT_EQ(copy->GetRotate(), 30.0f);
    EXPECT_EQ(copy->GetBlendMode(), BLEND_SCREEN);
    EXPECT_EQ(copy->GetClip(), layer->GetClip());
    EXPECT_FALSE(copy->IsEventEnabled(ILayer::ROLLOVER));
    // The copied handler still captures the same `clicks`, so calling it from the copy counts
    // here.
    copy->GetEventHandler(ILayer::CLICK)();
    EXPECT_EQ(clicks, 1);
    // The inverse matrix computed by the draw above is copied, not recomputed as identity.
    EXPECT_TRUE(copy->GetInverseMatrix() == layer->GetInverseMatrix());

    // Redrawing the copy after a change gives it its own cache; the original's stays as it was.
    const SurfacePtr originalCache = layer->GetCachedSurface();
    const uint32_t before = PixelAt(*originalCache, 0, 0);
    copy->SetRotate(60.0f);
    // The rotation change makes the copy build a new cache instead of redrawing into the shared
    // one.
    screen.Draw(*copy);
    EXPECT_NE(copy->GetCachedSurface(), originalCache);
    // The original's cached pixels are untouched by the copy's redraw.
    EXPECT_EQ(PixelAt(*originalCache, 0, 0), before);

    // Clone(false) gives a blank layer that keeps only the renderer.
    auto fresh = std::dynamic_pointer_cast<CLayer>(layer->Clone(false));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetSurface(), nullptr);
    EXPECT_EQ(fresh->GetLeft(), 0.0f);
    EXPECT_EQ(fresh->GetRenderer(), layer->GetRenderer());
}

TEST_F(LayerTest, MatrixUpdateKeepsTheInverse) {
    auto layer = screen.MakeLayer(Uniform(4, 4, SURFACE_ARGB32, 0));
    layer->SetLeft(3.0f);
    layer->SetXScale(2.0f);
    layer->SetRotate(90.0f);
    // Drawing computes the world matrix and its inverse from left 3, x-scale 2 and rotation 90.
    screen.Draw(*layer);
    const CMatrix2D& w = layer->GetWorldMatrix();
    const CMatrix2D& inv = layer->GetInverseMatrix();
    // Mapping (1.5, 2.5) forward and back must return it, which shows the inverse was rebuilt
    // alongside the world matrix.
    const float x = w.MapX(1.5f, 2.5f);
    const float y = w.MapY(1.5f, 2.5f);
    EXPECT_FLOAT_EQ(inv.MapX(x, y), 1.5f);
    EXPECT_FLOAT_EQ(inv.MapY(x, y), 2.5f);
}

TEST_F(LayerTest, SoftwareRendererMakesLayersThatDrawWithIt) {
    LayerPtr made = screen.renderer->CreateLayer();
    auto layer = std::dynamic_pointer_cast<CLayer>(made);
    ASSERT_NE(layer, nullptr);
    // The layer holds the very renderer that made it, not a copy.
    EXPECT_EQ(layer->GetRenderer(), std::static_pointer_cast<IGraphicsRenderer>(screen.renderer));
    layer->SetSurface(Uniform(2, 2, SURFACE_RGB32, 0xFF123456u));
    screen.Draw(*layer);
    // Pixel (1,1) lies inside the 2x2 picture drawn at the origin; masking with 0xFFFFFF ignores
    // alpha.
    EXPECT_EQ(screen.At(1, 1) & 0xFFFFFF, 0x123456u);
    // Pixel (2,2) lies just outside the picture, so it still shows the screen's background,
    // 0x000010.
    EXPECT_EQ(screen.At(2, 2) & 0xFFFFFF, 0x000010u);
}

} // namespace
