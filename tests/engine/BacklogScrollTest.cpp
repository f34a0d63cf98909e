// The backlog's scroll display as the player sees it: pages typed by a script, the backlog
// bound into the layer tree by "backloglayer", and the presented frames read back. Each page is
// typed in its own colour, so a picture tells which page lies where.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "stage/Stage.h"
#include "support/TextStageEngineFixture.h"
#include "text/BackLog.h"

namespace {

enum Colour { RED, GREEN, BLUE };

// The strong pixels of a page's text, not the anti-aliased edges.
bool IsColour(uint32_t pixel, Colour colour) {
    const int channel[3] = {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
    for (int c = 0; c < 3; ++c)
        if (c == colour ? channel[c] < 200 : channel[c] > 60) return false;
    return true;
}

// A 100 x 60 game over a dark grey background. The pages are one character each, 28 pixels
// high; 30 pixels between them (and below the last) let the screen show one page at a time.
class BacklogScrollTest : public TextStageEngineFixture {
protected:
    BacklogScrollTest() : TextStageEngineFixture(100, 60) {}

    // A frame, drawn and presented.
    void DrawnFrame() {
        NextFrame();
        engine->Render();
        ASSERT_EQ(window.presentedWidth, width);
        ASSERT_EQ(window.presentedHeight, height);
    }
    // Three pages stored, red, green and blue, and the message window left empty.
    void BootPages() {
        engine->Backlog().ClearPages(); // a reset keeps the backlog
        Boot("[font size=20 left=10 top=5 width=80 height=40 color=FF0000]一[rp]\n"
             "[font color=00FF00]二[rp]\n[font color=0000FF]三[rp]\n[stop]\n");
        NextFrame();
        ASSERT_EQ(engine->Backlog().GetPages().size(), 3u);
    }
    // The stored pages bound over a background at `background`, and the first frame drawn.
    void BindOver(const std::string& background) {
        BootPages();
        PlaceSolidLayer(background, width, height, 0xFF202020u);
        Tag("[backloglayer set_margin_top=5 set_margin_middle=30 set_margin_bottom=0 bind=1]");
        engine->Stage()->RootLayer()->CommitBackPage();
        DrawnFrame();
    }
    // Pixels of the colour in the rows where the page lies now, and in all the other rows.
    struct Count {
        int inside = 0;
        int outside = 0;
    };
    Count CountOnPage(size_t page, Colour colour) const {
        const CBackLog& backlog = engine->Backlog();
        const CBackLog::CPage& shown = backlog.GetPages()[page];
        const float top = backlog.GetTop() + shown.offset;
        const float bottom = top + (shown.box.maxY - shown.box.minY);
        Count count;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!IsColour(window.PresentedPixel(x, y), colour)) continue;
                (y >= top && y <= bottom ? count.inside : count.outside)++;
            }
        }
        return count;
    }
};

TEST_F(BacklogScrollTest, TheBoundBacklogShowsTheNewestPageAtTheBottomAndScrollsBackToTheOldest) {
    BindOver("0"); // "0" comes before "backlog"
    CBackLog& backlog = engine->Backlog();
    ASSERT_LT(backlog.ScrollMax(), -100.0f);
    ASSERT_EQ(backlog.FirstDisplayed(), 2);
    ASSERT_EQ(backlog.LastDisplayed(), 2);
    const Count newest = CountOnPage(2, BLUE);
    EXPECT_GT(newest.inside, 10);
    EXPECT_EQ(newest.outside, 0);
    EXPECT_EQ(CountOnPage(0, RED).inside + CountOnPage(0, RED).outside, 0);

    Tag("[lyprop id=backlog top=0]");
    DrawnFrame();
    ASSERT_EQ(backlog.FirstDisplayed(), 0);
    ASSERT_EQ(backlog.LastDisplayed(), 0);
    const Count oldest = CountOnPage(0, RED);
    EXPECT_GT(oldest.inside, 10);
    EXPECT_EQ(oldest.outside, 0);
    EXPECT_EQ(CountOnPage(2, BLUE).inside + CountOnPage(2, BLUE).outside, 0);
}

TEST_F(BacklogScrollTest, TheBoundBacklogTakesItsPlaceAmongTheSiblingsByName) {
    // Siblings draw in name order: a background named after "backlog" covers it.
    struct Case {
        const char* background;
        bool shown;
    };
    for (const Case& c : {Case{"0", true}, Case{"base", false}, Case{"abg", true}, Case{"bg", false}}) {
        SCOPED_TRACE(c.background);
        BindOver(c.background);
        EXPECT_EQ(CountOnPage(2, BLUE).inside > 10, c.shown);
    }
}

} // namespace
