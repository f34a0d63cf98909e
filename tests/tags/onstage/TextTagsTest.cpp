#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/InputCode.h"
#include "support/TextStageEngineFixture.h"
#include "tags/SceneTweens.h"
#include "text/BackLog.h"
#include "text/LinkableTextLayer.h"

namespace {

// The text tags on an engine with a real message layer: a 320 x 240 game whose text area
// (set by the first tag of each script) holds one line of 20-pixel characters.
class TextTagsTest : public TextStageEngineFixture {
protected:
    TextTagsTest() : TextStageEngineFixture(320, 240) {}

    // A style of 20-pixel text whose area is `width` wide and one line high.
    static std::string OneLineFont(int width) {
        CTextProperty style;
        style.size = 20;
        const int height = static_cast<int>(CTextLayer::LineHeight(style)) + 5;
        return "[font size=20 width=" + std::to_string(width) + " height=" + std::to_string(height) + "]\n";
    }
    // Boots `script` with the script errors of every level in the log.
    void BootText(const std::string& script) {
        Boot(script);
        engine->SetDebugLevel(3);
    }
    CLinkableTextLayer& Layer() { return *engine->Stage()->CurrentMessageLayer(); }
    // A page's blocks as tag text.
    static Lines Texts(const std::vector<CScriptBlock>& blocks) {
        Lines out;
        for (const CScriptBlock& block : blocks)
            out.push_back(block.ToTagText());
        return out;
    }
    Lines Page() { return Texts(engine->SaveData().messageBlocks[""]); }
    Lines Queue() {
        return Texts({engine->Caret().insertedBlocks.begin(), engine->Caret().insertedBlocks.end()});
    }
    // The "data" of the page's "print" blocks, joined.
    static std::string PrintedText(const std::vector<CScriptBlock>& blocks) {
        std::string out;
        for (const CScriptBlock& block : blocks)
            if (block.name == "print") out += block.GetParam("data");
        return out;
    }
};

// The text of the script lines below, 24 characters of 20 pixels: far more than one line
// of 100 pixels holds.
const std::string kLongText = "あいうえおかきくけこさしすせそたちつてとなにぬね";

TEST_F(TextTagsTest, AnOverflowingPrintWaitsBreaksThePageAndShowsTheRest) {
    BootText(OneLineFont(100) + kLongText + "\n[debugprint data=after]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Var("s.overflowed"), 1);
    // The page shows what fitted and records exactly that; the rest waits behind a page end.
    const std::vector<CScriptBlock>& page = engine->SaveData().messageBlocks[""];
    ASSERT_EQ(page.size(), 2u); // "font", then the placed text
    const std::string shown = page[1].GetParam("data");
    ASSERT_FALSE(shown.empty());
    ASSERT_LT(shown.size(), kLongText.size());
    EXPECT_EQ(kLongText.compare(0, shown.size(), shown), 0);
    const std::string rest = kLongText.substr(shown.size());
    EXPECT_EQ(Layer().GetCharCount(), static_cast<int32_t>(shown.size() / 3));
    CScriptBlock restBlock("print", "data", rest, 2);
    EXPECT_EQ(Queue(), (Lines{"[rp]", restBlock.ToTagText()}));
    EXPECT_TRUE(Logged("メッセージレイヤーがあふれました。(" + rest + ")"));

    // A click: the old page goes to the backlog with the text shown on it, the new page
    // shows the next part, and so on until the rest fits.
    std::string seen = shown;
    for (int page = 0; page < 10 && Status() == S::STATUS_CLICK_WAIT; ++page) {
        Press(CODE_ENTER);
        const CBackLog& backlog = engine->Backlog();
        ASSERT_EQ(backlog.GetBlockLists().size(), static_cast<size_t>(page + 1));
        const std::string written = PrintedText(backlog.GetBlockLists().back());
        EXPECT_FALSE(written.empty());
        const std::string now = PrintedText(engine->SaveData().messageBlocks[""]);
        EXPECT_EQ(Layer().GetCharCount(), static_cast<int32_t>(now.size() / 3));
        seen += now;
    }
    EXPECT_EQ(seen, kLongText);
    EXPECT_EQ(Status(), S::STATUS_STOP);
    EXPECT_TRUE(engine->Caret().insertedBlocks.empty());
}

TEST_F(TextTagsTest, PrintRecordsWhatItShowsWhenAUnitIsTooWideOrThePageIsFull) {
    struct Case {
        std::string script;
        Lines page;        // the blocks recorded after the font tag
        Lines queue;       // the blocks waiting in front of the script
        const char* error; // logged
    };
    const Case cases[] = {
        // A word wider than the area: the text before it is shown and recorded, the rest goes.
        {OneLineFont(100) + "あいabcdefghijklmnopqrstuvwxyz",
         {"[print data=\"あい\"]"},
         {},
         "このシナリオブロックは単体で一行に収まらないため無視されます。(abcdefghijklmnopqrstuvwxyz)"},
        {OneLineFont(10) + "あい",
         {},
         {},
         "このシナリオブロックは単体で一行に収まらないため無視されます。(あい)"},
        // A full page and no text placed: the whole text waits for the next page.
        {OneLineFont(100) + "あい[rt]うえ",
         {"[print data=\"あい\"]", "[rt]"},
         {"[@]", "[rp]", "[print data=\"うえ\"]"},
         "メッセージレイヤーがあふれました。(うえ)"},
        // Without the automatic page break the rest is dropped.
        {OneLineFont(100) + "[font overflow=1]あい[rt]うえ",
         {"[font overflow=\"1\"]", "[print data=\"あい\"]", "[rt]"},
         {},
         "メッセージレイヤーがあふれました。(うえ)"},
        // A text too tall for an empty page would break pages for ever: it is dropped.
        {"[font size=20 height=10]あい", {}, {}, "メッセージレイヤーがあふれました。(あい)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        BootText("[stop]\n");
        RunFrame();
        Tag(c.script);
        Lines page = Page();
        page.erase(page.begin());
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(Queue(), c.queue);
        EXPECT_TRUE(Logged(c.error));
    }
}

TEST_F(TextTagsTest, AnOverflowingRubySectionMovesWholeToTheNextPage) {
    BootText(OneLineFont(200) + "あい[rt][ruby text=かん]漢字[/ruby]おわり\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_TRUE(Logged("メッセージレイヤーがあふれました。(漢字)"));
    // The section's opening and text leave this page's record: they were not shown here.
    Lines page = Page();
    page.erase(page.begin()); // the font tag
    EXPECT_EQ(page, (Lines{"[print data=\"あい\"]", "[rt]"}));
    Press(CODE_ENTER);
    EXPECT_EQ(Status(), S::STATUS_STOP);
    // The new page starts with the word and its reading, and records the whole section.
    const auto& lines0 = Layer().GetLines();
    ASSERT_FALSE(lines0.empty());
    ASSERT_FALSE(lines0[0]->blocks.empty());
    EXPECT_EQ(lines0[0]->blocks[0]->baseChars.size(), 2u);
    EXPECT_EQ(lines0[0]->blocks[0]->rubyChars.size(), 2u);
    EXPECT_EQ(Page(),
              (Lines{"[ruby text=\"かん\"]", "[print data=\"漢字\"]", "[/ruby]", "[print data=\"おわり\"]"}));
    // The backlog page holds what the old page showed.
    EXPECT_EQ(PrintedText(engine->Backlog().GetBlockLists().back()), "あい");
}

TEST_F(TextTagsTest, ALinkFiresItsBlockWhenClicked) {
    Boot(
        "[font size=20 width=300 height=200][link label=target]リンク[/link]\n[@]\n[debugprint data=stayed]\n"
        "[stop]\n*target\n[debugprint data=jumped]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    ASSERT_EQ(Layer().GetLinks().size(), 1u);
    EXPECT_EQ(Page().front(), "[font height=\"200\" size=\"20\" width=\"300\"]");
    EXPECT_EQ(Page()[1], "[link file=\"main.iet\" label=\"target\"]");
    // The characters stand in the body row below the ruby row.
    keys->SetCursor(30, 8 + 10);
    Lines said = NextFrame();
    for (const Lines& more : {Press(CODE_LBUTTON), NextFrame()})
        said.insert(said.end(), more.begin(), more.end());
    EXPECT_EQ(said, (Lines{"main.iet(6): jumped"}));
}

TEST_F(TextTagsTest, TheInTweensRevealTheTextAtAClickWaitAndThePageEndPlaysTheOutTweens) {
    Boot("[scetween mode=add type=in param=alpha diff=-255 time=100][scetween mode=add type=out param=alpha "
         "diff=-255 time=100]あいう\n[@]\n[rp]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_FALSE(Layer().AreSceneTweensDone());
    for (int i = 0; i < 10; ++i)
        NextFrame();
    EXPECT_TRUE(Layer().AreSceneTweensDone());
    Press(CODE_ENTER);
    EXPECT_EQ(Status(), S::STATUS_STOP);
    // The old page fades out beneath the new one.
    EXPECT_FALSE(Layer().GetOldLines().empty());
    EXPECT_FALSE(Layer().AreCharTweensDone());
    EXPECT_EQ(Layer().GetCharCount(), 0);
}

TEST_F(TextTagsTest, FontTagsSetTheLayersStyleAndChgmsgGivesANewLayerTheDefaultStyle) {
    Boot("[fontdefault size=30][font size=20 color=ff0000]\n[stop]\n");
    RunFrame();
    EXPECT_EQ(Layer().GetStyle().size, 20u);
    EXPECT_EQ(Layer().GetStyle().color, 0xff0000u);
    Tag("[font size=25][/font]");
    EXPECT_EQ(Layer().GetStyle().size, 20u);
    Tag("[fontinit]");
    EXPECT_EQ(Layer().GetStyle().size, 30u);
    EXPECT_EQ(Layer().GetStyle().color, 0xffffffu);
    Tag("[chgmsg id=side layered=1]");
    EXPECT_EQ(engine->CurrentMessageLayerName(), "side");
    ASSERT_EQ(engine->Stage()->MessageLayers().count("side"), 1u);
    EXPECT_EQ(engine->Stage()->CurrentMessageLayer(), engine->Stage()->MessageLayers().at("side").layer);
    EXPECT_TRUE(engine->Stage()->MessageLayers().at("side").inTree);
    EXPECT_EQ(Layer().GetStyle().size, 30u);
    EXPECT_EQ(engine->Variables().GetString("s.current_message_layer"), "side");
    Tag("[/chgmsg]");
    EXPECT_EQ(engine->Stage()->CurrentMessageLayer(), engine->Stage()->MessageLayers().at("").layer);
    EXPECT_EQ(Layer().GetStyle().size, 30u);
}

TEST_F(TextTagsTest, TypesettingTagsSetTheLayersRules) {
    Boot("[stop]\n");
    RunFrame();
    const CTextLayer::CharSet builtInHead = Layer().GetHeadChars();
    Tag("[prohibit head=あい foot=「]");
    EXPECT_EQ(Layer().GetHeadChars(), (CTextLayer::CharSet{"あ", "い"}));
    EXPECT_EQ(Layer().GetFootChars(), (CTextLayer::CharSet{"「"}));
    Tag("[prohibit]");
    EXPECT_EQ(Layer().GetHeadChars(), builtInHead);
    // Three characters make one pair; the third is dropped.
    Tag("[font width=300 height=200][indent pair=「」（ nest=1]「あ（い");
    EXPECT_EQ(Layer().GetIndentPositions().size(), 1u);
    EXPECT_EQ(engine->SaveData().pendingLayoutBlocks[""].name, "indent");
    Tag("[wordparts parts=ab]");
    EXPECT_EQ(engine->SaveData().pendingLayoutBlocks[""].name, "wordparts");
}

TEST_F(TextTagsTest, LinkTagsOpenTheLinkTheirTypeAsksFor) {
    BootText("[stop]\n");
    RunFrame();
    Tag("[link type=1 label=a]あ");
    EXPECT_TRUE(Layer().IsLinkOpen());
    EXPECT_EQ(Layer().GetLinkKind(), 1);
    EXPECT_EQ(Layer().GetLinkColors(), (std::vector<int32_t>{0, 0, 0})); // no colours given
    Tag("[/link][link type=1 color=ff8000 outlinecolor=10]い[/link]");
    EXPECT_EQ(Layer().GetLinkColors(), (std::vector<int32_t>{0xff8000, 0, 0x10}));
    EXPECT_FALSE(Layer().IsLinkOpen());
    ASSERT_EQ(Layer().GetLinks().size(), 2u);
    // An unknown type opens no link; its "/link" still ends whatever is open.
    Tag("[link type=0 label=b][link type=2 label=c]う");
    EXPECT_EQ(Layer().GetLinks().size(), 3u);
    Tag("[/link]");
    EXPECT_FALSE(Layer().IsLinkOpen());
    EXPECT_EQ(Page().size(), 10u); // every link tag and text
}

TEST_F(TextTagsTest, RunningToABlockRecordsTextWithoutTypingIt) {
    BootText("[stop]\n");
    RunFrame();
    Tag("あい");
    engine->SetRunToIndex(100);
    Tag("うえ[rt]お");
    EXPECT_EQ(Layer().GetCharCount(), 2);
    EXPECT_EQ(Layer().GetCurrentLineIndex(), 1); // the line still breaks
    EXPECT_EQ(PrintedText(engine->SaveData().messageBlocks[""]), "あいうえお");
    Tag("[scetween mode=add type=out param=alpha diff=-255 time=100][rp]");
    EXPECT_TRUE(Layer().GetOldLines().empty()); // cleared at once, without the out tweens
    EXPECT_EQ(Layer().GetCharCount(), 0);
    engine->SetRunToIndex(0);
}

TEST_F(TextTagsTest, TheWaitOfAnOverflowShowsThePageGlyph) {
    BootText(OneLineFont(100) + kLongText + "\n[stop]\n");
    PlaceSolidLayer("line", 4, 4, 0xFFFFFFFFu);
    PlaceSolidLayer("page", 4, 4, 0xFFFFFFFFu);
    Tag("[glyph layer=line rplayer=page]");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    RunFrame(); // the wait's check shows the glyph
    EXPECT_EQ(engine->ClickGlyph().ShownPath(), "page");
}

} // namespace
