// What a failure that changes nothing on screen writes to the log, and at which debug level.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/InputCode.h"
#include "support/TextStageEngineFixture.h"

namespace {

// A 320 x 240 game on the software renderer, waiting at a page of two links: the first to a
// label that does not exist, the second to one that does.
class FailureLinesTest : public TextStageEngineFixture {
protected:
    FailureLinesTest() : TextStageEngineFixture(320, 240) {}
    void SetUp() override {
        TextStageEngineFixture::SetUp();
        Boot("[font size=20 width=300 height=200]\n"
             "[link label=nowhere]ない[/link][link label=there]ある[/link]\n"
             "[stop]\n*there\n[debugprint data=chosen]\n[stop]\n");
        RunFrame();
    }

    // A click on the page at x, in the links' row; the lines of its frames.
    Lines Click(int x) {
        keys->SetCursor(x, 18);
        Lines said = NextFrame();
        for (const Lines& more : {Press(CODE_LBUTTON), NextFrame()})
            said.insert(said.end(), more.begin(), more.end());
        return said;
    }
};

TEST_F(FailureLinesTest, EachFailureIsLoggedAtItsLevel) {
    struct Case {
        const char* what;
        std::function<Lines()> ask;
        std::string line;
        int level; // the lowest debug level that writes it
    };
    const Case cases[] = {
        {"link to no label", [&] { return Click(20); },
         "main.iet(2): [link file=\"main.iet\" label=\"nowhere\"] 指定された場所は見つかりません。", 1},
        {"expression", [&] { return Run("[var name=x data=$1/0]"); },
         "main.iet(1): [var data=\"$1/0\" name=\"x\"] "
         "パラメータ data の式を計算できないため、値は空になります。(1/0)",
         2},
        {"missing save", [&] { return Run("[load file=nosave.dat]"); },
         "main.iet(1): [load file=\"nosave.dat\"] セーブファイルが見つかりません: " +
             (dir.Path() / "nosave.dat").string(),
         2},
        {"face not installed", [&] { return Run("[font face=NoSuchFace]"); },
         "main.iet(1): [font face=\"NoSuchFace\"] フォント NoSuchFace はインストールされていないため、"
         "代わりに /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf で描きます。",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int level : {1, 2}) {
            engine->SetDebugLevel(level);
            Lines said = c.ask();
            for (const std::string& line : c.ask())
                said.push_back(line);
            const Lines expected = level >= c.level ? Lines{c.line, c.line} : Lines{};
            EXPECT_EQ(said, expected) << "level " << level;
        }
    }
    // The failed link took the page's links back: the reader can still choose.
    EXPECT_EQ(Click(60), (Lines{"main.iet(5): chosen"}));
}

} // namespace
