// The engine's layer node: images handed back to a real surface manager once each, tweens
// finished and stopped through the registry, subtree listing by path, suspended dragging,
// the video hook, single-page nodes and copies.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LayerTreeTestKit.h"
#include "core/Tween.h"
#include "core/TweenRegistry.h"
#include "display/AnimationLayer.h"
#include "display/OrvanteLayer.h"

namespace {

using Rows = std::vector<std::string>;

class OrvanteLayerTest : public ::testing::Test {
protected:
    // Clears the tween registries after each test, so tweens registered here do not leak into the
    // next test; the zero tween counts checked further down depend on this.
    void TearDown() override { ClearTweenRegistries(); }

    // A container node with no layer of its own, built on the fixture's renderer and surface
    // manager.
    OrvanteLayerPtr Root() { return std::make_shared<COrvanteLayer>(screen.renderer, manager); }
    OrvanteLayerPtr Leaf(float x = 0, float y = 0, uint32_t colour = kRed) {
        // A 2 x 2 one-colour leaf at (x, y); the manager goes in ahead of the layer, matching the
        // constructor order (renderer, manager, layer).
        return MakeLeaf<COrvanteLayer>(screen, x, y, 2, 2, colour, manager);
    }
    // A leaf showing the named image (and mask) of the manager, as the layer tags make it.
    OrvanteLayerPtr ImageLeaf(const std::string& name, const std::string& maskName = "") {
        // Taking the image through the manager adds a reference, which the node is then expected
        // to hand back when it dies.
        auto layer = screen.MakeLayer(manager->GetSurface(name));
        if (!maskName.empty()) layer->SetMaskSurface(manager->GetSurface(maskName));
        return std::make_shared<COrvanteLayer>(screen.renderer, manager, layer);
    }
    // A surface counts as held while the manager still knows its name; the fixture releases images
    // without caching them, so dropping the last reference makes this false at once.
    bool Held(const SurfacePtr& surface) { return manager->GetSurfaceName(surface).has_value(); }

    // An 8 x 8 screen, so the golden pictures passed to ScreenShows are eight rows of eight
    // letters.
    CSoftwareScreen screen{8, 8, kTreeBackground};
    // Images named "mask..." are 8-bit masks, all others 2 x 2 pictures with alpha; nothing is
    // cached once released, so a released image is gone at once.
    SurfaceManagerPtr manager = std::make_shared<CSurfaceManager>(
        screen.renderer,
        [](const SurfacePtr& s, const std::string& name) {
            // rfind(name, 0) == 0 tests for a prefix, so "mask" is made as an 8-bit mask and
            // "pic", "one" or "f1" as a 2 x 2 ARGB picture.
            return s->Create(2, 2, name.rfind("mask", 0) == 0 ? SURFACE_A8 : SURFACE_ARGB32, 0);
        },
        0);
};

// ---- Borrowed images ----

TEST_F(OrvanteLayerTest, ANodeHandsBackEachBorrowedImageOnceWhateverItsPagesShare) {
    auto node = ImageLeaf("pic", "mask");
    const SurfacePtr pic = node->GetSurface();
    const SurfacePtr mask = node->GetMaskSurface();
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(mask->GetFormat(), SURFACE_A8);
    manager->GetSurface("pic"); // another layer shows the same image
    node->PrepareBackPage();    // the back page is a clone sharing both images
    ASSERT_NE(node->GetBackPage(), node->GetForePage());
    node.reset();
    EXPECT_TRUE(Held(pic)) << "the other user's reference survives";
    EXPECT_FALSE(Held(mask));
    manager->ReleaseSurface(pic);
    EXPECT_FALSE(Held(pic));
}

// The back page is given a different image. The reference taken at 119 becomes that page's to hand
// back, so both images are gone once the node dies.
TEST_F(OrvanteLayerTest, DistinctPagesWithDistinctImagesAreBothHandedBack) {
    auto node = ImageLeaf("one");
    const SurfacePtr one = node->GetSurface();
    const SurfacePtr two = manager->GetSurface("two");
    node->PrepareBackPage()->SetSurface(two);
    node.reset();
    EXPECT_FALSE(Held(one));
    EXPECT_FALSE(Held(two));
}

// Each frame image gets two references, and AddFrame with a null layer marks the loop point. After
// the node dies, one ReleaseSurface per frame must drop the image, so the node released each frame
// once, not once per page.
TEST_F(OrvanteLayerTest, AnAnimationHandsBackTheImagesOfItsFrames) {
    auto animation = std::make_shared<CAnimationLayer>();
    std::vector<SurfacePtr> frames;
    for (const char* name : {"f1", "f2"}) {
        frames.push_back(manager->GetSurface(name));
        manager->GetSurface(name); // a second user of each
    }
    animation->ResetFrames(screen.MakeLayer(frames[0]));
    animation->AddFrame(screen.MakeLayer(frames[1]), 100);
    animation->AddFrame(nullptr, 200); // the loop point
    auto node = std::make_shared<COrvanteLayer>(screen.renderer, manager, animation);
    node->PrepareBackPage();
    node.reset();
    for (const SurfacePtr& frame : frames) {
        EXPECT_TRUE(Held(frame)) << "released once, not once per page";
        manager->ReleaseSurface(frame);
        EXPECT_FALSE(Held(frame));
    }
}

// Here "open" is loaded twice and "mask" three times, one load per frame. Once the node and its
// copy are both gone, all those references have been released, which leaves the manager's loaded
// map empty.
TEST_F(OrvanteLayerTest, FramesThatLoadedOneImageEachHandBackTheirReference) {
    // As the animation tag builds a blink: every frame loads its image and mask, the first and
    // the last frame the same ones.
    auto frame = [this](const char* name) {
        auto layer = screen.MakeLayer(manager->GetSurface(name));
        layer->SetMaskSurface(manager->GetSurface("mask"));
        return layer;
    };
    auto animation = std::make_shared<CAnimationLayer>();
    animation->ResetFrames(frame("open"));
    animation->AddFrame(frame("shut"), 100);
    animation->AddFrame(frame("open"), 200);
    const SurfacePtr open = animation->GetFrames().at(0)->GetSurface();
    const SurfacePtr mask = animation->GetFrames().at(0)->GetMaskSurface();
    auto node = std::make_shared<COrvanteLayer>(screen.renderer, manager, animation);
    node->PrepareBackPage(); // a clone sharing the frames and their references
    auto copy = node->Clone(true);
    node.reset();
    EXPECT_TRUE(Held(open) && Held(mask)) << "the copy holds its own references";
    copy.reset();
    EXPECT_FALSE(Held(open));
    EXPECT_FALSE(Held(mask));
    EXPECT_TRUE(manager->GetLoadedMap().empty());
}

// A container's group mask is handed back as well, with a back page prepared as in the leaf tests.
TEST_F(OrvanteLayerTest, AContainerHandsBackItsGroupMask) {
    auto group = Root();
    const SurfacePtr mask = manager->GetSurface("mask");
    group->SetMaskSurface(mask);
    group->PrepareBackPage();
    group.reset();
    EXPECT_FALSE(Held(mask));
}

// The copy keeps the image and the show alpha but not the tween ids. So the copy dying releases
// only its own reference and leaves the original's registered tween unfinished; a later copy can
// outlive the original.
TEST_F(OrvanteLayerTest, ACopyHoldsItsOwnReferencesAndNoTweenIds) {
    auto node = ImageLeaf("pic");
    const SurfacePtr pic = node->GetSurface();
    node->SetShowAlpha(0.25f);
    const int id = RegisterTween(std::make_unique<TTween<float>>([](float) {}, 0.0, 1.0, 1000, 0));
    node->AddTweenId(id);
    auto copy = std::dynamic_pointer_cast<COrvanteLayer>(node->Clone(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetSurface(), pic);
    EXPECT_EQ(copy->GetShowAlpha(), 0.25f);
    EXPECT_TRUE(copy->GetTweenIds().empty());
    copy.reset();
    EXPECT_TRUE(Held(pic)) << "the copy gave back only its own reference";
    EXPECT_FALSE(static_cast<TTween<float>*>(FindTweenById(id))->IsFinished())
        << "the copy's death leaves the original's tweens running";
    copy = std::dynamic_pointer_cast<COrvanteLayer>(node->Clone(true));
    node.reset();
    EXPECT_TRUE(Held(pic));
    copy.reset();
    EXPECT_FALSE(Held(pic));
}

// The copy's fore page must be a property holder owned by the copy itself. Drawing after the
// original is reset proves it: the leaf at (1, 1) fills columns 1 to 2 of rows 1 to 2 in red.
TEST_F(OrvanteLayerTest, ACopiedContainerDrawsItsChildrenThroughItsOwnPage) {
    auto group = Root();
    group->SetLayer("a", Leaf(1, 1));
    group->CommitBackPage();
    auto copy = std::dynamic_pointer_cast<COrvanteLayer>(group->Clone(true));
    ASSERT_NE(copy, nullptr);
    auto* holder = dynamic_cast<CLayerSet::CPropertyHolder*>(copy->GetForePage().get());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetOwner(), copy.get());
    group.reset(); // the copy must not draw through the dead original
    screen.Draw(*copy);
    EXPECT_TRUE(ScreenShows(
        screen,
        {"........", ".RR.....", ".RR.....", "........", "........", "........", "........", "........"},
        {{'.', kTreeBackground}, {'R', kRed}}));
}

// ---- Tweens ----

TEST_F(OrvanteLayerTest, FinishTweensJumpsToTheEndAndForgetsTheIds) {
    // The tween writes into the node's alpha through a raw pointer. Its completion registers a
    // second tween on the same node while FinishTweens is running.
    auto node = Leaf();
    int completions = 0;
    int laterId = 0;
    auto tween = std::make_unique<TTween<float>>([node = node.get()](float v) { node->SetAlpha(v); }, 0.0,
                                                 0.75, 1000, 0);
    tween->SetOnComplete([&] {
        ++completions;
        // A completion that starts the next tween on the same node keeps it remembered.
        laterId = RegisterTween(std::make_unique<TTween<float>>([](float) {}, 0.0, 1.0, 1000, 0));
        node->AddTweenId(laterId);
    });
    node->AddTweenId(RegisterTween(std::move(tween)));
    // An id the registry no longer has must be passed over without effect.
    node->AddTweenId(987654); // already swept: skipped
    UpdateTweens(1000);
    // FinishTweens jumps the alpha to the end value 0.75 and runs the completion exactly once.
    // Afterwards the id set holds only the id that the completion added, not the finished id or
    // the unknown one.
    node->FinishTweens();
    EXPECT_EQ(node->GetAlpha(), 0.75f);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(node->GetTweenIds(), std::set<int>{laterId});
}

TEST_F(OrvanteLayerTest, StopTweensKeepsTheValueWithoutCompletion) {
    // The updates at 1000 and 1500 leave the 0-to-1 tween half way through its 1000 ms, which is
    // the 0.5 alpha expected after the stop.
    auto node = Leaf();
    bool completed = false;
    auto tween = std::make_unique<TTween<float>>([node = node.get()](float v) { node->SetAlpha(v); }, 0.0,
                                                 1.0, 1000, 0);
    tween->SetOnComplete([&] { completed = true; });
    node->AddTweenId(RegisterTween(std::move(tween)));
    UpdateTweens(1000);
    UpdateTweens(1500);
    // Stopping removes the tween from the registry without completing it. The update at 3000
    // therefore cannot move the alpha on or fire the completion.
    node->StopTweens();
    UpdateTweens(3000);
    EXPECT_EQ(node->GetAlpha(), 0.5f);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(node->GetTweenIds().empty());
    EXPECT_EQ(GetTweenCount(), 0u);
}

TEST_F(OrvanteLayerTest, ADyingNodeStopsItsTweens) {
    auto node = Leaf();
    int calls = 0;
    node->AddTweenId(RegisterTween(std::make_unique<TTween<float>>(
        [node = node.get(), &calls](float v) {
            ++calls;
            node->SetAlpha(v);
        },
        0.0, 1.0, 1000, 0)));
    // Destroying the node stops its tweens, so the setter holding the raw pointer is never called
    // afterwards.
    node.reset();
    UpdateTweens(1000);
    EXPECT_EQ(calls, 0) << "the setter would reach a dead node";
    EXPECT_EQ(GetTweenCount(), 0u);
}

// ---- The subtree ----

TEST_F(OrvanteLayerTest, CollectDescendantsListsTheSubtreeByPath) {
    // Dotted paths create the containers between, so "a.b.c" also makes "a" and "a.b"; "e" stays a
    // leaf.
    auto root = Root();
    root->SetLayer("a.b.c", Leaf());
    root->SetLayer("a.d", Leaf());
    root->SetLayer("e", Leaf());
    struct Case {
        const char* path;
        const char* prefix;
        std::vector<std::string> keys;
    } cases[] = {
        {"a", "", {"a", "a.b", "a.b.c", "a.d"}},
        {"", "", {"a", "a.b", "a.b.c", "a.d", "e"}},
        {"a.b", "p.", {"a.b", "a.b.c"}}, // a path names its keys whatever the prefix
        {"", "p.", {"p.a", "p.a.b", "p.a.b.c", "p.a.d", "p.e"}},
        {"e", "", {"e"}},
        {"missing", "", {}},
        {"e.x", "", {}},
    };
    for (const Case& c : cases) {
        OrvanteLayerMap map;
        root->CollectDescendants(c.path, map, c.prefix);
        std::vector<std::string> keys;
        for (const auto& [key, node] : map) {
            keys.push_back(key);
            // The prefix only appears on the keys when the path is empty, so two characters ("p.")
            // are stripped only in that case before looking the node up by its real path.
            EXPECT_EQ(node, root->FindOrvanteLayer(key.substr(c.prefix[0] && !c.path[0] ? 2 : 0))) << key;
        }
        EXPECT_EQ(keys, c.keys) << '"' << c.path << "\" with prefix \"" << c.prefix << '"';
    }
    OrvanteLayerMap below;
    // Collecting from "a" with an empty path gives keys relative to "a": "b", "b.c" and "d".
    root->FindOrvanteLayer("a")->CollectDescendantsOf("", below);
    EXPECT_EQ(below.size(), 3u) << "b, b.c, d relative to a";
    EXPECT_EQ(below.count("b.c"), 1u);
}

// The container "a", created to hold "a.b", must be an engine node on the same manager and
// renderer as the root.
TEST_F(OrvanteLayerTest, ContainersMadeByPathAreEngineNodesOnTheSameManager) {
    auto root = Root();
    root->SetLayer("a.b", Leaf());
    const OrvanteLayerPtr a = root->FindOrvanteLayer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->IsLeaf());
    EXPECT_EQ(a->GetSurfaceManager(), manager);
    EXPECT_EQ(a->GetRenderer(), screen.renderer);
}

// ---- Dragging ----

TEST_F(OrvanteLayerTest, SuspendDraggingRestoresWhatWasDraggable) {
    // Each case sets the leaf's fore page and, optionally, a split-off back page, then suspends
    // dragging from the root one or more times.
    struct Case {
        const char* what;
        bool foreDraggable;
        int backPage; // 0 none, 1 split off draggable, 2 split off not draggable
        int suspensions;
        bool foreAfter, backAfter;
    } cases[] = {
        {"draggable", true, 0, 1, true, true},
        {"suspended twice, restored once", true, 0, 2, true, true},
        {"not draggable before", false, 0, 1, false, false},
        {"both pages draggable", true, 1, 1, true, true},
        {"only the fore page draggable", true, 2, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = Root();
        auto leaf = Leaf();
        root->SetLayer("g.x", leaf);
        leaf->SetDraggable(c.foreDraggable);
        if (c.backPage) leaf->PrepareBackPage()->SetDraggable(c.backPage == 1);
        // Suspending twice and restoring once still restores the original flags. A second
        // suspension must not save the already-suspended state.
        for (int i = 0; i < c.suspensions; ++i)
            root->SuspendDragging(true);
        EXPECT_FALSE(leaf->GetForePage()->IsDraggable());
        EXPECT_FALSE(leaf->GetBackPage()->IsDraggable());
        root->SuspendDragging(false);
        EXPECT_EQ(leaf->GetForePage()->IsDraggable(), c.foreAfter);
        EXPECT_EQ(leaf->GetBackPage()->IsDraggable(), c.backAfter);
        // A restore with nothing suspended leaves the flags as they are.
        root->SuspendDragging(false);
        EXPECT_EQ(leaf->GetForePage()->IsDraggable(), c.foreAfter) << "a second restore changes nothing";
    }
}

// ---- Video, single page, attributes, events ----

// A video that paints its page's surface a new colour at each update.
class CFakeVideo : public IVideoLayer {
public:
    explicit CFakeVideo(SurfacePtr target) : target(std::move(target)) {}
    bool Open(const SurfacePtr&, const FilePtr&, bool) override { return false; }
    // Odd update counts paint green and even ones blue: the first update gives green, the second
    // blue.
    void Update() override { target->Fill(static_cast<int>(++updates % 2 ? kGreen : kBlue)); }
    bool IsPlaying() override { return playing; }
    void SetSkipThreshold(int) override {}
    void SetFinishCallback(FinishCallback) override {}
    SurfacePtr target;
    int updates = 0;
    bool playing = true;
};

TEST_F(OrvanteLayerTest, AVideoPaintsEveryFrameAndKeepsTheTreeChanged) {
    auto surface = Uniform(2, 2, SURFACE_RGB32, kRed);
    auto video = std::make_shared<CFakeVideo>(surface);
    auto layer = screen.MakeLayer(surface);
    // Scaled to 4 x 2, so pixel (2, 1) lies inside the drawn image.
    layer->SetXScale(2.0f); // drawn through a resampled copy, rebuilt only after a shape change
    auto node = std::make_shared<COrvanteLayer>(screen.renderer, manager, layer, video);
    auto root = Root();
    root->SetLayer("v", node);
    root->CommitBackPage();
    EXPECT_EQ(node->GetVideo(), video);
    screen.Draw(*root);
    EXPECT_EQ(video->updates, 1);
    // Drawing calls Update once before painting, so the first frame is already green on screen.
    EXPECT_EQ(PixelAt(*screen.renderer, 2, 1) & 0xFFFFFF, kGreen & 0xFFFFFF);
    screen.Draw(*root);
    EXPECT_EQ(video->updates, 2);
    // The second frame must show even though the node draws through a resampled copy that is only
    // rebuilt after a shape change.
    EXPECT_EQ(PixelAt(*screen.renderer, 2, 1) & 0xFFFFFF, kBlue & 0xFFFFFF) << "the new frame is shown";
    // A node with a video keeps reporting changes, so the tree keeps being redrawn.
    EXPECT_TRUE(root->HasChanges(false));
    EXPECT_TRUE(node->HasChanges(true));
    // RenderBack also advances the video, taking the update count to 3.
    root->RenderBack(CMatrix2D(), 1.0f);
    EXPECT_EQ(video->updates, 3);
    EXPECT_TRUE(node->IsVideoPlaying());
    video->playing = false;
    EXPECT_FALSE(node->IsVideoPlaying());
    // A plain leaf has no video, so it reports neither playing nor a video.
    EXPECT_FALSE(Leaf()->IsVideoPlaying());
    EXPECT_EQ(Leaf()->GetVideo(), nullptr);
}

TEST_F(OrvanteLayerTest, ApplyAttributesStagesUnlessTheNodeHasASinglePage) {
    // An alpha of "51" becomes 51 / 255 = 0.2 and a left of "5" becomes 5.0.
    const LayerAttributeMap attributes = {{"left", "5"}, {"alpha", "51"}};
    auto staged = Leaf();
    // A two-page node stages attributes on its back page; the fore page keeps left 0 until
    // CommitBackPage.
    staged->ApplyAttributes(attributes);
    EXPECT_EQ(staged->GetLeft(), 0.0f);
    EXPECT_EQ(staged->GetBackPage()->GetLeft(), 5.0f);
    staged->CommitBackPage();
    EXPECT_EQ(staged->GetLeft(), 5.0f);
    EXPECT_EQ(staged->GetAlpha(), 0.2f);

    // The leading true asks for a single page, so back and fore are the same page and attributes
    // show at once.
    auto single = std::make_shared<COrvanteLayer>(true, screen.renderer, manager, screen.MakeLayer(nullptr));
    single->ApplyAttributes(attributes);
    EXPECT_EQ(single->GetLeft(), 5.0f) << "shown at once";
    EXPECT_EQ(single->GetBackPage(), single->GetForePage());
    single->CommitBackPage();
    EXPECT_EQ(single->GetLeft(), 5.0f);
}

// "g.a" is committed before "g.b" is added, so one child is in the shown state and the other only
// staged.
TEST_F(OrvanteLayerTest, EnablingEventsOnAGroupReachesEveryChildOfBothStates) {
    auto root = Root();
    auto shown = Leaf();
    auto staged = Leaf();
    root->SetLayer("g.a", shown);
    root->CommitBackPage();
    root->SetLayer("g.b", staged);
    auto group = root->FindOrvanteLayer("g");
    // Turning CLICK off on the group reaches both children, while DRAG, which is a separate event,
    // stays enabled.
    group->SetEventEnabled(ILayer::CLICK, false);
    EXPECT_FALSE(shown->IsEventEnabled(ILayer::CLICK));
    EXPECT_FALSE(staged->IsEventEnabled(ILayer::CLICK));
    EXPECT_TRUE(shown->IsEventEnabled(ILayer::DRAG));
    group->SetEventEnabled(ILayer::CLICK, true);
    EXPECT_TRUE(staged->IsEventEnabled(ILayer::CLICK));
}

} // namespace
