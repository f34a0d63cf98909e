// Showing the backlog: the scroll layout (offsets, scroll limit, clamped top), which pages hold
// text layers as the backlog scrolls, page mode's turning with its page tweens, and the two
// modes taking turns.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TextLayerTestSupport.h"
#include "core/TweenRegistry.h"
#include "text/BackLog.h"

namespace {

constexpr float kScreenWidth = 300.0f;
constexpr float kScreenHeight = 200.0f;

// A message layer that logs what the backlog does to it: "text:<typed>", "clear:<n>" and
// "tweens:<n>" with the size of the tween list given.
class CLoggingLinkLayer : public CLinkableTextLayer {
public:
    using CLinkableTextLayer::CLinkableTextLayer;
    BlockPtr CreateBlock(std::string_view text, std::string_view ruby) override {
        log.push_back("text:" + std::string(text));
        return CLinkableTextLayer::CreateBlock(text, ruby);
    }
    void Clear(const TweenList& outTweens) override {
        log.push_back("clear:" + std::to_string(outTweens.size()));
        CLinkableTextLayer::Clear(outTweens);
    }
    void StartSceneTweens(const TweenList& list, bool keep) override {
        log.push_back("tweens:" + std::to_string(list.size()) + (keep ? "" : " dropping"));
        CLinkableTextLayer::StartSceneTweens(list, keep);
    }
    std::vector<std::string> log;
};

// A backlog whose pages can be given the heights the layout works with.
class CSizedBackLog : public CBackLog {
public:
    using CBackLog::CBackLog;
    // A page typing `text` whose box is `height` high (max y - min y).
    void AddSizedPage(float height, const std::string& text) {
        CScriptBlock print("print");
        print.params["data"] = text;
        AddPage(nullptr, {}, {print}, false, "");
        pages.back().box = CBox{0.0f, 0.0f, 100.0f, height};
    }
    const CPage& Page(size_t i) const { return pages.at(i); }
    // Which pages hold a text layer, as '#' (held) and '.' (none), oldest first.
    std::string Held() const {
        std::string held;
        for (const CPage& page : pages)
            held += page.layer ? '#' : '.';
        return held;
    }
};

class BackLogDisplayTest : public TextLayerFixture {
protected:
    void SetUp() override {
        TextLayerFixture::SetUp();
        ClearTweenRegistries();
        message = MakeLoggingLayer();
        backlog = std::make_shared<CSizedBackLog>(MakeLoggingLayer(), nullptr);
        backlog->SetViewSource([] { return TRect<float>(0.0f, 0.0f, kScreenWidth, kScreenHeight); });
        // Each list its own size, so the log tells them apart.
        for (const auto& [up, out, size] : {std::tuple{false, false, 1}, std::tuple{false, true, 2},
                                            std::tuple{true, false, 3}, std::tuple{true, true, 4}})
            backlog->GetPageTweenList(up, out).resize(static_cast<size_t>(size));
    }
    void TearDown() override {
        backlog.reset();
        message.reset();
        TextLayerFixture::TearDown();
        ClearTweenRegistries();
    }
    std::shared_ptr<CLoggingLinkLayer> MakeLoggingLayer() {
        auto made = std::make_shared<CLoggingLinkLayer>(fontRenderer, graphics);
        made->SetCharset(SHIFT_JIS);
        made->GetStyle().face = made->GetStyle().rubyface = "fake";
        return made;
    }
    // One input pass over the bound backlog, as the layer tree gives it.
    void InputPass() { backlog->ProcessInput(CMatrix2D(), 1.0f); }
    // `count` pages of `height`, typing "a", "b", ...
    void AddPages(int count, float height) {
        for (int i = 0; i < count; ++i)
            backlog->AddSizedPage(height, std::string(1, char('a' + i)));
    }
    std::vector<std::string> TakeLog() { return std::exchange(message->log, {}); }

    std::shared_ptr<CLoggingLinkLayer> message;
    std::shared_ptr<CSizedBackLog> backlog;
};

// ---- scroll mode ----

TEST_F(BackLogDisplayTest, LayoutStacksPagesWithTheMarginsAndScrollsToTheBottom) {
    backlog->AddSizedPage(99.0f, "a");
    backlog->AddSizedPage(49.0f, "b");
    backlog->AddSizedPage(99.0f, "c");
    backlog->SetMargins(10.0f, 5.0f, 20.0f);
    backlog->PrepareScrollMode();
    InputPass();
    struct Expected {
        float offset;
        float placedTop;
        float placedBottom;
    };
    const Expected expected[] = {{10.0f, 10.0f, 109.0f}, {115.0f, 115.0f, 164.0f}, {170.0f, 170.0f, 269.0f}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(backlog->Page(i).offset, expected[i].offset);
        EXPECT_FLOAT_EQ(backlog->Page(i).placedBox.minY, expected[i].placedTop);
        EXPECT_FLOAT_EQ(backlog->Page(i).placedBox.maxY, expected[i].placedBottom);
        ASSERT_NE(backlog->Page(i).layer, nullptr);
        EXPECT_FLOAT_EQ(backlog->Page(i).layer->GetTop(), expected[i].offset);
        EXPECT_FALSE(backlog->Page(i).layer->GetLines().empty()); // typed again
    }
    // Total 295 (the middle margin follows the last page too) on a 200-pixel screen.
    EXPECT_FLOAT_EQ(backlog->ScrollMax(), -95.0f);
    EXPECT_FLOAT_EQ(backlog->GetTop(), -95.0f);
    EXPECT_EQ(backlog->FirstDisplayed(), 0);
    EXPECT_EQ(backlog->LastDisplayed(), 2);
}

TEST_F(BackLogDisplayTest, TopIsClampedToTheScrollRangeAndFixedForShortText) {
    struct Case {
        float pageHeight; // three pages, no margins
        float set;
        float top;
    };
    // 99-high pages: total 300, scroll limit -100. 49-high pages: total 150, shorter than the screen.
    for (const Case& c : {Case{99.0f, -200.0f, -100.0f}, Case{99.0f, 50.0f, 0.0f},
                          Case{99.0f, -40.0f, -40.0f}, Case{49.0f, -30.0f, 0.0f}, Case{49.0f, 30.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.pageHeight << " " << c.set);
        backlog = std::make_shared<CSizedBackLog>(MakeLoggingLayer(), nullptr);
        backlog->SetViewSource([] { return TRect<float>(0.0f, 0.0f, kScreenWidth, kScreenHeight); });
        AddPages(3, c.pageHeight);
        backlog->PrepareScrollMode();
        InputPass();
        backlog->SetTop(c.set);
        EXPECT_FLOAT_EQ(backlog->GetTop(), c.top);
    }
}

TEST_F(BackLogDisplayTest, ScrollingKeepsLayersOnExactlyTheVisiblePages) {
    // Six 100-pixel pages: total 600, the screen shows two pages at a time.
    AddPages(6, 99.0f);
    backlog->PrepareScrollMode();
    InputPass();
    ASSERT_FLOAT_EQ(backlog->GetTop(), -400.0f);
    EXPECT_EQ(backlog->Held(), "....##");
    const auto oldBottom = backlog->Page(5).layer;

    struct Step {
        float top;
        std::string held;
        int first;
        int last;
    };
    for (const Step& step : {
             Step{-300.0f, "...##.", 3, 4}, // one page up: the bottom page drops, the one above comes
             Step{-250.0f, "..###.", 2, 4}, // half a page up: three pages in view
             Step{-350.0f, "...###", 3, 5}, // a page down
             Step{0.0f, "##....", 0, 1},    // a jump past the whole run: from the first page in view
             Step{-400.0f, "....##", 4, 5},
         }) {
        SCOPED_TRACE(step.top);
        backlog->SetTop(step.top);
        InputPass();
        EXPECT_EQ(backlog->Held(), step.held);
        EXPECT_EQ(backlog->FirstDisplayed(), step.first);
        EXPECT_EQ(backlog->LastDisplayed(), step.last);
    }
    // A page that comes back is typed again into a fresh layer.
    ASSERT_NE(backlog->Page(5).layer, nullptr);
    EXPECT_NE(backlog->Page(5).layer, oldBottom);
    EXPECT_FALSE(backlog->Page(5).layer->GetLines().empty());
}

TEST_F(BackLogDisplayTest, NothingIsLaidOutUntilThereArePages) {
    backlog->PrepareScrollMode();
    InputPass();
    EXPECT_EQ(backlog->FirstDisplayed(), -1);
    EXPECT_EQ(backlog->LastDisplayed(), -1);
    backlog->AddSizedPage(49.0f, "a");
    InputPass();
    EXPECT_EQ(backlog->FirstDisplayed(), 0);
    EXPECT_EQ(backlog->Held(), "#");
    EXPECT_GE(backlog->ScrollMax(), 0.0f);
}

TEST_F(BackLogDisplayTest, ClearingTheDisplayLaysThePagesOutAgainFromTheBottom) {
    AddPages(6, 99.0f);
    backlog->PrepareScrollMode();
    InputPass();
    backlog->SetTop(0.0f);
    InputPass();
    ASSERT_EQ(backlog->Held(), "##....");
    backlog->ClearDisplayedPages();
    EXPECT_EQ(backlog->Held(), "......");
    EXPECT_EQ(backlog->FirstDisplayed(), -1);
    EXPECT_EQ(backlog->LastDisplayed(), -1);
    EXPECT_FLOAT_EQ(backlog->ScrollMax(), 0.0f);
    backlog->PrepareScrollMode();
    InputPass();
    EXPECT_FLOAT_EQ(backlog->GetTop(), -400.0f);
    EXPECT_EQ(backlog->Held(), "....##");
}

TEST_F(BackLogDisplayTest, WithoutAViewNoPageIsVisible) {
    backlog->SetViewSource(nullptr);
    AddPages(3, 99.0f);
    backlog->PrepareScrollMode();
    InputPass();
    // The newest page is laid out first; nothing in view keeps it as the one displayed.
    EXPECT_EQ(backlog->Held(), "..#");
}

TEST_F(BackLogDisplayTest, PagesWithoutTextTakeOneLineOfTheLayoutAndAreShownInView) {
    // A page whose layer held nothing visible has an empty box at the origin.
    AddPages(3, 0.0f);
    backlog->SetMargins(0.0f, 2.0f, 0.0f);
    backlog->PrepareScrollMode();
    InputPass();
    EXPECT_EQ(backlog->Held(), "###");
    EXPECT_FLOAT_EQ(backlog->Page(2).offset, 6.0f);
    EXPECT_FLOAT_EQ(backlog->ScrollMax(), kScreenHeight - 9.0f);
}

// ---- page mode ----

TEST_F(BackLogDisplayTest, PageModeOpensOnTheNewestPageWithTheDownInTweens) {
    EXPECT_TRUE(backlog->OpenPageMode(message)); // no page
    EXPECT_EQ(backlog->PageModeLayer(), nullptr);
    AddPages(3, 49.0f);
    EXPECT_TRUE(backlog->OpenPageMode(nullptr));
    ASSERT_FALSE(backlog->OpenPageMode(message));
    EXPECT_EQ(backlog->FirstDisplayed(), 2);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"text:c", "tweens:1"}));
}

TEST_F(BackLogDisplayTest, TurningPagesPlaysThePageTweensAndStopsAtBothEnds) {
    AddPages(3, 49.0f);
    ASSERT_FALSE(backlog->OpenPageMode(message));
    TakeLog();
    struct Turn {
        bool older;
        bool newer;
        bool leave;
        int shown;
        std::vector<std::string> log;
    };
    const Turn turns[] = {
        {false, false, false, 2, {}},
        {true, false, false, 1, {"clear:2", "text:b", "tweens:1"}}, // down-out, then down-in
        {true, true, false, 0, {"clear:2", "text:a", "tweens:1"}},  // older wins
        {true, false, false, 0, {}},                                // the oldest page stays
        {false, true, false, 1, {"clear:4", "text:b", "tweens:3"}}, // up-out, then up-in
        {false, true, false, 2, {"clear:4", "text:c", "tweens:3"}},
        {false, true, true, 2, {}}, // past the newest page: leave
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(testing::Message() << turn.older << turn.newer << " at " << backlog->FirstDisplayed());
        EXPECT_EQ(backlog->TurnPage(turn.older, turn.newer), turn.leave);
        EXPECT_EQ(backlog->FirstDisplayed(), turn.shown);
        EXPECT_EQ(TakeLog(), turn.log);
    }
    backlog->ClearDisplayedPages();
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"clear:4"});
    EXPECT_EQ(backlog->PageModeLayer(), nullptr);
    EXPECT_EQ(backlog->FirstDisplayed(), -1);
    EXPECT_TRUE(backlog->TurnPage(true, false)); // nothing shown: leave
}

TEST_F(BackLogDisplayTest, ClearingThePagesEndsPageModeInsteadOfTurningToAPageThatIsGone) {
    AddPages(3, 49.0f);
    ASSERT_FALSE(backlog->OpenPageMode(message));
    backlog->ClearPages();
    EXPECT_EQ(backlog->PageModeLayer(), nullptr);
    EXPECT_TRUE(backlog->TurnPage(true, false));
    EXPECT_TRUE(backlog->GetPages().empty());
}

// ---- both modes ----

TEST_F(BackLogDisplayTest, PageModeWhileBoundLeavesTheScrollLayoutToStartAgain) {
    AddPages(6, 99.0f);
    backlog->PrepareScrollMode();
    InputPass();
    backlog->SetTop(-300.0f);
    InputPass();
    ASSERT_EQ(backlog->Held(), "...##.");

    ASSERT_FALSE(backlog->OpenPageMode(message));
    EXPECT_EQ(backlog->Held(), "......");
    InputPass(); // the scroll layout waits while a page is shown
    EXPECT_EQ(backlog->Held(), "......");
    EXPECT_FALSE(backlog->TurnPage(true, false));
    InputPass();
    EXPECT_EQ(backlog->Held(), "......");

    backlog->ClearDisplayedPages();
    EXPECT_EQ(backlog->LastDisplayed(), -1);
    InputPass();
    EXPECT_EQ(backlog->FirstDisplayed(), 4);
    EXPECT_EQ(backlog->LastDisplayed(), 5);
    EXPECT_EQ(backlog->Held(), "....##");
    EXPECT_FLOAT_EQ(backlog->GetTop(), -400.0f);
}

TEST_F(BackLogDisplayTest, PagesDroppedUnderTheScrollDisplayAreLaidOutAfresh) {
    AddPages(6, 99.0f);
    backlog->PrepareScrollMode();
    InputPass();
    ASSERT_EQ(backlog->LastDisplayed(), 5);
    backlog->ClearPages();
    AddPages(2, 49.0f);
    InputPass();
    EXPECT_EQ(backlog->FirstDisplayed(), 0);
    EXPECT_EQ(backlog->LastDisplayed(), 1);
    EXPECT_EQ(backlog->Held(), "##");
}

TEST_F(BackLogDisplayTest, PageLayersChangesAskForADrawAndAreClearedWithTheBacklog) {
    AddPages(2, 49.0f);
    backlog->PrepareScrollMode();
    backlog->ClearChangeFlags();
    InputPass();
    backlog->ClearChangeFlags();
    const auto& layer = backlog->Page(1).layer;
    ASSERT_NE(layer, nullptr);
    layer->SetLeft(3.0f);
    EXPECT_NE(backlog->GetChangeFlags() & CHANGE_POSITION, 0u);
    backlog->Render(CMatrix2D(), 1.0f);
    backlog->ClearChangeFlags();
    EXPECT_EQ(layer->GetChangeFlags() & CHANGE_POSITION, 0u);
}

} // namespace
