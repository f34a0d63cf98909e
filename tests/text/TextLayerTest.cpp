#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "TextLayerTestSupport.h"
#include "core/File.h"
#include "core/FileSystem.h"
#include "core/Tween.h"
#include "core/TweenRegistry.h"
#include "text/FreeTypeFont.h"

namespace {

// Stands in for the text tweens: one alpha fade of 1000 ms per body character from `start` on.
class CFadingTextLayer : public CRecordingTextLayer {
public:
    using CRecordingTextLayer::CRecordingTextLayer;

    void StartTweenList(const TweenList& list, int32_t start, TweenIdSet& ids) override {
        starts.push_back(start);
        if (list.empty()) return;
        for (const LinePtr& line : GetLines())
            for (const BlockPtr& block : line->blocks)
                if (block->GetFirstCharIndex() >= start)
                    for (const CharPtr& c : block->baseChars) {
                        COneChar* target = c.get();
                        ids.insert(RegisterTween(std::make_unique<TTween<float>>(
                            [target](float v) { target->SetAlpha(v); }, 0.0, 0.25, 1000, 0)));
                    }
    }

    std::vector<int32_t> starts;
};

bool IsFinished(int id) {
    auto* tween = dynamic_cast<TTween<float>*>(FindTweenById(id));
    return tween == nullptr || tween->IsFinished();
}

class TextLayerTest : public TextLayerFixture {
protected:
    void TearDown() override {
        fading.reset();
        TextLayerFixture::TearDown();
        ClearTweenRegistries();
    }
    void MakeFadingLayer() {
        fading = std::make_shared<CFadingTextLayer>(fontRenderer, graphics);
        fading->GetStyle().face = "fake";
    }
    const CTextLayer::COneChar& FirstChar(const CTextLayer& l) const {
        return *l.GetLines()[0]->blocks[0]->baseChars[0];
    }

    const CTextLayer::TweenList fadeOut{CTextLayer::CTweenInfo{2, false, 0, -1.0f, 300, 0, false, 0, true}};
    std::shared_ptr<CFadingTextLayer> fading;
};

TEST_F(TextLayerTest, ANewLayerHoldsOneEmptyLineInTheProcessCharset) {
    EXPECT_EQ(layer->GetLines().size(), 1u);
    EXPECT_EQ(layer->GetCharCount(), 0);
    EXPECT_EQ(layer->GetTextHeight(), 0.0f);
    EXPECT_EQ(layer->GetMaxLineWidth(), 0.0f);
    EXPECT_EQ(layer->GetWidth(), 0.0f);
    EXPECT_TRUE(layer->AreSceneTweensDone());
    EXPECT_TRUE(layer->AreCharTweensDone());
    CTextLayer sjis(fontRenderer, graphics);
    EXPECT_EQ(sjis.GetStyle().face, kDefaultFontFace);

    SetCharsetKind(UTF_8);
    CTextLayer utf8(fontRenderer, graphics);
    SetCharsetKind(SHIFT_JIS);
    EXPECT_EQ(utf8.GetCharset(), UTF_8);
    EXPECT_EQ(utf8.GetStyle().face,
              "\xEF\xBC\xAD\xEF\xBC\xB3\x20\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");
    EXPECT_EQ(utf8.GetStyle().rubyface, utf8.GetStyle().face);
    EXPECT_EQ(utf8.GetHeadChars().count("\xE3\x80\x82"), 1u); // "。"
}

TEST_F(TextLayerTest, ClearingEmptiesThePageAndCanLeaveItFadingBeneath) {
    MakeFadingLayer();
    const CTextLayer::COneLine* first = fading->GetLines()[0].get();
    fading->Clear(fadeOut); // nothing to clear: not even the tweens are touched
    EXPECT_EQ(fading->GetLines()[0].get(), first);
    EXPECT_TRUE(fading->starts.empty());

    fading->AddTextNoRest(T("あい"));
    fading->NewLine(false);
    fading->Clear(fadeOut);
    EXPECT_EQ(fading->starts, std::vector<int32_t>({0}));
    EXPECT_EQ(fading->GetOldLines().size(), 2u);
    EXPECT_EQ(fading->GetLines().size(), 1u);
    EXPECT_EQ(fading->GetCharCount(), 0);
    EXPECT_EQ(fading->GetLineTop(), 0.0f);
    EXPECT_FALSE(fading->AreCharTweensDone());

    // The next clear finishes the old page's tweens before letting it go.
    fading->AddTextNoRest(T("う"));
    fading->ClearNow();
    EXPECT_TRUE(fading->GetOldLines().empty());
    EXPECT_TRUE(fading->AreCharTweensDone());
    EXPECT_EQ(GetTweenCount(), 2u); // finished, waiting for the sweep that deletes them
    UpdateTweens(1);
    EXPECT_EQ(GetTweenCount(), 0u);
}

TEST_F(TextLayerTest, SceneTweensStartFromTheRevealPositionAndEndWithTheLayer) {
    MakeFadingLayer();
    fading->AddTextNoRest(T("あい"));
    fading->StartSceneTweens(fadeOut, true);
    EXPECT_FALSE(fading->AreSceneTweensDone());
    EXPECT_EQ(fading->GetTweenStart(), 2);
    fading->StartSceneTweens(fadeOut, true); // nothing new since
    EXPECT_EQ(fading->starts, std::vector<int32_t>({0, 2}));
    fading->AddTextNoRest(T("う"));
    fading->StartSceneTweens(fadeOut, false); // the whole page again
    EXPECT_EQ(fading->starts.back(), 0);
    EXPECT_EQ(GetTweenCount(), 5u);

    fading->FinishSceneTweens();
    EXPECT_TRUE(fading->AreSceneTweensDone());
    EXPECT_EQ(FirstChar(*fading).GetAlpha(), 0.25f); // at its end value

    // Destroying a layer whose text is still appearing ends every tween first.
    fading->StartSceneTweens(fadeOut, false);
    std::vector<int> ids;
    for (int id = 1; id < 100; ++id)
        if (FindTweenById(id) != nullptr && !IsFinished(id)) ids.push_back(id);
    ASSERT_EQ(ids.size(), 3u);
    fading.reset();
    for (const int id : ids)
        EXPECT_TRUE(IsFinished(id));
    UpdateTweens(1); // would write through dangling targets if a tween had been left running
}

// A copy used to keep the source's "laid out" flag and the values its characters had in the
// middle of a fade: without the source's tweens, it stood half faded for good.
TEST_F(TextLayerTest, ACopyLaysItselfOutAgainAndOwnsItsCharacters) {
    Style().alpha = 0.75f;
    layer->AddTextNoRest(T("あい"));
    layer->UpdateLayout();
    auto& sourceChar = *layer->GetLines()[0]->blocks[0]->baseChars[0];
    sourceChar.SetAlpha(0.3f); // as an in-tween leaves it
    layer->GetLines()[0]->blocks[1]->SetLeft(99.0f);

    auto copy = std::dynamic_pointer_cast<CTextLayer>(layer->Clone(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsLayoutValid());
    EXPECT_EQ(copy->GetCharCount(), 2);
    const auto& copiedChar = FirstChar(*copy);
    EXPECT_NE(&copiedChar, &sourceChar);
    EXPECT_NE(copiedChar.glyphLayer, sourceChar.glyphLayer);
    copy->Render(CMatrix2D(), 1.0f);
    EXPECT_EQ(copiedChar.GetAlpha(), 0.75f);
    EXPECT_EQ(copy->GetLines()[0]->blocks[1]->GetLeft(), 24.0f);
    EXPECT_EQ(sourceChar.GetAlpha(), 0.3f); // the source is not touched

    // The copy lives on without the source, and draws.
    const std::string more = T("う");
    layer.reset();
    graphics->Fill(0);
    copy->AddTextNoRest(more);
    copy->Render(CMatrix2D(), 1.0f);
    EXPECT_EQ(uint32_t(graphics->GetPixel(TPoint<int>(2, 10))) & 0xFFFFFF, 0xBDBDBDu); // white at 0.75
    EXPECT_EQ(uint32_t(graphics->GetPixel(TPoint<int>(50, 10))) & 0xFFFFFF, 0xBDBDBDu);
}

TEST_F(TextLayerTest, ACopyLeavesTheFadingOldPageBehind) {
    MakeFadingLayer();
    fading->AddTextNoRest(T("あ"));
    fading->Clear(fadeOut);
    fading->AddTextNoRest(T("い"));
    auto copy = std::dynamic_pointer_cast<CTextLayer>(fading->Clone(true));
    EXPECT_EQ(fading->GetOldLines().size(), 1u);
    EXPECT_TRUE(copy->GetOldLines().empty());
    EXPECT_EQ(copy->GetLines()[0]->blocks.size(), 1u);
}

// The old page fading out is part of the picture: its changes must reach the stage's power
// saving, which otherwise freezes the fade.
TEST_F(TextLayerTest, ChangeFlagsCoverTheOldPage) {
    layer->AddTextNoRest(T("あ"));
    layer->Render(CMatrix2D(), 1.0f);
    layer->ClearChangeFlags();
    EXPECT_EQ(layer->GetChangeFlags(), 0u);
    layer->GetLines()[0]->blocks[0]->baseChars[0]->SetAlpha(0.5f);
    EXPECT_NE(layer->GetChangeFlags() & CHANGE_ALPHA, 0u);
    layer->Render(CMatrix2D(), 1.0f);
    layer->ClearChangeFlags();

    MakeFadingLayer();
    fading->AddTextNoRest(T("あ"));
    fading->Clear(fadeOut);
    fading->Render(CMatrix2D(), 1.0f);
    fading->ClearChangeFlags();
    EXPECT_EQ(fading->GetChangeFlags(), 0u);
    UpdateTweens(1);
    UpdateTweens(500); // the out-tween moves the old page's character
    EXPECT_NE(fading->GetChangeFlags() & CHANGE_ALPHA, 0u);
}

TEST_F(TextLayerTest, BoundsAndHitPolygonsCoverTheLaidOutText) {
    Style().left = 5;
    Style().top = 7;
    layer->AddTextNoRest(T("あい"));
    TRect<float> bounds(1000.0f, 1000.0f, 0.0f, 0.0f);
    bounds.SetRight(-1000.0f);
    bounds.SetBottom(-1000.0f);
    layer->ExtendBounds(bounds, CMatrix2D(), false); // lays the text out first
    EXPECT_EQ(bounds.GetLeft(), 5.0f);
    EXPECT_EQ(bounds.GetTop(), 7.0f);
    EXPECT_EQ(bounds.GetRight(), 5.0f + 47.0f);
    EXPECT_EQ(bounds.GetBottom(), 7.0f + 31.0f);
    std::vector<HitPolygon> polygons;
    layer->CollectHitPolygons(polygons, CMatrix2D(), true);
    EXPECT_EQ(polygons.size(), 4u); // two blocks and two glyphs
}

// One frame through the software renderer with the fixed-advance font: a block with ruby spread
// over it, and a block of two half-width letters.
TEST_F(TextLayerTest, DrawsTheTextThroughTheSoftwareRenderer) {
    window->SetClientSize(16, 12);
    EXPECT_FALSE(graphics->Initialize(window.get()));
    graphics->Fill(int(0xFF101010));
    Style().left = 1;
    Style().top = 1;
    Style().size = 6;
    Style().rubysize = 4;
    Style().color = 0x00FF00;
    layer->AddWord(T("あ"), "A");
    layer->AddTextNoRest("BC");
    layer->Render(CMatrix2D(), 1.0f);
    layer->ClearChangeFlags();

    // An opaque glyph pixel composited onto the opaque screen: (16 + 255 x 255) / 256 = 254.
    constexpr uint32_t kInk = 0x00FE00;
    const std::vector<std::string> expected = {
        "................", //
        "...#............", // the ruby "A": 2 wide, centred over the 6 of the body (gap 2)
        "...#............", //
        "...#............", //
        "................", //
        ".#####.##.##....", // the body row starts below the ruby row
        ".#####.##.##....", //
        ".#####.##.##....", //
        ".#####.##.##....", //
        ".#####.##.##....", //
        "................", //
        "................", //
    };
    std::vector<std::string> drawn;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 16; ++x) {
            const uint32_t pixel = uint32_t(graphics->GetPixel(TPoint<int>(x, y))) & 0xFFFFFF;
            row += pixel == kInk ? '#' : pixel == 0x101010 ? '.' : '?';
        }
        drawn.push_back(row);
    }
    EXPECT_EQ(drawn, expected);
}

// A smoke check with a real outline face: the text appears where it was typeset.
TEST(TextLayerRealFont, DrawsIpaGothic) {
    REQUIRE_FONT_FILE(kIpaGothic);
    const auto previous = GetFileSystem();
    auto files = std::make_shared<CMemoryFileSystem>();
    files->AddFile("/ipag.ttf", ReadHostFile(kIpaGothic));
    SetFileSystem(files);
    ResetGlyphTables();
    {
        CMemoryRenderWindow window(120, 40);
        auto graphics = std::make_shared<CGdiRenderer>();
        EXPECT_FALSE(graphics->Initialize(&window));
        auto outline = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
        auto fontRenderer = std::make_shared<CFontRenderer>(std::vector<FontPtr>{outline}, graphics);
        CTextLayer layer(fontRenderer, graphics);
        layer.GetStyle().face = "/ipag.ttf";
        layer.GetStyle().rubysize = 0;
        EXPECT_EQ(layer.AddTextNoRest("\x82\xA0\x82\xA2\x82\xA4"), 3); // "あいう"
        const float width = layer.GetLines()[0]->width;
        EXPECT_GE(width, 72.0f);
        EXPECT_LT(width, 100.0f);
        layer.Render(CMatrix2D(), 1.0f);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) {
                const bool lit = (uint32_t(graphics->GetPixel(TPoint<int>(x, y))) & 0xFFFFFF) != 0;
                (x < int(width) ? inside : outside) += lit;
            }
        EXPECT_GT(inside, 100);
        EXPECT_EQ(outside, 0);
    }
    ResetGlyphTables();
    SetFileSystem(previous);
}

} // namespace
