// One frame of a full-screen (1280 x 720) transition drawn by the stage on the software
// renderer, next to pixman drawing the same frame: a cross-fade and a rule wipe.
//
// Ours is the stage's own frame (CStage::Render) with the shown page (an opaque picture) under
// the transition's picture of the incoming page (another opaque picture, drawn into the
// transition surface once, as the stage does), presented to a window that takes the pixels
// without copying them. Each frame is another step, as in a running transition: the
// cross-fade's opacity changes (the renderer's opacity blit), and the wipe's step moves (the
// layer turns the rule into the step's alpha with the soft edge "vague", 64 here, resamples the
// incoming picture through it and composites the result).
//
// pixman draws the shown picture (SRC) and then the incoming one OVER it: for the cross-fade
// through a constant alpha mask, for the wipe through an 8-bit mask made from the rule for the
// step by the same table of alpha per rule value as ours (a plain loop, counted in pixman's
// time).

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "core/DynamicVariables.h"
#include "media/RenderWindow.h"
#include "render/software/Blitters.h"
#include "stage/Stage.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kVague = 64;

// A window that is shown the pixels and does nothing with them: the frame's cost is the drawing.
class DiscardingWindow : public IRenderWindow {
public:
    bool GetClientSize(int& width, int& height) override {
        width = kWidth;
        height = kHeight;
        return false;
    }
    void PresentPixels(const uint8_t*, int, int, int, const std::vector<TRect<int>>&) override {}
};

SurfacePtr Picture(int seed) {
    auto s = std::make_shared<CSurface>();
    (void)s->Create(kWidth, kHeight, SURFACE_RGB32, 0);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->GetRow(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = 0xFF000000u | uint32_t((x + seed * 80) * 255 / (kWidth + 240)) << 16 |
                     uint32_t((y * 3 + seed * 50) & 0xFF) << 8 | uint32_t((x + y + seed * 30) & 0xFF);
    }
    return s;
}

// A rule picture: a diagonal sweep with a ripple, every value from 0 to 255.
SurfacePtr Rule() {
    auto s = std::make_shared<CSurface>();
    (void)s->Create(kWidth, kHeight, SURFACE_A8, 0);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = s->GetRow(y);
        for (int x = 0; x < kWidth; ++x) {
            const double v =
                (x + y) * 255.0 / (kWidth + kHeight) + 12.0 * std::sin(x * 0.05) * std::cos(y * 0.07);
            row[x] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
    }
    return s;
}

struct Pictures {
    SurfacePtr shown = Picture(0);
    SurfacePtr incoming = Picture(1);
    SurfacePtr rule = Rule();
};

Pictures& P() {
    static Pictures pictures;
    return pictures;
}

// ---- The stage ----

struct OurTransition {
    DiscardingWindow window;
    CDynamicVariables settings;
    std::unique_ptr<CStage> stage;

    explicit OurTransition(int kind) {
        settings.SetInt("ini.Width", kWidth);
        settings.SetInt("ini.Height", kHeight);
        settings.SetBool("ini.ForceSoftwareRender", true);
        stage = std::make_unique<CStage>(&window, settings);
        stage->RootLayer()->SetLayer("bg", Leaf(P().shown));
        stage->RootLayer()->CommitBackPage();
        stage->RootLayer()->SetLayer("bg", Leaf(P().incoming));
        if (kind == TRANSITION_FADE) (void)stage->BeginFade();
        if (kind == TRANSITION_RULE) {
            BlitRect all;
            all.width = kWidth;
            all.height = kHeight;
            all.notEmpty = true;
            const SurfacePtr rule = stage->RuleSurface();
            (void)rule->Create(kWidth, kHeight, SURFACE_A8, 0);
            BlitCopy(*rule, *P().rule, all);
            stage->BeginWipe(rule, kVague);
        }
        Step(1);
        stage->Render(); // draws the incoming page into the transition surface
    }
    OrvanteLayerPtr Leaf(const SurfacePtr& picture) {
        LayerPtr layer = stage->Renderer()->CreateLayer();
        layer->SetSurface(picture);
        return stage->NewNode(layer);
    }
    // A step of the transition other than the one before.
    void Step(int frame) {
        if (stage->TransitionKind() == TRANSITION_FADE)
            stage->TransitionLayer()->SetAlpha(float(frame % 254 + 1) / 255.0f);
        else
            stage->SetTransitionStep(frame % (255 + 2 * kVague) - kVague);
    }
};

bool DrawTheSame(benchmark::State& state, int kind);

void RunOurs(benchmark::State& state, int kind) {
    if (!P().shown || !P().incoming || !P().rule) {
        state.SkipWithError("the pictures cannot be made");
        return;
    }
    if (!DrawTheSame(state, kind)) return;
    OurTransition transition(kind);
    int frame = 2;
    for (auto _ : state) {
        transition.Step(frame++);
        transition.stage->Render();
        benchmark::ClobberMemory();
    }
}

// ---- pixman ----

struct PixmanTransition {
    std::vector<uint32_t> screenPixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
    std::vector<uint8_t> maskPixels = std::vector<uint8_t>(size_t(kWidth) * kHeight);
    pixman_image_t* screen = Image(screenPixels.data());
    pixman_image_t* shown = Image(P().shown->GetRow(0), P().shown->GetPitch());
    pixman_image_t* incoming = Image(P().incoming->GetRow(0), P().incoming->GetPitch());
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight,
                                                    reinterpret_cast<uint32_t*>(maskPixels.data()), kWidth);

    static pixman_image_t* Image(void* pixels, int pitch = kWidth * 4) {
        return pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, static_cast<uint32_t*>(pixels),
                                        pitch);
    }
    ~PixmanTransition() {
        for (pixman_image_t* image : {screen, shown, incoming, mask})
            pixman_image_unref(image);
    }
    PixmanTransition() = default;
    PixmanTransition(const PixmanTransition&) = delete;
    PixmanTransition& operator=(const PixmanTransition&) = delete;

    void Fade(int frame) {
        const uint16_t v = uint16_t((frame % 254 + 1) * 257);
        pixman_color_t colour = {v, v, v, v};
        pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
        pixman_image_composite32(PIXMAN_OP_SRC, shown, nullptr, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        pixman_image_composite32(PIXMAN_OP_OVER, incoming, solid, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        pixman_image_unref(solid);
    }
    void Wipe(int frame) {
        // The same alpha per rule value as the layer's: opaque up to step - vague, clear from
        // step + vague, a linear edge between.
        const int step = frame % (255 + 2 * kVague) - kVague;
        const int lo = step - kVague, hi = step + kVague;
        const float scale = 256.0f / float(2 * kVague);
        uint8_t alphaOf[256];
        for (int m = 0; m < 256; ++m)
            alphaOf[m] = m <= lo   ? 255
                         : m >= hi ? 0
                                   : uint8_t(std::min(255.0f, std::floor(float(hi - m) * scale)));
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* in = P().rule->GetRow(y);
            uint8_t* out = maskPixels.data() + size_t(y) * kWidth;
            for (int x = 0; x < kWidth; ++x)
                out[x] = alphaOf[in[x]];
        }
        pixman_image_composite32(PIXMAN_OP_SRC, shown, nullptr, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        pixman_image_composite32(PIXMAN_OP_OVER, incoming, mask, screen, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    }
};

// The largest difference of a colour channel between the stage's screen after the frame of
// `frame` and pixman's; negative when the screen cannot be read. The two round differently,
// so a step or two is expected; a larger one means the two do not draw the same frame.
int LargestDifference(int kind, int frame) {
    OurTransition ours(kind);
    ours.Step(frame);
    ours.stage->Render();
    PixmanTransition pixman;
    kind == TRANSITION_FADE ? pixman.Fade(frame) : pixman.Wipe(frame);
    auto* screen = dynamic_cast<ISurface*>(ours.stage->Renderer().get());
    if (screen == nullptr || screen->GetRow(0) == nullptr) return -1;
    int largest = 0;
    for (int y = 0; y < kHeight; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(screen->GetRow(y));
        const uint32_t* b = pixman.screenPixels.data() + size_t(y) * kWidth;
        for (int x = 0; x < kWidth; ++x)
            for (int shift = 0; shift < 24; shift += 8)
                largest =
                    std::max(largest, std::abs(int((a[x] >> shift) & 0xFF) - int((b[x] >> shift) & 0xFF)));
    }
    return largest;
}

// Both sides are checked to draw the same picture before they are timed.
bool DrawTheSame(benchmark::State& state, int kind) {
    constexpr int kTolerance = 2;
    for (int frame : {40, 128, 250}) {
        const int difference = LargestDifference(kind, frame);
        if (difference < 0 || difference > kTolerance) {
            state.SkipWithError("the stage and pixman draw different pictures");
            return false;
        }
    }
    return true;
}

void BM_StageCrossFade(benchmark::State& state) { RunOurs(state, TRANSITION_FADE); }
void BM_StageRuleWipe(benchmark::State& state) { RunOurs(state, TRANSITION_RULE); }

void BM_PixmanCrossFade(benchmark::State& state) {
    PixmanTransition pixman;
    int frame = 2;
    for (auto _ : state) {
        pixman.Fade(frame++);
        benchmark::ClobberMemory();
    }
}

void BM_PixmanRuleWipe(benchmark::State& state) {
    PixmanTransition pixman;
    int frame = 2;
    for (auto _ : state) {
        pixman.Wipe(frame++);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_StageCrossFade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanCrossFade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageRuleWipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanRuleWipe)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"cross-fade frame, stage / pixman", "BM_StageCrossFade", "BM_PixmanCrossFade"},
         {"rule-wipe frame, stage / pixman", "BM_StageRuleWipe", "BM_PixmanRuleWipe"}});
}
