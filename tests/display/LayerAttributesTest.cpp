// Tag attributes onto a layer's setters, and the number conversions behind them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "LayerTestKit.h"
#include "display/LayerAttributes.h"

namespace {

class LayerAttributesTest : public ::testing::Test {
protected:
    // Builds a 100 x 50 opaque gray layer, then clears its change flags and draws once so no
    // pending change is left. Tests that compare flags before and after an apply depend on this
    // clean start.
    std::shared_ptr<CLayer> Fresh() {
        auto layer = screen.MakeLayer(Uniform(100, 50, SURFACE_RGB32, 0xFF808080u));
        layer->ClearChangeFlags();
        screen.Draw(*layer); // consumes the flags a new layer starts with
        return layer;
    }
    CSoftwareScreen screen{8, 8};
};

// Each case applies one map to a fresh layer and checks the getters. Together the cases show the
// conversions. Alpha is divided by 255 without clamping, so 300 gives 300/255. Scales are
// percentages, so 50 gives 0.5. Rotate 370 is stored as 10. A flag is false only for "0", so
// "false" and the empty text both set it.
TEST_F(LayerAttributesTest, EachAttributeReachesItsSetter) {
    struct Case {
        LayerAttributeMap attributes;
        std::function<bool(const CLayer&)> check;
    } cases[] = {
        {{{"left", "12.5"}, {"top", "-3"}},
         [](const CLayer& l) { return l.GetLeft() == 12.5f && l.GetTop() == -3.0f; }},
        {{{"alpha", "128"}}, [](const CLayer& l) { return l.GetAlpha() == 128.0f / 255.0f; }},
        {{{"alpha", "300"}}, [](const CLayer& l) { return l.GetAlpha() == 300.0f / 255.0f; }},
        {{{"anchorx", "50"}, {"anchory", "25"}},
         [](const CLayer& l) { return l.GetAnchorX() == 50.0f && l.GetAnchorY() == 25.0f; }},
        {{{"xscale", "50"}, {"yscale", "250"}},
         [](const CLayer& l) { return l.GetXScale() == 0.5f && l.GetYScale() == 2.5f; }},
        {{{"rotate", "370"}}, [](const CLayer& l) { return l.GetRotate() == 10.0f; }},
        {{{"reversex", "false"}, {"reversey", "0"}},
         [](const CLayer& l) { return l.GetReverseX() && !l.GetReverseY(); }},
        {{{"reversex", ""}}, [](const CLayer& l) { return l.GetReverseX(); }},
        {{{"clip", "10,20,30,40"}},
         [](const CLayer& l) {
             // The clip is read as left, top, width, height with inclusive edges: right 10 + 30 -
             // 1 = 39 and bottom 20 + 40 - 1 = 59.
             const TRect<float>& c = l.GetClip();
             return c.left == 10 && c.top == 20 && c.width == 30 && c.height == 40 && c.right == 39 &&
                    c.bottom == 59;
         }},
        {{{"clip", "0,0,100"}}, [](const CLayer& l) { return l.GetClip() == TRect<float>(); }},
        {{{"clip", "1,2,3,4,5"}}, [](const CLayer& l) { return l.GetClip() == TRect<float>(); }},
        {{{"layermode", "add"}}, [](const CLayer& l) { return l.GetBlendMode() == BLEND_ADD; }},
        {{{"layermode", "screen"}}, [](const CLayer& l) { return l.GetBlendMode() == BLEND_SCREEN; }},
        {{{"layermode", "multiply"}}, [](const CLayer& l) { return l.GetBlendMode() == BLEND_MULTIPLY; }},
        {{{"layermode", "Add"}}, [](const CLayer& l) { return l.GetBlendMode() == BLEND_NORMAL; }},
        {{{"negative", "1"}, {"grayscale", "yes"}},
         [](const CLayer& l) { return l.GetNegative() && l.GetGrayscale(); }},
        {{{"colormultiply", "ff0000"}}, [](const CLayer& l) { return l.GetColorMultiply() == 0xFF0000; }},
        {{{"colormultiply", "0x00ff00"}}, [](const CLayer& l) { return l.GetColorMultiply() == 0x00FF00; }},
        {{{"shader", "glow"}}, [](const CLayer& l) { return l.GetShader() == "glow"; }},
        {{{"visible", "0"}}, [](const CLayer& l) { return !l.GetVisible(); }},
        {{{"shaderconstant", "power,tint"}, {"power", "0.5"}, {"tint", "1,0.5,0.25"}},
         [](const CLayer& l) {
             // "shaderconstant" lists names whose values come from keys of the same map. Each
             // value is a comma-separated list of floats, kept in the listed order.
             return l.GetShaderConstants() ==
                    std::vector<ShaderConstant>{{"power", {0.5f}}, {"tint", {1.0f, 0.5f, 0.25f}}};
         }},
        {{{"shaderconstant", "missing,power"}, {"power", "2"}},
         [](const CLayer& l) {
             // A listed name with no key of its own is dropped rather than stored empty.
             return l.GetShaderConstants() == std::vector<ShaderConstant>{{"power", {2.0f}}};
         }},
    };
    // The check runs on a fresh layer for each case, so earlier attributes cannot make a later
    // case pass.
    for (const Case& c : cases) {
        auto layer = Fresh();
        ApplyLayerAttributes(layer, c.attributes);
        std::string names;
        for (const auto& [key, value] : c.attributes)
            names += key + "=" + value + " ";
        // The failure message lists every key=value pair of the case.
        EXPECT_TRUE(c.check(*layer)) << names;
    }
}

// Also checks that a clip with three or five numbers gives the empty rectangle, and that an
// unknown or differently cased layermode falls back to BLEND_NORMAL.
TEST_F(LayerAttributesTest, AnEmptyMapChangesNothingAndAnEmptyConstantListClears) {
    auto layer = Fresh();
    layer->SetShaderConstants({{"power", {1.0f}}});
    screen.Draw(*layer);
    // Flags are read after a draw has consumed the earlier SetShaderConstants change, so any
    // difference can only come from the apply.
    const uint32_t before = layer->GetChangeFlags();
    ApplyLayerAttributes(layer, {});
    EXPECT_EQ(layer->GetChangeFlags(), before);
    EXPECT_EQ(layer->GetShaderConstants().size(), 1u);
    // An empty "shaderconstant" list clears the stored constants instead of keeping them.
    ApplyLayerAttributes(layer, {{"shaderconstant", ""}});
    EXPECT_TRUE(layer->GetShaderConstants().empty());
    // A null layer is accepted and ignored.
    ApplyLayerAttributes(nullptr, {{"left", "1"}}); // no layer: nothing to do
}

TEST_F(LayerAttributesTest, XScaleZeroHidesTheLayerFromBothPasses) {
    auto layer = Fresh();
    // With xscale 0 the layer covers no pixel, even after it moves to left 2.
    ApplyLayerAttributes(layer, {{"xscale", "0"}, {"left", "2"}});
    screen.renderer->Fill(static_cast<int>(0xFF000010u));
    screen.Draw(*layer);
    // Only the colour bytes are compared; (3, 3) keeps the dark blue fill.
    EXPECT_EQ(screen.At(3, 3) & 0xFFFFFF, 0x000010u);
}

TEST_F(LayerAttributesTest, NonFiniteValuesDoNotBreakTheDrawing) {
    // "1e39" is beyond the float range, so like "inf" it becomes infinite once stored as a float.
    for (const char* value : {"nan", "inf", "-inf", "1e39", "-1e300"}) {
        SCOPED_TRACE(value);
        for (const char* name : {"left", "top", "anchorx", "xscale", "yscale", "rotate", "alpha", "clip"}) {
            auto layer = Fresh();
            // For clip, the bad value goes into the width field and the other three numbers stay
            // valid.
            const std::string text = std::string(name) == "clip" ? std::string("0,0,") + value + ",1" : value;
            ApplyLayerAttributes(layer, {{name, text}});
            if (std::string(name) == "left") {
                // The setter keeps the non-finite value; only the drawing has to cope with it.
                EXPECT_FALSE(std::isfinite(layer->GetLeft())) << "stored as read";
            }
            screen.Draw(*layer); // the sanitizer build checks the drawing for undefined conversions
        }
    }
}

// Leading whitespace is skipped and reading stops at the first unusable character: "2.5e-1x" gives
// 0.25 and "1e" gives 1. A comma is not a decimal point, so "1,5" gives 1. Hex with 0x, including
// a binary exponent, is read ("0x1p4" is 16). Overflow gives plus or minus infinity and underflow
// gives 0.
TEST(ParseDecimalNumberTest, ReadsAsAtofInTheCLocale) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"12.5", 12.5},
        {"  -3", -3},
        {"+7", 7},
        {"1e3", 1000},
        {"1e", 1},
        {"2.5e-1x", 0.25},
        {".5", 0.5},
        {"5.", 5},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {".", 0},
        {"1,5", 1},
        {"0x10", 16},
        {"0x1p4", 16},
        {"0X.8", 0.5},
        {"0x", 0},
        {"0xg", 0},
        {"--1", 0},
        {"+-1", 0},
        {"\t\n 4", 4},
        {"inf", inf},
        {"-Infinity", -inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0},
        {"0.000000000000000000000000000001e-400", 0},
        {"12345678901234567890", 12345678901234567890.0},
    };
    // Exact equality works because each expected literal is produced by the same double
    // conversion.
    for (const Case& c : cases)
        EXPECT_EQ(ParseDecimalNumber(c.text), c.value) << '"' << c.text << '"';
    // NaN is checked with isnan because it never compares equal, not even to itself.
    EXPECT_TRUE(std::isnan(ParseDecimalNumber("nan")));
    EXPECT_TRUE(std::isnan(ParseDecimalNumber(" NaN(1)")));
}

// An optional 0x prefix and a sign are accepted, and reading stops at the first non-hex digit. A
// minus wraps the value, so "-1" gives 0xFFFFFFFF and "-0x10" gives 0xFFFFFFF0. Any value that
// needs more than 32 bits, negative ones included, gives 0xFFFFFFFF.
TEST(ParseHexNumberTest, ReadsAs32BitStrtoulOfBase16) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"ff0000", 0xFF0000u},
        {"0xFF", 0xFFu},
        {"0X1g", 0x1u},
        {"  12", 0x12u},
        {"zz", 0u},
        {"0x", 0u},
        {"0xz", 0u},
        {"-1", 0xFFFFFFFFu},
        {"-0x10", 0xFFFFFFF0u},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"100000000", 0xFFFFFFFFu},
        {"-100000000", 0xFFFFFFFFu},
        {"0000000000ff", 0xFFu},
        {"+a", 0xAu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHexNumber(c.text), c.value) << '"' << c.text << '"';
}

// Only the exact text "0" is false; "00", " 0" and the empty text all count as true.
TEST(ParseFlagTest, OnlyZeroIsFalse) {
    EXPECT_FALSE(ParseFlag("0"));
    for (const char* text : {"", "1", "00", " 0", "false", "no"})
        EXPECT_TRUE(ParseFlag(text)) << text;
}

} // namespace
