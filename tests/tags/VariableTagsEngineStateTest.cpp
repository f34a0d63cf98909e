/*
 * Exercises the var tag's system lookups that read engine state: screen and window flags,
 * message-layer extents, recorded message and backlog blocks, layer properties and sound channels.
 * The fixture wires a fake engine to a real stage and to the mode, sound and variable tag
 * families. Each test changes the stage, save data, backlog or mixer directly, then calls Var. Var
 * clears every variable, runs one var block into the name r and returns the whole variable map, so
 * each expectation also proves nothing else was written. PlaceLayer builds the layer tree,
 * RunSound starts sounds, and AddFields turns an expected LayerFields into the flat keys
 * get_layer_info writes.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/TweenRegistry.h"
#include "display/OrvanteLayer.h"
#include "media/SoundTestKit.h"
#include "media/sound/SoundManager.h"
#include "media/sound/SoundPlayer.h"
#include "platform/null/MemoryRenderWindow.h"
#include "platform/null/NullWindow.h"
#include "shell/GameWindow.h"
#include "stage/Stage.h"
#include "support/TempDir.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"
#include "tags/VariableTags.h"
#include "text/BackLog.h"
#include "text/FontRenderer.h"
#include "text/LinkableTextLayer.h"

namespace {

using Vars = std::map<std::string, std::string>;

// A message layer whose text extent is set by the test.
class MeasuredTextLayer : public CLinkableTextLayer {
public:
    // The font renderer is built over an empty font list. The three extent getters return the
    // public fields below rather than anything measured from laid-out text.
    explicit MeasuredTextLayer(const RendererPtr& renderer)
        : CLinkableTextLayer(std::make_shared<CFontRenderer>(std::vector<FontPtr>{}, renderer), renderer) {}
    float GetMaxLineWidth() const override { return maxLineWidth; }
    float GetTextHeight() const override { return textHeight; }
    float GetLastLineWidth() const override { return lastLineWidth; }

    // Tests set these to fractional values to check how the variable tag turns them into integers.
    float maxLineWidth = 0.0f;
    float textHeight = 0.0f;
    float lastLineWidth = 0.0f;
};

// What "get_layer_info" writes for one layer.
struct LayerFields {
    // The defaults are what an untouched leaf reports: alpha 255, scales of 100 percent, colour
    // multiply 0xFFFFFF and visible 1. Width and height stay 0, as for a container, until a test
    // sets them from the picture.
    int left = 0, top = 0, width = 0, height = 0, alpha = 255, xscale = 100, yscale = 100, rotate = 0;
    int layermode = 0, negative = 0, grayscale = 0, colormultiply = 0xFFFFFF;
    std::string shader;
    int visible = 1;
};

// Writes the thirteen numeric fields as prefix plus field name in decimal, plus shader as a raw
// string. For example, prefix "r.0." gives keys like "r.0.left", and colormultiply 0x80FF40 is
// written as its decimal value. Keys already in out with the same names are overwritten; all other
// keys are kept.
void AddFields(Vars& out, const std::string& prefix, const LayerFields& f) {
    const std::pair<const char*, int> numbers[] = {
        {"left", f.left},           {"top", f.top},
        {"width", f.width},         {"height", f.height},
        {"alpha", f.alpha},         {"xscale", f.xscale},
        {"yscale", f.yscale},       {"rotate", f.rotate},
        {"layermode", f.layermode}, {"negative", f.negative},
        {"grayscale", f.grayscale}, {"colormultiply", f.colormultiply},
        {"visible", f.visible}};
    for (const auto& [field, value] : numbers)
        out[prefix + field] = std::to_string(value);
    out[prefix + "shader"] = f.shader;
}

// The variable family on a fake engine with a real stage (a 640 x 480 game in a smaller
// window), a backlog and the sound family mixing into a device the test pulls by hand.
class VariableTagsEngineStateTest : public ::testing::Test {
protected:
    // The stage pointer is set before any tag runs. The variable and sound families register into
    // the same map, so var and the sound tags are reachable from one script.
    VariableTagsEngineStateTest() {
        engine.stage = &stage;
        tags.AddTags(map);
        sound.AddTags(map);
    }
    // Tween registries outlive the fixture, so entries made during one test are cleared before the
    // next.
    void TearDown() override { ClearTweenRegistries(); }

    // The game size 640 x 480 is what screen_width and screen_height must report, even though the
    // render window is only 320 x 240.
    static CDynamicVariables Settings() {
        CDynamicVariables settings;
        settings.SetInt("ini.Width", 640);
        settings.SetInt("ini.Height", 480);
        return settings;
    }
    // [var name=r system=... params] on empty variables; what it wrote.
    Vars Var(const std::string& system, CScriptBlock::Params params = {}) {
        // Clear("") empties every variable, so the returned map holds only what this var call
        // wrote. The name and system entries overwrite any same keys the caller passed.
        engine.Variables().Clear("");
        params["name"] = "r";
        params["system"] = system;
        CScriptBlock block("var", 1);
        block.params = params;
        map.at("var")(block, false);
        Vars out;
        engine.Variables().ToStringMap(out);
        return out;
    }
    // A leaf with a 32 x 16 picture at `path`, committed to the fore state; its page.
    LayerPtr PlaceLayer(const std::string& path) {
        // Create returning false means success here, as with the other fallible calls these tests
        // guard with EXPECT_FALSE or ASSERT_FALSE.
        SurfacePtr surface = stage.Renderer()->CreateSurface();
        EXPECT_FALSE(surface->Create(32, 16, SURFACE_ARGB32, 0));
        LayerPtr layer = stage.Renderer()->CreateLayer();
        layer->SetSurface(surface);
        // A dotted path such as "a.b" also brings the container "a" into the tree; the listing
        // test expects that container with zero width and height.
        stage.RootLayer()->SetLayer(path, stage.NewNode(layer));
        stage.RootLayer()->CommitBackPage();
        return layer;
    }
    void RunSound(std::string script) {
        // Every literal WAVE in the script is replaced by the quoted path of the test sound, so
        // the scripts stay short.
        const std::string wave = "\"" + TestDataPath("sounds/wav_s16_mono_22050") + "\"";
        for (size_t at = script.find("WAVE"); at != std::string::npos; at = script.find("WAVE", at))
            script.replace(at, 4, wave);
        engine.Run(map, script);
    }

    // Members are declared in dependency order. The stage takes the window, the sound tags take
    // the mode tags and the mixer rig, and the variable tags take the sound tags, so each is
    // constructed after what it uses.
    CMemoryRenderWindow window{320, 240};
    CStage stage{&window, Settings()};
    CFakeEngine engine;
    // Sound is mixed only when a test calls rig.device->Pull, which lets a test advance playback a
    // fixed number of frames at a time.
    MixerRig rig;
    CModeTags modes{engine};
    CSoundTags sound{engine, modes, std::make_shared<CFileFactory>(),
                     std::make_shared<CSoundPlayerFactory>(rig.mixer)};
    CVariableTags tags{engine, sound};
    TagMap map;
};

TEST_F(VariableTagsEngineStateTest, ScreenSizeIsTheGameScreensAndWindowStateTheMainWindows) {
    // The screen size comes from the game settings, not from the 320 x 240 render window.
    EXPECT_EQ(Var("screen_width"), (Vars{{"r", "640"}}));
    EXPECT_EQ(Var("screen_height"), (Vars{{"r", "480"}}));
    // No window yet.
    EXPECT_EQ(Var("fullscreen"), (Vars{{"r", "0"}}));
    EXPECT_EQ(Var("minimize"), (Vars{{"r", "0"}}));

    // Once a CGameWindow exists over a null native window, fullscreen and minimize follow that
    // window's state, as the following checks show.
    auto native = std::make_shared<CNullWindow>();
    CGameWindow mainWindow(native);
    ASSERT_FALSE(mainWindow.Create(0, 0, 320, 240, "", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr));
    EXPECT_EQ(Var("fullscreen"), (Vars{{"r", "0"}}));
    EXPECT_EQ(Var("minimize"), (Vars{{"r", "0"}}));
    native->Minimize();
    EXPECT_EQ(Var("minimize"), (Vars{{"r", "1"}}));
    ASSERT_FALSE(mainWindow.ToggleFullscreen()); // restores the window first
    // Switching to fullscreen while minimized leaves fullscreen at 1 and minimize back at 0.
    EXPECT_EQ(Var("fullscreen"), (Vars{{"r", "1"}}));
    EXPECT_EQ(Var("minimize"), (Vars{{"r", "0"}}));
    mainWindow.Destroy();
}

TEST_F(VariableTagsEngineStateTest, MessageLayerExtentIsTruncatedAndZeroWithoutALayer) {
    auto layer = std::make_shared<MeasuredTextLayer>(stage.Renderer());
    layer->maxLineWidth = 311.9f;
    layer->textHeight = 47.5f;
    layer->lastLineWidth = 0.99f;
    stage.SetCurrentMessageLayer(layer);
    // Values are truncated, not rounded: 311.9 gives 311, 47.5 gives 47, and 0.99 gives 0.
    EXPECT_EQ(Var("get_message_layer_width"), (Vars{{"r", "311"}}));
    EXPECT_EQ(Var("get_message_layer_height"), (Vars{{"r", "47"}}));
    EXPECT_EQ(Var("get_message_layer_line_width"), (Vars{{"r", "0"}}));

    // With no current message layer, each of the three reads still writes r, as 0, instead of
    // leaving it unset.
    stage.SetCurrentMessageLayer(nullptr);
    for (const char* system :
         {"get_message_layer_width", "get_message_layer_height", "get_message_layer_line_width"})
        EXPECT_EQ(Var(system), (Vars{{"r", "0"}})) << system;
}

// get_message_tags reads the save data's block list and font list for the id. With allfont on,
// each font's property string comes first, then each block serialised as name,param,value. For msg
// that is 2 fonts plus 2 blocks, so r.size is 4. An id with a font list but no block entry writes
// nothing at all, not even r.size.
TEST_F(VariableTagsEngineStateTest, MessageTagsNumberTheStylesFirstThenTheBlocks) {
    CFontProperty small, large;
    small.size = 12;
    large.size = 40;
    CScriptBlock print("print");
    print.params = {{"data", "a,b"}};
    CScriptBlock font("font");
    font.params = {{"size", "40"}};
    CSaveData& save = engine.SaveData();
    save.messageBlocks["msg"] = {print, font};
    save.messageLayerFonts["msg"] = {small, large};
    save.messageBlocks["nofonts"] = {print};
    save.messageBlocks["empty"] = {};
    save.messageLayerFonts["empty"] = {large};
    save.messageLayerFonts["fontsonly"] = {small};

    const std::string smallText = small.ToPropertyString(), largeText = large.ToPropertyString();
    // The two styles must serialise differently; otherwise the ordering checks below could not
    // tell the fonts apart.
    ASSERT_NE(smallText, largeText);
    // The comma inside the value a,b is escaped with a backslash so it is not read as a field
    // separator.
    const std::string printText = "print,data,a\\,b", fontText = "font,size,40";
    struct Case {
        CScriptBlock::Params params;
        Vars written;
    };
    // "empty" has a block entry with no blocks, so it writes r.size 0 without allfont, and its one
    // font with allfont.
    const Case cases[] = {
        {{{"id", "msg"}, {"allfont", "1"}},
         {{"r.0", smallText}, {"r.1", largeText}, {"r.2", printText}, {"r.3", fontText}, {"r.size", "4"}}},
        {{{"id", "msg"}, {"allfont", ""}}, // present and empty: on
         {{"r.0", smallText}, {"r.1", largeText}, {"r.2", printText}, {"r.3", fontText}, {"r.size", "4"}}},
        {{{"id", "msg"}}, {{"r.0", printText}, {"r.1", fontText}, {"r.size", "2"}}},
        {{{"id", "msg"}, {"allfont", "0"}}, {{"r.0", printText}, {"r.1", fontText}, {"r.size", "2"}}},
        {{{"id", "nofonts"}, {"allfont", "1"}}, {{"r.0", printText}, {"r.size", "1"}}},
        {{{"id", "empty"}, {"allfont", "1"}}, {{"r.0", largeText}, {"r.size", "1"}}},
        {{{"id", "empty"}}, {{"r.size", "0"}}},
        // No recorded blocks: nothing, styles or not.
        {{{"id", "fontsonly"}, {"allfont", "1"}}, {}},
        {{{"id", "other"}, {"allfont", "1"}}, {}},
        {{}, {}}, // the default layer "" has no entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.params.count("id") ? c.params.at("id") : "(absent)") +
                     (c.params.count("allfont") ? " allfont=" + c.params.at("allfont") : ""));
        EXPECT_EQ(Var("get_message_tags", c.params), c.written);
    }
    // None of these cases, unknown ids included, logs an error.
    EXPECT_TRUE(engine.log.empty());
}

TEST_F(VariableTagsEngineStateTest, BacklogPagesAreCountedAndListedInRangeOnly) {
    // An empty backlog reports 0 pages.
    EXPECT_EQ(Var("get_backlog_size"), (Vars{{"r", "0"}}));
    CFontProperty start;
    start.size = 18;
    CScriptBlock first("print");
    first.params = {{"data", "one"}};
    CScriptBlock second("print");
    second.params = {{"data", "two"}};
    // A block with no parameters serialises as its bare name, "r".
    CScriptBlock newline("r");
    engine.Backlog().AddPage(nullptr, {start}, {first}, true, "");
    engine.Backlog().AddPage(nullptr, {start}, {second, newline}, true, "");
    ASSERT_EQ(engine.Backlog().GetBlockLists().size(), 2u);
    const std::string startText = start.ToPropertyString();

    EXPECT_EQ(Var("get_backlog_size"), (Vars{{"r", "2"}}));
    struct Case {
        CScriptBlock::Params params;
        Vars written;
    };
    // The page index is parsed leniently: " +1" reads as 1. An index that is negative or not below
    // the page count writes nothing, even with allfont. Page 1 with allfont puts the starting font
    // first, giving 1 font plus 2 blocks, so r.size is 3.
    const Case cases[] = {
        {{{"page", "0"}}, {{"r.0", "print,data,one"}, {"r.size", "1"}}},
        {{{"page", "1"}}, {{"r.0", "print,data,two"}, {"r.1", "r"}, {"r.size", "2"}}},
        {{{"page", " +1"}, {"allfont", "1"}},
         {{"r.0", startText}, {"r.1", "print,data,two"}, {"r.2", "r"}, {"r.size", "3"}}},
        {{}, {{"r.0", "print,data,one"}, {"r.size", "1"}}}, // absent reads as 0
        {{{"page", "-1"}}, {}},
        {{{"page", "2"}}, {}}, // the page count
        {{{"page", "-1"}, {"allfont", "1"}}, {}},
        {{{"page", "2"}, {"allfont", "1"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.count("page") ? c.params.at("page") : "(absent)");
        EXPECT_EQ(Var("get_backlog_tags", c.params), c.written);
    }
    // Out-of-range pages are silent; none of the cases logs an error.
    EXPECT_TRUE(engine.log.empty());
}

TEST_F(VariableTagsEngineStateTest, LayerInfoConvertsTheBackPagesProperties) {
    LayerPtr layer = PlaceLayer("a.b");
    // Each property is converted by truncation toward zero. Left 10.9 gives 10, top -3.7 gives -3,
    // and rotate -30.7 gives -30. Alpha 0.5 times 255 is 127.5, which gives 127. Scales 1.5 and
    // 0.25 become the percentages 150 and 25. Flags become 1 or 0, and layermode is the blend
    // mode's enum value.
    layer->SetLeft(10.9f);
    layer->SetTop(-3.7f);
    layer->SetAlpha(0.5f);
    layer->SetXScale(1.5f);
    layer->SetYScale(0.25f);
    layer->SetRotate(-30.7f);
    layer->SetBlendMode(BLEND_ADD);
    layer->SetNegative(true);
    layer->SetGrayscale(true);
    layer->SetColorMultiply(0x80FF40);
    layer->SetShader("wave");
    layer->SetVisible(false);
    LayerFields expected;
    expected.left = 10;
    expected.top = -3;
    // Width and height come from the 32 x 16 surface that PlaceLayer attached.
    expected.width = 32;
    expected.height = 16;
    expected.alpha = 127;
    expected.xscale = 150;
    expected.yscale = 25;
    expected.rotate = -30;
    expected.layermode = BLEND_ADD;
    expected.negative = 1;
    expected.grayscale = 1;
    expected.colormultiply = 0x80FF40;
    expected.shader = "wave";
    expected.visible = 0;
    Vars written;
    AddFields(written, "r.", expected);
    EXPECT_EQ(Var("get_layer_info", {{"id", "a.b"}}), written);

    // A prepared back page is the one read; the fore page shows the old state meanwhile.
    auto node = std::dynamic_pointer_cast<COrvanteLayer>(stage.RootLayer()->FindLayer("a.b"));
    ASSERT_NE(node, nullptr);
    // Only the prepared back page gets alpha 1.0, while the fore page keeps 0.5. The expected 255
    // therefore shows that get_layer_info reads the back page.
    node->PrepareBackPage()->SetAlpha(1.0f);
    expected.alpha = 255;
    written.clear();
    AddFields(written, "r.", expected);
    EXPECT_EQ(Var("get_layer_info", {{"id", "a.b"}}), written);

    // A sibling, a child of a leaf, an unknown root and an empty id all write nothing, not even
    // zero fields.
    for (const char* missing : {"a.c", "a.b.c", "x", ""})
        EXPECT_EQ(Var("get_layer_info", {{"id", missing}}), Vars{}) << missing;
}

TEST_F(VariableTagsEngineStateTest, LayerListingIsNumberedOrKeyedByPath) {
    // Without an id, every node is listed. An empty tree still writes r.size 0 in both styles.
    EXPECT_EQ(Var("get_layer_info"), (Vars{{"r.size", "0"}}));
    EXPECT_EQ(Var("get_layer_info", {{"style", "map"}}), (Vars{{"r.size", "0"}}));

    PlaceLayer("c")->SetLeft(7.0f);
    PlaceLayer("a.b")->SetTop(5.0f);
    // Listed in the order a, a.b, c, although c was placed first. The implicitly created container
    // a reports default properties with zero width and height.
    LayerFields container; // "a": a container holds properties only
    container.width = container.height = 0;
    LayerFields leafB, leafC;
    leafB.width = leafC.width = 32;
    leafB.height = leafC.height = 16;
    leafB.top = 5;
    leafC.left = 7;
    const std::pair<const char*, LayerFields*> layers[] = {{"a", &container}, {"a.b", &leafB}, {"c", &leafC}};

    struct Case {
        CScriptBlock::Params params;
        bool byPath;
    };
    // Only the exact style "map" keys entries by path. "Map" falls back to numbered entries, so
    // the style match is case-sensitive.
    const Case cases[] = {{{}, false}, {{{"style", "map"}}, true}, {{{"style", "Map"}}, false}};
    for (const Case& c : cases) {
        Vars written{{"r.size", "3"}};
        // The counter advances only in the numbered style. Each entry also gets an id key holding
        // its path.
        int i = 0;
        for (const auto& [path, fields] : layers) {
            const std::string key = "r." + (c.byPath ? std::string(path) : std::to_string(i++)) + ".";
            written[key + "id"] = path;
            AddFields(written, key, *fields);
        }
        EXPECT_EQ(Var("get_layer_info", c.params), written) << "by path: " << c.byPath;
    }
}

TEST_F(VariableTagsEngineStateTest, SoundInfoReportsTheMusicAndEveryChannel) {
    // Nothing plays: the music's id 0 is no sound of the manager.
    EXPECT_EQ(Var("get_sound_info"),
              (Vars{{"r.playing", "0"}, {"r.gain", "-1"}, {"r.pan", "0"}, {"r.size", "0"}}));

    RunSound("[splay file=WAVE gain=700 pan=250][seplay id=once file=WAVE gain=900 pan=-100]"
             "[seplay id=b file=WAVE loop=1 gain=600]");
    // If the script logged an error, the first message is printed with the failure.
    ASSERT_TRUE(engine.log.empty()) << engine.log[0];
    // The numeric channel of the effect started with id=once, used to poll its state directly.
    const int32_t once = sound.EffectChannels().at("once");
    EXPECT_EQ(Var("get_sound_info", {{"id", "once"}}),
              (Vars{{"r.playing", "1"}, {"r.gain", "900"}, {"r.pan", "-100"}}));
    // The one-shot plays to its end (a second of sound).
    for (int pulls = 0; pulls < 200 && sound.Effects().GetState(once) != SOUND_STOPPED; ++pulls) {
        rig.device->Pull(2205);
        sound.Update();
    }
    ASSERT_EQ(sound.Effects().GetState(once), SOUND_STOPPED);

    struct Case {
        CScriptBlock::Params params;
        Vars written;
    };
    // A stopped one-shot keeps its gain and pan but reports playing 0, while the looping effect b
    // reports 2. Unknown or empty ids write only playing 0. With no id, the music fields sit at
    // the top level and each effect is numbered, with b before once even though once was started
    // first.
    const Case cases[] = {
        {{{"id", "once"}}, {{"r.playing", "0"}, {"r.gain", "900"}, {"r.pan", "-100"}}},
        {{{"id", "b"}}, {{"r.playing", "2"}, {"r.gain", "600"}, {"r.pan", "0"}}},
        {{{"id", "nothing"}}, {{"r.playing", "0"}}},
        {{{"id", ""}}, {{"r.playing", "0"}}},
        {{},
         {{"r.playing", "2"},
          {"r.gain", "700"},
          {"r.pan", "250"},
          {"r.size", "2"},
          {"r.0.id", "b"},
          {"r.0.playing", "2"},
          {"r.0.gain", "600"},
          {"r.0.pan", "0"},
          {"r.1.id", "once"},
          {"r.1.playing", "0"},
          {"r.1.gain", "900"},
          {"r.1.pan", "-100"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.count("id") ? c.params.at("id") : "(absent)");
        EXPECT_EQ(Var("get_sound_info", c.params), c.written);
    }
}

} // namespace
