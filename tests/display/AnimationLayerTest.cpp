// The frame animation on a set clock: which frame shows when (loops, loop counts, late passes),
// drawn by the software renderer, its size, its change check, input to the shown frame, reset
// and cloning.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "LayerTestKit.h"
#include "core/Clock.h"
#include "display/AnimationLayer.h"
#include "support/TestColours.h"

namespace {

class AnimationLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockForTesting([this] { return now; });
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    std::shared_ptr<CLayer> Frame(uint32_t colour, int w = 2, int h = 2) {
        return screen.MakeLayer(Uniform(w, h, SURFACE_RGB32, colour));
    }
    // An animation of a red frame at 0 and a green one at 100, with a loop point at `loopAt`
    // (0: none; then a blue frame at 200).
    std::shared_ptr<CAnimationLayer> RedGreen(uint32_t loopAt) {
        auto anim = std::make_shared<CAnimationLayer>();
        anim->ResetFrames(Frame(kRed));
        anim->AddFrame(Frame(kGreen), 100);
        if (loopAt != 0)
            anim->AddFrame(nullptr, loopAt);
        else
            anim->AddFrame(Frame(kBlue), 200);
        return anim;
    }
    // The colour shown at (0, 0) after a draw pass at `start + elapsed`.
    uint32_t ShownAt(CAnimationLayer& anim, uint64_t elapsed) {
        now = kStart + elapsed;
        screen.renderer->Fill(static_cast<int>(kBackground));
        screen.Draw(anim);
        return screen.At(0, 0);
    }

    static constexpr uint64_t kStart = 5000;
    uint64_t now = 1000;
    CFakeInput input; // before the frames, which capture it
    CSoftwareScreen screen{4, 4};
};

struct Step {
    uint64_t elapsed;
    uint32_t colour;
};

TEST_F(AnimationLayerTest, FramesFollowTheClockAndTheLastOneStays) {
    auto anim = RedGreen(0);
    // Made at 1000, first passed at 5000: the clock starts at the first pass.
    const Step steps[] = {{0, kRed},     {99, kRed},   {100, kGreen},  {150, kGreen},
                          {199, kGreen}, {200, kBlue}, {100000, kBlue}};
    for (const Step& s : steps)
        EXPECT_EQ(ShownAt(*anim, s.elapsed), s.colour) << "at " << s.elapsed << " ms";
    EXPECT_FALSE(anim->HasNextFrame());
}

TEST_F(AnimationLayerTest, TheLoopPointRestartsTheCycleAsOftenAsTheCountAllows) {
    struct Case {
        const char* what;
        int loopCount; // 99: not set (endless by default)
        std::vector<Step> steps;
        int countAfter;
    } cases[] = {
        {"endless by default",
         99,
         {{0, kRed}, {100, kGreen}, {200, kRed}, {299, kRed}, {300, kGreen}, {1000, kRed}, {1150, kGreen}},
         -1},
        // A late pass keeps the cadence: 450 is 50 ms into the third cycle, which began at 400.
        {"late pass over two cycles",
         -1,
         {{0, kRed}, {450, kRed}, {499, kRed}, {500, kGreen}, {600, kRed}},
         -1},
        {"once more, then rest before the loop point",
         1,
         {{0, kRed}, {100, kGreen}, {200, kRed}, {300, kGreen}, {400, kGreen}, {10000, kGreen}},
         0},
        {"no loop", 0, {{0, kRed}, {100, kGreen}, {200, kGreen}, {500, kGreen}}, 0},
        // Two cycles have passed by 450, but only one more is allowed.
        {"one loop left for a late pass over two cycles", 1, {{0, kRed}, {450, kGreen}, {650, kGreen}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto anim = RedGreen(200);
        if (c.loopCount != 99) anim->SetLoopCount(c.loopCount);
        for (const Step& s : c.steps)
            EXPECT_EQ(ShownAt(*anim, s.elapsed), s.colour) << "at " << s.elapsed << " ms";
        EXPECT_EQ(anim->GetLoopCount(), c.countAfter);
    }
}

TEST_F(AnimationLayerTest, ALongPauseOverAShortCycleIsTakenAtOnce) {
    // Red at 0, green at 1, loop point at 2: half a trillion cycles pass in one call.
    for (int count : {-1, 7}) {
        SCOPED_TRACE(count);
        auto anim = std::make_shared<CAnimationLayer>();
        anim->ResetFrames(Frame(kRed));
        anim->AddFrame(Frame(kGreen), 1);
        anim->AddFrame(nullptr, 2);
        anim->SetLoopCount(count);
        EXPECT_EQ(ShownAt(*anim, 0), kRed);
        EXPECT_EQ(ShownAt(*anim, 1000000000000ull), count < 0 ? kRed : kGreen);
        EXPECT_EQ(anim->GetLoopCount(), count < 0 ? -1 : 0);
        if (count < 0) {
            EXPECT_EQ(ShownAt(*anim, 1000000000001ull), kGreen) << "the cadence is kept";
        }
    }
}

TEST_F(AnimationLayerTest, FramesAreEditedOnlyAfterTheStart) {
    auto anim = RedGreen(0);
    anim->AddFrame(Frame(kBlue), 0); // the first frame is set by ResetFrames alone
    EXPECT_EQ(ShownAt(*anim, 0), kRed);
    anim->AddFrame(Frame(kBlue), 100); // replaces green
    EXPECT_EQ(ShownAt(*anim, 100), kBlue);
    EXPECT_EQ(anim->GetFrames().size(), 3u);
    // A frame added to the running timeline takes part at once.
    anim->AddFrame(Frame(kGreen), 300);
    EXPECT_EQ(ShownAt(*anim, 250), kBlue);
    EXPECT_TRUE(anim->HasNextFrame());
    EXPECT_EQ(ShownAt(*anim, 300), kGreen);
}

TEST_F(AnimationLayerTest, FramesAreDrawnThroughTheAnimationsTransformAndOpacity) {
    // A 2 x 2 red frame placed at (1, 0) inside an animation at (1, 1): red at (2..3, 1..2).
    auto frame = Frame(kRed);
    frame->SetLeft(1.0f);
    auto anim = std::make_shared<CAnimationLayer>();
    anim->ResetFrames(frame);
    anim->SetLeft(1.0f);
    anim->SetTop(1.0f);
    ShownAt(*anim, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool red = x >= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(screen.At(x, y), red ? kRed : kBackground) << x << "," << y;
        }
    }
    // Half opacity and a horizontal scale of 2 look exactly like one layer carrying both.
    anim->SetAlpha(0.5f);
    anim->SetXScale(2.0f);
    anim->SetLeft(0.0f);
    ShownAt(*anim, 0);
    CSoftwareScreen reference{4, 4};
    auto same = reference.MakeLayer(Uniform(2, 2, SURFACE_RGB32, kRed));
    same->SetLeft(2.0f);
    same->SetTop(1.0f);
    same->SetXScale(2.0f);
    same->SetAlpha(0.5f);
    reference.Draw(*same);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(screen.At(x, y), reference.At(x, y)) << x << "," << y;
    }
    EXPECT_NE(screen.At(3, 1), kRed) << "half opacity";
    EXPECT_NE(screen.At(3, 1), kBackground);
}

TEST_F(AnimationLayerTest, SizeAndEdgesAreTheFirstFrames) {
    auto empty = std::make_shared<CAnimationLayer>();
    empty->SetLeft(5.0f);
    empty->SetTop(6.0f);
    EXPECT_EQ(empty->GetWidth(), 0.0f);
    EXPECT_EQ(empty->GetHeight(), 0.0f);
    EXPECT_EQ(empty->GetRight(), 5.0f);
    EXPECT_EQ(empty->GetBottom(), 6.0f);

    auto first = Frame(kRed, 2, 3);
    first->SetLeft(1.0f);
    auto anim = std::make_shared<CAnimationLayer>();
    anim->ResetFrames(first);
    anim->AddFrame(Frame(kGreen, 4, 1), 100);
    ShownAt(*anim, 0);
    ShownAt(*anim, 100);
    ASSERT_EQ(screen.At(0, 0), kGreen);
    EXPECT_EQ(anim->GetWidth(), 2.0f);
    EXPECT_EQ(anim->GetHeight(), 3.0f);
    EXPECT_EQ(anim->GetRight(), 2.0f); // in the frame's own coordinates
    EXPECT_EQ(anim->GetBottom(), 2.0f);
}

TEST_F(AnimationLayerTest, TheChangeCheckMovesTheAnimationOn) {
    auto anim = RedGreen(200);
    ShownAt(*anim, 0);
    anim->ClearChangeFlags();
    EXPECT_EQ(anim->GetChangeFlags(), 0u) << "nothing changed at the same time";
    now = kStart + 100;
    EXPECT_NE(anim->GetChangeFlags() & CHANGE_SHAPE, 0u) << "a new frame is a shape change";
    EXPECT_EQ(anim->GetCurrentFrame(), anim->GetFrames().at(100));
    screen.Draw(*anim);
    EXPECT_EQ(anim->GetChangeFlags(), 0u);
    now = kStart + 200;
    EXPECT_NE(anim->GetChangeFlags() & CHANGE_SHAPE, 0u) << "so is a new cycle";
}

TEST_F(AnimationLayerTest, InputGoesToTheFrameShownNow) {
    std::vector<int> clicks;
    auto red = Frame(kRed);
    auto green = Frame(kGreen);
    red->SetEventHandler(ILayer::CLICK, [&] { clicks.push_back(0); });
    green->SetEventHandler(ILayer::CLICK, [&] { clicks.push_back(100); });
    auto anim = std::make_shared<CAnimationLayer>();
    anim->ResetFrames(red);
    anim->AddFrame(green, 100);
    anim->SetLeft(1.0f);
    input.MoveTo(1, 1);
    input.Press();
    for (uint64_t t : {0, 100}) {
        now = kStart + t;
        anim->ProcessInput(CMatrix2D(), 1.0f);
        anim->ClearChangeFlags();
    }
    input.MoveTo(0, 0); // left of the frame, which sits at the animation's place
    anim->ProcessInput(CMatrix2D(), 1.0f);
    EXPECT_EQ(clicks, (std::vector<int>{0, 100}));
}

TEST_F(AnimationLayerTest, ResetRestartsAndClonesShareTheFrames) {
    auto anim = RedGreen(200);
    anim->SetLoopCount(0);
    EXPECT_EQ(ShownAt(*anim, 150), kRed) << "the clock starts at this pass";
    EXPECT_EQ(ShownAt(*anim, 250), kGreen);

    auto copy = std::dynamic_pointer_cast<CAnimationLayer>(anim->Clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetFrames(), anim->GetFrames());
    EXPECT_EQ(copy->GetCurrentFrame(), anim->GetCurrentFrame());
    EXPECT_EQ(copy->GetLoopCount(), 0);
    EXPECT_EQ(ShownAt(*copy, 10000), kGreen) << "the copy keeps the clock and the count";
    auto blank = std::dynamic_pointer_cast<CAnimationLayer>(anim->Clone(false));
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->GetFrames().empty());

    anim->ResetFrames(Frame(kBlue));
    EXPECT_EQ(anim->GetFrames().size(), 1u);
    EXPECT_EQ(anim->GetLoopCount(), -1);
    anim->AddFrame(Frame(kRed), 100);
    EXPECT_EQ(ShownAt(*anim, 20000), kBlue) << "a new clock starts at the next pass";
    EXPECT_EQ(ShownAt(*anim, 20100), kRed);
}

} // namespace
