// One frame of a 1280 x 720 scene drawn by the software renderer's layers, next to pixman
// compositing the same scene: an opaque background, 20 half-transparent 400 x 600 sprites
// (four of them turned or scaled, some at partial opacity) and a group of three more sprites
// rendered into an offscreen surface and composited at 80 % opacity. pixman works on
// premultiplied copies of the same pictures, with bilinear filtering for the transformed ones.
//
// Two frames are measured: a still frame (the layers' caches of the transformed sprites are
// current) and a moving frame (the transformed sprites turn a little every frame, so their
// caches are rebuilt; the group is re-rendered in both).

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "BenchCheck.h"
#include "BenchRatio.h"
#include "display/Layer.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/GdiRenderer.h"
#include "render/software/SoftwareLayer.h"

namespace {

// Both scenes share these sizes, so the layers and pixman draw the same areas: a 1280 x 720
// screen, 400 x 600 sprites and a 640 x 400 group surface.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSpriteW = 400;
constexpr int kSpriteH = 600;
constexpr int kSprites = 20;
constexpr int kGroupW = 640;
constexpr int kGroupH = 400;

// Each colour channel is scaled by alpha / 255 and rounded to nearest (the +127); 0x96FF8000 has a
// = 150, so red becomes (255 * 150 + 127) / 255 = 150, green (128 * 150 + 127) / 255 = 75 and blue
// 0, giving 0x96964B00, the premultiplied form pixman composites with.
uint32_t Premultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    auto c = [&](int shift) { return (((p >> shift) & 0xFF) * a + 127) / 255 << shift; };
    return (a << 24) | c(16) | c(8) | c(0);
}

// An opaque gradient background.
SurfacePtr Background() {
    auto s = std::make_shared<CSurface>();
    RequireStep(s->Create(kWidth, kHeight, SURFACE_RGB32, 0), "s->Create(kWidth, kHeight, SURFACE_RGB32, 0)");
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->GetRow(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] =
                0xFF000000u | uint32_t(x * 255 / kWidth) << 16 | uint32_t(y * 255 / kHeight) << 8 | 0x40u;
    }
    return s;
}

// A character-like sprite: a half-transparent ellipse with a soft edge on a transparent field.
SurfacePtr Sprite(int seed) {
    auto s = std::make_shared<CSurface>();
    RequireStep(s->Create(kSpriteW, kSpriteH, SURFACE_ARGB32, 0),
                "s->Create(kSpriteW, kSpriteH, SURFACE_ARGB32, 0)");
    const float cx = kSpriteW / 2.0f, cy = kSpriteH / 2.0f;
    for (int y = 0; y < kSpriteH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->GetRow(y));
        for (int x = 0; x < kSpriteW; ++x) {
            // The ellipse is normalised so that distance 1 lies 4 pixels inside each border; edge
            // reaches 1 once the distance is 0.975 or less, so alpha is 150 inside and fades
            // across a thin rim, e.g. a distance of 0.99 gives 0.4 * 150 = 60.
            const float dx = (x + 0.5f - cx) / (cx - 4.0f), dy = (y + 0.5f - cy) / (cy - 4.0f);
            const float edge = (1.0f - std::sqrt(dx * dx + dy * dy)) * 40.0f;
            const uint32_t a = uint32_t(std::clamp(edge, 0.0f, 1.0f) * 150.0f);
            // The seed shifts each channel's wrap, so Sprite(0) to Sprite(3) differ in colour.
            const uint32_t colour = uint32_t((x * 3 + seed * 40) & 0xFF) << 16 |
                                    uint32_t((y + seed * 70) & 0xFF) << 8 |
                                    uint32_t((x + y + seed * 20) & 0xFF);
            row[x] = a << 24 | colour;
        }
    }
    return s;
}

struct SpriteSpec {
    float left, top;
    float alpha;
    float rotate;
    float scale;
};

// Where the 20 sprites stand; four are transformed about their centre.
std::vector<SpriteSpec> Specs() {
    std::vector<SpriteSpec> specs;
    for (int i = 0; i < kSprites; ++i) {
        // Sprite 1 stands at (113, 57) and sprite 6 at (-22, 22), so some hang past the left or
        // top edge; every third sprite (0, 3, ..., 18, seven in all) has alpha 0.7.
        SpriteSpec s{float((i * 173) % 1000) - 60.0f, float((i * 97) % 260) - 40.0f, i % 3 == 0 ? 0.7f : 1.0f,
                     0.0f, 1.0f};
        // Sprites 3, 8, 13 and 17 are the transformed ones; sprite 13 is only scaled.
        if (i == 3) s.rotate = 15.0f;
        if (i == 8) s.rotate = -30.0f, s.scale = 0.8f;
        if (i == 13) s.scale = 1.25f;
        if (i == 17) s.rotate = 90.0f;
        specs.push_back(s);
    }
    return specs;
}

// ---- The engine's software layers ----

struct OurScene {
    CMemoryRenderWindow window{kWidth, kHeight};
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CLayer> background;
    std::vector<std::shared_ptr<CLayer>> sprites;
    std::vector<std::shared_ptr<CLayer>> groupChildren;
    SurfacePtr groupSurface = std::make_shared<CSurface>();
    std::shared_ptr<CLayer> group;
    std::vector<SpriteSpec> specs = Specs();

    OurScene(const std::vector<SurfacePtr>& pictures, const SurfacePtr& backdrop) {
        // The renderer must be bound to the memory window before Make passes it to any layer.
        RequireStep(renderer->Initialize(&window), "renderer->Initialize(&window)");
        background = Make(backdrop);
        for (int i = 0; i < kSprites; ++i) {
            // The four pictures are cycled, so the 20 sprites share them, as the pixman scene's
            // pictures[i % 4] do.
            auto layer = Make(pictures[i % pictures.size()]);
            const SpriteSpec& s = specs[i];
            layer->SetLeft(s.left), layer->SetTop(s.top), layer->SetAlpha(s.alpha);
            // The anchor at the sprite's centre makes rotate and scale act about the centre,
            // matching the pixman transform in PixmanScene::Sprite.
            layer->SetAnchorX(kSpriteW / 2.0f), layer->SetAnchorY(kSpriteH / 2.0f);
            layer->SetRotate(s.rotate), layer->SetXScale(s.scale), layer->SetYScale(s.scale);
            sprites.push_back(layer);
        }
        for (int i = 0; i < 3; ++i) {
            // The children stand at lefts 0, 120 and 240 and tops -100, -70 and -40, the offsets
            // the pixman group uses.
            auto child = Make(pictures[i]);
            child->SetLeft(float(i * 120)), child->SetTop(float(-100 + i * 30));
            groupChildren.push_back(child);
        }
        // The render-target flag lets SetRenderTarget draw the group's children into this surface.
        RequireStep(groupSurface->Create(kGroupW, kGroupH, SURFACE_ARGB32, SURFACE_RENDER_TARGET),
                    "groupSurface->Create(kGroupW, kGroupH, SURFACE_ARGB32, SURFACE_RENDER_TARGET)");
        group = Make(groupSurface);
        // At (600, 300) the 640 x 400 group covers x 600 to 1240 and y 300 to 700, inside the
        // screen.
        group->SetLeft(600), group->SetTop(300), group->SetAlpha(0.8f);
    }
    std::shared_ptr<CLayer> Make(const SurfacePtr& picture) {
        auto layer = std::make_shared<CSoftwareLayer>(renderer);
        layer->SetSurface(picture);
        return layer;
    }
    // Each layer is drawn with the identity matrix and full opacity, and its change flags are
    // cleared after each render, so only changes made between frames are set at its next Render.
    static void Draw(CLayer& layer) {
        layer.Render(CMatrix2D(), 1.0f);
        layer.ClearChangeFlags();
    }
    void Frame(int frame, bool moving) {
        if (moving) {
            for (int i = 0; i < kSprites; ++i) {
                // Only transformed sprites turn, to their base angle plus 0.5 to 3.5 degrees:
                // frame 6 adds 3.5 and frame 7 adds 0.5, so the angle differs from one frame to
                // the next.
                if (specs[i].rotate != 0.0f || specs[i].scale != 1.0f)
                    sprites[i]->SetRotate(specs[i].rotate + float(frame % 7 + 1) * 0.5f);
            }
        }
        RequireStep(renderer->BeginFrame(), "renderer->BeginFrame()");
        Draw(*background);
        for (auto& sprite : sprites)
            Draw(*sprite);
        // The group: its children into the offscreen picture, which is then shown as one layer.
        renderer->SetRenderTarget(groupSurface.get());
        renderer->SetClearPending(1);
        for (auto& child : groupChildren)
            Draw(*child);
        renderer->SetRenderTarget(nullptr);
        // The group's picture was redrawn underneath it, so the change flag is set by hand every
        // frame; this is why the group is re-rendered even in still frames.
        group->AddChangeFlags(CHANGE_SHAPE);
        Draw(*group);
    }
};

// ---- pixman ----

struct PixmanPicture {
    // The vector owns the pixels that pixman's image points into; the destructor body unrefs the
    // image before the members are destroyed, and copying is deleted because a copy would unref
    // the same image twice.
    std::vector<uint32_t> pixels;
    pixman_image_t* image = nullptr;
    PixmanPicture(const SurfacePtr& s, pixman_format_code_t format) {
        const int w = s->GetWidth(), h = s->GetHeight();
        pixels.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(s->GetRow(y));
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * w + x] = Premultiply(row[x]);
        }
        // The stride is w * 4 bytes, one uint32_t per pixel.
        image = pixman_image_create_bits(format, w, h, pixels.data(), w * 4);
    }
    // A blank picture starts zero-filled, which is transparent black in premultiplied a8r8g8b8.
    PixmanPicture(int w, int h, pixman_format_code_t format) : pixels(size_t(w) * h) {
        image = pixman_image_create_bits(format, w, h, pixels.data(), w * 4);
    }
    ~PixmanPicture() { pixman_image_unref(image); }
    PixmanPicture(const PixmanPicture&) = delete;
    PixmanPicture& operator=(const PixmanPicture&) = delete;
};

pixman_image_t* SolidMask(float alpha) {
    // Used as an OVER mask, a solid colour scales the source by alpha; 0.7 gives lround(45874.5) =
    // 45875 in all four channels.
    const uint16_t v = uint16_t(std::lround(alpha * 65535.0f));
    pixman_color_t colour = {v, v, v, v};
    return pixman_image_create_solid_fill(&colour);
}

struct PixmanScene {
    PixmanPicture screen{kWidth, kHeight, PIXMAN_x8r8g8b8};
    PixmanPicture group{kGroupW, kGroupH, PIXMAN_a8r8g8b8};
    std::unique_ptr<PixmanPicture> background;
    std::vector<std::unique_ptr<PixmanPicture>> pictures;
    std::vector<SpriteSpec> specs = Specs();
    // The two masks are shared by every frame and released in the destructor.
    pixman_image_t* partial = SolidMask(0.7f);
    pixman_image_t* groupMask = SolidMask(0.8f);

    PixmanScene(const std::vector<SurfacePtr>& sprites, const SurfacePtr& backdrop) {
        // The background's alpha is 0xFF, so Premultiply leaves its colours unchanged.
        background = std::make_unique<PixmanPicture>(backdrop, PIXMAN_x8r8g8b8);
        for (const auto& s : sprites) {
            pictures.push_back(std::make_unique<PixmanPicture>(s, PIXMAN_a8r8g8b8));
            // Bilinear filtering is set once; it only affects composites made while a transform is
            // set.
            pixman_image_set_filter(pictures.back()->image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
    }
    ~PixmanScene() {
        pixman_image_unref(partial);
        pixman_image_unref(groupMask);
    }
    // One sprite, turned and scaled about its centre, over the screen.
    void Sprite(pixman_image_t* source, const SpriteSpec& s, float rotate) {
        // Spec alphas are only 0.7 or 1.0, so the single 0.7 mask covers every partial sprite.
        pixman_image_t* mask = s.alpha < 1.0f ? partial : nullptr;
        if (rotate == 0.0f && s.scale == 1.0f) {
            // A transform left over from an earlier call is cleared, and the whole sprite is
            // placed at its position truncated to whole pixels.
            pixman_image_set_transform(source, nullptr);
            pixman_image_composite32(PIXMAN_OP_OVER, source, mask, screen.image, 0, 0, 0, 0, int(s.left),
                                     int(s.top), kSpriteW, kSpriteH);
            return;
        }
        // Screen -> sprite: the inverse of translate(centre) rotate scale translate(-centre).
        const double r = rotate * std::numbers::pi / 180.0, c = std::cos(r), sn = std::sin(r);
        const double cx = s.left + kSpriteW / 2.0, cy = s.top + kSpriteH / 2.0;
        const double k = 1.0 / s.scale;
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        // The third row stays the identity row set by pixman_transform_init_identity.
        const double m[2][3] = {{c * k, sn * k, kSpriteW / 2.0 - (c * cx + sn * cy) * k},
                                {-sn * k, c * k, kSpriteH / 2.0 - (-sn * cx + c * cy) * k}};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                t.matrix[i][j] = pixman_double_to_fixed(m[i][j]);
        pixman_image_set_transform(source, &t);
        // The screen rectangle around the turned sprite.
        const double hw = (std::fabs(c) * kSpriteW + std::fabs(sn) * kSpriteH) * s.scale / 2.0;
        const double hh = (std::fabs(sn) * kSpriteW + std::fabs(c) * kSpriteH) * s.scale / 2.0;
        const int x0 = std::max(0, int(std::floor(cx - hw))), y0 = std::max(0, int(std::floor(cy - hh)));
        const int x1 = std::min(kWidth, int(std::ceil(cx + hw))),
                  y1 = std::min(kHeight, int(std::ceil(cy + hh)));
        // The source origin equals the destination origin because the transform already works in
        // screen coordinates.
        pixman_image_composite32(PIXMAN_OP_OVER, source, mask, screen.image, x0, y0, 0, 0, x0, y0, x1 - x0,
                                 y1 - y0);
        // The transform is cleared because pictures 0 to 2 are also composited untransformed into
        // the group, and picture 0 is shared with the turned sprite 8.
        pixman_image_set_transform(source, nullptr);
    }
    void Frame(int frame, bool moving) {
        // SRC overwrites the whole screen, erasing the previous frame.
        pixman_image_composite32(PIXMAN_OP_SRC, background->image, nullptr, screen.image, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
        for (int i = 0; i < kSprites; ++i) {
            const SpriteSpec& s = specs[i];
            const bool transformed = s.rotate != 0.0f || s.scale != 1.0f;
            // The angle follows the same rule as OurScene::Frame, so both scenes turn their
            // sprites alike.
            const float rotate = moving && transformed ? s.rotate + float(frame % 7 + 1) * 0.5f : s.rotate;
            Sprite(pictures[i % pictures.size()]->image, s, rotate);
        }
        // The group: cleared, its children over it, then the whole over the screen.
        std::memset(group.pixels.data(), 0, group.pixels.size() * 4);
        for (int i = 0; i < 3; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, pictures[i]->image, nullptr, group.image, 0, 0, 0, 0,
                                     i * 120, -100 + i * 30, kSpriteW, kSpriteH);
        // The 0.8 mask stands for the group layer's 80 % opacity.
        pixman_image_composite32(PIXMAN_OP_OVER, group.image, groupMask, screen.image, 0, 0, 0, 0, 600, 300,
                                 kGroupW, kGroupH);
    }
};

// Built once through the static in P(), the pictures are shared by all four benchmarks, so both
// scenes composite identical inputs.
struct Pictures {
    SurfacePtr backdrop = Background();
    std::vector<SurfacePtr> sprites{Sprite(0), Sprite(1), Sprite(2), Sprite(3)};
};

Pictures& P() {
    static Pictures pictures;
    return pictures;
}

void RunOurs(benchmark::State& state, bool moving) {
    OurScene scene(P().sprites, P().backdrop);
    // This warm-up frame is untimed, and pixman gets the same one, so both loops start from the
    // same state.
    scene.Frame(0, moving); // first frame builds the caches
    int frame = 1;
    for (auto _ : state) {
        scene.Frame(frame++, moving);
        // ClobberMemory makes the frame's writes count as used, so they are not dropped.
        benchmark::ClobberMemory();
    }
}

void RunPixman(benchmark::State& state, bool moving) {
    PixmanScene scene(P().sprites, P().backdrop);
    scene.Frame(0, moving);
    int frame = 1;
    for (auto _ : state) {
        scene.Frame(frame++, moving);
        benchmark::ClobberMemory();
    }
}

void BM_LayerSceneStill(benchmark::State& state) { RunOurs(state, false); }
void BM_PixmanSceneStill(benchmark::State& state) { RunPixman(state, false); }
void BM_LayerSceneMoving(benchmark::State& state) { RunOurs(state, true); }
void BM_PixmanSceneMoving(benchmark::State& state) { RunPixman(state, true); }

BENCHMARK(BM_LayerSceneStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanSceneStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerSceneMoving)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanSceneMoving)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Each entry pairs a label with a layer benchmark and its pixman counterpart.
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"still frame, layers / pixman", "BM_LayerSceneStill", "BM_PixmanSceneStill"},
         {"moving frame, layers / pixman", "BM_LayerSceneMoving", "BM_PixmanSceneMoving"}});
}
