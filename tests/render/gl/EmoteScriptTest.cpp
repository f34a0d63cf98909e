// E-mote characters as scripts drive them: the engine on the GPU renderer, its Lua methods
// createEmoteLayer and getEmoteLayer, and the class "IEmotePlayer" over a fake runtime.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "FakeEmoteRuntime.h"
#include "GpuTestKit.h"
#include "lua/Lua.h"
#include "render/gl/EmoteLayer.h"
#include "stage/Stage.h"
#include "support/EngineFixture.h"

namespace {

using Calls = std::vector<std::string>;
using ::testing::HasSubstr;

// Brings up the engine on a 64 x 48 headless window and boots it. Each test then runs Lua through
// the `probe` function and reads the results back from globals.
class EmoteScriptTest : public EngineFixture {
protected:
    ScopedGpuRenderForced forceGpu;
    void SetUp() override {
        // The window must be open before EngineFixture::SetUp, which makes the engine through
        // MakeEngine on the same window.
        CSdlHeadlessWindow& window = HeadlessWindow(64, 48);
        if (!window.IsOpen()) GTEST_FAIL() << "no headless window (" << window.Failure() << ")";
        EngineFixture::SetUp();
        if (engine->UsesSoftwareRenderer())
            GTEST_FAIL() << "no OpenGL 3.3 core context can be made here (SDL_VIDEODRIVER=offscreen)";
        // The boot sets the debug mode, in which script messages are written; the tests read
        // those that follow the boot's renderer line.
        Boot("[stop]\n");
        // Clearing here leaves only the messages the test's own calls write.
        lines.clear();
        dir.WriteFile("a.emt", "head");
        dir.WriteFile("b.emt", "body");
        // The runtime is made after the boot, so its log starts empty for each test.
        runtime = std::make_unique<CFakeEmoteRuntime>();
    }
    // The engine goes first, so any player it still holds is released while the fake that counts
    // them still exists.
    void TearDown() override {
        EngineFixture::TearDown();
        runtime.reset();
    }
    std::unique_ptr<COrvante> MakeEngine() override {
        return std::make_unique<COrvante>(&HeadlessWindow(64, 48), keys);
    }

    // Runs `body` as a function of the engine object `e`; "" when it ran, else the error.
    std::string Call(const std::string& body) {
        CLua& lua = engine->Lua();
        // Either step returns true on failure. If the definition fails, `probe` is never called,
        // and the error text is what comes back.
        if (lua.DoString("function probe(e)\n" + body + "\nend") || lua.CallFunction("probe"))
            return lua.ResultText();
        return "";
    }
    // tostring of the global.
    std::string Global(const char* name) {
        EXPECT_EQ(Call("r = tostring(" + std::string(name) + ")"), "");
        return GlobalText();
    }
    // The global "r" as text.
    std::string GlobalText() {
        lua_State* L = engine->Lua().State();
        lua_getglobal(L, "r");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        // Popping keeps the Lua stack as it was.
        lua_pop(L, 1);
        return text;
    }
    // Binds the returned player object to the global `player`. The two files hold "head" and
    // "body", and progress is false, so the player is not advanced by itself.
    std::string Create(const std::string& id) {
        return Call("player = e:createEmoteLayer{id = '" + id +
                    "', files = {'a.emt', 'b.emt'}, width = 16, height = 12, progress = false}");
    }

    std::unique_ptr<CFakeEmoteRuntime> runtime;
};

TEST_F(EmoteScriptTest, ACharacterLayerIsMadeFromTheFilesAndRedrawnInEveryFrame) {
    // The player object's tostring is "E-mote Player", and the files reach CreatePlayer as their
    // joined contents.
    ASSERT_EQ(Create("chara"), "");
    EXPECT_EQ(Global("player"), "E-mote Player");
    EXPECT_EQ(runtime->calls, (Calls{"EmoteCreate(device)", "device.UseRenderTargets(true)",
                                     "device.CreatePlayer(head,body)", "p1.show()"}));
    CStage& stage = *engine->Stage();
    auto node = stage.RootLayer()->FindLayer("chara");
    ASSERT_NE(node, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CEmoteLayer>(node->GetBackPage()), nullptr);

    stage.FlipPages();
    // Three renders with no changes still call the player's render three times.
    for (int frame = 0; frame < 3; ++frame)
        stage.Render();
    // Nothing else changed, yet every frame was drawn with the character drawn anew.
    EXPECT_EQ(runtime->Calls("p1.render").size(), 3u);
    SurfacePtr shot = std::make_shared<CSurface>();
    stage.Renderer()->Capture(shot);
    EXPECT_EQ(PixelAt(*shot, 0, 0), kEmotePaint);
    // The paint covers 8 x 6 at the top left of 16 x 12, so x = 8 is already outside it.
    EXPECT_EQ(PixelAt(*shot, 8, 0), 0xFF000000u);
}

// The fake answers getters with fixed values: 2.5 for floats, 7 for counts, true for flags, and
// the call's own text for labels. addRef and release return the new count. The profile getters
// give 0 and nil because this runtime has no profile set.
TEST_F(EmoteScriptTest, EveryMethodForwardsToItsPlayerOperation) {
    struct Case {
        const char* call;
        const char* log; // what the player heard
        const char* result;
    } const cases[] = {
        {"addRef()", "addRef()", "2"},
        {"release()", "release()", "1"},
        {"refCount()", "refCount()", "1"},
        {"clone():release()", "clone()", "0"}, // the copy is the script's to release
        {"assignState(player)", "assignState(p1)", ""},
        {"show()", "show()", ""},
        {"hide()", "hide()", ""},
        {"isHidden()", "isHidden()", "true"},
        {"setSmoothing(true)", "setSmoothing(true)", ""},
        {"getSmoothing()", "getSmoothing()", "true"},
        {"setMeshDivisionRatio(0.5)", "setMeshDivisionRatio(0.5)", ""},
        {"getMeshDivisionRatio()", "getMeshDivisionRatio()", "2.5"},
        {"setQueuing(false)", "setQueuing(false)", ""},
        {"getQueuing()", "getQueuing()", "true"},
        {"setHairScale(1.5)", "setHairScale(1.5)", ""},
        {"getHairScale()", "getHairScale()", "2.5"},
        {"setPartsScale(2)", "setPartsScale(2)", ""},
        {"getPartsScale()", "getPartsScale()", "2.5"},
        {"setBustScale(3)", "setBustScale(3)", ""},
        {"getBustScale()", "getBustScale()", "2.5"},
        {"setCoord(1, 2, 3, 4)", "setCoord(1,2,3,4)", ""},
        {"getCoord()", "getCoord()", "1.5 -3"},
        {"setScale(1, 2, 3)", "setScale(1,2,3)", ""},
        {"getScale()", "getScale()", "2.5"},
        {"setRot(4, 5, 6)", "setRot(4,5,6)", ""},
        {"getRot()", "getRot()", "2.5"},
        {"setColor(4278190335, 1, 2)", "setColor(4278190335,1,2)", ""},
        {"getColor()", "getColor()", "7"},
        {"setGrayscale(0.25, 1, 2)", "setGrayscale(0.25,1,2)", ""},
        {"getGrayscale()", "getGrayscale()", "2.5"},
        {"setAsOriginalScale(true)", "setAsOriginalScale(true)", ""},
        {"isAsOriginalScale()", "isAsOriginalScale()", "true"},
        {"getState('eye')", "getState(eye)", "2.5"},
        {"countVariables()", "countVariables()", "7"},
        {"getVariableLabelAt(3)", "getVariableLabelAt(3)", "getVariableLabelAt(3)"},
        {"countVariableFrameAt(4)", "countVariableFrameAt(4)", "7"},
        {"getVariableFrameLabelAt(1, 2)", "getVariableFrameLabelAt(1,2)", "getVariableFrameLabelAt(1,2)"},
        {"getVariableFrameValueAt(3, 4)", "getVariableFrameValueAt(3,4)", "2.5"},
        {"addUserDefinedVariable('mine')", "addUserDefinedVariable(mine)", ""},
        {"setVariable('face', 1, 2, 3)", "setVariable(face,1,2,3)", ""},
        {"getVariable('face')", "getVariable(face)", "2.5"},
        {"setVariableDiff('m', 'v', 1, 2, 3)", "setVariableDiff(m,v,1,2,3)", ""},
        {"getVariableDiff('m', 'v')", "getVariableDiff(m,v)", "2.5"},
        {"setOuterForce('wind', 1, 2, 3, 4)", "setOuterForce(wind,1,2,3,4)", ""},
        {"getOuterForce('wind')", "getOuterForce(wind)", "4 0.5"},
        {"startWind(1, 2, 3, 4, 5)", "startWind(1,2,3,4,5)", ""},
        {"stopWind()", "stopWind()", ""},
        {"countMainTimelines()", "countMainTimelines()", "7"},
        {"getMainTimelineLabelAt(0)", "getMainTimelineLabelAt(0)", "getMainTimelineLabelAt(0)"},
        {"countDiffTimelines()", "countDiffTimelines()", "7"},
        {"getDiffTimelineLabelAt(1)", "getDiffTimelineLabelAt(1)", "getDiffTimelineLabelAt(1)"},
        {"countPlayingTimelines()", "countPlayingTimelines()", "7"},
        {"getPlayingTimelineLabelAt(2)", "getPlayingTimelineLabelAt(2)", "getPlayingTimelineLabelAt(2)"},
        {"getPlayingTimelineFlagsAt(3)", "getPlayingTimelineFlagsAt(3)", "7"},
        {"isLoopTimeline('walk')", "isLoopTimeline(walk)", "true"},
        {"getTimelineTotalFrameCount('walk')", "getTimelineTotalFrameCount(walk)", "2.5"},
        {"playTimeline('walk', 2)", "playTimeline(walk,2)", ""},
        {"isTimelinePlaying('walk')", "isTimelinePlaying(walk)", "true"},
        {"stopTimeline('walk')", "stopTimeline(walk)", ""},
        {"setTimelineBlendRatio('walk', 1, 2, 3, true)", "setTimelineBlendRatio(walk,1,2,3,true)", ""},
        {"getTimelineBlendRatio('walk')", "getTimelineBlendRatio(walk)", "2.5"},
        {"fadeInTimeline('walk', 1, 2)", "fadeInTimeline(walk,1,2)", ""},
        {"fadeOutTimeline('run', 3, 4)", "fadeOutTimeline(run,3,4)", ""},
        {"isAnimating()", "isAnimating()", "true"},
        {"skip()", "skip()", ""},
        {"pass()", "pass()", ""},
        {"step()", "step()", ""},
        {"progress(30)", "progress(30)", ""},
        {"isModified()", "isModified()", "true"},
        {"render()", "render()", ""},
        {"setStereovisionEnabled(true)", "setStereovisionEnabled(true)", ""},
        {"getStereovisionEnabled()", "getStereovisionEnabled()", "true"},
        {"setStereovisionVolume(0.5)", "setStereovisionVolume(0.5)", ""},
        {"getStereovisionVolume()", "getStereovisionVolume()", "2.5"},
        {"setStereovisionParallaxRatio(0.75)", "setStereovisionParallaxRatio(0.75)", ""},
        {"getStereovisionParallaxRatio()", "getStereovisionParallaxRatio()", "2.5"},
        {"setStereovisionRenderScreen(1)", "setStereovisionRenderScreen(1)", ""},
        {"getStereovisionRenderScreen()", "getStereovisionRenderScreen()", "7"},
        {"isCharaProfileAvailable()", "isCharaProfileAvailable()", "true"},
        {"getCharaHeight()", "getCharaHeight()", "2.5"},
        {"countCharaProfiles()", "countCharaProfiles()", "0"},
        {"getCharaProfileLabelAt(0)", "getCharaProfileLabelAt(0)", "nil"},
        {"getCharaProfile('boundsTop')", "getCharaProfile(boundsTop)", "0"},
        {"setOuterRot(1, 2, 3)", "setOuterRot(1,2,3)", ""},
        {"getOuterRot()", "getOuterRot()", "2.5"},
    };
    ASSERT_EQ(Create("chara"), "");
    runtime->calls.clear();
    // `text` joins every returned value with spaces, so getCoord's two values read "1.5 -3". A
    // call that returns nothing gives "". nil values count too, through select('#').
    std::string chunk = "local function text(...)\n"
                        "  local t = {}\n"
                        "  for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end\n"
                        "  return table.concat(t, ' ')\n"
                        "end\n"
                        "local p = player\n"
                        "results = {}\n";
    // One statement per case, appended in table order, so results[i] belongs to cases[i - 1].
    for (const Case& c : cases)
        chunk += "results[#results + 1] = text(p:" + std::string(c.call) + ")\n";
    ASSERT_EQ(Call(chunk), "");
    lua_State* L = engine->Lua().State();
    lua_getglobal(L, "results");
    // Only p1's calls are kept, so the release of the clone, which is another player, does not
    // count. There must be exactly one call per case, in order.
    const Calls heard = runtime->Calls("p1.");
    ASSERT_EQ(heard.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(heard[i], "p1." + std::string(cases[i].log));
        // Lua tables start at 1.
        lua_rawgeti(L, -1, int(i + 1));
        EXPECT_EQ(std::string(lua_tostring(L, -1)), cases[i].result) << cases[i].call;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // The clone was released and addRef/release balance out, so only the layer's own player lives.
    EXPECT_EQ(runtime->alive, 1);
    // 87 operations, of which two have no method.
    EXPECT_EQ(std::size(cases), 85u);
}

// Without `next` the current page's player, p1, is found. Once the back page is split off, `next =
// true` reaches its own clone, p2. Successful lookups write no message.
TEST_F(EmoteScriptTest, GetEmoteLayerFindsThePlayerOfEitherPageOrSaysWhyNot) {
    ASSERT_EQ(Create("chara"), "");
    ASSERT_EQ(Call("found = e:getEmoteLayer{id = 'chara'}; found:hide()"), "");
    EXPECT_EQ(runtime->Calls("p1.hide"), Calls{"p1.hide()"});
    // The back page, once split off, is a clone with a player of its own.
    engine->Stage()->RootLayer()->FindLayer("chara")->PrepareBackPage();
    ASSERT_EQ(Call("e:getEmoteLayer{id = 'chara', next = true}:hide()"), "");
    EXPECT_EQ(runtime->Calls("p2.hide"), Calls{"p2.hide()"});
    EXPECT_TRUE(lines.empty());

    // A plain layer, made by the renderer, to look up as the wrong kind.
    engine->Stage()->RootLayer()->SetLayer(
        "plain", engine->Stage()->NewNode(engine->Stage()->Renderer()->CreateLayer()));
    struct Case {
        const char* call;
        const char* message;
    } const cases[] = {
        {"e:getEmoteLayer{id = 'nobody'}", "指定されたレイヤーが見つかりません"},
        {"e:getEmoteLayer{id = 'plain'}", "指定されたレイヤーはE-moteレイヤーではありません"},
        {"e:getEmoteLayer{id = 'plain', next = true}", "指定されたレイヤーはE-moteレイヤーではありません"},
        {"e:getEmoteLayer('chara')", "createEmoteLayerの引数が不正です"},
        {"e:createEmoteLayer(5)", "createEmoteLayerの引数が不正です"},
        {"e:createEmoteLayer{id = 'x', files = {'a.emt', 'missing.emt'}}",
         "createEmoteLayerで対象のファイルが見つかりません"},
    };
    for (const Case& c : cases) {
        lines.clear();
        // Bad calls raise no Lua error: each writes exactly one message line and returns nothing,
        // so `r` stays unset.
        ASSERT_EQ(Call(std::string("r = ") + c.call), "") << c.call;
        ASSERT_EQ(lines.size(), 1u) << c.call;
        EXPECT_THAT(lines[0], HasSubstr(c.message)) << c.call;
        EXPECT_EQ(GlobalText(), "<none>") << c.call;
    }
    // The create with a missing file left no layer named "x" behind.
    EXPECT_EQ(engine->Stage()->RootLayer()->FindLayer("x"), nullptr);
}

TEST_F(EmoteScriptTest, AnOldPlayerObjectReachesNothingOnceItsPlayerIsGone) {
    ASSERT_EQ(Create("chara"), "");
    engine->Stage()->FlipPages();
    // The copy is released at once: `gone` holds its count, 0, and only p1 lives.
    ASSERT_EQ(Call("old = player; copy = player:clone(); gone = copy:release()"), "");
    EXPECT_EQ(runtime->alive, 1);
    // The layer is replaced: its surface and player go.
    ASSERT_EQ(Create("chara"), "");
    engine->Stage()->FlipPages();
    EXPECT_EQ(runtime->Calls("p1.release"), Calls{"p1.release()"});
    runtime->calls.clear();
    // Every call through `old` or `copy` now answers 0, false or nil without reaching the runtime.
    // getCoord still returns two values, so select counts 2. assignState and show between dead and
    // living players do nothing either.
    ASSERT_EQ(Call("r = table.concat({tostring(gone), tostring(old:isHidden()), "
                   "tostring(old:getVariableLabelAt(1)),\n"
                   "  select('#', old:getCoord()), tostring(copy:refCount()), "
                   "tostring(old:clone():release())}, ' ')\n"
                   "old:assignState(player); player:assignState(copy); old:show(); copy:show()"),
              "");
    EXPECT_EQ(GlobalText(), "0 false nil 2 0 0");
    EXPECT_EQ(runtime->calls, Calls{});
    // Only the new layer's player is alive.
    EXPECT_EQ(runtime->alive, 1);
}

// With no runtime, createEmoteLayer still makes the layer but sets `player` to nil. getEmoteLayer
// returns nil without a message, and the frame renders black.
TEST_F(EmoteScriptTest, WithoutARuntimeTheLayerIsMadeButThereIsNoPlayer) {
    runtime.reset();
    ASSERT_EQ(Create("chara"), "");
    EXPECT_EQ(Global("player"), "nil");
    ASSERT_EQ(Call("r = tostring(e:getEmoteLayer{id = 'chara'})"), "");
    EXPECT_EQ(GlobalText(), "nil");
    EXPECT_TRUE(lines.empty());
    CStage& stage = *engine->Stage();
    ASSERT_NE(stage.RootLayer()->FindLayer("chara"), nullptr);
    stage.FlipPages();
    stage.Render();
    SurfacePtr shot = std::make_shared<CSurface>();
    stage.Renderer()->Capture(shot);
    EXPECT_EQ(PixelAt(*shot, 0, 0), 0xFF000000u);
}

} // namespace
