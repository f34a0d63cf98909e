/*
 * Tests for the display object's change flags, its rotation reduction, the world matrix it builds
 * about the anchor, opacity and visibility gating, cloning, and bounds and outline. CProbe records
 * each hook call and counts matrix rebuilds, so a test can see both what a pass passes down and
 * whether it rebuilt anything. CSized adds a size through a virtually inherited interface. The
 * Frame helper always renders before it clears; the expected flag values depend on that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "display/DisplayObject.h"

// Lets gtest print a matrix in failure messages as its two rows, a b c / d e f; the position-only
// case shows that c and f hold the translation.
void PrintTo(const CMatrix2D& m, std::ostream* os) {
    *os << "(" << m.a << ", " << m.b << ", " << m.c << " / " << m.d << ", " << m.e << ", " << m.f << ")";
}

namespace {

// Records what the hooks receive and how often the world matrix is rebuilt.
class CProbe : public CDisplayObject {
public:
    // One entry per hook call: draw tells Draw from HandleInput, alpha is the combined opacity
    // passed in, and flags are the change bits passed in.
    struct Call {
        bool draw;
        float alpha;
        uint32_t flags;
    };
    std::vector<Call> calls;
    // Counts UpdateMatrix calls, so that tests can tell a rebuilt world matrix from a reused one.
    int matrixUpdates = 0;
    // Runs inside either hook, so a test can change the object in the middle of a pass.
    std::function<void(CProbe&)> inHook;

    // Calls the base version so that the real world matrix is still built after counting.
    void UpdateMatrix() override {
        ++matrixUpdates;
        CDisplayObject::UpdateMatrix();
    }
    void HandleInput(const CMatrix2D&, float a, uint32_t flags) override {
        calls.push_back({false, a, flags});
        if (inHook) inHook(*this);
    }
    void Draw(const CMatrix2D&, float a, uint32_t flags) override {
        calls.push_back({true, a, flags});
        if (inHook) inHook(*this);
    }
};

// A layer-like class: an interface that inherits IDisplayObject virtually, implemented by
// CDisplayObject, with a size (so that it has bounds and an outline).
class ISized : public virtual IDisplayObject {
public:
    virtual void SetSize(float w, float h) = 0;
};

// Combines the interface with CDisplayObject's implementation. A zero width or height adds nothing
// to bounds or outline, as the bounds test checks.
class CSized : public ISized, public CDisplayObject {
public:
    void SetSize(float w, float h) override {
        width = w;
        height = h;
    }
    float GetWidth() const override { return width; }
    float GetHeight() const override { return height; }

private:
    float width = 0.0f;
    float height = 0.0f;
};

// A default-constructed matrix, used as the identity parent throughout.
const CMatrix2D kIdentity;

// Renders and clears, as the owner of an object does each frame.
void Frame(IDisplayObject& o, const CMatrix2D& parent = kIdentity, float parentAlpha = 1.0f) {
    o.Render(parent, parentAlpha);
    o.ClearChangeFlags();
}

} // namespace

// A new object starts with position and shape pending. The first pass hands both to its hook and
// builds the matrix. The second, clean pass leaves the update count at 1.
TEST(DisplayObject, NewObjectIsPlacedAndDrawnOnceThenClean) {
    CProbe o;
    EXPECT_EQ(o.GetChangeFlags(), uint32_t(CHANGE_POSITION | CHANGE_SHAPE));
    Frame(o);
    ASSERT_EQ(o.calls.size(), 1u);
    EXPECT_EQ(o.calls[0].flags, uint32_t(CHANGE_POSITION | CHANGE_SHAPE));
    EXPECT_EQ(o.GetChangeFlags(), 0u);
    Frame(o);
    EXPECT_EQ(o.matrixUpdates, 1);
}

TEST(DisplayObject, SettersFlagOnlyRealChanges) {
    const uint32_t kMove = CHANGE_POSITION;
    // Scaling, turning and flipping move mapped points as well as reshape them, so they report
    // position along with shape.
    const uint32_t kShape = CHANGE_POSITION | CHANGE_SHAPE;
    const struct {
        const char* name;
        std::function<void(IDisplayObject&)> set;
        uint32_t bits;
    } cases[] = {
        {"left", [](IDisplayObject& o) { o.SetLeft(3); }, kMove},
        {"same left", [](IDisplayObject& o) { o.SetLeft(0); }, 0},
        {"top", [](IDisplayObject& o) { o.SetTop(-1); }, kMove},
        {"anchor x", [](IDisplayObject& o) { o.SetAnchorX(4); }, kMove},
        {"anchor y", [](IDisplayObject& o) { o.SetAnchorY(4); }, kMove},
        {"alpha", [](IDisplayObject& o) { o.SetAlpha(0.5f); }, CHANGE_ALPHA},
        {"same alpha", [](IDisplayObject& o) { o.SetAlpha(1.0f); }, 0},
        {"x scale", [](IDisplayObject& o) { o.SetXScale(2); }, kShape},
        {"same y scale", [](IDisplayObject& o) { o.SetYScale(1); }, 0},
        {"y scale", [](IDisplayObject& o) { o.SetYScale(0.5f); }, kShape},
        {"rotate", [](IDisplayObject& o) { o.SetRotate(450); }, kShape},
        {"full turn is no change", [](IDisplayObject& o) { o.SetRotate(720); }, 0},
        {"flip x", [](IDisplayObject& o) { o.SetReverseX(true); }, kShape},
        {"flip y", [](IDisplayObject& o) { o.SetReverseY(true); }, kShape},
        {"visible", [](IDisplayObject& o) { o.SetVisible(false); }, CHANGE_VISIBILITY},
        {"same visible", [](IDisplayObject& o) { o.SetVisible(true); }, 0},
    };
    // Each case uses a fresh object drawn once, so its flags start empty and only the setter's
    // bits remain.
    for (const auto& c : cases) {
        CDisplayObject o;
        Frame(o);
        c.set(o);
        EXPECT_EQ(o.GetChangeFlags(), c.bits) << c.name;
    }
}

TEST(DisplayObject, RotationIsReducedKeepingItsSignAndValuesAreNotClamped) {
    const struct {
        float in;
        float stored;
    } cases[] = {{450, 90},
                 {370, 10},
                 {-370, -10},
                 {720.5f, 0.5f},
                 {359.5f, 359.5f},
                 {-720, 0},
                 {std::numeric_limits<float>::infinity(), 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        CDisplayObject o;
        o.SetRotate(c.in);
        EXPECT_FLOAT_EQ(o.GetRotate(), c.stored) << c.in;
    }
    // Very large magnitudes, beyond float precision for a modulo, must still end below one full
    // turn.
    for (float huge : {3.6e12f, -1e30f}) {
        CDisplayObject big;
        big.SetRotate(huge);
        EXPECT_LT(std::fabs(big.GetRotate()), 360.0f) << huge;
    }
    CDisplayObject o;
    o.SetRotate(450);
    Frame(o);
    // 450 was stored as 90, so setting 90 compares equal and flags nothing.
    o.SetRotate(90);
    EXPECT_EQ(o.GetChangeFlags(), 0u);
    // Negative scale and alpha above 1 are stored as given.
    o.SetXScale(-2);
    o.SetAlpha(3);
    EXPECT_FLOAT_EQ(o.GetXScale(), -2);
    EXPECT_FLOAT_EQ(o.GetAlpha(), 3);
}

// Each expected matrix turns the anchor into left + anchor. For "scale about (5, 5)", x' = 2·5 + 5
// = 15 = 10 + 5 and y' = 3·5 + 10 = 25 = 20 + 5.
TEST(DisplayObject, TransformsTurnScaleAndFlipAboutTheAnchor) {
    const struct {
        const char* name;
        float left, top, anchorX, anchorY, xScale, yScale, rotate;
        bool flipX, flipY;
        CMatrix2D world;
    } cases[] = {
        {"position only", 7, -3, 0, 0, 1, 1, 0, false, false, {1, 0, 7, 0, 1, -3}},
        {"rotate 90 about (50, 50)", 0, 0, 50, 50, 1, 1, 90, false, false, {0, -1, 100, 1, 0, 0}},
        {"rotate -90", 0, 0, 0, 0, 1, 1, -90, false, false, {0, 1, 0, -1, 0, 0}},
        {"rotate 180 about (1, 1)", 0, 0, 1, 1, 1, 1, 180, false, false, {-1, 0, 2, 0, -1, 2}},
        {"scale about (5, 5)", 10, 20, 5, 5, 2, 3, 0, false, false, {2, 0, 5, 0, 3, 10}},
        {"flip x about (10, 0)", 0, 0, 10, 0, 1, 1, 0, true, false, {-1, 0, 20, 0, 1, 0}},
        {"flip y about (0, 4)", 0, 0, 0, 4, 1, 1, 0, false, true, {1, 0, 0, 0, -1, 8}},
        {"scale, turn and flip", 1, 2, 2, 0, 2, 1, 90, true, false, {0, -1, 3, -2, 0, 6}},
    };
    for (const auto& c : cases) {
        CDisplayObject o;
        o.SetLeft(c.left);
        o.SetTop(c.top);
        o.SetAnchorX(c.anchorX);
        o.SetAnchorY(c.anchorY);
        o.SetXScale(c.xScale);
        o.SetYScale(c.yScale);
        o.SetRotate(c.rotate);
        o.SetReverseX(c.flipX);
        o.SetReverseY(c.flipY);
        Frame(o);
        EXPECT_EQ(o.GetWorldMatrix(), c.world) << c.name;
        // The anchor stays put relative to the position.
        const CMatrix2D& m = o.GetWorldMatrix();
        EXPECT_FLOAT_EQ(m.MapX(c.anchorX, c.anchorY), c.left + c.anchorX) << c.name;
        EXPECT_FLOAT_EQ(m.MapY(c.anchorX, c.anchorY), c.top + c.anchorY) << c.name;
    }
    CDisplayObject o;
    o.SetAnchorX(50);
    o.SetAnchorY(50);
    o.SetRotate(90);
    Frame(o);
    // Rotating 90° about (50, 50) sends (100, 50) to (0·100 − 50 + 100, 100) = (50, 100).
    EXPECT_FLOAT_EQ(o.GetWorldMatrix().MapX(100, 50), 50);
    EXPECT_FLOAT_EQ(o.GetWorldMatrix().MapY(100, 50), 100);
}

// The matrix is rebuilt only when the parent differs by more than an epsilon. A translation-only
// change passes just CHANGE_POSITION; a change in the linear part also passes CHANGE_SHAPE.
TEST(DisplayObject, WorldMatrixFollowsOnlyRealChangesOfSelfOrParent) {
    CProbe o;
    o.SetLeft(10);
    Frame(o);
    ASSERT_EQ(o.matrixUpdates, 1);

    const struct {
        const char* name;
        CMatrix2D parent;
        bool rebuilt;
        uint32_t seen; // flags the hook receives
    } steps[] = {
        {"same parent", kIdentity, false, 0},
        {"parent moved", {1, 0, 5, 0, 1, 0}, true, CHANGE_POSITION},
        {"parent moved by less than epsilon", {1, 0, 5 + 5e-8f, 0, 1, 1e-8f}, false, 0},
        {"parent scaled", {2, 0, 5, 0, 1, 0}, true, CHANGE_POSITION | CHANGE_SHAPE},
        {"parent turned", {2, 0.5f, 5, 0, 1, 0}, true, CHANGE_POSITION | CHANGE_SHAPE},
    };
    int expectedUpdates = 1;
    for (const auto& s : steps) {
        o.calls.clear();
        Frame(o, s.parent);
        expectedUpdates += s.rebuilt ? 1 : 0;
        EXPECT_EQ(o.matrixUpdates, expectedUpdates) << s.name;
        ASSERT_EQ(o.calls.size(), 1u) << s.name;
        EXPECT_EQ(o.calls[0].flags, s.seen) << s.name;
    }
    // The parent times the local translation by left = 10; Translate applies in local space, so c
    // = 2·10 + 5 = 25.
    CMatrix2D expected(2, 0.5f, 5, 0, 1, 0);
    expected.Translate(10, 0);
    EXPECT_EQ(o.GetWorldMatrix(), expected);

    // A setter alone does not rebuild: the matrix keeps the last pass's value until the next pass.
    o.SetLeft(20);
    EXPECT_EQ(o.GetWorldMatrix(), expected);
    Frame(o, {2, 0.5f, 5, 0, 1, 0});
    EXPECT_EQ(o.matrixUpdates, expectedUpdates + 1);
    // With left now 20 under the same parent, c = 2·20 + 0.5·0 + 5 = 45.
    EXPECT_FLOAT_EQ(o.GetWorldMatrix().c, 45);
}

// Both hooks receive the object's alpha times the parent's, 0.5 × 0.5 = 0.25.
TEST(DisplayObject, OpacityMultipliesDownAndGatesDrawingButNotInput) {
    CProbe o;
    o.SetAlpha(0.5f);
    o.Render(kIdentity, 0.5f);
    o.ProcessInput(kIdentity, 0.5f);
    ASSERT_EQ(o.calls.size(), 2u);
    EXPECT_FLOAT_EQ(o.calls[0].alpha, 0.25f);
    EXPECT_FLOAT_EQ(o.calls[1].alpha, 0.25f);
    o.ClearChangeFlags();
    EXPECT_EQ(o.GetChangeFlags(), 0u);

    // Below epsilon: no drawing (so the shape change stays pending), but input still runs and the
    // alpha change counts as seen.
    o.calls.clear();
    // SetXScale raised position and shape. The input pass consumed position, so only shape is left
    // to be joined by the new alpha change.
    o.SetAlpha(1e-8f);
    o.SetXScale(2);
    o.Render(kIdentity, 1.0f);
    o.ProcessInput(kIdentity, 1.0f);
    o.ClearChangeFlags();
    ASSERT_EQ(o.calls.size(), 1u);
    EXPECT_FALSE(o.calls[0].draw);
    o.SetAlpha(1);
    EXPECT_EQ(o.GetChangeFlags(), uint32_t(CHANGE_ALPHA | CHANGE_SHAPE));
}

// A zero or negative y scale skips both hooks and the matrix build, and clearing then removes
// nothing, so every pending bit survives.
TEST(DisplayObject, NonPositiveScaleOrHiddenObjectsGetNoHooks) {
    for (float scale : {0.0f, -1.0f}) {
        CProbe o;
        o.SetYScale(scale);
        const uint32_t pending = o.GetChangeFlags();
        Frame(o);
        o.ProcessInput(kIdentity, 1);
        o.ClearChangeFlags();
        EXPECT_TRUE(o.calls.empty());
        EXPECT_EQ(o.matrixUpdates, 0);
        EXPECT_EQ(o.GetChangeFlags(), pending);
    }
    // Hidden objects also skip the hooks. The expected flags show that visibility and position
    // were still consumed.
    CProbe hidden;
    hidden.SetVisible(false);
    hidden.SetAlpha(0.5f);
    Frame(hidden);
    EXPECT_TRUE(hidden.calls.empty());
    // The visibility and the matrix were dealt with; the hidden shape and alpha were not shown.
    EXPECT_EQ(hidden.GetChangeFlags(), uint32_t(CHANGE_SHAPE | CHANGE_ALPHA));
}

// A change set inside HandleInput outlives the clear, while one set inside Draw counts as drawn.
TEST(DisplayObject, ChangesMadeDuringAPassStayPendingUnlessThatPassConsumedThem) {
    CProbe o;
    Frame(o);
    o.inHook = [](CProbe& self) { self.SetAlpha(0.3f); };
    o.ProcessInput(kIdentity, 1);
    o.ClearChangeFlags();
    EXPECT_EQ(o.GetChangeFlags(), uint32_t(CHANGE_ALPHA)); // the input pass does not consume alpha
    o.inHook = [](CProbe& self) { self.SetAlpha(0.6f); };
    Frame(o);
    EXPECT_EQ(o.GetChangeFlags(), 0u); // the draw pass does
}

// Alpha 0 lets a pass consume position and hide the shape change. Making the object visible again
// brings the pending shape change back next to the alpha change.
TEST(DisplayObject, ChangesOfATransparentObjectDoNotAskForARedraw) {
    CDisplayObject o;
    o.SetAlpha(0);
    Frame(o);
    o.SetXScale(2); // position and shape
    EXPECT_EQ(o.GetChangeFlags(), uint32_t(CHANGE_POSITION | CHANGE_SHAPE));
    Frame(o);
    EXPECT_EQ(o.GetChangeFlags(), 0u); // only the invisible shape change is left, hidden
    o.SetAlpha(0.5f);
    EXPECT_EQ(o.GetChangeFlags(), uint32_t(CHANGE_SHAPE | CHANGE_ALPHA));
    // Going back to 0 still differs from 0.5, so alpha stays flagged, and shape stays flagged
    // because no draw ran.
    o.SetAlpha(0);
    EXPECT_EQ(o.GetChangeFlags(), uint32_t(CHANGE_SHAPE | CHANGE_ALPHA));
}

TEST(DisplayObject, CloneCopiesStateOnlyWhenAsked) {
    CDisplayObject o;
    o.SetLeft(4);
    o.SetAlpha(0.5f);
    o.SetRotate(30);
    o.SetReverseY(true);
    o.SetVisible(false);
    // The non-identity parent gives the world matrix a value that a fresh object lacks, so copying
    // it is observable.
    o.Render(CMatrix2D(2, 0, 1, 0, 2, 1), 1);
    o.AddChangeFlags(CHANGE_COLOR_KEY);

    // Clone(false) gives a default object with the new-object flags, whatever the source holds.
    auto fresh = o.Clone(false);
    ASSERT_NE(dynamic_cast<CDisplayObject*>(fresh.get()), nullptr);
    EXPECT_EQ(fresh->GetLeft(), 0);
    EXPECT_EQ(fresh->GetAlpha(), 1);
    EXPECT_TRUE(fresh->GetVisible());
    EXPECT_EQ(fresh->GetChangeFlags(), uint32_t(CHANGE_POSITION | CHANGE_SHAPE));

    auto copy = std::dynamic_pointer_cast<CDisplayObject>(o.Clone(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLeft(), 4);
    EXPECT_EQ(copy->GetAlpha(), 0.5f);
    EXPECT_EQ(copy->GetRotate(), 30);
    EXPECT_TRUE(copy->GetReverseY());
    EXPECT_FALSE(copy->GetVisible());
    EXPECT_EQ(copy->GetChangeFlags(), o.GetChangeFlags());
    EXPECT_EQ(copy->GetWorldMatrix(), o.GetWorldMatrix());
    // The consumed bits and the parent matrix came along: clearing and re-rendering the copy with
    // the same parent behaves as the original would.
    copy->ClearChangeFlags();
    o.ClearChangeFlags();
    EXPECT_EQ(copy->GetChangeFlags(), o.GetChangeFlags());
    // The copy is independent: moving it leaves the original at 4.
    copy->SetLeft(9);
    EXPECT_EQ(o.GetLeft(), 4);
}

TEST(DisplayObject, BoundsAndOutlineFollowTheTransformedCorners) {
    CSized o;
    ISized& layer = o;
    // TRect here appears to take (left, top, width, height), as the expected (5, 5, 496, 496)
    // below shows.
    TRect<float> bounds(0, 0, 1, 1);
    layer.ExtendBounds(bounds, kIdentity, false);
    std::vector<HitPolygon> polygons;
    layer.CollectHitPolygons(polygons, kIdentity, false);
    EXPECT_EQ(bounds, TRect<float>(0, 0, 1, 1)); // no size: nothing
    EXPECT_TRUE(polygons.empty());

    layer.SetSize(11, 21);
    layer.SetLeft(100);
    // An 11 × 21 object spans corners 0..10 and 0..20. Turned, x' runs 80..100 and y' runs 0..10,
    // which grows the rectangle to right 100 and bottom 10.
    layer.SetRotate(90); // about (0, 0): x' = 100 - y, y' = x
    layer.ExtendBounds(bounds, kIdentity, false);
    EXPECT_EQ(bounds.GetLeft(), 0); // grown, never shrunk
    EXPECT_EQ(bounds.GetTop(), 0);
    EXPECT_EQ(bounds.GetRight(), 100);
    EXPECT_EQ(bounds.GetBottom(), 10);

    TRect<float> applied(500, 500, 1, 1);
    layer.ExtendBounds(applied, CMatrix2D(1, 0, 5, 0, 1, 5), true); // the matrix is used as given
    // With the matrix used as given, the corners 0..10 and 0..20 shift by 5 to 5..15 and 5..25.
    // The union with the 500..501 start then runs from 5 to 501, a width of 496.
    EXPECT_EQ(applied, TRect<float>(5, 5, 496, 496));

    // The outline is the turned rectangle doubled, x from 160 to 200 and y from 0 to 20. It is a
    // closed ring of five points whose last point repeats the first.
    layer.CollectHitPolygons(polygons, CMatrix2D(2, 0, 0, 0, 2, 0), false);
    ASSERT_EQ(polygons.size(), 1u);
    const auto& ring = polygons[0].outer();
    ASSERT_EQ(ring.size(), 5u);
    const float expected[5][2] = {{200, 0}, {200, 20}, {160, 20}, {160, 0}, {200, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(ring[i].x(), expected[i][0]) << i;
        EXPECT_FLOAT_EQ(ring[i].y(), expected[i][1]) << i;
    }
}
