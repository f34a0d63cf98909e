#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextLayerTestSupport.h"

namespace {

class TextBlocksTest : public TextLayerFixture {
protected:
    std::vector<float> Xs(const std::vector<CTextLayer::CharPtr>& chars) const {
        std::vector<float> xs;
        for (const auto& c : chars)
            xs.push_back(c->x);
        return xs;
    }
};

// Body characters are 24 wide and ruby characters 8 (the fixed-advance font at the default sizes).
TEST_F(TextBlocksTest, TheNarrowerRowIsSpreadOverTheWiderOne) {
    struct Case {
        const char* body;
        const char* ruby;
        float kerning;
        float width;
        std::vector<float> bodyXs;
        std::vector<float> rubyXs;
    };
    const Case cases[] = {
        {"ああ", "ああああああ", 0, 48, {0, 24}, {0, 8, 16, 24, 32, 40}}, // equal rows from 0
        {"あ", "あ", 0, 24, {0}, {8}},                                    // gap (24 - 8) / 2
        {"あ", "ああああ", 0, 32, {4}, {0, 8, 16, 24}},                   // ruby wider: body spread
        {"ああ", "あ", 2, 52, {0, 26}, {21}},                             // Bw = 52 - 2: gap (50 - 8) / 2
        {"", "ああ", 0, 16, {}, {0, 8}},                                  // ruby alone
    };
    for (const Case& c : cases) {
        MakeLayer(SHIFT_JIS);
        Style().kerning = c.kerning;
        ASSERT_GT(layer->AddWord(T(c.body), T(c.ruby)), 0) << c.body;
        const auto& block = Block(0, 0);
        EXPECT_EQ(block.width, c.width) << c.body << " / " << c.ruby;
        EXPECT_EQ(Xs(block.baseChars), c.bodyXs) << c.body << " / " << c.ruby;
        EXPECT_EQ(Xs(block.rubyChars), c.rubyXs) << c.body << " / " << c.ruby;
    }
}

TEST_F(TextBlocksTest, RowsStackRubyAboveBodyWithTheStyleSpaces) {
    Style().spacetop = 3;
    Style().spacemiddle = 2;
    Style().spacebottom = 5;
    Style().outline = 1;
    Style().shadow = 2;
    layer->AddWord(T("あ"), T("あ"));
    const auto& block = Block(0, 0);
    EXPECT_EQ(block.height, 8 + 3 + 2 + 24 + 2 + 2 * 1 + 5);
    EXPECT_EQ(block.rubyChars[0]->y, 3.0f);
    EXPECT_EQ(block.baseChars[0]->y, 8 + 3 + 2);
    EXPECT_EQ(block.baseChars[0]->advance, 24 + 2 + 2); // the glyph region: cell, shadow, outline
    // Characters are numbered in creation order: body first, then ruby.
    EXPECT_EQ(block.baseChars[0]->index, 0);
    EXPECT_EQ(block.rubyChars[0]->index, 1);
    EXPECT_EQ(block.GetFirstCharIndex(), 0);
    EXPECT_EQ(block.GetLastCharIndex(), 1);
}

TEST_F(TextBlocksTest, HeightsComeFromTheStyleEvenWithoutCharacters) {
    layer->NewLine(false);
    EXPECT_EQ(Line(0).height, 32.0f); // an empty line: 24 + 8
    Style().size = 0;
    EXPECT_GT(layer->AddWord(T("あ"), T("い")), 0);
    const auto& block = Block(1, 0);
    EXPECT_TRUE(block.baseChars.empty());
    EXPECT_EQ(block.height, 8.0f);
    EXPECT_EQ(block.width, 8.0f); // the ruby alone
    EXPECT_EQ(block.GetLastCharIndex(), 0);
}

TEST_F(TextBlocksTest, AFontThatCannotBeSetLeavesTheRowEmptyAndTheTextGoesOn) {
    layer->AddWord(T("あ"), {});
    Style().face = "missing";
    layer->AddWord(T("い"), T("う"));
    EXPECT_TRUE(Block(0, 1).baseChars.empty());
    EXPECT_EQ(Block(0, 1).width, 8.0f); // the ruby row set the ruby font
    // The renderer keeps the face it was asked for: the next block of the same style does not ask
    // again and draws with the font still in place.
    fontRenderer->face = "missing";
    fontRenderer->size = 24;
    layer->AddWord(T("え"), {});
    EXPECT_EQ(Block(0, 2).baseChars.size(), 1u);

    // A glyph the font cannot draw: no glyph layer, no advance, but its index is taken.
    font->missing.insert(0x82A8); // "お"
    Style().face = "fake";
    layer->AddTextNoRest(T("おか"));
    const auto& missing = *Block(0, 3).baseChars[0];
    EXPECT_EQ(missing.glyphLayer, nullptr);
    EXPECT_EQ(missing.advance, 0.0f);
    EXPECT_EQ(Block(0, 4).baseChars[0]->index, missing.index + 1);
}

TEST_F(TextBlocksTest, BlocksArePlacedByTheAlignment) {
    struct Case {
        TextAlign align;
        const char* text;
        std::vector<float> xs;
    };
    const Case cases[] = {
        {TextAlign::LEFT, "あいう", {0, 100, 200}},
        {TextAlign::CENTER, "あいう", {170, 270, 370}},
        {TextAlign::RIGHT, "あいう", {340, 440, 540}},
        {TextAlign::EQUALIZE, "あいう", {0, 270, 540}},
        {TextAlign::EQUALIZE, "あ", {0}},
        {TextAlign(7), "あいう", {0, 0, 0}}, // an unknown mode leaves the blocks where they are
    };
    for (const Case& c : cases) {
        MakeLayer(SHIFT_JIS);
        for (uint32_t code : {0x82A0u, 0x82A2u, 0x82A4u})
            font->widths[code] = 100;
        Style().align = c.align;
        layer->AddTextNoRest(T(c.text));
        layer->UpdateLayout();
        std::vector<float> xs;
        for (const auto& block : Line(0).blocks) {
            xs.push_back(block->x);
            EXPECT_EQ(block->GetLeft(), block->x);
        }
        EXPECT_EQ(xs, c.xs) << int(c.align) << " " << c.text;
    }
}

TEST_F(TextBlocksTest, LinesStackDownTheAreaAndBlocksStandOnTheirBottomEdge) {
    Style().left = 10;
    Style().top = 20;
    layer->AddWord(T("あ"), {});
    Style().size = 40; // a taller block on the same line
    layer->AddWord(T("い"), {});
    layer->NewLine(false);
    layer->AddWord(T("う"), {});
    layer->UpdateLayout();
    ASSERT_EQ(layer->GetLines().size(), 2u);
    EXPECT_EQ(Line(0).GetLeft(), 10.0f);
    EXPECT_EQ(Line(0).GetTop(), 20.0f);
    EXPECT_EQ(Line(0).height, 48.0f);
    EXPECT_EQ(Block(0, 0).y, 16.0f);
    EXPECT_EQ(Block(0, 1).y, 0.0f);
    EXPECT_EQ(Line(1).GetTop(), 20.0f + 48.0f);
    EXPECT_EQ(layer->GetMaxLineWidth(), 64.0f);
    EXPECT_EQ(layer->GetTextHeight(), 48.0f + 48.0f);
    EXPECT_TRUE(layer->IsLayoutValid());

    // The whole-text pivot at the centre of the text, seen from each block.
    const auto& style = layer->GetStyle();
    EXPECT_EQ(style.entireanchorx, 32.0f);
    EXPECT_EQ(style.entireanchory, 48.0f);
    EXPECT_EQ(Block(0, 1).GetAnchorX(), 32.0f - 24.0f);
    EXPECT_EQ(Block(1, 0).GetAnchorY(), 48.0f - 48.0f - Block(1, 0).y);
    EXPECT_EQ(Line(1).GetAnchorY(), -48.0f);
}

TEST_F(TextBlocksTest, ThePivotFollowsTheAlignmentOfTheWidestLine) {
    font->widths[0x82A0] = 200;
    const std::pair<TextAlign, float> cases[] = {{TextAlign::LEFT, 100},
                                                 {TextAlign::CENTER, 320},
                                                 {TextAlign::RIGHT, 540},
                                                 {TextAlign::EQUALIZE, 320}};
    for (const auto& [align, expected] : cases) {
        Style().align = align;
        layer->AddWord(T("あ"), {});
        layer->UpdateLayout();
        EXPECT_EQ(layer->GetStyle().entireanchorx, expected) << int(align);
        layer->ClearNow();
    }
    // Without anchorcenter the style's pivot is kept.
    Style().anchorcenter = false;
    Style().entireanchorx = 7;
    layer->AddWord(T("あ"), {});
    layer->UpdateLayout();
    EXPECT_EQ(layer->GetStyle().entireanchorx, 7.0f);
    EXPECT_EQ(Block(0, 0).GetAnchorX(), 7.0f);
}

TEST_F(TextBlocksTest, VerticalWritingTurnsLinesWhenTheyAreAligned) {
    layer->AddWord(T("あ"), {});
    layer->NewLine(false);
    Style().vertical = true;
    layer->AddWord(T("い"), {});
    layer->NewLine(false);
    Style().vertical = false;
    layer->AddWord(T("う"), {});
    layer->UpdateLayout();
    EXPECT_EQ(Line(0).GetRotate(), 0.0f);
    EXPECT_EQ(Line(1).GetRotate(), 90.0f);
    EXPECT_EQ(Line(2).GetRotate(), 0.0f);
    // A turned line pivots about the text area's top-left corner: its characters run downwards
    // and the line lies to the left of the area.
    TRect<float> bounds(1000.0f, 1000.0f, 0.0f, 0.0f);
    bounds.SetRight(-1000.0f);
    bounds.SetBottom(-1000.0f);
    Line(1).ExtendBounds(bounds, CMatrix2D(), false);
    EXPECT_LT(bounds.GetRight(), 0.0f);
    EXPECT_GE(bounds.GetTop(), 0.0f);
}

TEST_F(TextBlocksTest, LayoutPutsTweenedValuesBack) {
    Style().alpha = 0.5f;
    Style().entirealpha = 0.75f;
    layer->AddWord(T("あ"), {});
    layer->UpdateLayout();
    auto& block = *layer->GetLines()[0]->blocks[0];
    auto& c = *block.baseChars[0];
    EXPECT_EQ(c.GetAlpha(), 0.5f);
    EXPECT_EQ(block.GetAlpha(), 0.75f);
    c.SetAlpha(0.1f); // as a tween leaves it
    c.SetLeft(30.0f);
    block.SetRotate(20.0f);
    layer->UpdateLayout(); // nothing changed in the text: nothing moves
    EXPECT_EQ(c.GetAlpha(), 0.1f);
    layer->ResetSceneTweens();
    layer->UpdateLayout();
    EXPECT_EQ(c.GetAlpha(), 0.5f);
    EXPECT_EQ(c.GetLeft(), 0.0f);
    EXPECT_EQ(block.GetRotate(), 0.0f);
    EXPECT_EQ(c.GetAnchorX(), 12.0f); // about the glyph's centre
    EXPECT_EQ(c.GetAnchorY(), 12.0f);
}

} // namespace
