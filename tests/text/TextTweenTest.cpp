// Text tweens on a layer of the fixed-advance font, driven by a set clock: the stagger in
// character order, ruby order, random order, whole blocks, the in/out lists with keep, finishing,
// and the saved form of a tween record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "TextLayerTestSupport.h"
#include "core/Serializer.h"
#include "core/TweenRegistry.h"

namespace {

using CTweenInfo = CTextLayer::CTweenInfo;

// Exposes the order lists.
class COrderProbeLayer : public CRecordingTextLayer {
public:
    using CRecordingTextLayer::CRecordingTextLayer;
    using CTextLayer::CollectCharOrder;
};

// Adds to the layer fixture a probe layer for the order lists and helpers that read the body
// characters in layout order.
class TextTweenTest : public TextLayerFixture {
protected:
    void SetUp() override {
        TextLayerFixture::SetUp();
        ClearTweenRegistries();
    }
    void TearDown() override {
        // The probe goes before the fixture's own teardown and the registries are cleared after
        // it, so no tween of either layer is left for the next test's counts.
        probe.reset();
        TextLayerFixture::TearDown();
        ClearTweenRegistries();
    }
    // Walks lines, then blocks, then base characters, so index i is the ith body character of the
    // page; ruby characters are left out.
    std::vector<const CTextLayer::COneChar*> BodyChars() const {
        std::vector<const CTextLayer::COneChar*> out;
        for (const auto& line : layer->GetLines())
            for (const auto& block : line->blocks)
                for (const auto& c : block->baseChars)
                    out.push_back(c.get());
        return out;
    }
    std::vector<float> Alphas() const {
        std::vector<float> out;
        for (const auto* c : BodyChars())
            out.push_back(c->GetAlpha());
        return out;
    }
    // A second layer on the fixture's renderer and graphics, with both faces set to the fake font,
    // used where CollectCharOrder must be reached.
    void MakeProbe() {
        probe = std::make_shared<COrderProbeLayer>(fontRenderer, graphics);
        probe->GetStyle().face = "fake";
        probe->GetStyle().rubyface = "fake";
    }

    // An alpha tween (param 2) of 300 ms with a diff of -1: each character shows 0 as soon as it
    // is started and ends at 1, and each starts `delay` ms after the one before.
    static CTweenInfo FadeIn(int32_t delay) {
        return CTweenInfo{2, false, 0, -1.0f, 300, delay, false, 0, false};
    }
    std::shared_ptr<COrderProbeLayer> probe;
};

TEST_F(TextTweenTest, InFadeStartsEachCharacterDelayLaterAndShowsItsStartAtOnce) {
    layer->AddTextNoRest(T("あいう"));
    layer->StartSceneTweens({FadeIn(50)}, true);
    // The in-fade sets every character's start value when it is started, before the clock has run.
    EXPECT_EQ(Alphas(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(layer->AreSceneTweensDone());
    UpdateTweens(1000); // the delays count from here
    UpdateTweens(1100);
    // At 100 ms: character 0 has run 100 of 300 ms, character 1 has run 50 ms after its 50 ms
    // delay, and character 2 waits until 100 ms.
    const std::vector<float> a = Alphas();
    EXPECT_NEAR(a[0], 100.0f / 300.0f, 1e-4);
    EXPECT_NEAR(a[1], 50.0f / 300.0f, 1e-4);
    EXPECT_FLOAT_EQ(a[2], 0.0f);
    // At 400 ms the last character, started at 100 ms, has run its full 300 ms.
    UpdateTweens(1400);
    UpdateTweens(1401); // the finished tweens leave the registry
    EXPECT_EQ(Alphas(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(layer->AreSceneTweensDone());
}

TEST_F(TextTweenTest, KeepStartsOnlyNewTextAndAFreshStartRestartsThePage) {
    // A layer that never started a tween counts as done.
    EXPECT_TRUE(layer->AreSceneTweensDone());
    layer->AddTextNoRest(T("あい"));
    layer->StartSceneTweens({FadeIn(0)}, true);
    EXPECT_EQ(GetTweenCount(), 2u);
    // Starting again with keep and no new text adds no second tween for the same characters.
    layer->StartSceneTweens({FadeIn(0)}, true);
    EXPECT_EQ(GetTweenCount(), 2u);

    layer->AddTextNoRest(T("う"));
    layer->StartSceneTweens({FadeIn(0)}, true);
    // Only the new character gets a tween, and the start index moves on to the end of the text.
    EXPECT_EQ(GetTweenCount(), 3u);
    EXPECT_EQ(layer->GetTweenStart(), layer->GetCharCount());

    layer->FinishSceneTweens();
    EXPECT_TRUE(layer->AreSceneTweensDone());
    EXPECT_EQ(Alphas(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    // Without keep the whole page starts over from alpha 0, even text whose tweens had finished.
    layer->StartSceneTweens({FadeIn(0)}, false);
    EXPECT_EQ(Alphas(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(layer->AreSceneTweensDone());
}

TEST_F(TextTweenTest, RubySpreadsOverItsBodyAndARubyWithoutBodyTakesTheRunningCount) {
    MakeProbe();
    probe->AddWord(T("あいうえおか"), "");
    // Four ruby characters over two body characters step by 2 / 4 = 0.5: 6.0, 6.5, 7.0 and 7.5.
    probe->AddWord(T("漢字"), T("かんじて"));
    // Both of its ruby characters take the running count 8, which the following body character
    // also takes.
    probe->AddWord("", T("るび")); // ruby without body text
    probe->AddWord(T("き"), "");
    CTextLayer::OrderList order, blockOrder;
    CTextLayer::RubyOrderList ruby;
    probe->CollectCharOrder(0, order, ruby, blockOrder);
    EXPECT_EQ(order, (CTextLayer::OrderList{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ruby, (CTextLayer::RubyOrderList{6.0f, 6.5f, 7.0f, 7.5f, 8.0f, 8.0f}));
    // Each block's first body index: 0, 6, 8, and 8 again for the block after the ruby-only one,
    // which holds no body character.
    EXPECT_EQ(blockOrder, (CTextLayer::OrderList{0, 6, 8, 8}));

    // From the second block on: numbered afresh; the block order still covers the page.
    probe->CollectCharOrder(6, order, ruby, blockOrder);
    // Counting from body character 6 makes that character 0, so the ruby over it starts at 0.0.
    EXPECT_EQ(order, (CTextLayer::OrderList{0, 1, 2}));
    EXPECT_EQ(ruby, (CTextLayer::RubyOrderList{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.0f}));
    EXPECT_EQ(blockOrder, (CTextLayer::OrderList{0, 6, 8, 8}));
}

TEST_F(TextTweenTest, RubyTweensStartInProportionAndAreKeptWithTheScene) {
    layer->AddWord(T("漢字"), T("かんじて"));
    layer->StartSceneTweens({FadeIn(100)}, true);
    const CTextLayer::COneBlock& block = Block(0, 0);
    UpdateTweens(1000);
    UpdateTweens(1075); // ruby 0.5 x 100 = 50 ms: started; ruby at 100 and 150: not yet
    EXPECT_GT(block.rubyChars[1]->GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(block.rubyChars[2]->GetAlpha(), 0.0f);
    // Every ruby tween is finished with the scene, so none outlives its character.
    layer->FinishSceneTweens();
    for (const auto& c : block.rubyChars)
        EXPECT_FLOAT_EQ(c->GetAlpha(), 1.0f);
    // A fresh start with a 1000 ms delay, then the layer is destroyed with these tweens still
    // waiting; the later updates pass their start and end times and must not fail.
    layer->StartSceneTweens({FadeIn(1000)}, false);
    layer.reset();
    UpdateTweens(2000);
    UpdateTweens(9000);
}

TEST_F(TextTweenTest, RecordsThatAnimateNothingStartNoTween) {
    layer->AddTextNoRest(T("あい"));
    for (int32_t param : {6, -1, 99}) {
        // No tween is registered for these params, and the layer still counts as done after each.
        layer->StartSceneTweens({CTweenInfo{param, false, 0, -1.0f, 300, 50, false, 0, false}}, false);
        EXPECT_EQ(GetTweenCount(), 0u) << param;
        EXPECT_TRUE(layer->AreSceneTweensDone());
        EXPECT_EQ(Alphas(), (std::vector<float>{1.0f, 1.0f}));
    }
    // Negative times and delays start at once instead of in 49 days.
    layer->StartSceneTweens({CTweenInfo{2, false, 0, -1.0f, -5, -50, false, 0, false}}, false);
    // With time and delay taken as zero, one millisecond after the clock starts is enough for the
    // fade to end.
    UpdateTweens(1000);
    UpdateTweens(1001);
    EXPECT_EQ(Alphas(), (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(TextTweenTest, RandomOrderIsDealtAlikeToEveryRecordOfTheList) {
    layer->AddTextNoRest(T("あいうえおかき"));
    layer->UpdateLayout();
    // Taken after layout and before any tween; every character is compared with this one top, so
    // all seven sit on one line.
    const float top = BodyChars()[0]->GetTop();
    // Fixes the std::rand seed so the run repeats.
    std::srand(7);
    // Both records set the seventh field; the drop (param 1) starts each character at top + 10 and
    // the fade at alpha 0, each running 1000 ms with 100 ms between start times.
    const CTweenInfo drop{1, false, 0, 10.0f, 1000, 100, true, 0, false};
    const CTweenInfo fade{2, false, 0, -1.0f, 1000, 100, true, 0, false};
    layer->StartSceneTweens({drop, fade}, false);
    UpdateTweens(1000);
    for (int step = 0; step < 7; ++step) {
        // At 50 ms past each start time: at step 0 only the character dealt start 0 has run, 50 of
        // 1000 ms, while the others still wait.
        UpdateTweens(1000 + uint64_t(step) * 100 + 50);
        int started = 0;
        for (const auto* c : BodyChars()) {
            // A character not yet started sits at top + 10 and alpha 0, and one that started has
            // left both, so the two checks agree only if both records dealt the same order.
            const bool moved = c->GetTop() < top + 10.0f;
            EXPECT_EQ(moved, c->GetAlpha() > 0.0f) << "step " << step;
            started += moved ? 1 : 0;
        }
        EXPECT_EQ(started, step + 1); // one new character per step: the same start times, dealt
    }
}

TEST_F(TextTweenTest, WholeBlocksWaitForTheBodyCharactersBeforeThem) {
    layer->AddWord(T("あい"), "");
    layer->AddWord(T("うえお"), "");
    layer->AddWord(T("か"), "");
    // The second field makes the record tween whole blocks; a block's delay counts the body
    // characters before it, 10 ms each.
    layer->StartSceneTweens({CTweenInfo{2, true, 0, -1.0f, 100, 10, false, 0, false}}, false);
    UpdateTweens(1000);
    UpdateTweens(1015); // block starts at 0, 20 and 50 ms
    EXPECT_GT(Block(0, 0).GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(Block(0, 1).GetAlpha(), 0.0f);
    UpdateTweens(1030);
    EXPECT_GT(Block(0, 1).GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(Block(0, 2).GetAlpha(), 0.0f);
    // The characters themselves were not touched.
    EXPECT_FLOAT_EQ(Block(0, 2).baseChars[0]->GetAlpha(), 1.0f);
}

TEST_F(TextTweenTest, OutTweensStartFromTheCurrentValueAndResetRestoresTheLayout) {
    layer->AddTextNoRest(T("あい"));
    // Param 0 moves left by 30 px over 200 ms; the last field marks it as an out tween.
    const CTweenInfo moveOut{0, false, 0, 30.0f, 200, 0, false, 0, true};
    layer->StartSceneTweens({moveOut}, false);
    // The second character's layout left, which the reset below must bring back.
    const float left = BodyChars()[1]->GetLeft();
    UpdateTweens(1000);
    EXPECT_FLOAT_EQ(BodyChars()[1]->GetLeft(), left); // nothing set before it runs
    UpdateTweens(1100);
    // Half of the 200 ms gives half of the 30 px.
    EXPECT_NEAR(BodyChars()[1]->GetLeft(), left + 15.0f, 1e-3);
    layer->FinishSceneTweens();
    EXPECT_FLOAT_EQ(BodyChars()[1]->GetLeft(), left + 30.0f);
    // The reset followed by a layout puts the character back at its layout left.
    layer->ResetSceneTweens();
    layer->UpdateLayout();
    EXPECT_FLOAT_EQ(BodyChars()[1]->GetLeft(), left);
}

TEST_F(TextTweenTest, ClearWithOutTweensFadesTheOldPageAndTracksItsTweens) {
    layer->AddTextNoRest(T("あい"));
    layer->StartSceneTweens({FadeIn(0)}, true);
    // Clear keeps the page in the old lines and starts this out-fade on their characters.
    layer->Clear({CTweenInfo{2, false, 0, -1.0f, 200, 0, false, 0, true}});
    EXPECT_TRUE(layer->AreSceneTweensDone()); // the in-fade was finished by the clear
    // The old page's tweens count as character tweens, not scene tweens.
    EXPECT_FALSE(layer->AreCharTweensDone());
    const auto& old = *layer->GetOldLines().at(0)->blocks.at(0)->baseChars.at(0);
    // The out-fade starts from the current alpha, which the finished in-fade left at 1.
    EXPECT_FLOAT_EQ(old.GetAlpha(), 1.0f);
    UpdateTweens(1000);
    UpdateTweens(1200);
    UpdateTweens(1201);
    EXPECT_FLOAT_EQ(old.GetAlpha(), 0.0f);
    EXPECT_TRUE(layer->AreCharTweensDone());
    // The next page's tweens start from its first character.
    EXPECT_EQ(layer->GetTweenStart(), 0);
}

// ---- saved form ----

CTweenInfo ReadBack(CSerializer& writer, CTweenInfo into = CTweenInfo()) {
    // Reads what the writer holds into `into`; a field the data lacks keeps the value `into` came
    // with.
    CSerializer reader;
    // OpenForRead returns false when the data opens.
    EXPECT_FALSE(reader.OpenForRead(writer.Finish()));
    into.Deserialize(reader);
    return into;
}

TEST(TextTweenInfoTest, RoundTripsEveryField) {
    const CTweenInfo records[] = {
        CTweenInfo{},
        CTweenInfo{5, true, 17, -12.5f, 300, 40, true, -1, true},
        CTweenInfo{2, false, 30, 0.25f, 0, 0, false, 3, false},
    };
    for (const CTweenInfo& record : records) {
        CSerializer writer;
        CTweenInfo copy = record;
        copy.Serialize(writer);
        // The target is filled with ones and false, and every field differs from it in at least
        // one record, so a field left unread fails the comparison.
        EXPECT_EQ(ReadBack(writer, CTweenInfo{1, false, 1, 1.0f, 1, 1, false, 1, false}), record);
    }
}

TEST(TextTweenInfoTest, ReadsRecordsWrittenBeforeTheMarker) {
    struct Case {
        int32_t param;
        int32_t stored;
        float diff;
    } cases[] = {
        {2, -255, -1.0f},                         // alpha in 0-255
        {2, 51, 0.2f},        {3, 0x18000, 1.5f}, // 16.16 scale
        {4, -0x18000, -1.5f},                     // the remainder keeps the sign
        {1, -40, -40.0f},                         // pixels as they are
        {5, 90, 90.0f},
    };
    // The stored diff is read by param: alpha as a fraction of 255 (51 gives 0.2), params 3 and 4
    // as 16.16 fixed point (0x18000 / 65536 = 1.5), params 1 and 5 unchanged.
    for (const Case& c : cases) {
        CSerializer writer;
        // Only the param, the stored diff and the time, as records from before the marker hold
        // them.
        writer.WriteField(c.param, 5);
        writer.WriteField(c.stored, 3);
        writer.WriteField(int32_t(250), 7);
        const CTweenInfo read = ReadBack(writer);
        EXPECT_EQ(read.param, c.param);
        EXPECT_NEAR(read.diff, c.diff, 1e-5) << c.param << " " << c.stored;
        EXPECT_EQ(read.time, 250);
        EXPECT_EQ(read.delay, 0); // missing fields keep the record's defaults
        EXPECT_FALSE(read.out);
    }
}

TEST(TextTweenInfoTest, MissingOrDamagedDataKeepsTheRecord) {
    const CTweenInfo kept{3, true, 2, 0.5f, 10, 20, true, 1, true};
    CSerializer empty;
    // An empty writer gives nothing to read, so every field keeps its value.
    EXPECT_EQ(ReadBack(empty, kept), kept);
    CSerializer reader;
    const uint8_t junk[] = {1, 2, 3};
    // Three stray bytes do not open; OpenForRead returns true for that.
    EXPECT_TRUE(reader.OpenForRead(MakeMemory(junk, sizeof junk)));
    CTweenInfo record = kept;
    // Reading from the reader that failed to open leaves the record as it was.
    record.Deserialize(reader);
    EXPECT_EQ(record, kept);
}

} // namespace
