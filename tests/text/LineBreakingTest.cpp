#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TextLayerTestSupport.h"
#include "display/Layer.h"
#include "display/LayerSet.h"

namespace {

using Lines = std::vector<std::string>;

class LineBreakingTest : public TextLayerFixture {
protected:
    // An area `chars` full-width characters wide and `rows` lines high (default lines are 32).
    void Area(int chars, int rows = 10) {
        Style().width = float(24 * chars);
        Style().height = float(32 * rows);
    }
    int32_t Add(std::string_view utf8) { return layer->AddTextNoRest(T(utf8)); }
};

TEST_F(LineBreakingTest, TextIsCutIntoUnits) {
    struct Case {
        std::vector<std::string> wordParts;
        Lines expected;
    };
    const Case cases[] = {
        {{}, {"ABC| |def"}},
        {{"A", "B"}, {"AB|C| |d|e|f"}},
    };
    for (const Case& c : cases) {
        MakeLayer(SHIFT_JIS);
        CTextLayer::CharSet parts(c.wordParts.begin(), c.wordParts.end());
        layer->SetWordParts(parts);
        EXPECT_EQ(Add("ABC def"), 7);
        EXPECT_EQ(LineTexts(), c.expected);
    }
    // Without word parts every multibyte character is a unit of its own; with them, runs of
    // word parts join, multibyte ones included.
    MakeLayer(SHIFT_JIS);
    Add("あいXY");
    EXPECT_EQ(LineTexts(), Lines({"あ|い|XY"}));
    MakeLayer(SHIFT_JIS);
    layer->SetWordParts({T("あ"), T("い")});
    Add("あいうあ");
    EXPECT_EQ(LineTexts(), Lines({"あい|う|あ"}));
}

TEST_F(LineBreakingTest, LongRunsAreCutAtCharacterBoundariesWithinTheUnitSize) {
    Style().size = 2; // one-pixel letters keep the run on one line
    Style().width = 5000;
    const std::string letters(2000, 'x');
    EXPECT_EQ(layer->AddTextNoRest(letters), 2000);
    ASSERT_EQ(Line(0).blocks.size(), 2u);
    EXPECT_EQ(layer->texts[&Block(0, 0)].size(), 1023u);
    EXPECT_EQ(layer->texts[&Block(0, 1)].size(), 977u);

    // Two-byte characters: the 1023rd byte would cut the 512th character in two.
    MakeLayer(SHIFT_JIS);
    Style().size = 2;
    Style().width = 5000;
    layer->SetWordParts({T("あ")});
    std::string kana;
    for (int i = 0; i < 600; ++i)
        kana += T("あ");
    EXPECT_EQ(layer->AddTextNoRest(kana), 600);
    ASSERT_EQ(Line(0).blocks.size(), 2u);
    EXPECT_EQ(Block(0, 0).baseChars.size(), 511u);
    EXPECT_EQ(Block(0, 1).baseChars.size(), 89u);

    // A unit wider than the area: nothing of it is added and rest points at it.
    MakeLayer(SHIFT_JIS);
    Style().size = 2;
    Style().width = 500;
    const std::string text = "ab " + letters;
    const char* rest = nullptr;
    EXPECT_EQ(layer->AddText(text, &rest), CTextLayer::kUnitTooWide);
    EXPECT_EQ(rest, text.data() + 3);
    EXPECT_EQ(layer->GetCharCount(), 3);
}

TEST_F(LineBreakingTest, TextEndsAtTheTerminatingZeroAndNeverSplitsACharacter) {
    const std::string withZero("AB\0CD", 5);
    EXPECT_EQ(layer->AddTextNoRest(withZero), 2); // "AB" is one unit
    EXPECT_EQ(LineTexts(), Lines({"AB"}));
    EXPECT_EQ(Block(0, 0).baseChars.size(), 2u);

    // A lead byte cut short by the end is not a character.
    MakeLayer(SHIFT_JIS);
    const std::string cut = T("あ") + "\x82";
    EXPECT_EQ(layer->AddTextNoRest(cut), 1);
    EXPECT_EQ(Line(0).blocks.size(), 1u);
    // A block's own text stops at a zero byte too.
    MakeLayer(SHIFT_JIS);
    EXPECT_EQ(layer->AddWord(std::string_view("A\0B", 3), {}), 1);
}

TEST_F(LineBreakingTest, HeadProhibitedCharactersHangOrPullTheLastUnitDown) {
    Area(2);
    EXPECT_EQ(Add("あい。"), 3);
    EXPECT_EQ(LineTexts(), Lines({"あ|い|。"})); // hangs past the right edge
    EXPECT_EQ(Line(0).width, 72.0f);
    // A second one breaks the line and, on the blank line, pulls the hung one down, which pulls
    // down the unit before it.
    Add("。");
    EXPECT_EQ(LineTexts(), Lines({"あ", "い|。|。"}));
    EXPECT_EQ(Line(0).width, 24.0f);

    // Without hanging the character pulls the last unit of the full line down with it.
    MakeLayer(SHIFT_JIS);
    Area(2);
    Style().hung = false;
    Add("あい。う");
    EXPECT_EQ(LineTexts(), Lines({"あ", "い|。", "う"}));

    // After an explicit line break the first character gets no marks: no pull-down.
    MakeLayer(SHIFT_JIS);
    Area(2);
    Add("あい\n」");
    EXPECT_EQ(LineTexts(), Lines({"あ|い", "」"}));
    EXPECT_EQ(Block(1, 0).marks, 0u);
}

TEST_F(LineBreakingTest, FootProhibitedCharactersAreCarriedToTheNextLine) {
    Area(3);
    EXPECT_EQ(Add("あい「う"), 4);
    EXPECT_EQ(LineTexts(), Lines({"あ|い", "「|う"}));

    // A line keeps at least one unit: a line of brackets is not emptied.
    MakeLayer(SHIFT_JIS);
    Area(2);
    Add("「「う");
    EXPECT_EQ(LineTexts(), Lines({"「", "「|う"}));
}

// On the last line of the area the carried bracket could not be placed below; it used to be
// dropped there, lost from the page although the text tags count it as shown.
TEST_F(LineBreakingTest, BracketsStayOnTheLastLineOfThePage) {
    Area(3, 1);
    const std::string text = T("あい「うえ");
    const char* rest = nullptr;
    EXPECT_EQ(layer->AddText(text, &rest), CTextLayer::kPageFull);
    EXPECT_EQ(LineTexts(), Lines({"あ|い|「", ""}));
    EXPECT_EQ(std::string(rest), T("うえ"));
    EXPECT_EQ(layer->GetCharCount(), 3);
    ASSERT_EQ(Block(0, 2).baseChars.size(), 1u);
    EXPECT_EQ(Block(0, 2).baseChars[0]->index, 2);
}

TEST_F(LineBreakingTest, OverflowLeavesThePageAsPlaced) {
    Area(2, 2);
    const std::string text = T("あいうえお");
    const char* rest = nullptr;
    EXPECT_EQ(layer->AddText(text, &rest), CTextLayer::kPageFull);
    EXPECT_EQ(std::string(rest), T("お"));
    EXPECT_EQ(layer->GetCharCount(), 4);
    EXPECT_EQ(LineTexts(), Lines({"あ|い", "う|え", ""}));
    // A line feed alone is only a break: it never overflows.
    EXPECT_EQ(layer->AddWord("\n", {}), 4);
}

TEST_F(LineBreakingTest, NewLineOmitsBlankLinesOnlyWhenAsked) {
    layer->NewLine(true);
    EXPECT_EQ(layer->GetLines().size(), 1u);
    layer->NewLine(false);
    layer->NewLine(false);
    EXPECT_EQ(layer->GetLines().size(), 3u);
    EXPECT_EQ(layer->GetLineTop(), 64.0f); // each empty line takes the full line height
    EXPECT_EQ(layer->GetTextHeight(), 64.0f);
    Add("A");
    EXPECT_EQ(layer->GetTextHeight(), 96.0f);
}

TEST_F(LineBreakingTest, IndentsHoldContinuationLinesUntilTheClosingBracket) {
    Area(5);
    layer->SetIndent({{T("「"), T("」")}}, 0, false);
    Add("あ「いいいいい」う");
    EXPECT_EQ(LineTexts(), Lines({"あ|「|い|い|い", "[48]|い|い|」", "う"}));
    EXPECT_TRUE(layer->GetIndentPositions().empty());

    // The indent survives a page clear; a range keeps late brackets from opening one.
    MakeLayer(SHIFT_JIS);
    Area(5);
    layer->SetIndent({{T("「"), T("」")}}, 0, false);
    Add("「いいいいい");
    layer->ClearNow();
    EXPECT_EQ(LineTexts(), Lines({"[24]"}));
    MakeLayer(SHIFT_JIS);
    Area(5);
    layer->SetIndent({{T("「"), T("」")}}, 1, false);
    Add("あ「いいいい");
    EXPECT_EQ(LineTexts(), Lines({"あ|「|い|い|い", "い"}));

    // A continuation line that cannot hold the next unit ends the indent.
    MakeLayer(SHIFT_JIS);
    Area(5);
    font->widths[0x82A4] = 100; // "う"
    layer->SetIndent({{T("「"), T("」")}}, 0, false);
    Add("ああ「いいう");
    EXPECT_EQ(LineTexts(), Lines({"あ|あ|「|い|い", "う"}));
    EXPECT_TRUE(layer->GetIndentPositions().empty());
}

// An indent block with a carried bracket can never hold the unit: the break must not repeat
// itself for ever (the line keeps the bracket instead).
TEST_F(LineBreakingTest, ABracketAfterAnIndentIsNotCarriedInALoop) {
    Area(5);
    font->widths[0x82A4] = 72; // "う"
    layer->SetIndent({{T("『"), T("』")}}, 0, false);
    Add("あ『いいい「う");
    EXPECT_EQ(LineTexts(), Lines({"あ|『|い|い|い", "[48]|「", "[48]|う"}));
}

// Blocks placed again by the layer itself were measured earlier: one may be wider than a
// narrowed area, or too tall for the room left. Such a block is neither lost nor broken before
// for ever.
TEST_F(LineBreakingTest, BlocksPlacedAgainAreNeverLostNorBrokenEndlessly) {
    Area(2);
    font->widths[0x8142] = 10; // "。"
    Add("あい");
    Style().width = 20; // narrower than the block the "。" pulls down
    EXPECT_EQ(Add("。"), 3);
    EXPECT_EQ(LineTexts(), Lines({"あ", "い", "。"}));

    // The pulled-down block does not fit below: it stays where it was.
    MakeLayer(SHIFT_JIS);
    Style().width = 48;
    Style().height = 80;
    Style().hung = false;
    Style().size = 8;
    Add("い");
    Style().size = 40;
    Add("あ"); // 40 wide, 48 high
    Style().size = 8;
    EXPECT_EQ(Add("。"), 3);
    EXPECT_EQ(LineTexts(), Lines({"い|あ", "。"}));
}

TEST_F(LineBreakingTest, ProhibitedSetsFallBackToTheCharsetDefaults) {
    layer->SetProhibitChars({}, {"("});
    EXPECT_EQ(layer->GetFootChars(), CTextLayer::CharSet({"("}));
    EXPECT_EQ(layer->GetHeadChars().count(T("。")), 1u);
    EXPECT_EQ(layer->GetHeadChars().count("!"), 1u);
    EXPECT_EQ(layer->GetHeadChars().size(), 26u);

    layer->SetCharset(EUC_JP); // only the ASCII ones
    EXPECT_EQ(layer->GetHeadChars().size(), 10u);
    EXPECT_EQ(layer->GetFootChars().size(), 3u);
    layer->SetCharset(UTF_8);
    EXPECT_EQ(layer->GetHeadChars().count("\xE3\x80\x82"), 1u); // "。" in UTF-8
    EXPECT_EQ(layer->GetFootChars().count("\xE3\x80\x8C"), 1u); // "「"
}

TEST_F(LineBreakingTest, Utf8TextIsSteppedAndCodedOneCharacterAtATime) {
    MakeLayer(UTF_8);
    Area(3);
    EXPECT_EQ(layer->AddTextNoRest("\xE3\x81\x82\xF0\x9F\x98\x80\xE3\x80\x82"), 3); // "あ", U+1F600, "。"
    EXPECT_EQ(font->requested, std::vector<uint32_t>({0x3042, 0x1F600, 0x3002}));
    EXPECT_EQ(Block(0, 2).marks, uint32_t(CTextLayer::MARK_HEAD));
}

TEST_F(LineBreakingTest, TheClickGlyphFollowsTheTextOrStartsTheNextLine) {
    Area(2, 2);
    auto glyph = graphics->CreateLayer();
    glyph->SetSurface(graphics->CreateSurface());
    EXPECT_FALSE(glyph->GetSurface()->Create(10, 10, SURFACE_ARGB32, 0));

    layer->AttachGlyph(glyph); // an empty layer gets an empty block to carry it
    EXPECT_EQ(LineTexts(), Lines({"[0]"}));
    EXPECT_EQ(Block(0, 0).glyph, glyph);

    MakeLayer(SHIFT_JIS);
    Area(2, 2);
    Add("あ");
    layer->AttachGlyph(glyph);
    EXPECT_EQ(Block(0, 0).glyph, glyph);
    EXPECT_EQ(glyph->GetLeft(), 24.0f);
    EXPECT_EQ(glyph->GetTop(), 0.0f);
    Add("い");
    layer->AttachGlyph(glyph); // the old place lets it go
    EXPECT_EQ(Block(0, 0).glyph, nullptr);
    EXPECT_EQ(Block(0, 1).glyph, glyph); // a full line still holds it while hanging is allowed
    Style().hung = false;
    layer->AttachGlyph(glyph);
    EXPECT_EQ(Block(0, 0).glyph, glyph);
    EXPECT_EQ(glyph->GetLeft(), 0.0f);
    EXPECT_EQ(glyph->GetTop(), 32.0f);
    layer->AttachGlyph(nullptr);
    EXPECT_EQ(Block(0, 0).glyph, nullptr);

    // A current line below the area cannot take an empty block: the glyph follows the text above.
    layer->NewLine(false);
    layer->NewLine(false);
    layer->AttachGlyph(glyph);
    EXPECT_EQ(Block(0, 1).glyph, glyph);
}

// The glyph is drawn with the text: its coming, its going and a change inside the node that
// carries it are changes of the layer, and only a frame with a change is drawn.
TEST_F(LineBreakingTest, TheClickGlyphComingGoingOrChangingIsAChangeOfTheLayer) {
    Add("あ");
    const auto holder = std::make_shared<CLayerSet>(graphics);
    const auto inner = std::make_shared<CLayerSet>(graphics, graphics->CreateLayer());
    holder->SetLayer("", inner);
    holder->CommitBackPage();
    const struct Case {
        const char* step;
        std::function<void()> run;
        bool changed;
    } cases[] = {
        {"nothing", [] {}, false},
        {"attached", [&] { layer->AttachGlyph(holder); }, true},
        {"nothing while attached", [] {}, false},
        {"its child moved", [&] { inner->SetLeft(3.0f); }, true},
        {"detached", [&] { layer->AttachGlyph(nullptr); }, true},
    };
    for (const Case& c : cases) {
        // A frame is drawn: it takes the changes so far.
        layer->Render(CMatrix2D(), 1.0f);
        layer->ClearChangeFlags();
        c.run();
        EXPECT_EQ(layer->GetChangeFlags() != 0, c.changed) << c.step;
    }
}

} // namespace
