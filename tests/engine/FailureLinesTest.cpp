// What a failure that changes nothing on screen, or an ask that the software renderer does not
// carry out, writes to the log, and at which debug level.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/InputCode.h"
#include "support/TextStageEngineFixture.h"

namespace {

// A 320 x 240 game on the software renderer, chosen for want of a GPU, with a layer and a Lua
// function that asks for an E-mote character, waiting at a page of two links: the first to a
// label that does not exist, the second to one that does.
class FailureLinesTest : public TextStageEngineFixture {
protected:
    FailureLinesTest() : TextStageEngineFixture(320, 240) {}
    void SetUp() override {
        window.glWithheld = true;
        TextStageEngineFixture::SetUp();
        BootPage();
    }
    void TearDown() override {
        TextStageEngineFixture::TearDown();
        CDynamicVariables::GetInstance().Erase("ApplicationArguments");
        CDynamicVariables::GetInstance().Erase("ini.ForceSoftwareRender");
    }
    void BootPage() {
        dir.WriteFile("chara.dat", "an E-mote file");
        dir.WriteFile("wave.glsl", "void main() {}");
        Boot("[lua]\n"
             "function chara(engine) engine:createEmoteLayer{id = 'chara', files = {'chara.dat'}} end\n"
             "[/lua]\n"
             "[lyc id=bg width=8 height=8 color=102030]\n"
             "[font size=20 width=300 height=200]\n"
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
    // The window given another size; the lines logged meanwhile.
    Lines Resize(int w, int h) {
        lines.clear();
        window.SetClientSize(w, h);
        engine->OnWindowSizeChanged();
        Lines out;
        for (const std::string& line : lines)
            out.push_back(line.substr(0, line.size() - 1));
        return out;
    }
};

TEST_F(FailureLinesTest, EachFailureAndEachAskOfTheSoftwareRendererIsLoggedAtItsLevel) {
    const std::string notDrawn =
        "はソフトウェアレンダラーでは描かれません。-fgr を付けると OpenGL で描きます。";
    struct Case {
        const char* what;
        std::function<Lines()> ask;
        std::string line;
        int level; // the lowest debug level that writes it
        bool once; // only the first ask of the run is logged
    };
    const Case cases[] = {
        {"link to no label", [&] { return Click(20); },
         "main.iet(6): [link file=\"main.iet\" label=\"nowhere\"] 指定された場所は見つかりません。", 1,
         false},
        {"expression", [&] { return Run("[var name=x data=$1/0]"); },
         "main.iet(1): [var data=\"$1/0\" name=\"x\"] "
         "パラメータ data の式を計算できないため、値は空になります。(1/0)",
         2, false},
        {"missing save", [&] { return Run("[load file=nosave.dat]"); },
         "main.iet(1): [load file=\"nosave.dat\"] セーブファイルが見つかりません: " +
             (dir.Path() / "nosave.dat").string(),
         2, false},
        {"face not installed", [&] { return Run("[font face=NoSuchFace]"); },
         "main.iet(1): [font face=\"NoSuchFace\"] フォント NoSuchFace はインストールされていないため、"
         "代わりに /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf で描きます。",
         2, false},
        {"E-mote character", [&] { return Run("[calllua function=chara]"); },
         "Lua: E-mote キャラクター" + notDrawn, 2, true},
        {"negative", [&] { return Run("[lyprop id=bg negative=1]"); },
         "main.iet(1): [lyprop id=\"bg\" negative=\"1\"] レイヤーの negative " + notDrawn, 2, true},
        {"grayscale", [&] { return Run("[lyprop id=bg grayscale=1]"); },
         "main.iet(1): [lyprop grayscale=\"1\" id=\"bg\"] レイヤーの grayscale " + notDrawn, 2, true},
        {"colormultiply", [&] { return Run("[lyprop id=bg colormultiply=FF8000]"); },
         "main.iet(1): [lyprop colormultiply=\"FF8000\" id=\"bg\"] レイヤーの colormultiply " + notDrawn, 2,
         true},
        {"script shader", [&] { return Run("[lyshader id=wave file=wave.glsl]"); },
         "main.iet(1): [lyshader file=\"wave.glsl\" id=\"wave\"] シェーダー" + notDrawn, 2, true},
        {"full screen", [&] { return Run("[exec command=fullscreen]"); },
         "main.iet(1): [exec command=\"fullscreen\"] "
         "フルスクリーンはソフトウェアレンダラーでは使えません。-fgr を付けると OpenGL で切り替えます。",
         2, true},
        {"window size", [&] { return Resize(400, 300); },
         "ソフトウェアレンダラーはウィンドウの大きさに合わせて画面を拡大縮小しません。"
         "-fgr を付けると OpenGL で拡大縮小します。",
         2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int level : {1, 2}) {
            engine->SetDebugLevel(level);
            Lines said = c.ask();
            for (const std::string& line : c.ask())
                said.push_back(line);
            Lines expected;
            if (level >= c.level) expected.push_back(c.line);
            if (level >= c.level && !c.once) expected.push_back(c.line);
            EXPECT_EQ(said, expected) << "level " << level;
        }
    }
    // The failed link took the page's links back: the reader can still choose.
    EXPECT_EQ(Click(60), (Lines{"main.iet(9): chosen"}));
}

// The lines suggest -fgr only where it would draw on OpenGL: not where software was forced
// (which wins over -fgr) nor where OpenGL cannot start.
TEST_F(FailureLinesTest, TheGpuSwitchIsSuggestedOnlyWhereItWouldDrawOnOpenGl) {
    const struct {
        const char* renderer;
        bool glWithheld; // for want of a GPU; else the memory window's OpenGL cannot start
        bool forcedBySetting;
        CDynamicVariables::StringMap switches;
        bool suggested;
    } renderers[] = {
        {"no GPU", true, false, {}, true},
        {"OpenGL cannot start", false, false, {}, false},
        {"OpenGL cannot start despite -fgr", false, false, {{"fgr", ""}}, false},
        {"-fsr", true, false, {{"fsr", ""}}, false},
        {"-fsr and -fgr", true, false, {{"fsr", ""}, {"fgr", ""}}, false},
        {"FORCE_SOFTWARE_RENDER=1", true, true, {}, false},
        {"FORCE_SOFTWARE_RENDER=1 and -fgr", true, true, {{"fgr", ""}}, false},
    };
    const struct {
        const char* ask;
        std::function<Lines()> run;
        std::string line;       // without the suggestion
        std::string suggestion; // what -fgr would do
    } asks[] = {
        {"negative", [&] { return Run("[lyprop id=bg negative=1]"); },
         "main.iet(1): [lyprop id=\"bg\" negative=\"1\"] レイヤーの negative "
         "はソフトウェアレンダラーでは描かれません。",
         "-fgr を付けると OpenGL で描きます。"},
        {"E-mote character", [&] { return Run("[calllua function=chara]"); },
         "Lua: E-mote キャラクターはソフトウェアレンダラーでは描かれません。",
         "-fgr を付けると OpenGL で描きます。"},
        {"full screen", [&] { return Run("[exec command=fullscreen]"); },
         "main.iet(1): [exec command=\"fullscreen\"] フルスクリーンはソフトウェアレンダラーでは使えません。",
         "-fgr を付けると OpenGL で切り替えます。"},
        {"window size", [&] { return Resize(400, 300); },
         "ソフトウェアレンダラーはウィンドウの大きさに合わせて画面を拡大縮小しません。",
         "-fgr を付けると OpenGL で拡大縮小します。"},
    };
    CDynamicVariables& settings = CDynamicVariables::GetInstance();
    for (const auto& r : renderers) {
        SCOPED_TRACE(r.renderer);
        window.glWithheld = r.glWithheld;
        window.SetClientSize(width, height); // the game's size again, after the last resize
        settings.SetBool("ini.ForceSoftwareRender", r.forcedBySetting);
        settings.SetStringMap("ApplicationArguments", r.switches);
        // The renderer is chosen as the engine is made.
        engine.reset();
        engine = MakeEngine();
        engine->SetConsoleWriter([this](const std::string& line) { lines.push_back(line); });
        BootPage();
        engine->SetDebugLevel(2);
        ASSERT_TRUE(engine->UsesSoftwareRenderer());
        for (const auto& a : asks)
            EXPECT_EQ(a.run(), (Lines{a.line + (r.suggested ? a.suggestion : "")})) << a.ask;
    }
}

} // namespace
