/*
 * Tests for the layer tags, each run as script text through the fixture's Run, where an empty
 * result means nothing was reported and a second argument of true replays the tags without
 * recording them. The tags build, change, rename and delete nodes in the stage's layer tree, while
 * the save data keeps a tag history per path and the stage's surface manager holds every image a
 * layer borrows. Each test checks all three after the run: the tree through Node, the histories
 * through Recorded and RecordedPaths, and the loaded images through IsLoaded. Some also draw a
 * frame and compare it as palette letters.
 */
#include "LayerTagsFixture.h"

#include "TagErrorTexts.h"
#include "tags/LayerTags.h"
#include "text/LinkableTextLayer.h"

namespace {

// The expected ending of the report for a shader file that cannot be found; Reported compares it
// against the end of each output line.
const std::string kFileNotFound = "指定されたファイルが見つかりません。";

using LayerTagsTest = LayerTagsFixture;

// Each case first goes through ParseSolidColour alone and then through an lyc tag, so the parser
// and the surface the tag builds must agree. For example, "0x1234" gives RGB32 with the alpha
// forced to 0xFF (0xFF001234), "12345" gives ARGB32 with alpha 0, and unreadable digits such as
// "zzzzzz" still give RGB32, opaque black.
TEST_F(LayerTagsTest, PlainColourFormatFollowsTheLengthOfTheText) {
    struct Case {
        const char* text;
        int32_t format;
        uint32_t pixel;
    } cases[] = {
        {"FF0000", SURFACE_RGB32, 0xFFFF0000u},      {"0xFF0000", SURFACE_RGB32, 0xFFFF0000u},
        {"0X00ff00", SURFACE_RGB32, 0xFF00FF00u},    {"80FF0000", SURFACE_ARGB32, 0x80FF0000u},
        {"0x80FF0000", SURFACE_ARGB32, 0x80FF0000u}, {"0x1234", SURFACE_RGB32, 0xFF001234u},
        {"12345", SURFACE_ARGB32, 0x00012345u},      {"1234567", SURFACE_ARGB32, 0x01234567u},
        {"0xABCDEF12", SURFACE_ARGB32, 0xABCDEF12u}, {"", SURFACE_ARGB32, 0u},
        {"zzzzzz", SURFACE_RGB32, 0xFF000000u},
    };
    for (const Case& c : cases) {
        const SolidColour colour = ParseSolidColour(c.text);
        EXPECT_EQ(colour.format, c.format) << c.text;
        EXPECT_EQ(colour.value, c.pixel) << c.text;
        // The tag makes exactly that surface.
        EXPECT_TRUE(
            Run(std::string("[lyc id=c file=none width=2 height=1 color=\"") + c.text + "\"]").empty());
        // Every case reuses the id c, so each lyc replaces the previous layer; Node always finds
        // the newest one.
        const OrvanteLayerPtr node = Node("c");
        ASSERT_NE(node, nullptr) << c.text;
        const SurfacePtr surface = node->GetBackPage()->GetSurface();
        ASSERT_NE(surface, nullptr) << c.text;
        EXPECT_EQ(surface->GetFormat(), c.format) << c.text;
        // Pixel (1, 0) is the second of the 2 x 1 surface, so the whole surface must be filled,
        // not only its first pixel.
        EXPECT_EQ(uint32_t(surface->GetPixel({1, 0})), c.pixel) << c.text;
    }
}

// With width, height and color given, the missing file is ignored and no report appears. The
// anchor is half the size, 8 x 4 giving (4, 2), yet the unscaled layer still covers columns 0 to 7
// and rows 0 to 3.
TEST_F(LayerTagsTest, PlainColourLayerIsAnchoredAtItsCentre) {
    ASSERT_TRUE(Run("[lyc id=bg file=missing.png width=8 height=4 color=FF0000]").empty());
    const OrvanteLayerPtr node = Node("bg");
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->GetBackPage()->GetAnchorX(), 4.0f);
    EXPECT_FLOAT_EQ(node->GetBackPage()->GetAnchorY(), 2.0f);
    Show();
    EXPECT_EQ(Picture(),
              (Rows{"RRRRRRRR........", "RRRRRRRR........", "RRRRRRRR........", "RRRRRRRR........",
                    "................", "................", "................", "................"}));
    // Scaled about the anchor: the middle half stays.
    ASSERT_TRUE(Run("[lyprop id=bg xscale=50 yscale=50]").empty());
    // At 50 percent about the anchor (4, 2), the 8 x 4 block shrinks to 4 x 2, covering columns 2
    // to 5 and rows 1 and 2, as the rows below show.
    Show();
    EXPECT_EQ(Picture(),
              (Rows{"................", "..RRRR..........", "..RRRR..........", "................",
                    "................", "................", "................", "................"}));
    // The creation block lists its parameters sorted by key, not in the order the tag gave them.
    EXPECT_EQ(Recorded("bg"), (Texts{"[lyc color=FF0000 file=missing.png height=4 id=bg width=8]",
                                     "[lyprop id=bg xscale=50 yscale=50]"}));
}

// The mask has alpha 255 only in columns 0 and 1. Placed at (1, 1), only screen columns 1 and 2 of
// rows 1 and 2 show green.
TEST_F(LayerTagsTest, PictureWithMaskShowsThroughTheMask) {
    WritePlainPng("green.png", 4, 2, 0xFF00FF00u);
    WritePng("half.png", 4, 2, SURFACE_A8, [](int x, int) { return x < 2 ? 255u : 0u; });
    ASSERT_TRUE(Run("[lyc id=pic file=green.png mask=half.png][lyprop id=pic left=1 top=1]").empty());
    Show();
    EXPECT_EQ(Picture(),
              (Rows{"................", ".GG.............", ".GG.............", "................",
                    "................", "................", "................", "................"}));
    // While the layer lives, both the picture and its mask stay held by the surface manager.
    EXPECT_TRUE(IsLoaded("green.png"));
    EXPECT_TRUE(IsLoaded("half.png"));
    // The images go back to the manager with the layer.
    EXPECT_TRUE(Run("[lydel id=pic]").empty());
    // A frame is committed and drawn before the images are checked for release.
    Show();
    EXPECT_FALSE(IsLoaded("green.png"));
    EXPECT_FALSE(IsLoaded("half.png"));
}

// Every script below must report kFileUnusable and leave the old layer, its history and the image
// map exactly as they were. The third case gives height and color but no width, so it falls back
// to the missing file.
TEST_F(LayerTagsTest, RefusedPictureOrMaskChangesNothingAndKeepsNothing) {
    WritePlainPng("green.png", 4, 2, 0xFF00FF00u);
    WritePlainPng("colour-mask.png", 4, 2, 0xFFFFFFFFu);
    ASSERT_TRUE(Run("[lyc id=old file=x width=2 height=2 color=0000FF]").empty());
    const OrvanteLayerPtr old = Node("old");
    const Texts before = Recorded("old");
    struct Case {
        const char* script;
    } cases[] = {
        {"[lyc id=old file=missing.png]"},
        {"[lyc id=old file=missing.png width=2 height=2]"},
        {"[lyc id=old file=missing.png height=2 color=FF0000]"},
        {"[lyc id=old file=green.png mask=missing.png]"},
        // A 32-bit mask is refused, and both images go back.
        {"[lyc id=old file=green.png mask=colour-mask.png]"},
        {"[lyc id=old file=missing.png width=2 height=2 color=FF0000 mask=colour-mask.png]"},
        // Larger than any picture the engine makes.
        {"[lyc id=old file=missing.png width=16385 height=1 color=FF0000]"},
    };
    // The node pointer is compared, not just its presence, so a refused tag must not rebuild the
    // layer.
    for (const Case& c : cases) {
        EXPECT_TRUE(Reported(Run(c.script), kFileUnusable)) << c.script;
        EXPECT_EQ(Node("old"), old) << c.script;
        EXPECT_EQ(Recorded("old"), before) << c.script;
        EXPECT_FALSE(IsLoaded("green.png")) << c.script;
        EXPECT_FALSE(IsLoaded("colour-mask.png")) << c.script;
    }
}

// A 2 x 2 mask on a 4 x 2 picture is refused quietly: the layer is still made, without a mask, and
// only the mask is released.
TEST_F(LayerTagsTest, MaskOfAnotherSizeIsDroppedAndHandedBack) {
    WritePlainPng("green.png", 4, 2, 0xFF00FF00u);
    WritePng("small.png", 2, 2, SURFACE_A8, [](int, int) { return 0u; });
    ASSERT_TRUE(Run("[lyc id=pic file=green.png mask=small.png]").empty());
    ASSERT_NE(Node("pic"), nullptr);
    EXPECT_EQ(Node("pic")->GetBackPage()->GetMaskSurface(), nullptr);
    EXPECT_FALSE(IsLoaded("small.png"));
    EXPECT_TRUE(IsLoaded("green.png"));
}

// Zero or negative widths still create the node and report nothing; the first screen row stays
// black.
TEST_F(LayerTagsTest, EmptyPlainColourIsAcceptedAndShowsNothing) {
    for (const char* size : {"width=0 height=4", "width=-3 height=2"}) {
        EXPECT_TRUE(Run(std::string("[lyc id=e file=x color=FF0000 ") + size + "]").empty()) << size;
        ASSERT_NE(Node("e"), nullptr) << size;
        Show();
        EXPECT_EQ(Picture()[0], "................") << size;
    }
}

// Recreating a discards everything below it, the histories of a.x and a.y.z included. Its own
// earlier lyprop is dropped too, since the new history holds only the new creation block, while b
// is untouched.
TEST_F(LayerTagsTest, CreatingReplacesTheSubtreeWithItsHistories) {
    ASSERT_TRUE(Run("[lyc id=a.x file=- width=1 height=1 color=FF0000]"
                    "[lyc id=a.y.z file=- width=1 height=1 color=FF0000]"
                    "[lyprop id=a left=3][lyc id=b file=- width=1 height=1 color=FF0000]")
                    .empty());
    // Recorded paths come back sorted, which the expected lists rely on.
    EXPECT_EQ(RecordedPaths(), (Texts{"a", "a.x", "a.y.z", "b"}));
    ASSERT_TRUE(Run("[lyc id=a file=- width=2 height=1 color=00FF00]").empty());
    EXPECT_EQ(RecordedPaths(), (Texts{"a", "b"}));
    EXPECT_EQ(Recorded("a"), (Texts{"[lyc color=00FF00 file=- height=1 id=a width=2]"}));
    ASSERT_NE(Node("a"), nullptr);
    EXPECT_TRUE(Node("a")->IsLeaf());
    EXPECT_EQ(Node("a.x"), nullptr);
}

// Both delete tags run through the same steps, so each iteration must leave the tree and histories
// empty for the next.
TEST_F(LayerTagsTest, DeletingRemovesTheSubtreeWithItsHistories) {
    for (const char* tag : {"lydel", "animedel"}) {
        ASSERT_TRUE(Run("[lyc id=a.b.c file=- width=1 height=1 color=FF0000][lyprop id=a.b top=1]"
                        "[lyprop id=a top=2][lyc id=ab file=- width=1 height=1 color=FF0000]")
                        .empty());
        EXPECT_TRUE(Run(std::string("[") + tag + " id=a]").empty()) << tag;
        EXPECT_EQ(Node("a"), nullptr) << tag;
        // ab shares the text prefix of a but is not below it, so it survives the deletion of a.
        EXPECT_NE(Node("ab"), nullptr) << tag;
        EXPECT_EQ(RecordedPaths(), (Texts{"ab"})) << tag;
        // Nothing there: silent, nothing changes.
        EXPECT_TRUE(Run(std::string("[") + tag + " id=missing][" + tag + " id=ab.below]").empty()) << tag;
        EXPECT_EQ(RecordedPaths(), (Texts{"ab"})) << tag;
        // Deleting ab here empties the histories before the second tag's pass.
        EXPECT_TRUE(Run(std::string("[") + tag + " id=ab]").empty());
    }
}

TEST_F(LayerTagsTest, LayerWithoutIdKeepsTheOtherHistories) {
    // The empty id names the child under the empty name only, not the whole tree.
    ASSERT_TRUE(
        Run("[lyc id=a file=- width=1 height=1 color=FF0000][lyc id=b.c file=- width=1 height=1 color=FF0000]"
            "[lyc file=- width=1 height=1 color=00FF00]")
            .empty());
    // The tag without an id records its history under the empty path, which sorts first.
    EXPECT_EQ(RecordedPaths(), (Texts{"", "a", "b.c"}));
    EXPECT_NE(Node(""), nullptr);
    EXPECT_TRUE(Run("[lydel]").empty());
    EXPECT_EQ(RecordedPaths(), (Texts{"a", "b.c"}));
    EXPECT_NE(Node("a"), nullptr);
}

// a.d is deleted outright and a.e.f after creation, so a.e is only an implicit container with no
// history of its own.
TEST_F(LayerTagsTest, RenamingMovesTheHistoriesWithTheirIds) {
    ASSERT_TRUE(Run("[lyc id=a.c file=- width=1 height=1 color=FF0000][lyprop id=a.c left=1]"
                    "[lyc id=a.d file=- width=1 height=1 color=FF0000][lyprop id=a top=2][lydel id=a.d]"
                    "[lyc id=a.e.f file=- width=1 height=1 color=FF0000][lydel id=a.e.f]"
                    "[lyc id=a.e.g file=- width=1 height=1 color=FF0000]")
                    .empty());
    // The node pointer is kept to show that renaming moves the same subtree rather than building a
    // new one.
    const OrvanteLayerPtr moved = Node("a");
    EXPECT_TRUE(Run("[lyrename id=a to=b]").empty());
    EXPECT_EQ(Node("a"), nullptr);
    EXPECT_EQ(Node("b"), moved);
    EXPECT_NE(Node("b.c"), nullptr);
    // a.e has no history and gets none.
    EXPECT_EQ(RecordedPaths(), (Texts{"b", "b.c", "b.e.g"}));
    // Moved histories have their id parameter rewritten to the new path.
    EXPECT_EQ(Recorded("b"), (Texts{"[lyprop id=b top=2]"}));
    EXPECT_EQ(Recorded("b.c"),
              (Texts{"[lyc color=FF0000 file=- height=1 id=b.c width=1]", "[lyprop id=b.c left=1]"}));
    // Renaming a path that no longer exists reports kLayerNotFound and leaves every history in
    // place.
    EXPECT_TRUE(Reported(Run("[lyrename id=a to=c]"), kLayerNotFound));
    EXPECT_EQ(RecordedPaths(), (Texts{"b", "b.c", "b.e.g"}));
}

// Renaming onto b discards b's own subtree, b.q included, together with the histories of b and
// b.q. Only a's creation block, now reading id=b, remains.
TEST_F(LayerTagsTest, RenamingOntoAnOccupiedPathDropsTheReplacedHistories) {
    ASSERT_TRUE(Run("[lyc id=a file=- width=1 height=1 color=FF0000]"
                    "[lyc id=b.q file=- width=1 height=1 color=FF0000][lyprop id=b left=4]")
                    .empty());
    EXPECT_TRUE(Run("[lyrename id=a to=b]").empty());
    EXPECT_EQ(Node("b.q"), nullptr);
    EXPECT_EQ(RecordedPaths(), (Texts{"b"}));
    EXPECT_EQ(Recorded("b"), (Texts{"[lyc color=FF0000 file=- height=1 id=b width=1]"}));
}

TEST_F(LayerTagsTest, RenamingIntoOrAboveItselfKeepsEachHistoryApart) {
    ASSERT_TRUE(Run("[lyc id=a.b file=- width=1 height=1 color=FF0000][lyc id=a.c file=- width=1 height=1 "
                    "color=FF0000]"
                    "[lyprop id=a left=1][lyprop id=a.b left=2]")
                    .empty());
    EXPECT_TRUE(Run("[lyrename id=a to=a.b]").empty());
    EXPECT_NE(Node("a.b.b"), nullptr);
    EXPECT_EQ(Recorded("a.b"), (Texts{"[lyprop id=a.b left=1]"}));
    EXPECT_EQ(Recorded("a.b.b"),
              (Texts{"[lyc color=FF0000 file=- height=1 id=a.b.b width=1]", "[lyprop id=a.b.b left=2]"}));
    EXPECT_EQ(RecordedPaths(), (Texts{"a.b", "a.b.b", "a.b.c"}));
    // And back up: the container a.b goes to a, replacing the container a that held it.
    EXPECT_TRUE(Run("[lyrename id=a.b to=a]").empty());
    EXPECT_EQ(RecordedPaths(), (Texts{"a", "a.b", "a.c"}));
    EXPECT_EQ(Recorded("a"), (Texts{"[lyprop id=a left=1]"}));
    EXPECT_EQ(Recorded("a.b"),
              (Texts{"[lyc color=FF0000 file=- height=1 id=a.b width=1]", "[lyprop id=a.b left=2]"}));
}

// Besides the tree, a message layer keeps state in the stage's message layer table, its tween ids
// and six save data maps keyed by its name. Each of these is filled under m so the rename can be
// shown to move every one to n.
TEST_F(LayerTagsTest, RenamingAMessageLayerMovesItsStores) {
    stage->SelectMessageLayer("m", 1);
    ASSERT_NE(Node("m"), nullptr);
    ASSERT_TRUE(Run("[lyprop id=m left=2]").empty());
    CSaveData& data = engine->SaveData();
    data.messageBlocks["m"] = {CScriptBlock("print", 1)};
    data.messageLayerFonts["m"] = {CFontProperty()};
    for (auto* store :
         {&data.prohibitBlocks, &data.pendingProhibitBlocks, &data.layoutBlocks, &data.pendingLayoutBlocks})
        (*store)["m"] = CScriptBlock("indent", 2);
    stage->AddMessageLayerTween("m", 7);
    // The layer pointer is kept to prove the table entry moves with the same layer object.
    const auto layer = stage->MessageLayers().at("m").layer;

    EXPECT_TRUE(Run("[lyrename id=m to=n]").empty());
    EXPECT_EQ(stage->MessageLayers().count("m"), 0u);
    ASSERT_EQ(stage->MessageLayers().count("n"), 1u);
    EXPECT_EQ(stage->MessageLayers().at("n").layer, layer);
    EXPECT_TRUE(stage->MessageLayers().at("n").inTree);
    EXPECT_TRUE(stage->MessageLayerTweenIds("m").empty());
    EXPECT_EQ(stage->MessageLayerTweenIds("n"), (std::set<int32_t>{7}));
    EXPECT_EQ(data.messageBlocks.count("n"), 1u);
    EXPECT_EQ(data.messageLayerFonts.count("n"), 1u);
    for (auto* store :
         {&data.prohibitBlocks, &data.pendingProhibitBlocks, &data.layoutBlocks, &data.pendingLayoutBlocks}) {
        EXPECT_EQ(store->count("m"), 0u);
        EXPECT_EQ(store->count("n"), 1u);
    }
    EXPECT_EQ(Recorded("n"), (Texts{"[lyprop id=n left=2]"}));
}

// With replay on, the tags create, move, rename and delete nodes, but no history is written or
// removed. The paths a and b remain even though a is renamed and b deleted.
TEST_F(LayerTagsTest, ReplayChangesTheTreeButNotTheHistories) {
    ASSERT_TRUE(
        Run("[lyc id=a file=- width=1 height=1 color=FF0000][lyc id=b file=- width=1 height=1 color=FF0000]")
            .empty());
    EXPECT_TRUE(Run("[lyc id=c file=- width=2 height=1 color=00FF00][lyprop id=c left=3][lyrename id=a to=d]"
                    "[lydel id=b]",
                    true)
                    .empty());
    EXPECT_NE(Node("c"), nullptr);
    EXPECT_FLOAT_EQ(Node("c")->GetBackPage()->GetLeft(), 3.0f);
    EXPECT_NE(Node("d"), nullptr);
    EXPECT_EQ(Node("b"), nullptr);
    EXPECT_EQ(RecordedPaths(), (Texts{"a", "b"}));
}

// Run-to-block mode is set by SetRunToIndex. In it, lyc opens no file and reports nothing, not
// even for missing files, yet still records the same blocks as normal play.
TEST_F(LayerTagsTest, RunningToABlockLoadsNoPicture) {
    WritePlainPng("green.png", 4, 2, 0xFF00FF00u);
    ASSERT_TRUE(Run("[lyc id=p file=green.png]").empty());
    engine->SetRunToIndex(99);
    // No file is opened and nothing is reported, yet the history is that of normal play.
    EXPECT_TRUE(Run("[lyc id=a file=missing.png][lyc id=b file=green.png mask=missing.png]"
                    "[lyprop id=p intermediate_render_mask=green.png]")
                    .empty());
    ASSERT_NE(Node("a"), nullptr);
    EXPECT_EQ(Node("a")->GetBackPage()->GetSurface(), nullptr);
    EXPECT_EQ(Node("b")->GetBackPage()->GetSurface(), nullptr);
    EXPECT_EQ(Recorded("a"), (Texts{"[lyc file=missing.png id=a]"}));
    EXPECT_EQ(Recorded("b"), (Texts{"[lyc file=green.png id=b mask=missing.png]"}));
    // p's history is its creation plus the lyprop naming a mask that was never loaded.
    EXPECT_EQ(Recorded("p").size(), 2u);
    // The image of p stays borrowed once: by p alone.
    EXPECT_TRUE(Run("[lydel id=p]").empty());
    Show();
    EXPECT_FALSE(IsLoaded("green.png"));
}

// Of the three listed shader textures, only tex1 binds: tex2 has no parameter, and tex3 names a
// layer that does not exist. The bound surface is t's own. The drag area's right and bottom are
// inclusive, so 0,0,639,479 spans 640 x 480. alpha=128 becomes 128/255 on both the back page and
// the shown alpha.
TEST_F(LayerTagsTest, PropertiesOnlyTreeNodesTake) {
    WritePlainPng("green.png", 4, 2, 0xFF00FF00u);
    ASSERT_TRUE(Run("[lyc id=t file=green.png][lyc id=n file=- width=1 height=1 color=FF0000]"
                    "[lyprop id=n shadertexture=tex1,tex2,tex3 tex1=t tex3=missing]"
                    "[lyprop id=n clickablethreshold=12 draggable=1 dragarea=0,0,639,479 alpha=128]")
                    .empty());
    const OrvanteLayerPtr n = Node("n");
    const auto textures = n->GetBackPage()->GetShaderTextures();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].name, "tex1");
    EXPECT_EQ(textures[0].surface, Node("t")->GetBackPage()->GetSurface());
    EXPECT_EQ(n->GetBackPage()->GetClickableThreshold(), 12);
    EXPECT_TRUE(n->GetBackPage()->IsDraggable());
    const TRect<float> area = n->GetBackPage()->GetDragArea();
    EXPECT_EQ((std::vector<float>{area.GetLeft(), area.GetTop(), area.GetRight(), area.GetBottom(),
                                  area.GetWidth(), area.GetHeight()}),
              (std::vector<float>{0, 0, 639, 479, 640, 480}));
    EXPECT_FLOAT_EQ(n->GetBackPage()->GetAlpha(), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(n->GetShowAlpha(), 128.0f / 255.0f);
    // Three or five parts change nothing; an escaped comma does not split.
    for (const char* area : {"1,2,3", "1,2,3,4,5", "1\\,5,2,3,4"}) {
        ASSERT_TRUE(Run(std::string("[lyprop id=n dragarea=\"") + area + "\"]").empty());
        EXPECT_FLOAT_EQ(n->GetBackPage()->GetDragArea().GetRight(), 639.0f) << area;
    }
    ASSERT_TRUE(Run("[lyprop id=n draggable=0 shadertexture=\"\"]").empty());
    EXPECT_FALSE(n->GetBackPage()->IsDraggable());
    EXPECT_TRUE(n->GetBackPage()->GetShaderTextures().empty());
    // The history holds one merged block after the creation.
    ASSERT_EQ(Recorded("n").size(), 2u);
    EXPECT_EQ(engine->SaveData().recordedTags.at("n")[1].GetParam("left"), "");
    EXPECT_EQ(engine->SaveData().recordedTags.at("n")[1].GetParam("draggable"), "0");
    EXPECT_EQ(engine->SaveData().recordedTags.at("n")[1].GetParam("clickablethreshold"), "12");
}

// Each case sets the opposite on state and a known mode first, so any change comes from the tag.
// "1" switches to ARGB32, "2" to RGB32, "0" switches off and keeps the mode, and any other text
// such as "yes" switches on and keeps the mode.
TEST_F(LayerTagsTest, IntermediateRenderChoosesItsFormat) {
    ASSERT_TRUE(Run("[lyc id=g.x file=- width=1 height=1 color=FF0000]").empty());
    const OrvanteLayerPtr g = Node("g");
    struct Case {
        const char* value;
        int before;
        int after;
        bool on;
    } cases[] = {{"1", SURFACE_RGB32, SURFACE_ARGB32, true},
                 {"2", SURFACE_ARGB32, SURFACE_RGB32, true},
                 {"0", SURFACE_RGB32, SURFACE_RGB32, false},
                 {"yes", SURFACE_RGB32, SURFACE_RGB32, true}};
    for (const Case& c : cases) {
        g->SetIntermediateRender(!c.on);
        g->SetIntermediateRenderMode(c.before);
        ASSERT_TRUE(Run(std::string("[lyprop id=g intermediate_render=") + c.value + "]").empty());
        EXPECT_EQ(g->GetIntermediateRenderMode(), c.after) << c.value;
        EXPECT_EQ(g->GetOffscreenLayer(false) != nullptr, c.on) << c.value;
    }
}

// "!" names the root layer and "~" a message layer by name. Both record their lyprop under the id
// as written.
TEST_F(LayerTagsTest, RootAndMessageLayerTargets) {
    ASSERT_TRUE(Run("[lyprop id=! left=3 draggable=1]").empty());
    EXPECT_FLOAT_EQ(stage->RootLayer()->GetBackPage()->GetLeft(), 3.0f);
    EXPECT_TRUE(stage->RootLayer()->GetBackPage()->IsDraggable());
    EXPECT_EQ(Recorded("!"), (Texts{"[lyprop draggable=1 id=! left=3]"}));

    stage->SelectMessageLayer("msg", 0);
    const auto message = stage->MessageLayers().at("msg").layer;
    ASSERT_TRUE(Run("[lyprop id=~msg left=5 draggable=1 alpha=51]").empty());
    EXPECT_FLOAT_EQ(message->GetLeft(), 5.0f);
    EXPECT_FLOAT_EQ(message->GetAlpha(), 0.2f);
    // The message layer takes left and alpha (51/255 is 0.2) but not draggable, though the history
    // still holds draggable=1.
    EXPECT_FALSE(message->IsDraggable());
    EXPECT_EQ(Recorded("~msg"), (Texts{"[lyprop alpha=51 draggable=1 id=~msg left=5]"}));

    // Unknown plain or message names, the empty id with no such node, and a missing path each
    // report kLayerNotFound and record nothing.
    for (const char* id : {"nothing", "~nothing", "", "a.b"})
        EXPECT_TRUE(Reported(Run(std::string("[lyprop left=1 id=\"") + id + "\"]"), kLayerNotFound)) << id;
    EXPECT_EQ(RecordedPaths(), (Texts{"!", "~msg"}));
}

// m1 is fully opaque and m2 opaque only in columns 0 to 7, so after the swap row 3 shows blue on
// the left half only. Replacing the mask releases the earlier one.
TEST_F(LayerTagsTest, GroupMaskReplacedByLaterTagsIsHandedBack) {
    WritePng("m1.png", 16, 8, SURFACE_A8, [](int, int) { return 255u; });
    WritePng("m2.png", 16, 8, SURFACE_A8, [](int x, int) { return x < 8 ? 255u : 0u; });
    ASSERT_TRUE(Run("[lyc id=g.x file=- width=16 height=8 color=0000FF]"
                    "[lyprop id=g intermediate_render=1 intermediate_render_mask=m1.png]")
                    .empty());
    EXPECT_TRUE(IsLoaded("m1.png"));
    ASSERT_TRUE(Run("[lyprop id=g intermediate_render_mask=m2.png]").empty());
    EXPECT_FALSE(IsLoaded("m1.png"));
    Show();
    EXPECT_EQ(Picture()[3], "BBBBBBBB........");
    // The same mask again is held once; a missing one clears it.
    ASSERT_TRUE(
        Run("[lyprop id=g intermediate_render_mask=m2.png][lyprop id=g intermediate_render_mask=none.png]")
            .empty());
    // A mask that cannot be found clears the group mask without any report and releases m2, which
    // was held only once despite being named twice.
    EXPECT_FALSE(IsLoaded("m2.png"));
    EXPECT_EQ(Node("g")->GetGroupMask(), nullptr);
}

// A renderer that fails every shader and keeps the source it was given.
class FailingShaderRenderer : public IGraphicsRenderer {
public:
    // Every method but CompileShader forwards to the wrapped renderer, so frames still draw
    // normally.
    explicit FailingShaderRenderer(RendererPtr inner) : inner(std::move(inner)) {}
    bool Initialize(IRenderWindow* window) override { return inner->Initialize(window); }
    bool BeginFrame() override { return inner->BeginFrame(); }
    void EndFrame() override { inner->EndFrame(); }
    void Clear() override { inner->Clear(); }
    int GetWidth() override { return inner->GetWidth(); }
    int GetHeight() override { return inner->GetHeight(); }
    ISurface* GetRenderTarget() override { return inner->GetRenderTarget(); }
    void SetRenderTarget(ISurface* surface) override { inner->SetRenderTarget(surface); }
    void Capture(const SurfacePtr& surface) override { inner->Capture(surface); }
    int IsClearPending() override { return inner->IsClearPending(); }
    void SetClearPending(int flag) override { inner->SetClearPending(flag); }
    std::shared_ptr<ILayer> CreateLayer() override { return inner->CreateLayer(); }
    SurfacePtr CreateSurface() override { return inner->CreateSurface(); }
    // Records each request as name:source and returns a non-empty text, which the tag treats as
    // the compiler's error message.
    std::string CompileShader(const std::string& name, const std::string& source) override {
        compiled.push_back(name + ":" + source);
        return "line 1: no";
    }
    RendererPtr inner;
    std::vector<std::string> compiled;
};

// The shader file holds 19 bytes with a NUL after the source; the expected compile request shows
// the source read only up to that NUL.
TEST_F(LayerTagsTest, ShaderSourceIsReadAndTheRenderersVerdictReported) {
    dir.WriteFile("fx.txt", std::string("void main() {}\0tail", 19));
    // The software renderer takes every source and reports nothing.
    EXPECT_TRUE(Run("[lyshader id=fx file=fx.txt]").empty());
    EXPECT_TRUE(Reported(Run("[lyshader id=fx file=missing.txt]"), kFileNotFound));

    const RendererPtr software = stage->Renderer();
    auto failing = std::make_shared<FailingShaderRenderer>(software);
    stage->ReplaceRenderer(failing);
    const Lines out = Run("[lyshader id=fx file=fx.txt]");
    // The software renderer is put back right after the run, before any expectation can stop the
    // test.
    stage->ReplaceRenderer(software);
    EXPECT_EQ(failing->compiled, (std::vector<std::string>{"fx:void main() {}"}));
    // The report is the fixed failure text, a newline, and then the renderer's own message.
    EXPECT_TRUE(Reported(out, "シェーダーのコンパイルに失敗しました。\nline 1: no"));
    // No shader run, successful or failed, leaves a tag history.
    EXPECT_TRUE(engine->SaveData().recordedTags.empty());
}

} // namespace
