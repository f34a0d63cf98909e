#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TagErrorTexts.h"
#include "context/Caret.h"
#include "core/DynamicVariables.h"
#include "core/TweenRegistry.h"
#include "display/OrvanteLayer.h"
#include "engine/Orvante.h"
#include "platform/null/MemoryRenderWindow.h"
#include "save/SaveData.h"
#include "script/OrvanteParser.h"
#include "stage/Stage.h"
#include "support/StageEngineFixture.h"
#include "tags/TweenTags.h"
#include "text/LinkableTextLayer.h"

namespace {

// An engine with a stage: an 8 x 4 screen drawn 1:1 into the window. Layers are made directly
// on the stage (a leaf filled with one colour) with a creation block opening their history, as
// the layer tags would leave it. The clock is driven by the test: Sweep runs the first frame
// after the tags, the one whose tween sweep starts new tweens, and At(ms) a frame that much
// later.
class TweenTagsTest : public StageEngineFixture {
protected:
    TweenTagsTest() : StageEngineFixture(8, 4) {}
    void SetUp() override {
        ClearTweenRegistries();
        StageEngineFixture::SetUp();
    }

    // A committed leaf at `path` showing a width x height picture of `argb`, with its history
    // opened by a creation block.
    OrvanteLayerPtr AddLayer(const std::string& path, int w = 2, int h = 4, uint32_t argb = 0xFFFF0000u) {
        OrvanteLayerPtr node = PlaceSolidLayer(path, w, h, argb);
        engine->SaveData().StartHistory(CScriptBlock("lyc", "id", path, 0));
        return node;
    }
    static CScriptBlock Parse(const std::string& tag) {
        COrvanteParser parser;
        parser.SetText(tag.c_str());
        parser.Parse();
        return parser.blocks.empty() ? CScriptBlock() : *parser.blocks.front();
    }
    // Runs the tag with the restore flag of a replayed game.
    void Replay(const std::string& tag) { engine->ExecuteTag(true, Parse(tag)); }
    void Sweep() {
        clock += 16;
        RunFrame();
        start = clock;
    }
    void At(uint64_t ms) {
        clock = start + ms;
        RunFrame();
    }
    // Every frame from the last one to `ms`, 10 ms apart (tweens that end start the next one
    // in the frame they end in).
    void RunTo(uint64_t ms) {
        for (uint64_t t = clock - start + 10; t < ms; t += 10)
            At(t);
        At(ms);
    }
    // Red within the blender's rounding.
    static bool IsRed(uint32_t pixel) {
        return ((pixel >> 16) & 0xFF) >= 0xF0 && ((pixel >> 8) & 0xFF) < 0x10 && (pixel & 0xFF) < 0x10;
    }
    // The presented window as rows of 'R' (red) and '.' (anything else).
    std::vector<std::string> Picture() {
        engine->Render();
        std::vector<std::string> rows;
        for (int y = 0; y < window.presentedHeight; ++y) {
            std::string row;
            for (int x = 0; x < window.presentedWidth; ++x)
                row += IsRed(window.PresentedPixel(x, y)) ? 'R' : '.';
            rows.push_back(row);
        }
        return rows;
    }

    uint64_t start = 0;
};

using Getter = float (IDisplayObject::*)() const;

TEST_F(TweenTagsTest, ValuesFollowTheCurveAtFixedTimes) {
    struct Case {
        std::string tag;
        Getter getter;
        // Expected at once after the tag, then at ms after the first sweep.
        float atOnce;
        std::vector<std::pair<uint64_t, float>> samples;
    };
    const Case cases[] = {
        {"param=alpha from=0 to=255 time=1000",
         &IDisplayObject::GetAlpha,
         0.0f,
         {{0, 0.0f}, {250, 0.25f}, {500, 0.5f}, {1000, 1.0f}, {1200, 1.0f}}},
        {"param=left from=10 to=110 time=1000 ease=easein_quad",
         &IDisplayObject::GetLeft,
         10.0f,
         {{0, 10.0f}, {500, 35.0f}, {1000, 110.0f}}},
        // Names are case-sensitive: an unknown ease is linear.
        {"param=rotate from=0 to=90 time=100 ease=EaseIn_Quad",
         &IDisplayObject::GetRotate,
         0.0f,
         {{50, 45.0f}}},
        {"param=top from=0 to=100 time=500 msec=2000",
         &IDisplayObject::GetTop,
         0.0f,
         {{250, 50.0f}, {500, 100.0f}}},
        {"param=top from=0 to=100 msec=2000", &IDisplayObject::GetTop, 0.0f, {{1000, 50.0f}, {2000, 100.0f}}},
        {"param=xscale from=50 to=150 time=1000 delay=500",
         &IDisplayObject::GetXScale,
         0.5f,
         {{250, 0.5f}, {500, 0.5f}, {1000, 1.0f}, {1500, 1.5f}}},
        {"param=yscale from=200 to=100 time=100 loop=1",
         &IDisplayObject::GetYScale,
         2.0f,
         {{50, 1.5f}, {150, 1.5f}, {200, 1.0f}}},
        {"param=left from=0 to=100 time=100 yoyo=1 loopdelay=50",
         &IDisplayObject::GetLeft,
         0.0f,
         {{100, 100.0f}, {140, 100.0f}, {200, 50.0f}, {250, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Boot("[stop]\n");
        const OrvanteLayerPtr node = AddLayer("a");
        node->SetLeft(77);
        node->SetTop(77);
        Tag("[lytween id=a " + c.tag + "]");
        EXPECT_NEAR((*node.*c.getter)(), c.atOnce, 1e-4);
        Sweep();
        for (const auto& [ms, value] : c.samples) {
            At(ms);
            EXPECT_NEAR((*node.*c.getter)(), value, 1e-4) << ms;
        }
        ClearTweenRegistries();
    }
}

TEST_F(TweenTagsTest, ATweenMovesThePictureFrameByFrame) {
    Boot("[stop]\n");
    AddLayer("a");
    Tag("[lytween id=a param=left from=0 to=6 time=600]");
    Sweep();
    using Rows = std::vector<std::string>;
    EXPECT_EQ(Picture(), (Rows{"RR......", "RR......", "RR......", "RR......"}));
    At(300);
    EXPECT_EQ(Picture(), (Rows{"...RR...", "...RR...", "...RR...", "...RR..."}));
    At(600);
    EXPECT_EQ(Picture(), (Rows{"......RR", "......RR", "......RR", "......RR"}));
}

TEST_F(TweenTagsTest, RecordsTheValueTheTweenStopsAtOrItselfWhenEndless) {
    struct Case {
        std::string params;
        // The block recorded after the creation block; empty: the tag itself.
        std::string recorded;
        // The value the tween stops at, when it stops.
        std::optional<float> final;
    };
    const Case cases[] = {
        {"", "[lyprop id=\"a\" left=\"20\"]", 20.0f},
        {"yoyo=1", "[lyprop id=\"a\" left=\"10\"]", 10.0f},
        {"yoyo=2", "[lyprop id=\"a\" left=\"20\"]", 20.0f},
        {"yoyo=3", "[lyprop id=\"a\" left=\"10\"]", 10.0f},
        {"loop=2", "[lyprop id=\"a\" left=\"20\"]", 20.0f},
        {"loop=1 yoyo=1", "[lyprop id=\"a\" left=\"20\"]", 20.0f},
        {"repeat=1 yoyo=1", "[lyprop id=\"a\" left=\"20\"]", 20.0f},
        {"loop=-1", "", std::nullopt},
        {"repeat=-1", "", std::nullopt},
        {"yoyo=-1", "", std::nullopt},
        // Any negative count is endless to the tween, so the replay must restart it too.
        {"loop=-2", "", std::nullopt},
        {"delete=1", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        Boot("[stop]\n");
        const OrvanteLayerPtr node = AddLayer("a");
        const std::string tag = "[lytween id=a param=left from=10 to=20 time=100 " + c.params + "]";
        Tag(tag);
        const std::string recorded = c.recorded.empty() ? Parse(tag).ToTagText() : c.recorded;
        EXPECT_EQ(HistoryText("a"), (std::vector<std::string>{"[lyc id=\"a\"]", recorded}));
        if (c.final) {
            Sweep();
            RunTo(1000);
            EXPECT_FLOAT_EQ(node->GetLeft(), *c.final);
        }
        ClearTweenRegistries();
    }
}

TEST_F(TweenTagsTest, TweensOfOneLayerMergeIntoItsRecordedPropertiesAndAReplayRecordsNothing) {
    Boot("[stop]\n");
    AddLayer("a");
    Tag("[lytween id=a param=left from=0 to=20 time=100]"
        "[lytween id=a param=alpha from=255 to=128 time=100]"
        "[lytween id=a param=left from=20 to=$5+5 time=100]");
    EXPECT_EQ(HistoryText("a"),
              (std::vector<std::string>{"[lyc id=\"a\"]", "[lyprop alpha=\"128\" id=\"a\" left=\"10\"]"}));
    Replay("[lytween id=a param=top from=0 to=30 time=100]");
    Replay("[lytween id=a param=top from=0 to=30 time=100 loop=-1]");
    EXPECT_EQ(HistoryText("a"),
              (std::vector<std::string>{"[lyc id=\"a\"]", "[lyprop alpha=\"128\" id=\"a\" left=\"10\"]"}));
}

TEST_F(TweenTagsTest, LytweendelEndsTheTweensAtTheirEndValueAndDropsTheRecordedOnes) {
    Boot("[stop]\n");
    const OrvanteLayerPtr node = AddLayer("a");
    Tag("[lytween id=a param=left from=0 to=100 time=1000 loop=-1]"
        "[lytween id=a param=top from=0 to=50 time=1000 yoyo=-1]"
        "[lytween id=! param=alpha from=0 to=255 time=1000]");
    Sweep();
    At(500);
    EXPECT_FLOAT_EQ(node->GetLeft(), 50.0f);
    ASSERT_EQ(HistoryText("a").size(), 3u);

    Tag("[lytweendel id=a]");
    EXPECT_FLOAT_EQ(node->GetLeft(), 100.0f);
    EXPECT_FLOAT_EQ(node->GetTop(), 50.0f);
    EXPECT_TRUE(node->GetTweenIds().empty());
    EXPECT_EQ(HistoryText("a"), (std::vector<std::string>{"[lyc id=\"a\"]"}));
    At(700); // ended tweens move nothing any more
    EXPECT_FLOAT_EQ(node->GetLeft(), 100.0f);

    // "!" is the root; an id that names nothing does nothing and says nothing.
    const OrvanteLayerPtr root = engine->Stage()->RootLayer();
    EXPECT_FLOAT_EQ(root->GetAlpha(), 0.7f);
    lines.clear();
    Tag("[lytweendel id=!][lytweendel id=nothing][lytweendel id=~nothing]");
    EXPECT_FLOAT_EQ(root->GetAlpha(), 1.0f);
    EXPECT_TRUE(lines.empty());
}

TEST_F(TweenTagsTest, AReplayedLytweendelKeepsTheRecords) {
    Boot("[stop]\n");
    AddLayer("a");
    Tag("[lytween id=a param=left from=0 to=100 time=1000 loop=-1]");
    Replay("[lytweendel id=a]");
    EXPECT_EQ(HistoryText("a").size(), 2u);
}

TEST_F(TweenTagsTest, AMessageLayerMovesAndLytweendelFinishesIt) {
    Boot("[stop]\n");
    CStage& stage = *engine->Stage();
    stage.SelectMessageLayer("msg", 0);
    const auto layer = stage.MessageLayers().at("msg").layer;
    Tag("[lytween id=~msg param=left from=0 to=100 time=1000]");
    ASSERT_EQ(stage.MessageLayerTweenIds("msg").size(), 1u);
    Sweep();
    At(500);
    EXPECT_FLOAT_EQ(layer->GetLeft(), 50.0f);
    Tag("[lytweendel id=~msg]");
    EXPECT_FLOAT_EQ(layer->GetLeft(), 100.0f);
    // The set stays; the id of the ended tween is skipped from now on.
    EXPECT_EQ(stage.MessageLayerTweenIds("msg").size(), 1u);
    At(1500);
    Tag("[lytweendel id=~msg]");
    EXPECT_FLOAT_EQ(layer->GetLeft(), 100.0f);
}

TEST_F(TweenTagsTest, AMissingLayerIsReportedAndAnUnknownPropertyIsIgnored) {
    Boot("[stop]\n");
    const OrvanteLayerPtr node = AddLayer("a");
    const size_t tweens = GetTweenCount();
    lines.clear();
    Tag("[lytween id=a param=width from=0 to=100 time=1000]");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(GetTweenCount(), tweens);
    EXPECT_EQ(HistoryText("a").size(), 1u);
    EXPECT_TRUE(node->GetTweenIds().empty());

    Tag("[lytween id=b param=left from=0 to=100 time=1000]");
    EXPECT_TRUE(Logged(kLayerNotFound));
    EXPECT_EQ(GetTweenCount(), tweens);
    EXPECT_EQ(HistoryText("b").size(), 0u);
}

TEST_F(TweenTagsTest, TweensetRunsItsTweensOneAfterAnother) {
    Boot("[stop]\n");
    const OrvanteLayerPtr a = AddLayer("a");
    const OrvanteLayerPtr b = AddLayer("b");
    a->SetLeft(77);
    const size_t tweens = GetTweenCount();
    CTweenTags& family = engine->Tweens();
    // A second "tweenset" does not nest: one queue holds all three.
    Tag("[tweenset][lytween id=a param=left from=0 to=10 time=100][tweenset]"
        "[lytween id=a param=left from=10 to=50 time=100][lytween id=b param=alpha from=255 to=0 time=100]");
    EXPECT_FLOAT_EQ(a->GetLeft(), 77.0f); // nothing applies before the queue runs it
    EXPECT_TRUE(family.IsQueueOpen());
    EXPECT_EQ(family.QueuedLayerIds(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(GetTweenCount(), tweens);

    Tag("[/tweenset]");
    EXPECT_FALSE(family.IsQueueOpen());
    EXPECT_TRUE(family.QueuedLayerIds().empty());
    EXPECT_EQ(GetTweenCount(), tweens + 1);
    ASSERT_EQ(a->GetTweenIds().size(), 1u);
    EXPECT_EQ(a->GetTweenIds(), b->GetTweenIds()); // one queue, given to every layer it drives
    EXPECT_FLOAT_EQ(a->GetLeft(), 77.0f);

    Sweep();
    EXPECT_FLOAT_EQ(a->GetLeft(), 0.0f);
    const std::pair<uint64_t, std::pair<float, float>> samples[] = {
        {50, {5.0f, 1.0f}},   {100, {10.0f, 1.0f}}, {150, {30.0f, 1.0f}},
        {200, {50.0f, 1.0f}}, {250, {50.0f, 0.5f}}, {300, {50.0f, 0.0f}},
    };
    for (const auto& [ms, values] : samples) {
        At(ms);
        EXPECT_FLOAT_EQ(a->GetLeft(), values.first) << ms;
        EXPECT_FLOAT_EQ(b->GetAlpha(), values.second) << ms;
    }
    // The recorded values are those the tags stop at, whatever the order they run in.
    EXPECT_EQ(HistoryText("a").back(), "[lyprop id=\"a\" left=\"50\"]");
    EXPECT_EQ(HistoryText("b").back(), "[lyprop alpha=\"0\" id=\"b\"]");

    // A "/tweenset" without a queue does nothing.
    Tag("[/tweenset]");
    EXPECT_EQ(GetTweenCount(), tweens);
}

TEST_F(TweenTagsTest, EndingAQueueFromAnyOfItsLayersEndsAllItsTweensInOrder) {
    Boot("[stop]\n");
    const OrvanteLayerPtr a = AddLayer("a");
    const OrvanteLayerPtr b = AddLayer("b");
    CStage& stage = *engine->Stage();
    stage.SelectMessageLayer("msg", 0);
    Tag("[tweenset][lytween id=a param=left from=0 to=10 time=100][lytween id=a param=left from=10 to=50 "
        "time=100]"
        "[lytween id=~msg param=top from=0 to=5 time=100][lytween id=b param=alpha from=255 to=0 time=100]"
        "[lytween id=nothing param=top from=0 to=5 time=100][/tweenset]");
    EXPECT_EQ(stage.MessageLayerTweenIds("msg"), a->GetTweenIds());
    Sweep();
    At(50);
    Tag("[lytweendel id=b]");
    EXPECT_FLOAT_EQ(a->GetLeft(), 50.0f);
    EXPECT_FLOAT_EQ(b->GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(stage.MessageLayers().at("msg").layer->GetTop(), 5.0f);
}

TEST_F(TweenTagsTest, TheResetDeletesAQueueBeingFilled) {
    Boot("[stop]\n");
    AddLayer("a");
    Tag("[tweenset][lytween id=a param=left from=0 to=10 time=100]");
    ASSERT_TRUE(engine->Tweens().IsQueueOpen());
    Boot("[stop]\n");
    EXPECT_FALSE(engine->Tweens().IsQueueOpen());
    EXPECT_TRUE(engine->Tweens().QueuedLayerIds().empty());
    // A "lytween" after the reset is not queued: it applies at once.
    const OrvanteLayerPtr node = AddLayer("a");
    node->SetLeft(77);
    Tag("[lytween id=a param=left from=3 to=10 time=100]");
    EXPECT_FLOAT_EQ(node->GetLeft(), 3.0f);
    EXPECT_EQ(node->GetTweenIds().size(), 1u);
}

TEST_F(TweenTagsTest, SyncMakesTheScriptWaitUntilTheTweenEnds) {
    struct Case {
        std::string name;
        std::string script;
        // ms after the first sweep at which the script goes on
        uint64_t end;
    };
    const Case cases[] = {
        {"alone", "[lytween id=a param=left from=0 to=10 time=100 sync=1]", 100},
        // Only the first end action applies: the layer stays.
        {"with delete", "[lytween id=a param=left from=0 to=10 time=100 sync=1 delete=1]", 100},
        {"after a delay", "[lytween id=a param=left from=0 to=10 time=100 delay=50 sync=1]", 150},
        // In a queue the wait begins when "/tweenset" starts it, and lasts until the waited
        // tween ends.
        {"in a queue",
         "[tweenset][lytween id=a param=left from=0 to=10 time=100]"
         "[lytween id=a param=top from=0 to=10 time=100 sync=1][lytween id=a param=left from=10 to=0 "
         "time=100]"
         "[/tweenset]",
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(c.script + "\n[var name=after data=1]\n[stop]\n");
        engine->Variables().SetInt("after", 0); // the reset keeps the script's variables
        AddLayer("a");
        NextFrame();
        EXPECT_EQ(Status(), S::STATUS_WAIT);
        Sweep();
        RunTo(c.end - 10);
        EXPECT_EQ(Status(), S::STATUS_WAIT);
        EXPECT_EQ(Var("after"), 0);
        At(c.end);
        EXPECT_EQ(Var("after"), 1);
        EXPECT_EQ(Status(), S::STATUS_STOP);
        EXPECT_NE(engine->Stage()->RootLayer()->FindLayer("a"), nullptr);
        ClearTweenRegistries();
    }
}

TEST_F(TweenTagsTest, ASyncTweenEndsOnlyItsOwnWait) {
    Boot("[lytween id=a param=left from=0 to=10 time=100 sync=1]\n[stop]\n"
         "*elsewhere\n[@]\n[var name=after data=1]\n[stop]\n");
    engine->Variables().SetInt("after", 0);
    AddLayer("a");
    NextFrame();
    ASSERT_EQ(Status(), S::STATUS_WAIT);
    // A layer's click event jumps away meanwhile, and the script there waits for a click.
    CScriptBlock click("lyevent", "label", "elsewhere", 0);
    engine->Modes().OnLayerEvent(ILayer::CLICK, true, click);
    Sweep();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    RunTo(200);
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Var("after"), 0);
}

TEST_F(TweenTagsTest, ASyncTweenOfALoadedGameNeitherWaitsNorEndsTheLoadedStatus) {
    Boot("[@]\n[var name=after data=1]\n[stop]\n");
    const OrvanteLayerPtr node = AddLayer("a");
    NextFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    // A deleting tween is recorded as itself, sync and all, and replayed while the load runs.
    engine->Caret().SetStatus(S::STATUS_RESTORING);
    Replay("[lytween id=a param=left from=0 to=10 time=100 sync=1 delete=1]");
    engine->Caret().SetStatus(S::STATUS_CLICK_WAIT);
    Sweep();
    RunTo(200);
    EXPECT_FLOAT_EQ(node->GetLeft(), 10.0f);
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Var("after"), 0);
    // As in the game that was saved, the layer stays.
    EXPECT_NE(engine->Stage()->RootLayer()->FindLayer("a"), nullptr);
}

TEST_F(TweenTagsTest, ADeletingTweenRemovesItsLayerAndTheHistoriesBelowAtTheEnd) {
    for (const bool replayed : {false, true}) {
        SCOPED_TRACE(replayed);
        Boot("[stop]\n");
        AddLayer("a.b"); // "a" becomes a group
        engine->SaveData().StartHistory(CScriptBlock("lyc", "id", "a", 0));
        AddLayer("c");
        const std::string tag = "[lytween id=a param=alpha from=255 to=0 time=100 delete=1]";
        if (replayed) {
            Replay(tag);
        } else {
            Tag(tag);
        }
        Sweep();
        At(90);
        EXPECT_NE(engine->Stage()->RootLayer()->FindLayer("a"), nullptr);
        At(100);
        EXPECT_EQ(engine->Stage()->RootLayer()->FindLayer("a"), nullptr);
        // The end comes in play even after a replay: the histories go, or every later load
        // would bring the layer back.
        EXPECT_TRUE(HistoryText("a").empty());
        EXPECT_TRUE(HistoryText("a.b").empty());
        EXPECT_EQ(HistoryText("c").size(), 1u);
        ClearTweenRegistries();
    }
}

TEST_F(TweenTagsTest, AnEventBlockRunsAtTheEnd) {
    Boot("[stop]\n*done\n[var name=after data=1]\n[stop]\n");
    AddLayer("a");
    NextFrame();
    Tag("[lytween id=a param=left from=0 to=10 time=100 label=done]");
    Sweep();
    At(90);
    EXPECT_EQ(Var("after"), 0);
    At(100);
    EXPECT_EQ(Var("after"), 1);
}

} // namespace
