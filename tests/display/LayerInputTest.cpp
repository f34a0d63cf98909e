// Pointer input of the image layer with a fake input: hit tests with the alpha threshold,
// clicks, roll-over and roll-out, and dragging.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LayerTestKit.h"

namespace {

class LayerInputTest : public ::testing::Test {
protected:
    // A 4 x 4 picture at (2, 2) whose pixel alpha is 127 at column 1 and 128 elsewhere.
    std::shared_ptr<CLayer> MakeLayer() {
        auto layer = screen.MakeLayer(
            MakeSurface(4, 4, SURFACE_ARGB32, [](int x, int) { return x == 1 ? 0x7F000000u : 0x80000000u; }));
        layer->SetLeft(2.0f);
        layer->SetTop(2.0f);
        return layer;
    }
    // One input pass as the stage runs it.
    void Frame(CLayer& layer) {
        layer.ProcessInput(CMatrix2D(), 1.0f);
        layer.ClearChangeFlags();
    }
    // Counts each event type into `log`.
    void Record(CLayer& layer, std::initializer_list<int> types) {
        for (int type : types)
            layer.SetEventHandler(type, [this, type] { log.push_back(type); });
    }
    int Count(int type) const { return static_cast<int>(std::count(log.begin(), log.end(), type)); }

    CFakeInput input; // before the screen and the layers, which capture it
    CSoftwareScreen screen{16, 16};
    std::vector<int> log;
};

TEST_F(LayerInputTest, LayersCaptureTheCurrentInput) {
    auto layer = MakeLayer();
    EXPECT_EQ(layer->GetInput(), &input);
}

TEST_F(LayerInputTest, HitTestFollowsTheInverseMatrixClipAndThreshold) {
    struct Case {
        const char* what;
        int cursorX, cursorY;
        int threshold;
        TRect<float> clip;
        bool hit;
    } cases[] = {
        {"inside, no threshold", 3, 2, 0, {}, true},
        {"alpha 127 below threshold 128", 3, 2, 128, {}, false},
        {"alpha 128 at threshold 128", 4, 2, 128, {}, true},
        {"left of the layer", 1, 2, 0, {}, false},
        {"right of the layer", 6, 2, 0, {}, false},
        {"below the layer", 3, 6, 0, {}, false},
        {"last pixel", 5, 5, 0, {}, true},
        {"clip shifts the source: pixel 1", 2, 2, 128, {1, 0, 2, 4}, false},
        {"clip shifts the source: pixel 2", 3, 2, 128, {1, 0, 2, 4}, true},
        {"clip narrows the layer", 4, 2, 0, {1, 0, 2, 4}, false},
        {"clip beyond the surface", 3, 2, 0, {3, 0, 2, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layer = MakeLayer();
        layer->SetClickableThreshold(c.threshold);
        layer->SetClip(c.clip);
        Frame(*layer);
        input.MoveTo(c.cursorX, c.cursorY);
        EXPECT_EQ(layer->HitTestCursor(), c.hit);
    }
}

TEST_F(LayerInputTest, HitTestUsesClientPixelsThroughTheTransform) {
    // Turned by 90 degrees about its origin at x = 8: layer pixel (0, 0) lands on client pixel (7, 0).
    auto layer = screen.MakeLayer(Uniform(4, 2, SURFACE_ARGB32, 0xFF000000u));
    layer->SetLeft(8.0f);
    layer->SetRotate(90.0f);
    // The game-coordinate cursor differs from the client one; the hit test must not use it.
    input.SetScale(0.5f);
    input.SetOffset(3.0f, 1.0f);
    Frame(*layer);
    const std::pair<TPoint<int>, bool> probes[] = {
        {{7, 0}, true}, {{6, 3}, true}, {{8, 0}, false}, {{5, 0}, false}, {{7, 4}, false}};
    for (const auto& [point, hit] : probes) {
        input.MoveTo(point.x, point.y);
        EXPECT_EQ(layer->HitTestCursor(), hit) << point.x << "," << point.y;
    }
}

TEST_F(LayerInputTest, OpaquePicturesAndEightBitPicturesAreCoveredEverywhere) {
    // An opaque picture counts as covered whatever its unused alpha byte holds; an 8-bit one is
    // drawn as opaque gray, so its dark pixels count as well as its light ones. Alpha counts.
    auto opaque = screen.MakeLayer(Uniform(2, 2, SURFACE_RGB32, 0x00FFFFFFu));
    auto gray =
        screen.MakeLayer(MakeSurface(2, 2, SURFACE_A8, [](int x, int) { return x == 0 ? 50u : 200u; }));
    auto alpha = screen.MakeLayer(
        MakeSurface(2, 2, SURFACE_ARGB32, [](int x, int) { return x == 0 ? 0x32FFFFFFu : 0xC8FFFFFFu; }));
    for (auto* layer : {opaque.get(), gray.get(), alpha.get()}) {
        layer->SetClickableThreshold(100);
        Frame(*layer);
    }
    input.MoveTo(0, 0);
    EXPECT_TRUE(opaque->HitTestCursor());
    EXPECT_TRUE(gray->HitTestCursor());
    EXPECT_FALSE(alpha->HitTestCursor());
    input.MoveTo(1, 0);
    EXPECT_TRUE(gray->HitTestCursor());
    EXPECT_TRUE(alpha->HitTestCursor());
}

TEST_F(LayerInputTest, ClickFiresOnADecidedPressOverANonDraggableLayer) {
    auto layer = MakeLayer();
    Record(*layer, {ILayer::CLICK});
    input.MoveTo(3, 3);
    Frame(*layer);
    EXPECT_EQ(Count(ILayer::CLICK), 0) << "no press";
    input.Press();
    Frame(*layer);
    EXPECT_EQ(Count(ILayer::CLICK), 1);
    input.MoveTo(12, 12);
    Frame(*layer);
    EXPECT_EQ(Count(ILayer::CLICK), 1) << "pressed outside";
    input.MoveTo(3, 3);
    layer->SetEventEnabled(ILayer::CLICK, false);
    Frame(*layer);
    EXPECT_EQ(Count(ILayer::CLICK), 1) << "disabled";
    layer->SetEventEnabled(ILayer::CLICK, true);
    layer->SetDraggable(true);
    Frame(*layer);
    EXPECT_EQ(Count(ILayer::CLICK), 1) << "never on a draggable layer";
}

TEST_F(LayerInputTest, RollOverAndOutFireOnTheEdgesOfHover) {
    auto layer = MakeLayer();
    Record(*layer, {ILayer::ROLLOVER, ILayer::ROLLOUT});
    const struct {
        int x, y;
        int overs, outs;
    } frames[] = {{12, 12, 0, 0}, {3, 3, 1, 0}, {4, 4, 1, 0}, {12, 3, 1, 1}, {13, 3, 1, 1}, {5, 5, 2, 1}};
    for (const auto& f : frames) {
        input.MoveTo(f.x, f.y);
        Frame(*layer);
        EXPECT_EQ(Count(ILayer::ROLLOVER), f.overs) << f.x << "," << f.y;
        EXPECT_EQ(Count(ILayer::ROLLOUT), f.outs) << f.x << "," << f.y;
    }
}

TEST_F(LayerInputTest, LayersWithoutActiveHandlersDoNoInputWork) {
    auto layer = MakeLayer();
    Record(*layer, {ILayer::DRAG, ILayer::DRAGIN});
    input.MoveTo(3, 3);
    input.Press();
    Frame(*layer);
    EXPECT_FALSE(layer->IsCursorOver()) << "only drag handlers on a layer that is not draggable";
    EXPECT_FALSE(layer->IsDragging());
    Record(*layer, {ILayer::ROLLOVER});
    layer->SetEventEnabled(ILayer::ROLLOVER, false);
    Frame(*layer);
    EXPECT_FALSE(layer->IsCursorOver()) << "a disabled handler counts as none";
    EXPECT_TRUE(log.empty());
}

TEST_F(LayerInputTest, RollOutHandlerAndReappearingLayerStartFromTheCursor) {
    auto layer = MakeLayer();
    Frame(*layer);
    input.MoveTo(3, 3);
    // The first handler, set while the cursor is over the layer: leaving fires at once.
    Record(*layer, {ILayer::ROLLOUT});
    EXPECT_TRUE(layer->IsCursorOver());
    input.MoveTo(12, 12);
    Frame(*layer);
    EXPECT_EQ(Count(ILayer::ROLLOUT), 1);

    // Hidden, then shown under the cursor: no roll-over for a hover that began while hidden.
    Record(*layer, {ILayer::ROLLOVER});
    layer->SetVisible(false);
    input.MoveTo(4, 4);
    Frame(*layer);
    layer->SetVisible(true);
    EXPECT_TRUE(layer->IsCursorOver());
    Frame(*layer);
    EXPECT_EQ(Count(ILayer::ROLLOVER), 0);
}

TEST_F(LayerInputTest, HandlerMayReplaceItselfWhileRunning) {
    auto layer = MakeLayer();
    CLayer* self = layer.get();
    std::string big(1000, 'x'); // a capture too large to be stored inside the function object
    layer->SetEventHandler(ILayer::CLICK, [this, self, big] {
        self->SetEventHandler(ILayer::CLICK, {});
        log.push_back(static_cast<int>(big.size())); // reads the capture after the replacement
    });
    input.MoveTo(3, 3);
    input.Press();
    Frame(*layer);
    EXPECT_EQ(log, std::vector<int>{1000});
    Frame(*layer);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(LayerInputTest, DragFollowsTheCursorAndReportsItsPhases) {
    auto layer = MakeLayer();
    layer->SetDraggable(true);
    Record(*layer, {ILayer::DRAGIN, ILayer::DRAG, ILayer::DRAGOUT, ILayer::CLICK});
    input.MoveTo(3, 3);
    input.Press();
    Frame(*layer);
    EXPECT_TRUE(layer->IsDragging());
    EXPECT_EQ(Count(ILayer::DRAGIN), 1);

    input.Hold();
    input.MoveTo(6, 4);
    Frame(*layer);
    EXPECT_EQ(layer->GetLeft(), 5.0f);
    EXPECT_EQ(layer->GetTop(), 3.0f);
    EXPECT_EQ(Count(ILayer::DRAG), 1);

    input.Release();
    input.MoveTo(7, 4);
    Frame(*layer);
    EXPECT_EQ(layer->GetLeft(), 6.0f) << "the release frame still moves";
    EXPECT_FALSE(layer->IsDragging());
    EXPECT_EQ(Count(ILayer::DRAGOUT), 1);
    EXPECT_EQ(Count(ILayer::DRAG), 1);
    EXPECT_EQ(Count(ILayer::CLICK), 0);

    input.MoveTo(9, 9);
    Frame(*layer);
    EXPECT_EQ(layer->GetLeft(), 6.0f) << "idle again";
}

TEST_F(LayerInputTest, DragMovesInGameUnitsAndRebuildsTheMatrix) {
    // A layer scaled by 2 and turned by 90 degrees: the move is the cursor's move in game
    // coordinates, not a translation in the layer's own turned and scaled units.
    auto layer = MakeLayer();
    layer->SetXScale(2.0f);
    layer->SetYScale(2.0f);
    layer->SetRotate(90.0f);
    layer->SetAnchorX(2.0f);
    layer->SetAnchorY(2.0f);
    layer->SetDraggable(true);
    input.SetScale(0.5f); // two client pixels per game pixel
    input.MoveTo(4, 4);
    Frame(*layer);
    ASSERT_TRUE(layer->IsCursorOver());
    input.Press();
    Frame(*layer);
    ASSERT_TRUE(layer->IsDragging());

    input.Hold();
    input.MoveTo(10, 4); // six client pixels: three game pixels
    layer->ProcessInput(CMatrix2D(), 1.0f);
    EXPECT_EQ(layer->GetLeft(), 5.0f);
    EXPECT_EQ(layer->GetTop(), 2.0f);
    CMatrix2D expected;
    layer->ApplyTransform(expected);
    EXPECT_TRUE(layer->GetWorldMatrix() == expected) << "the matrix of this pass shows the new place";
    const CMatrix2D& inv = layer->GetInverseMatrix();
    EXPECT_FLOAT_EQ(inv.MapX(expected.MapX(1.0f, 3.0f), expected.MapY(1.0f, 3.0f)), 1.0f);
    EXPECT_FLOAT_EQ(inv.MapY(expected.MapX(1.0f, 3.0f), expected.MapY(1.0f, 3.0f)), 3.0f);

    // The move stays pending for the draw pass (and the stage's redraw check).
    layer->ClearChangeFlags();
    EXPECT_TRUE(layer->GetChangeFlags() & CHANGE_POSITION);
}

TEST_F(LayerInputTest, DragAreaLimitsThePosition) {
    struct Case {
        const char* what;
        float left, top, right, bottom;
        float x, y;
    } cases[] = {
        {"no limit", 0, 0, 0, 0, 12, -3},
        {"inside", 0, 0, 20, 20, 12, 0},
        {"right edge", 0, 0, 8, 20, 8, 0},
        {"left beyond right pins to right", 10, 0, 5, 20, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layer = MakeLayer();
        layer->SetDraggable(true);
        TRect<float> area;
        area.SetLeft(c.left);
        area.SetTop(c.top);
        area.SetRight(c.right);
        area.SetBottom(c.bottom);
        layer->SetDragArea(area);
        input.MoveTo(3, 3);
        input.Press();
        Frame(*layer);
        input.Hold();
        input.MoveTo(13, -2); // by (10, -5): to (12, -3) unlimited
        Frame(*layer);
        EXPECT_EQ(layer->GetLeft(), c.x);
        EXPECT_EQ(layer->GetTop(), c.y);
        input.Release();
        Frame(*layer);
    }
}

TEST_F(LayerInputTest, BeginDragOnlyOnDraggableLayers) {
    auto layer = MakeLayer();
    Record(*layer, {ILayer::DRAGIN});
    layer->BeginDrag();
    EXPECT_FALSE(layer->IsDragging());
    EXPECT_TRUE(log.empty());
    layer->SetDraggable(true);
    input.MoveTo(1, 1);
    layer->BeginDrag();
    EXPECT_TRUE(layer->IsDragging());
    EXPECT_EQ(Count(ILayer::DRAGIN), 1);
    // A drag whose game-coordinate start is (-1, -1) is still a drag.
    input.SetOffset(2.0f, 2.0f);
    input.MoveTo(1, 1);
    auto other = MakeLayer();
    other->SetDraggable(true);
    other->BeginDrag();
    input.Hold();
    input.MoveTo(3, 3);
    Frame(*other);
    EXPECT_EQ(other->GetLeft(), 4.0f);
}

} // namespace
