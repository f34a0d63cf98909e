// E-mote surfaces and layers on the GPU renderer, with a fake runtime whose players draw the
// top-left quarter of their target.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeEmoteRuntime.h"
#include "GpuTestKit.h"
#include "core/Clock.h"
#include "core/File.h"
#include "render/gl/EmoteLayer.h"
#include "render/gl/EmoteSurface.h"
#include "support/TempDir.h"

namespace {

using Calls = std::vector<std::string>;

// Each test gets its own fake runtime, temporary folder and clock. The clock starts at 1000 and
// moves only when a test adds to `clock`.
class EmoteLayerTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // The code under test reads time through this hook. Since the lambda reads `clock` live, a
        // test advances time just by adding to the field.
        SetClockForTesting([this] { return clock; });
    }
    // The hook captures `this`, so it is cleared before the fixture goes away.
    void TearDown() override { SetClockForTesting({}); }

    // Writes each string to part0, part1, … in the folder and opens it, keeping empty strings and
    // the order. {"head", "", "body"} makes three files, which the fake player reports as
    // "head,,body".
    std::vector<FilePtr> Files(const std::vector<std::string>& contents) {
        std::vector<FilePtr> files;
        for (size_t i = 0; i < contents.size(); ++i) {
            const std::string name = "part" + std::to_string(i);
            dir.WriteFile(name, contents[i]);
            files.push_back(std::make_shared<CFile>());
            // Open and Load both return false on success.
            EXPECT_FALSE(files.back()->Open(dir / name));
        }
        return files;
    }
    // A surface loaded from one file at the given size.
    std::shared_ptr<CEmoteSurface> Loaded(int width, int height, bool advance = false) {
        auto surface = std::make_shared<CEmoteSurface>(renderer);
        // A failed load here fails the test but still returns the surface, which then has no
        // player.
        EXPECT_FALSE(surface->Load(Files({"data"}), width, height, advance));
        return surface;
    }
    std::shared_ptr<CEmoteLayer> LayerOf(const std::shared_ptr<CEmoteSurface>& surface) {
        auto layer = std::make_shared<CEmoteLayer>(renderer);
        layer->SetEmoteSurface(surface);
        return layer;
    }

    // Logs each call it hears in `calls`, names players p1, p2, … in the order they are made, and
    // counts the living ones in `alive`.
    CFakeEmoteRuntime runtime;
    TempDir dir;
    uint64_t clock = 1000;
};

// Only `second` is loaded. The log shows one device made for the load, with every file's content
// passed to a single CreatePlayer in order.
TEST_F(EmoteLayerTest, OneDeviceForTheProcessAndPlayersMadeFromTheWholeFilesInOrder) {
    auto first = std::make_shared<CEmoteSurface>(renderer);
    auto second = std::make_shared<CEmoteSurface>(renderer);
    std::vector<FilePtr> files = Files({"head", "", "body"});
    ASSERT_FALSE(second->Load(files, 30, 20, false));
    EXPECT_EQ(runtime.calls, (Calls{"EmoteCreate(device)", "device.UseRenderTargets(true)",
                                    "device.CreatePlayer(head,,body)", "p1.show()"}));
    EXPECT_EQ(second->GetWidth(), 30);
    EXPECT_EQ(second->GetHeight(), 20);
    EXPECT_EQ(second->GetFormat(), SURFACE_ARGB32);
    EXPECT_TRUE(second->IsRenderTarget());
    // A surface that was never loaded holds no player.
    EXPECT_EQ(first->GetPlayer(), nullptr);
}

// The worked numbers fit width = right rounded up − left + 1. With bounds 199.5 and −200 that is
// 200 + 200 + 1 = 401, and height is 399 + 400 + 1 = 800. A single zero argument still sizes both
// sides from the profile. A box whose right edge lies left of its left edge falls back to the
// renderer's size.
TEST_F(EmoteLayerTest, TheSizeComesFromTheArgumentsElseTheProfileBoundsElseTheRenderer) {
    using Profile = std::vector<std::pair<std::string, float>>;
    const Profile bounds{
        {"boundsLeft", -200.0f}, {"boundsRight", 199.5f}, {"boundsTop", -400.0f}, {"boundsBottom", 399.0f}};
    struct Case {
        const char* name;
        int width, height;
        Profile profile;
        bool refused; // the runtime gives no player
        bool fails;
        int expectWidth, expectHeight;
    } const cases[] = {
        {"both given", 30, 20, bounds, false, false, 30, 20},
        {"from the bounds", 0, 0, bounds, false, false, 401, 800},
        {"one side missing", 0, 20, bounds, false, false, 401, 800},
        // Edges that are not given stay 0, which makes a 1 x 1 box.
        {"no profile", 0, 0, {}, false, false, 1, 1},
        {"labels compared exactly",
         0,
         0,
         {{"boundsleft", -50.0f}, {"boundsRight", 9.0f}},
         false,
         false,
         10,
         1},
        {"empty bounds",
         0,
         0,
         {{"boundsLeft", 10.0f}, {"boundsRight", 8.0f}, {"boundsBottom", 5.0f}},
         false,
         false,
         kWidth,
         kHeight},
        {"bounds beyond any texture",
         0,
         0,
         {{"boundsRight", 1e30f}, {"boundsBottom", 5.0f}},
         false,
         true,
         0,
         0},
        {"a negative side", -4, 20, {}, false, true, 0, 0},
        {"no player", 30, 20, {}, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        runtime.profile = c.profile;
        runtime.refuse = c.refused;
        CEmoteSurface surface(renderer);
        // Load returns true on failure, and a failed load never leaves a player behind.
        EXPECT_EQ(surface.Load(Files({"x"}), c.width, c.height, false), c.fails) << c.name;
        EXPECT_EQ(surface.GetPlayer() == nullptr, c.fails) << c.name;
        if (c.fails) continue;
        EXPECT_EQ(surface.GetWidth(), c.expectWidth) << c.name;
        EXPECT_EQ(surface.GetHeight(), c.expectHeight) << c.name;
    }
    // Each loop surface dies at the end of its iteration, so every player, from good loads and
    // bad, has been released.
    EXPECT_EQ(runtime.alive, 0);
}

// The fake player paints the top-left 8 x 6 of the 16 x 12 target. At (8, 4) that covers x 8–15
// and y 4–9, so (16, 4) and (8, 10) stay black.
TEST_F(EmoteLayerTest, ALayerDrawsItsCharacterAfreshInEveryFrameAndThenTheRestOfTheFrame) {
    auto layer = LayerOf(Loaded(16, 12));
    layer->SetLeft(8.0f);
    layer->SetTop(4.0f);
    auto after = Layer(Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF0000FFu));
    after->SetLeft(40.0f);
    after->SetTop(30.0f);
    for (int frame = 1; frame <= 2; ++frame) {
        SurfacePtr shot = DrawFrame(*renderer, {layer.get(), after.get()});
        // The quarter of the 16 x 12 target at its top left, and nothing else of it.
        EXPECT_EQ(PixelAt(*shot, 8, 4), kEmotePaint);
        EXPECT_EQ(PixelAt(*shot, 15, 9), kEmotePaint);
        EXPECT_EQ(PixelAt(*shot, 16, 4), 0xFF000000u);
        EXPECT_EQ(PixelAt(*shot, 8, 10), 0xFF000000u);
        // The screen is the target again for the layers after it.
        EXPECT_EQ(PixelAt(*shot, 41, 31), 0xFF0000FFu);
        // One render per frame, even with nothing changed, because the layer keeps reporting a
        // shape change.
        EXPECT_EQ(runtime.Calls("p1.render").size(), size_t(frame));
        // Counted as changed although nothing was set.
        EXPECT_NE(layer->GetChangeFlags() & CHANGE_SHAPE, 0u);
    }
    EXPECT_EQ(runtime.Calls("device.SetRenderTarget"),
              (Calls{"device.SetRenderTarget(16x12)", "device.SetRenderTarget(16x12)"}));
}

// Clock units are milliseconds, turned into frames at 60 a second. 16 ms gives 0.96, 100 ms gives
// 6, and 5000 ms is capped at one second, giving 60. The first draw gives 0. The non-advancing
// player p2 is never told to progress.
TEST_F(EmoteLayerTest, AutoAdvanceGoesByTheTimeSinceTheLastRenderAndAtMostOneSecond) {
    auto advancing = LayerOf(Loaded(4, 4, true));
    auto still = LayerOf(Loaded(4, 4, false));
    for (uint64_t step : {0, 16, 5000, 100}) {
        clock += step;
        DrawFrame(*renderer, {advancing.get(), still.get()});
    }
    EXPECT_EQ(runtime.Calls("p1.progress"),
              (Calls{"p1.progress(0)", "p1.progress(0.96)", "p1.progress(60)", "p1.progress(6)"}));
    EXPECT_TRUE(runtime.Calls("p2.progress").empty());
}

TEST_F(EmoteLayerTest, TheLayerKeepsItsSurfaceAndADeepCloneAnimatesOnItsOwn) {
    auto surface = Loaded(16, 12, true);
    auto layer = LayerOf(surface);
    // Setting a plain surface is ignored: the layer keeps drawing its E-mote surface.
    layer->SetSurface(Solid(*renderer, 16, 12, SURFACE_ARGB32, 0xFF00FF00u));
    EXPECT_EQ(layer->GetSurface(), surface);
    DrawFrame(*renderer, {layer.get()});

    // A deep clone loads a new surface with a player of its own, p2. Drawing only the copy leaves
    // p1 untouched, and p2's first progress is 0.
    auto copy = std::dynamic_pointer_cast<CEmoteLayer>(layer->Clone(true));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetEmoteSurface(), nullptr);
    EXPECT_NE(copy->GetEmoteSurface(), surface);
    EXPECT_EQ(copy->GetSurface(), copy->GetEmoteSurface());
    EXPECT_EQ(copy->GetEmoteSurface()->GetWidth(), 16);
    runtime.calls.clear();
    SurfacePtr shot = DrawFrame(*renderer, {copy.get()});
    EXPECT_EQ(PixelAt(*shot, 0, 0), kEmotePaint);
    EXPECT_EQ(runtime.Calls("p1."), Calls{});
    EXPECT_EQ(runtime.Calls("p2."), (Calls{"p2.progress(0)", "p2.render()"}));

    // Nothing to draw is no failure: a shallow clone, a clone of a surface without a player.
    auto bare = layer->Clone(false);
    EXPECT_EQ(std::dynamic_pointer_cast<CEmoteLayer>(bare)->GetEmoteSurface(), nullptr);
    auto empty = LayerOf(std::make_shared<CEmoteSurface>(renderer)->Clone(true));
    shot = DrawFrame(*renderer, {bare.get(), empty.get()});
    EXPECT_EQ(PixelAt(*shot, 0, 0), 0xFF000000u);
    EXPECT_EQ(empty->GetEmoteSurface()->GetPlayer(), nullptr);
}

// Masks are accepted only at the picture's exact size and in A8 or ARGB32. A refused mask leaves
// none set.
TEST_F(EmoteLayerTest, AMaskMustHaveThePicturesSizeAndAMaskFormat) {
    auto layer = LayerOf(Loaded(16, 12));
    struct Case {
        int width, height, format;
        bool accepted;
    } const cases[] = {
        {16, 12, SURFACE_A8, true}, {16, 12, SURFACE_ARGB32, true},  {16, 12, SURFACE_RGB32, false},
        {8, 12, SURFACE_A8, false}, {16, 13, SURFACE_ARGB32, false},
    };
    for (const Case& c : cases) {
        // Clearing the mask first keeps a refused mask from being mistaken for the one accepted
        // before it.
        layer->SetMaskSurface(nullptr);
        ASSERT_EQ(layer->GetMaskSurface(), nullptr);
        SurfacePtr mask = Solid(*renderer, c.width, c.height, c.format, 0);
        layer->SetMaskSurface(mask);
        EXPECT_EQ(layer->GetMaskSurface() == mask, c.accepted)
            << c.width << "x" << c.height << " " << c.format;
    }
}

// Reloading releases p1 before making p2, so one player stays alive.
TEST_F(EmoteLayerTest, PlayersAreReleasedWithTheirSurfaceOrOnReloadAndTheDeviceHearsOfALostContext) {
    auto surface = Loaded(4, 4);
    ASSERT_FALSE(surface->Load(Files({"again"}), 4, 4, false));
    EXPECT_EQ(runtime.Calls("p1."), (Calls{"p1.show()", "p1.release()"}));
    EXPECT_EQ(runtime.alive, 1);

    // Losing the device is passed on to the runtime device. The render target is made again on the
    // next draw, so the player paints once more.
    ASSERT_FALSE(renderer->ResetDevice());
    EXPECT_EQ(runtime.Calls("device.OnDeviceLost"), Calls{"device.OnDeviceLost()"});
    // The target comes back with the next draw.
    auto layer = LayerOf(surface);
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 0, 0), kEmotePaint);

    // Dropping the last layer and surface releases the last player.
    layer.reset();
    surface.reset();
    EXPECT_EQ(runtime.alive, 0);
}

using EmoteAbsentRuntimeTest = GpuTest;

// With no runtime there is no device, so the load reports failure and the layer draws black. A
// clone can still be made.
TEST_F(EmoteAbsentRuntimeTest, WithoutARuntimeTheLoadFailsAndTheLayerDrawsNothing) {
    SetEmoteRuntime(nullptr);
    auto surface = std::make_shared<CEmoteSurface>(renderer);
    EXPECT_EQ(GetEmoteDevice(), nullptr);
    auto file = std::make_shared<CFile>();
    EXPECT_TRUE(surface->Load({file}, 8, 8, true));
    EXPECT_EQ(surface->GetPlayer(), nullptr);
    auto layer = std::make_shared<CEmoteLayer>(renderer);
    layer->SetEmoteSurface(surface);
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 0, 0), 0xFF000000u);
    EXPECT_NE(layer->Clone(true), nullptr);
}

} // namespace
