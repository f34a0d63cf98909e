/*
 * Tests the anime tags on the stage. init builds an animation layer at a path from its first
 * frame, add places a frame at a time, end sets the loop point, and animedel removes the layer.
 * Frames are checked against the fixture's clock through drawn picture rows, where a letter marks
 * a colour and '.' marks an empty pixel. The tests also check the recorded history of each path,
 * which tags are refused, and when pictures are released, as seen through IsLoaded.
 */
#include "LayerTagsFixture.h"

#include "TagErrorTexts.h"
#include "display/AnimationLayer.h"

namespace {

const std::string kAnimationNotFound = "指定されたアニメーションが見つかりません。";
const std::string kBadMode = "modeパラメータが不正です。";

class LayerTagsAnimeTest : public LayerTagsFixture {
protected:
    // Three plain 4 x 2 pictures, drawn in the rows as R, G and B.
    void SetUp() override {
        LayerTagsFixture::SetUp();
        WritePlainPng("red.png", 4, 2, 0xFFFF0000u);
        WritePlainPng("green.png", 4, 2, 0xFF00FF00u);
        WritePlainPng("blue.png", 4, 2, 0xFF0000FFu);
    }
    // The top row of the frame drawn at the clock.
    std::string RowAt(uint64_t time) {
        // The fixture clock is set before Show, so the frame drawn is the one for that time.
        clock = time;
        Show();
        return Picture()[0];
    }
    std::shared_ptr<CAnimationLayer> Animation(const std::string& path) const {
        const OrvanteLayerPtr node = Node(path);
        // Null when the node is missing or its back page is not an animation layer.
        return node ? std::dynamic_pointer_cast<CAnimationLayer>(node->GetBackPage()) : nullptr;
    }
};

TEST_F(LayerTagsAnimeTest, FramesFollowTheClockAndLoop) {
    ASSERT_TRUE(Run("[anime id=a mode=init file=red.png][anime id=a mode=add time=100 file=green.png]"
                    "[anime id=a mode=end time=200]")
                    .empty());
    const uint64_t start = clock;
    // The frames are red at 0 and green at 100, with a loop of 200. For example, 300 minus the 200
    // loop is 100, which gives green.
    const std::pair<uint64_t, const char*> frames[] = {
        {0, "RRRR............"},   {99, "RRRR............"},  {100, "GGGG............"},
        {199, "GGGG............"}, {200, "RRRR............"}, {300, "GGGG............"},
    };
    for (const auto& [time, row] : frames)
        EXPECT_EQ(RowAt(start + time), row) << time;
    // Recorded texts list the attributes in name order without quotes.
    EXPECT_EQ(Recorded("a"),
              (Texts{"[anime file=red.png id=a mode=init]", "[anime file=green.png id=a mode=add time=100]",
                     "[anime id=a mode=end time=200]"}));
}

TEST_F(LayerTagsAnimeTest, NoLoopsLeftStaysOnTheLastFrame) {
    ASSERT_TRUE(Run("[anime id=a mode=init file=red.png loop=0][anime id=a mode=add time=100 file=green.png]"
                    "[anime id=a mode=end time=200]")
                    .empty());
    const uint64_t start = clock;
    EXPECT_EQ(RowAt(start), "RRRR............");
    EXPECT_EQ(RowAt(start + 150), "GGGG............");
    // With loop=0, once the loop point at 200 is passed the last frame, green, stays drawn for any
    // later time.
    EXPECT_EQ(RowAt(start + 250), "GGGG............");
    EXPECT_EQ(RowAt(start + 1000), "GGGG............");
}

TEST_F(LayerTagsAnimeTest, FrameAttributesPlaceTheFrameInsideTheAnimation) {
    // left and top move the frame inside the animation as its anchor, while the animation layer
    // itself stays at left 0. The picture is therefore drawn 2 pixels right and 1 pixel down.
    ASSERT_TRUE(Run("[anime id=a mode=init file=red.png left=2 top=1]").empty());
    EXPECT_FLOAT_EQ(Node("a")->GetBackPage()->GetLeft(), 0.0f);
    const LayerPtr frame = Animation("a")->GetFrames().at(0);
    EXPECT_FLOAT_EQ(frame->GetAnchorX(), 2.0f);
    EXPECT_FLOAT_EQ(frame->GetAnchorY(), 1.0f);
    Show();
    EXPECT_EQ(Picture()[0], "................");
    EXPECT_EQ(Picture()[1], "..RRRR..........");
    EXPECT_EQ(Picture()[2], "..RRRR..........");
}

TEST_F(LayerTagsAnimeTest, InitReplacesTheLayerAndItsHistory) {
    ASSERT_TRUE(Run("[lyc id=a.b file=- width=1 height=1 color=FF0000][lyprop id=a left=3]"
                    "[lyc id=a.x file=- width=1 height=1 color=FF0000]")
                    .empty());
    ASSERT_EQ(RecordedPaths(), (Texts{"a", "a.b", "a.x"}));
    // init on "a" replaces the layer, dropping the children a.b and a.x along with their recorded
    // histories.
    ASSERT_TRUE(Run("[anime id=a mode=init file=red.png]").empty());
    EXPECT_EQ(Node("a.b"), nullptr);
    EXPECT_NE(Animation("a"), nullptr);
    EXPECT_EQ(RecordedPaths(), (Texts{"a"}));
    EXPECT_EQ(Recorded("a"), (Texts{"[anime file=red.png id=a mode=init]"}));
}

TEST_F(LayerTagsAnimeTest, RefusedTagsChangeAndRecordNothing) {
    ASSERT_TRUE(Run("[lyc id=plain file=red.png][anime id=a mode=init file=red.png]").empty());
    const Texts before = Recorded("a");
    struct Case {
        const char* script;
        // A reference that binds to the shared message strings.
        const std::string& message;
    } cases[] = {
        {"[anime id=plain mode=add time=100 file=green.png]", kAnimationNotFound},
        {"[anime id=missing mode=end time=100]", kAnimationNotFound},
        {"[anime id=a mode=add time=100 file=missing.png]", kFileUnusable},
        {"[anime id=a mode=add time=100 file=green.png mask=missing.png]", kFileUnusable},
        {"[anime id=b mode=init file=missing.png]", kFileUnusable},
        {"[anime id=a mode=stop]", kBadMode},
        {"[anime id=a]", kBadMode},
    };
    for (const Case& c : cases) {
        // Each refused tag reports its message and changes nothing: the history, the frame count,
        // the absent "b" layer, and green.png not being loaded.
        EXPECT_TRUE(Reported(Run(c.script), c.message)) << c.script;
        EXPECT_EQ(Recorded("a"), before) << c.script;
        EXPECT_EQ(Animation("a")->GetFrames().size(), 1u) << c.script;
        EXPECT_EQ(Node("b"), nullptr) << c.script;
        // A frame built for nothing hands its pictures back.
        EXPECT_FALSE(IsLoaded("green.png")) << c.script;
    }
    // "plain" is not an animation layer, so the add aimed at it left its single history entry
    // alone.
    EXPECT_EQ(Recorded("plain").size(), 1u);
    // "end" reads no picture.
    EXPECT_TRUE(Run("[anime id=a mode=end time=50 file=missing.png]").empty());
    EXPECT_EQ(Recorded("a").size(), 2u);
}

TEST_F(LayerTagsAnimeTest, FramesTheAnimationLetsGoHandTheirPicturesBack) {
    ASSERT_TRUE(Run("[anime id=a mode=init file=red.png]").empty());
    // Time 0 is the first frame's: the new one is not taken.
    ASSERT_TRUE(Run("[anime id=a mode=add time=0 file=green.png]").empty());
    EXPECT_EQ(Animation("a")->GetFrames().size(), 1u);
    EXPECT_FALSE(IsLoaded("green.png"));
    // A frame replaced at its time, or by the loop point.
    ASSERT_TRUE(
        Run("[anime id=a mode=add time=100 file=green.png][anime id=a mode=add time=100 file=blue.png]")
            .empty());
    EXPECT_FALSE(IsLoaded("green.png"));
    EXPECT_TRUE(IsLoaded("blue.png"));
    // A loop point at 100 drops the frame at 100, releasing blue.png.
    ASSERT_TRUE(Run("[anime id=a mode=end time=100]").empty());
    EXPECT_FALSE(IsLoaded("blue.png"));
    // The history holds five entries, which include the add that was not taken and the add that
    // was replaced.
    EXPECT_EQ(Recorded("a").size(), 5u);
    // The rest goes with the layer.
    ASSERT_TRUE(Run("[anime id=a mode=add time=50 file=green.png][animedel id=a]").empty());
    Show();
    EXPECT_FALSE(IsLoaded("red.png"));
    EXPECT_FALSE(IsLoaded("green.png"));
}

TEST_F(LayerTagsAnimeTest, MaskTheFrameRefusesIsHandedBack) {
    // The tag takes any mask image; the frame keeps only an 8-bit one of its picture's size.
    WritePng("small.png", 2, 2, SURFACE_A8, [](int, int) { return 255u; });
    WritePng("fits.png", 4, 2, SURFACE_A8, [](int x, int) { return x < 2 ? 255u : 0u; });
    ASSERT_TRUE(Run("[anime id=a mode=init file=red.png mask=small.png]"
                    "[anime id=a mode=add time=100 file=green.png mask=blue.png]"
                    "[anime id=a mode=add time=200 file=green.png mask=fits.png]")
                    .empty());
    const auto& frames = Animation("a")->GetFrames();
    EXPECT_EQ(frames.at(0)->GetMaskSurface(), nullptr);
    EXPECT_EQ(frames.at(100)->GetMaskSurface(), nullptr);
    EXPECT_NE(frames.at(200)->GetMaskSurface(), nullptr);
    EXPECT_FALSE(IsLoaded("small.png"));
    EXPECT_FALSE(IsLoaded("blue.png"));
    EXPECT_TRUE(IsLoaded("fits.png"));
    EXPECT_EQ(Recorded("a").size(), 3u);
}

TEST_F(LayerTagsAnimeTest, RunningToABlockRecordsEveryModeAndLoadsNothing) {
    // While running to index 99, each tag is recorded without loading anything. "a" gets a node
    // whose back page is not an animation, an unknown mode is accepted, and an add for "b" creates
    // no layer.
    engine->SetRunToIndex(99);
    EXPECT_TRUE(Run("[anime id=a mode=init file=missing.png][anime id=a mode=add time=100 file=green.png]"
                    "[anime id=a mode=stop][anime id=b mode=add file=red.png]")
                    .empty());
    ASSERT_NE(Node("a"), nullptr);
    EXPECT_EQ(Animation("a"), nullptr);
    EXPECT_EQ(Node("b"), nullptr);
    EXPECT_FALSE(IsLoaded("green.png"));
    EXPECT_EQ(Recorded("a"),
              (Texts{"[anime file=missing.png id=a mode=init]",
                     "[anime file=green.png id=a mode=add time=100]", "[anime id=a mode=stop]"}));
    EXPECT_EQ(Recorded("b"), (Texts{"[anime file=red.png id=b mode=add]"}));
}

TEST_F(LayerTagsAnimeTest, ReplayBuildsTheAnimationWithoutRecording) {
    // Passing true runs the tags as a replay, which builds both frames but records nothing.
    ASSERT_TRUE(Run("[anime id=a mode=init file=red.png][anime id=a mode=add time=100 file=green.png]", true)
                    .empty());
    ASSERT_NE(Animation("a"), nullptr);
    EXPECT_EQ(Animation("a")->GetFrames().size(), 2u);
    EXPECT_TRUE(engine->SaveData().recordedTags.empty());
}

} // namespace
