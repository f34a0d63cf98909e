#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "context/OrvanteInput.h"
#include "display/Layer.h"
#include "platform/null/MemoryRenderWindow.h"
#include "save/SaveData.h"
#include "shell/InputCode.h"
#include "stage/Stage.h"
#include "support/StageEngineFixture.h"

namespace {

// Layer "1" (lower) covers x 0-15, layer "2" (upper) x 8-23, both y 0-15.
constexpr std::pair<int, int> kBothLayers{12, 8};
constexpr std::pair<int, int> kLowerOnly{4, 8};
constexpr std::pair<int, int> kUpperOnly{20, 8};
constexpr std::pair<int, int> kNoLayer{28, 8};

// An engine with a stage drawing a 32 x 16 game into a window of the same size, so that window
// and game pixels agree, and a mouse the test moves. Layers are made directly on the stage.
class EventTagsLayerTest : public StageEngineFixture {
protected:
    EventTagsLayerTest() : StageEngineFixture(32, 16) {}

    // Boots `script` with the two overlapping layers made before its first frame runs.
    void BootWithLayers(const std::string& script) {
        Boot(script);
        AddLayer("1", 0);
        AddLayer("2", 8);
        RunFrame();
    }
    // A 16 x 16 opaque leaf at (x, 0), placed at `path` and shown.
    OrvanteLayerPtr AddLayer(const std::string& path, float x) {
        OrvanteLayerPtr node = PlaceSolidLayer(path, 16, 16, 0xFF3366CCu, SURFACE_RGB32);
        node->SetLeft(x);
        engine->Stage()->FlipPages();
        return node;
    }
    OrvanteLayerPtr Node(const std::string& path) {
        return engine->Stage()->RootLayer()->FindOrvanteLayer(path);
    }

    // The texts the frames printed, without their places.
    static Lines Said(const Lines& lines) {
        Lines out;
        for (const std::string& line : lines)
            out.push_back(line.substr(line.rfind(": ") + 2));
        return out;
    }
    Lines MoveTo(std::pair<int, int> at) {
        keys->SetCursor(at.first, at.second);
        return Said(NextFrame());
    }
    Lines ClickAt(std::pair<int, int> at) {
        keys->SetCursor(at.first, at.second);
        return Said(Press(CODE_LBUTTON));
    }
    // The recorded history of a path, as tag texts.
    Lines History(const std::string& path) {
        Lines out;
        for (const CScriptBlock& block : engine->SaveData().recordedTags[path])
            out.push_back(block.ToTagText());
        return out;
    }

    // Per event: whether a handler is set, and whether the event is enabled.
    using EventStates = std::array<std::pair<bool, bool>, ILayer::EVENT_COUNT>;
    static EventStates States(const ILayer& layer) {
        EventStates states;
        for (int type = 0; type < ILayer::EVENT_COUNT; ++type)
            states[type] = {bool(layer.GetEventHandler(type)), layer.IsEventEnabled(type)};
        return states;
    }
    // What loading a game does to a layer: it is made again, then its history runs without
    // recording anything.
    OrvanteLayerPtr Replay(const std::string& path, float x) {
        engine->Stage()->DeleteLayer(path);
        OrvanteLayerPtr node = AddLayer(path, x);
        const CSaveData::BlockList history = engine->SaveData().recordedTags[path];
        for (const CScriptBlock& block : history)
            engine->ExecuteTag(true, block);
        return node;
    }
};

TEST_F(EventTagsLayerTest, OnlyClickAndRolloverStopAtTheUpperLayerUnlessLetThrough) {
    struct Case {
        const char* event;
        const char* upperPenetration;
        std::pair<int, int> from, to;
        Lines said;
    };
    const Case cases[] = {
        {"click", "", kBothLayers, kBothLayers, {"top"}},
        {"click", "penetration=0", kBothLayers, kBothLayers, {"top"}},
        {"click", "penetration=1", kBothLayers, kBothLayers, {"bottom", "top"}},
        {"click", "", kLowerOnly, kLowerOnly, {"bottom"}},
        {"rollover", "", kNoLayer, kBothLayers, {"top"}},
        {"rollover", "penetration=1", kNoLayer, kBothLayers, {"bottom", "top"}},
        // A roll-out always passes, whatever the tag says.
        {"rollout", "penetration=0", kBothLayers, kNoLayer, {"bottom", "top"}},
    };
    for (const Case& c : cases) {
        // Each label prints its name inside a call. Calls made in one input pass run last made
        // first, so "bottom" before "top" means the upper layer's event was taken first.
        const std::string script = std::string("[seton") + c.event + " id=1 label=bottom call=1]\n[seton" +
                                   c.event + " id=2 label=top call=1 " + c.upperPenetration +
                                   "]\n[stop]\n*bottom\n[debugprint data=bottom level=1]\n[return]\n"
                                   "*top\n[debugprint data=top level=1]\n[return]\n";
        BootWithLayers(script);
        const bool click = std::string(c.event) == "click";
        // The marks are cleared every frame: the next frame takes the event again.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(MoveTo(c.from), Lines{}) << script << round;
            EXPECT_EQ(click ? ClickAt(c.to) : MoveTo(c.to), c.said) << script << round;
        }
    }
}

TEST_F(EventTagsLayerTest, ALabelWithoutFileIsInTheInstallingFileForSetonAndTheRunningFileForLyevent) {
    dir.WriteFile("other.iet", "[stop]\n*hit\n[debugprint data=other level=1]\n[stop]\n");
    BootWithLayers("[setonclick id=2 label=hit]\n"
                   "[lyevent id=1 type=click mode=init label=hit]\n"
                   "[jump file=other.iet]\n"
                   "*hit\n[debugprint data=main level=1]\n[jump file=other.iet]\n");
    ASSERT_EQ(engine->Caret().file, "other.iet");
    EXPECT_EQ(ClickAt(kUpperOnly), (Lines{"main"}));
    EXPECT_EQ(engine->Caret().file, "other.iet");
    EXPECT_EQ(ClickAt(kLowerOnly), (Lines{"other"}));
    EXPECT_EQ(History("2"), (Lines{"[setonclick file=\"main.iet\" id=\"2\" label=\"hit\"]"}));
    EXPECT_EQ(History("1"), (Lines{"[lyevent id=\"1\" label=\"hit\" mode=\"init\" type=\"click\"]"}));
}

TEST_F(EventTagsLayerTest, AClickDuringATransitionRunsWhenTheStatusIsRestored) {
    BootWithLayers("[setonclick id=2 label=late call=1]\n[stop]\n"
                   "*late\n[debugprint data=late level=1]\n[return]\n");
    // Only Enter ends the transition here, so the click reaches the layer and no further.
    engine->KeyConfig().BindRole(ROLE_CLICK, {CODE_ENTER});
    engine->SetStatus(S::STATUS_TRANSITION);
    EXPECT_EQ(ClickAt(kUpperOnly), Lines{});
    EXPECT_EQ(Status(), S::STATUS_TRANSITION);
    EXPECT_EQ(Said(Press(CODE_ENTER)), (Lines{"late"}));
    EXPECT_EQ(Status(), S::STATUS_STOP);
    EXPECT_TRUE(engine->CallStack().empty());
}

TEST_F(EventTagsLayerTest, LyeventKeepsOneDisableEntryPerEventOnAGroupAndEveryChild) {
    Boot("[stop]\n");
    AddLayer("g.a", 0);
    AddLayer("g.b", 8);
    const auto disabled = [](const std::string& path, const char* type) {
        return "[lyevent id=\"" + path + "\" mode=\"disable\" type=\"" + type + "\"]";
    };
    const Lines paths = {"g", "g.a", "g.b"};

    Tag("[lyevent id=g type=click mode=disable][lyevent id=g type=click mode=disable]"
        "[lyevent id=g type=rollover mode=disable]");
    for (const std::string& path : paths)
        EXPECT_EQ(History(path), (Lines{disabled(path, "click"), disabled(path, "rollover")})) << path;
    EXPECT_FALSE(Node("g.b")->IsEventEnabled(ILayer::CLICK));
    EXPECT_TRUE(Node("g.b")->IsEventEnabled(ILayer::DRAG));

    Tag("[lyevent id=g type=click mode=enable]");
    for (const std::string& path : paths)
        EXPECT_EQ(History(path), (Lines{disabled(path, "rollover")})) << path;
    EXPECT_TRUE(Node("g.a")->IsEventEnabled(ILayer::CLICK));
    EXPECT_TRUE(Node("g.b")->IsEventEnabled(ILayer::CLICK));

    // "init" replaces the event's entries and enables a leaf; "reset" leaves none.
    Tag("[lyevent id=g.a type=click mode=init label=x][lyevent id=g.a type=click mode=init label=y]");
    EXPECT_EQ(History("g.a"), (Lines{disabled("g.a", "rollover"),
                                     "[lyevent id=\"g.a\" label=\"y\" mode=\"init\" type=\"click\"]"}));
    Tag("[lyevent id=g.a type=rollover mode=init label=r]");
    EXPECT_TRUE(Node("g.a")->IsEventEnabled(ILayer::ROLLOVER));
    EXPECT_FALSE(Node("g.b")->IsEventEnabled(ILayer::ROLLOVER));
    Tag("[lyevent id=g.a type=click mode=reset][lyevent id=g.a type=rollover mode=reset]");
    EXPECT_EQ(History("g.a"), Lines{});
    EXPECT_FALSE(Node("g.a")->GetEventHandler(ILayer::CLICK));

    // An unknown event or mode, or a missing layer: nothing, silently.
    lines.clear();
    Tag("[lyevent id=g.b type=wheel mode=disable][lyevent id=g.b type=click mode=off]"
        "[lyevent id=none type=click mode=disable]");
    EXPECT_EQ(History("g.b"), (Lines{disabled("g.b", "rollover")}));
    EXPECT_EQ(engine->SaveData().recordedTags.count("none"), 0u);
    EXPECT_EQ(lines, Lines{});
}

TEST_F(EventTagsLayerTest, LydragDoesNothingToALayerThatIsNotDraggable) {
    BootWithLayers(
        "[setondragin id=2 label=in call=1]\n[stop]\n*in\n[debugprint data=in level=1]\n[return]\n");
    keys->SetCursor(kUpperOnly.first, kUpperOnly.second);
    const Lines before = History("2");
    lines.clear();
    Tag("[lydrag id=2]");
    EXPECT_EQ(lines, Lines{});
    EXPECT_EQ(MoveTo(kBothLayers), Lines{});
    EXPECT_FLOAT_EQ(Node("2")->GetLeft(), 8.0f);
    EXPECT_EQ(History("2"), before);

    Tag("[lydrag id=none]");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("指定されたレイヤーが見つかりません。"), std::string::npos) << lines[0];
}

TEST_F(EventTagsLayerTest, ADragMovesTheLayerWithinItsAreaAndFiresItsBlocks) {
    BootWithLayers("[setondragin id=2 label=in call=1]\n[setondrag id=2 label=drag call=1]\n"
                   "[setondragout id=2 label=out call=1]\n[stop]\n"
                   "*in\n[debugprint data=in level=1]\n[return]\n"
                   "*drag\n[debugprint data=drag level=1]\n[return]\n"
                   "*out\n[debugprint data=out level=1]\n[return]\n");
    const OrvanteLayerPtr node = Node("2");
    node->SetDraggable(true);
    node->SetDragArea(TRect<float>(4, 0, 9, 3)); // left 4-12, top 0-2
    const auto at = [&node] { return std::pair<float, float>(node->GetLeft(), node->GetTop()); };

    keys->SetKeyDown(CODE_LBUTTON, true);
    EXPECT_EQ(MoveTo({16, 8}), (Lines{"in"}));
    EXPECT_EQ(MoveTo({30, 12}), (Lines{"drag"}));
    EXPECT_EQ(at(), (std::pair<float, float>(12, 2))); // 22, 4 kept inside the area
    EXPECT_EQ(MoveTo({10, 9}), (Lines{"drag"}));
    EXPECT_EQ(at(), (std::pair<float, float>(4, 1)));
    keys->SetKeyDown(CODE_LBUTTON, false);
    EXPECT_EQ(MoveTo({10, 9}), (Lines{"out"}));
    EXPECT_EQ(MoveTo({20, 9}), Lines{});
    EXPECT_EQ(at(), (std::pair<float, float>(4, 1)));

    // "lydrag" starts a drag from where the cursor is: its dragin call is made at once.
    Tag("[lydrag id=2]");
    EXPECT_EQ(engine->CallStack().size(), 1u);
    keys->SetKeyDown(CODE_LBUTTON, true);
    EXPECT_EQ(MoveTo({22, 9}), (Lines{"drag", "in"})); // the later call runs first
    EXPECT_EQ(at(), (std::pair<float, float>(6, 1)));
}

TEST_F(EventTagsLayerTest, ALaterSetonOrDelonReplacesTheEventsEarlierEntriesAndReplaysTheSame) {
    BootWithLayers(
        "[stop]\n*a\n[debugprint data=a level=1]\n[stop]\n*b\n[debugprint data=b level=1]\n[stop]\n"
        "*c\n[debugprint data=c level=1]\n[stop]\n");
    Tag("[setonclick id=2 label=a][setonrollover id=2 label=r][setonclick id=2 label=b][delonrollover id=2]"
        "[lyevent id=2 type=rollout mode=init label=o][lyevent id=2 type=click mode=disable]"
        "[setonclick id=2 label=c]");
    const Lines kept = {"[delonrollover id=\"2\"]",
                        "[lyevent id=\"2\" label=\"o\" mode=\"init\" type=\"rollout\"]",
                        "[lyevent id=\"2\" mode=\"disable\" type=\"click\"]",
                        "[setonclick file=\"main.iet\" id=\"2\" label=\"c\"]"};
    EXPECT_EQ(History("2"), kept);
    const EventStates live = States(*Node("2"));
    EXPECT_EQ(
        live,
        (EventStates{
            {{true, false}, {false, true}, {true, true}, {false, true}, {false, true}, {false, true}}}));

    EXPECT_EQ(States(*Replay("2", 8)), live);
    EXPECT_EQ(History("2"), kept); // a replay records nothing
    Tag("[lyevent id=2 type=click mode=enable]");
    EXPECT_EQ(ClickAt(kUpperOnly), (Lines{"c"}));

    // "reset" takes the seton entries of its event too: they would bring the handler back.
    Tag("[lyevent id=2 type=click mode=reset]");
    EXPECT_EQ(History("2"), (Lines{kept[0], kept[1]}));
    const EventStates afterReset = States(*Node("2"));
    EXPECT_FALSE(afterReset[ILayer::CLICK].first);
    EXPECT_EQ(States(*Replay("2", 8)), afterReset);
}

} // namespace
