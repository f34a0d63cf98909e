// The layer tree: child-name order, dotted paths, staging in the back state and the commit,
// the passes over children, and groups drawn through an offscreen picture (golden pictures
// of the software renderer).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LayerTreeTestKit.h"
#include "display/LayerSet.h"

namespace {

using Rows = std::vector<std::string>;

// Leaves and containers share one 8 x 8 screen filled with kTreeBackground. DrawFore draws the
// committed state the way a frame does. DrawBack renders only the staged back state and then
// clears the change flags, as the end of a frame would.
class LayerSetTest : public ::testing::Test {
protected:
    // MakeLeaf places a w x h picture of one colour at (x, y).
    std::shared_ptr<CLayerSet> Leaf(float x, float y, int w, int h, uint32_t colour) {
        return MakeLeaf<CLayerSet>(screen, x, y, w, h, colour);
    }
    std::shared_ptr<CLayerSet> Container() { return std::make_shared<CLayerSet>(screen.renderer); }
    // One frame of the fore state (or the back state) onto a freshly filled screen.
    void DrawFore(CLayerSet& root) {
        screen.renderer->Fill(static_cast<int>(kTreeBackground));
        screen.Draw(root);
    }
    void DrawBack(CLayerSet& root) {
        screen.renderer->Fill(static_cast<int>(kTreeBackground));
        root.RenderBack(CMatrix2D(), 1.0f);
        root.ClearChangeFlags();
    }
    // The names come out in map order, which is the LayerNameLess order.
    std::vector<std::string> Names(const LayerChildMap& map) {
        std::vector<std::string> names;
        for (const auto& [name, child] : map)
            names.push_back(name);
        return names;
    }

    CSoftwareScreen screen{8, 8, kTreeBackground};
    // Maps the characters of the ScreenShows rows to the colours expected on the screen.
    std::map<char, uint32_t> palette{
        {'.', kTreeBackground}, {'R', kRed}, {'G', kGreen}, {'B', kBlue}, {'W', kWhite}};
    // A group's offscreen picture has alpha, and an opaque pixel of it lands as 254: the
    // blend onto an opaque screen adds (a (s - d)) >> 8.
    std::map<char, uint32_t> pictured{
        {'.', kTreeBackground}, {'R', 0xFE0000}, {'G', 0x00FE00}, {'B', 0x0000FE}};
};

// Names that read as numbers compare by value (2 < 10, -5 < 3) and come before all other names (99
// < "a", 10 < "1a"). When the values are equal, the bytes decide: "01" < "1" and "001" < "01".
// Other names compare bytewise, so "B" < "a" and a high byte sorts after ASCII. The last case
// shows two numbers beyond the 32-bit range comparing equal by value.
TEST(LayerNameOrderTest, NumericNamesByValueOthersByBytesNumericFirst) {
    const LayerNameLess less;
    struct Case {
        const char* a;
        const char* b;
    } ordered[] = {
        {"2", "10"},
        {"9", "10"},
        {"-1", "0"},
        {"-5", "3"},
        {"", "0"},
        {"-", "0"},
        {"01", "1"},
        {"001", "01"},
        {"1", "01a"},
        {"10", "1a"},
        {"2", "1a"},
        {"99", "a"},
        {"B", "a"},
        {"a", "ab"},
        {"ab", "b"},
        {"a", "\xE3\x81"},
        {"2147483647", "2147483648"},
        {"-2147483648", "-2147483649"}, // equal values: bytes
    };
    // Checking both directions shows the order is strict, with no pair equivalent.
    for (const Case& c : ordered) {
        EXPECT_TRUE(less(c.a, c.b)) << '"' << c.a << "\" before \"" << c.b << '"';
        EXPECT_FALSE(less(c.b, c.a)) << '"' << c.b << "\" not before \"" << c.a << '"';
    }
}

// Over 26 names the test checks irreflexivity, checks that exactly one direction holds for each
// distinct pair, and checks transitivity for all 17,576 triples.
TEST(LayerNameOrderTest, IsAStrictWeakOrderThatNeverMergesDifferentNames) {
    // The names where the two rules meet: a cycle 2 < 10 < 1a < 2 would break the map.
    const std::vector<std::string> names = {
        "",   "-",  "-0", "0", "00",         "1",           "01",   "1a",          "2",
        "10", "-1", "-5", "a", "B",          "ab",          "9z",   "-x",          "x-",
        "_",  " 1", "1 ", "3", "2147483648", "99999999999", "\x81", "\xE3\x81\x82"};
    const LayerNameLess less;
    for (const auto& a : names) {
        EXPECT_FALSE(less(a, a)) << a;
        for (const auto& b : names) {
            if (a != b) {
                EXPECT_NE(less(a, b), less(b, a)) << '"' << a << "\" vs \"" << b << '"';
            }
            for (const auto& c : names) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
                }
            }
        }
    }
    // Every name must produce its own entry; two names the order found equivalent would leave the
    // map smaller.
    LayerChildMap map;
    for (const auto& name : names)
        map.emplace(name, nullptr);
    EXPECT_EQ(map.size(), names.size());
}

TEST_F(LayerSetTest, ChildrenAreDrawnInNameOrder) {
    // The layer drawn later covers the earlier ones except where it is narrower.
    auto root = Container();
    root->SetLayer("a", Leaf(0, 0, 1, 1, kWhite));
    root->SetLayer("B", Leaf(0, 0, 2, 1, kBlue));
    root->SetLayer("10", Leaf(0, 0, 3, 1, kGreen));
    root->SetLayer("9", Leaf(0, 0, 4, 1, kRed));
    root->CommitBackPage();
    // The numbers come first by value (9, 10), then the bytes decide ('B' 0x42 before 'a' 0x61).
    // Column 0 therefore shows the last-drawn 1-wide white layer, and each later column shows the
    // next wider layer drawn earlier.
    EXPECT_EQ(Names(root->GetChildren()), (std::vector<std::string>{"9", "10", "B", "a"}));
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(
        screen,
        {"WBGR....", "........", "........", "........", "........", "........", "........", "........"},
        palette));
}

// SetLayer only stages. FindLayer searches the back state, while GetChildren and drawing use the
// fore state.
TEST_F(LayerSetTest, StagedChangesStayInvisibleUntilTheCommit) {
    auto root = Container();
    auto a = Leaf(0, 0, 2, 2, kRed);
    root->SetLayer("a", a);
    EXPECT_EQ(root->FindLayer("a"), a) << "found in the back state at once";
    EXPECT_TRUE(root->GetChildren().empty());
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, Rows(8, "........"), palette));

    root->CommitBackPage();
    DrawFore(*root);
    const Rows before = {"RR......", "RR......", "........", "........",
                         "........", "........", "........", "........"};
    EXPECT_TRUE(ScreenShows(screen, before, palette));
    // Straight after a commit, neither state reports a change.
    EXPECT_FALSE(root->HasChanges(false));
    EXPECT_FALSE(root->HasChanges(true));

    // Stage a move of a, a new layer b and the removal of nothing visible.
    a->PrepareBackPage()->SetLeft(4.0f);
    root->SetLayer("b", Leaf(0, 4, 2, 2, kGreen));
    // The staged work shows as a back-state change only.
    EXPECT_TRUE(root->HasChanges(true));
    EXPECT_FALSE(root->HasChanges(false));
    EXPECT_EQ(a->GetLeft(), 0.0f) << "the node's getters read the fore page";
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, before, palette)) << "the fore drawing ignores the back state";

    const Rows after = {"....RR..", "....RR..", "........", "........",
                        "GG......", "GG......", "........", "........"};
    DrawBack(*root);
    EXPECT_TRUE(ScreenShows(screen, after, palette)) << "the back pass shows the staged state";
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, before, palette)) << "a back pass leaves the fore state alone";

    // After the commit the back page is the fore page again, and the two child maps are one object
    // until the next staging.
    root->CommitBackPage();
    EXPECT_EQ(a->GetBackPage(), a->GetForePage());
    EXPECT_EQ(&root->GetChildren(), &root->GetBackChildren());
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, after, palette));
}

// PrepareBackPage returns the same page until a commit. Setters on the node write both pages,
// while setters on the back page change only the back page.
TEST_F(LayerSetTest, SettersOnTheNodeChangeBothStates) {
    auto a = Leaf(0, 0, 2, 2, kRed);
    const LayerPtr back = a->PrepareBackPage();
    EXPECT_EQ(a->PrepareBackPage(), back) << "prepared once per commit cycle";
    EXPECT_NE(back, a->GetForePage());
    a->SetTop(3.0f);
    a->SetAlpha(0.5f);
    EXPECT_EQ(a->GetForePage()->GetTop(), 3.0f);
    EXPECT_EQ(back->GetTop(), 3.0f);
    EXPECT_EQ(back->GetAlpha(), 0.5f);
    back->SetLeft(5.0f);
    EXPECT_EQ(a->GetForePage()->GetLeft(), 0.0f);
}

// Dotted paths make the missing containers on the way. FindLayer returns null for a missing
// component or for any path that goes below a leaf.
TEST_F(LayerSetTest, SetLayerAndFindLayerFollowDottedPaths) {
    auto root = Container();
    auto img = Leaf(0, 0, 1, 1, kRed);
    auto node = Leaf(0, 0, 1, 1, kGreen);
    root->SetLayer("img", img);
    root->SetLayer("a.b.c", node);

    EXPECT_EQ(root->FindLayer("a.b.c"), node);
    const LayerSetPtr a = root->FindLayer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->IsLeaf()) << "missing containers are made on the way";
    EXPECT_NE(root->FindLayer("a.b"), nullptr);
    EXPECT_EQ(root->FindLayer("a.x"), nullptr);
    EXPECT_EQ(root->FindLayer("img.x"), nullptr) << "nothing below a leaf";
    EXPECT_EQ(root->FindLayer("a.b.c.d"), nullptr);
    EXPECT_TRUE(root->GetChildren().empty()) << "all of it is staged";

    // A path through a leaf is ignored: img gains no children and stays in place.
    root->SetLayer("img.x", node);
    EXPECT_TRUE(img->GetBackChildren().empty());
    EXPECT_EQ(root->FindLayer("img"), img);

    // The empty last component names a child under the empty name.
    auto unnamed = Leaf(0, 0, 1, 1, kBlue);
    // The trailing dot names a child called "" under a.
    root->SetLayer("a.", unnamed);
    EXPECT_EQ(root->FindLayer("a."), unnamed);
    EXPECT_EQ(a->GetBackChildren().count(""), 1u);

    // Replace, then remove.
    root->SetLayer("a.b.c", unnamed);
    EXPECT_EQ(root->FindLayer("a.b.c"), unnamed);
    // nullptr removes the child, and a removal never creates containers.
    root->SetLayer("a.b.c", nullptr);
    EXPECT_EQ(root->FindLayer("a.b.c"), nullptr);
    root->SetLayer("a.q.r", nullptr);
    EXPECT_EQ(root->FindLayer("a.q"), nullptr) << "a removal creates no containers";

    root->CommitBackPage();
    // The commit shows the staged tree: "a" holds "" and "b", and "b" keeps the node that replaced
    // "c".
    EXPECT_EQ(Names(root->GetChildren()), (std::vector<std::string>{"a", "img"}));
    EXPECT_EQ(Names(a->GetChildren()), (std::vector<std::string>{"", "b"}));
}

// Removing an absent child still gives the back state its own map, with the same contents as the
// fore map.
TEST_F(LayerSetTest, RemovingAMissingChildSplitsTheMapButChangesNothing) {
    auto root = Container();
    root->SetLayer("x", Leaf(0, 0, 1, 1, kRed));
    root->CommitBackPage();
    root->SetLayer("a", nullptr);
    EXPECT_NE(&root->GetChildren(), &root->GetBackChildren());
    EXPECT_EQ(Names(root->GetBackChildren()), Names(root->GetChildren()));
}

// The charset decides where a path splits. In Shift_JIS the lead byte 0x81 takes the '.' as its
// trail byte, so the whole path is one name. In UTF-8, 0x81 cannot lead a character, so the '.'
// splits the path.
TEST_F(LayerSetTest, PathsSplitOnlyAtDotsOutsideMultibyteCharacters) {
    struct Case {
        CharsetKind charset;
        const char* path;
        std::vector<std::string> rootChildren;
    } cases[] = {
        {SHIFT_JIS, "\x81.b", {"\x81.b"}}, // 0x81 leads a two-byte character: the "." is its trail
        {UTF_8, "\x81.b", {"\x81"}},
        {UTF_8, "\xE3\x81\x82.b", {"\xE3\x81\x82"}},
    };
    for (const Case& c : cases) {
        auto root = Container();
        root->SetCharset(c.charset);
        auto node = Leaf(0, 0, 1, 1, kRed);
        root->SetLayer(c.path, node);
        EXPECT_EQ(root->FindLayer(c.path), node) << c.path;
        EXPECT_EQ(Names(root->GetBackChildren()), c.rootChildren) << c.path;
    }
}

// SetLayer drops any node that would become its own ancestor: root under root, a under a, a under
// a.d, and root under a. None of these creates a container. Hanging a node under two different
// parents is allowed.
TEST_F(LayerSetTest, SetLayerRefusesCyclesAndTooDeepPaths) {
    auto root = Container();
    auto leaf = Leaf(0, 0, 1, 1, kRed);
    root->SetLayer("a.b", leaf);
    const LayerSetPtr a = root->FindLayer("a");
    root->SetLayer("x", root);
    root->SetLayer("a.c", a);
    root->SetLayer("a.d.e", a);
    a->SetLayer("r", root);
    EXPECT_EQ(root->FindLayer("x"), nullptr);
    EXPECT_EQ(root->FindLayer("a.c"), nullptr);
    EXPECT_EQ(root->FindLayer("a.d"), nullptr) << "nothing made on the way either";
    EXPECT_EQ(a->FindLayer("r"), nullptr);
    root->SetLayer("y", a);
    EXPECT_EQ(root->FindLayer("y.b"), leaf) << "the same node may hang at two places";

    // Builds exactly kMaxPathDepth components: "n" followed by kMaxPathDepth - 1 copies of ".n".
    std::string deepest = "n";
    for (int i = 1; i < CLayerSet::kMaxPathDepth; ++i)
        deepest += ".n";
    root->SetLayer(deepest, leaf);
    EXPECT_EQ(root->FindLayer(deepest), leaf);
    // With one component too many, the whole path is refused and nothing is made.
    root->SetLayer("z." + deepest, leaf);
    EXPECT_EQ(root->FindLayer("z"), nullptr) << "one component too many";
}

// The commit recurses into nested groups and their children. A child removed only from the back
// map lives on while the old fore map holds it, and the commit releases it.
TEST_F(LayerSetTest, CommitIsRecursiveAndDropsWhatOnlyTheOldForeStateHeld) {
    auto root = Container();
    auto group = Container();
    auto child = Leaf(0, 0, 1, 1, kRed);
    auto removed = Leaf(0, 0, 1, 1, kGreen);
    group->SetLayer("child", child);
    group->SetLayer("removed", removed);
    root->SetLayer("g", group);
    root->CommitBackPage();
    EXPECT_EQ(Names(group->GetChildren()), (std::vector<std::string>{"child", "removed"}));

    group->PrepareBackPage()->SetAlpha(0.25f);
    child->PrepareBackPage()->SetLeft(3.0f);
    group->SetLayer("removed", nullptr);
    // The weak pointer shows when the last owner lets go.
    std::weak_ptr<CLayerSet> removedWatch = removed;
    removed.reset();
    EXPECT_FALSE(removedWatch.expired()) << "still shown by the fore state";

    root->CommitBackPage();
    EXPECT_EQ(group->GetAlpha(), 0.25f);
    EXPECT_EQ(child->GetLeft(), 3.0f);
    EXPECT_EQ(child->GetBackPage(), child->GetForePage());
    EXPECT_EQ(Names(group->GetChildren()), (std::vector<std::string>{"child"}));
    EXPECT_TRUE(removedWatch.expired());
}

// The child named "2" is drawn last and so gets input first. Its handler removes and commits the
// sibling while the pass is still walking the children.
TEST_F(LayerSetTest, InputReachesTheTopmostChildFirstAndSurvivesTreeChangesFromHandlers) {
    CFakeInput input; // the current input while the layers are made
    auto root = Container();
    auto lower = Leaf(0, 0, 4, 4, kRed);
    auto upper = Leaf(1, 1, 4, 4, kGreen);
    root->SetLayer("1", lower);
    root->SetLayer("2", upper);
    root->CommitBackPage();
    std::vector<std::string> log;
    lower->SetEventHandler(ILayer::CLICK, [&] { log.push_back("lower"); });
    upper->SetEventHandler(ILayer::CLICK, [&] {
        log.push_back("upper");
        // A handler that removes a sibling and commits while the pass walks the children.
        root->SetLayer("1", nullptr);
        root->CommitBackPage();
    });
    // Dropping the local reference lets the commit in the handler destroy "lower" in the middle of
    // the walk.
    lower.reset();
    screen.Draw(*root); // places the matrices
    input.MoveTo(2, 2);
    input.Press();
    root->ProcessInput(CMatrix2D(), 1.0f);
    root->ClearChangeFlags();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "upper");
    EXPECT_EQ(Names(root->GetChildren()), (std::vector<std::string>{"2"}));
}

// ---- Groups drawn through an offscreen picture ----

TEST_F(LayerSetTest, AGroupWithOffscreenRenderingIsFadedAsOnePicture) {
    // Red and green overlap inside a half-transparent group: drawn one by one, the red shows
    // through the green; drawn as one picture, the green covers the red before the fade.
    const uint32_t red50 = 0x7F0008, green50 = 0x007F08, greenOverRed50 = 0x3F7F04;
    // An opaque offscreen pixel lands as 254, so the faded picture colours are one step below the
    // direct ones. Offscreen, the overlap shows the green picture colour because green already
    // covered red before the fade.
    const uint32_t red50Picture = 0x7E0008, green50Picture = 0x007E08;
    const Rows rows = {"........", ".RRRR...", ".RRRR...", ".RRYYGG.",
                       ".RRYYGG.", "...GGGG.", "...GGGG.", "........"};
    // Both modes must give the same pattern, with only the colours changing.
    for (const bool offscreen : {false, true}) {
        SCOPED_TRACE(offscreen ? "offscreen" : "direct");
        auto root = Container();
        auto group = Container();
        group->SetLayer("1", Leaf(1, 1, 4, 4, kRed));
        group->SetLayer("2", Leaf(3, 3, 4, 4, kGreen));
        group->SetAlpha(0.5f);
        group->SetIntermediateRender(offscreen);
        root->SetLayer("g", group);
        root->CommitBackPage();
        DrawFore(*root);
        std::map<char, uint32_t> colours = palette;
        colours['R'] = offscreen ? red50Picture : red50;
        colours['G'] = offscreen ? green50Picture : green50;
        colours['Y'] = offscreen ? green50Picture : greenOverRed50;
        EXPECT_TRUE(ScreenShows(screen, rows, colours));
        if (offscreen) {
            ASSERT_NE(group->GetSurface(), nullptr) << "a group shows its offscreen picture";
            // The width 7 spans from the group origin to green's far edge at 3 + 4.
            EXPECT_EQ(group->GetSurface()->GetWidth(), 7) << "from the origin to the children's far edge";
            EXPECT_EQ(group->GetSurface()->GetFormat(), SURFACE_ARGB32);
        }
    }
}

// A group mask sets the picture size, here 4 x 3. With a clip alone the picture is 4 x 4, the
// content is shifted by (1, 2), and the offscreen layer's clip is moved to the origin. With both a
// mask and a clip, the mask's size wins and the clip is passed through unchanged.
TEST_F(LayerSetTest, OffscreenPictureSizeFollowsTheGroupMaskOrTheClip) {
    auto mask = Uniform(4, 3, SURFACE_A8, 0xFF);
    struct Case {
        const char* what;
        bool withMask;
        TRect<float> clip;
        int width, height, shiftX, shiftY;
        TRect<float> layerClip;
    } cases[] = {
        {"group mask", true, {}, 4, 3, 0, 0, {}},
        {"clip", false, {1, 2, 3.5f, 4}, 4, 4, 1, 2, {0, 0, 3.5f, 4}},
        {"group mask and clip", true, {1, 1, 2, 2}, 4, 3, 0, 0, {1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = Container();
        auto group = Container();
        // The child wraps a layer of a 6 x 6 coded picture, so each pixel shows where it came
        // from.
        auto child = std::make_shared<CLayerSet>(screen.renderer, screen.MakeLayer(CodedPicture(6, 6)));
        group->SetLayer("c", child);
        group->SetIntermediateRender(true);
        if (c.withMask) group->SetMaskSurface(mask);
        group->SetClip(c.clip);
        root->SetLayer("g", group);
        root->CommitBackPage();
        DrawFore(*root);
        const SurfacePtr picture = group->GetSurface();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetWidth(), c.width);
        EXPECT_EQ(picture->GetHeight(), c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(PixelAt(*picture, x, y), Coded(x + c.shiftX, y + c.shiftY)) << x << "," << y;
        }
        // The fore-state offscreen layer carries the clip and the mask that the group uses to draw
        // its picture.
        const LayerPtr layer = group->GetOffscreenLayer(false);
        EXPECT_EQ(layer->GetClip(), c.layerClip);
        EXPECT_EQ(layer->GetMaskSurface(), c.withMask ? mask : nullptr);
        EXPECT_EQ(group->GetMaskSurface(), c.withMask ? mask : nullptr);
    }
}

// The group picture is cached and redrawn only when a layer reports a change.
TEST_F(LayerSetTest, OffscreenPictureIsRedrawnOnlyAfterAChange) {
    auto root = Container();
    auto group = Container();
    auto picture = Uniform(2, 2, SURFACE_RGB32, kRed);
    auto child = std::make_shared<CLayerSet>(screen.renderer, screen.MakeLayer(picture));
    group->SetLayer("c", child);
    group->SetIntermediateRender(true);
    root->SetLayer("g", group);
    root->CommitBackPage();
    const Rows red = {"RR......", "RR......", "........", "........",
                      "........", "........", "........", "........"};
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, red, pictured));

    // Pixels changed behind the layers' backs: the cached group picture stays.
    picture->Fill(static_cast<int>(kBlue));
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, red, pictured));
    // A real change in a child redraws it.
    child->SetLeft(1.0f);
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(
        screen,
        {".BB.....", ".BB.....", "........", "........", "........", "........", "........", "........"},
        pictured));
    // A hidden last child leaves an empty picture, not the old one.
    child->SetVisible(false);
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, Rows(8, "........"), pictured));
    // So does an empty group.
    child->SetVisible(true);
    DrawFore(*root);
    group->SetLayer("c", nullptr);
    root->CommitBackPage();
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, Rows(8, "........"), pictured));
    // A second draw shows the empty picture stays empty.
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, Rows(8, "........"), pictured));
}

// A child one pixel wide at the group origin must still fall inside the picture's bounds.
TEST_F(LayerSetTest, AOnePixelWideChildAtTheGroupOriginIsDrawn) {
    auto root = Container();
    auto group = Container();
    group->SetLayer("line", Leaf(0, 0, 1, 3, kRed));
    group->SetIntermediateRender(true);
    root->SetLayer("g", group);
    root->CommitBackPage();
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(
        screen,
        {"R.......", "R.......", "R.......", "........", "........", "........", "........", "........"},
        pictured));
}

// While the back state differs, the group has two offscreen layers. The commit merges them into
// one.
TEST_F(LayerSetTest, TheBackStateOfAGroupGetsItsOwnOffscreenPicture) {
    auto root = Container();
    auto group = Container();
    group->SetLayer("a", Leaf(0, 0, 2, 2, kRed));
    group->SetIntermediateRender(true);
    root->SetLayer("g", group);
    root->CommitBackPage();
    DrawFore(*root);
    const Rows fore = {"RR......", "RR......", "........", "........",
                       "........", "........", "........", "........"};
    const Rows back = {"RR......", "RR......", "..GG....", "..GG....",
                       "........", "........", "........", "........"};
    root->SetLayer("g.b", Leaf(2, 2, 2, 2, kGreen));
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, fore, pictured));
    DrawBack(*root);
    EXPECT_TRUE(ScreenShows(screen, back, pictured));
    EXPECT_NE(group->GetOffscreenLayer(true), group->GetOffscreenLayer(false));
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, fore, pictured)) << "the fore picture is kept";
    root->CommitBackPage();
    EXPECT_EQ(group->GetOffscreenLayer(true), group->GetOffscreenLayer(false));
    DrawFore(*root);
    EXPECT_TRUE(ScreenShows(screen, back, pictured));
}

// Child a spans x 2..4 and y 1..2; child b spans x -1..0 and y 4..5. With the group at left 10, x
// becomes 9..14, and the union with (12, 3, 1, 1) gives (9, 1, 6, 5).
TEST_F(LayerSetTest, GroupBoundsAndHitOutlinesAreThoseOfTheChildren) {
    auto group = Container();
    group->SetLayer("a", Leaf(2, 1, 3, 2, kRed));
    group->SetLayer("b", Leaf(-1, 4, 2, 2, kGreen));
    group->CommitBackPage();
    group->SetLeft(10.0f);
    TRect<float> bounds(12, 3, 1, 1);
    group->ExtendBounds(bounds, CMatrix2D(), false);
    EXPECT_EQ(bounds, TRect<float>(9, 1, 6, 5)) << "x 9..14, y 1..5";
    std::vector<HitPolygon> outlines;
    group->CollectHitPolygons(outlines, CMatrix2D(), false);
    // Each child contributes one polygon.
    EXPECT_EQ(outlines.size(), 2u);
    // The back state answers for the staged children.
    group->SetLayer("c", Leaf(0, 20, 1, 1, kBlue));
    bounds = TRect<float>(12, 3, 1, 1);
    group->ExtendBoundsBack(bounds, CMatrix2D(), false);
    EXPECT_EQ(bounds.GetBottom(), 20.0f);
}

} // namespace
