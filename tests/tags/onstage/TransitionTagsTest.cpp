#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/TweenRegistry.h"
#include "display/OrvanteLayer.h"
#include "engine/Orvante.h"
#include "media/Png.h"
#include "platform/null/MemoryRenderWindow.h"
#include "shell/InputCode.h"
#include "stage/Stage.h"
#include "support/StageEngineFixture.h"
#include "support/TestColours.h"
#include "tags/ModeTags.h"
#include "tags/TransitionTags.h"

namespace {

constexpr const char* kRuleNotLoaded = "エクスターナルトランジション用のルール画像が読み込めません。";
constexpr const char* kRuleNotGray =
    "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。";
constexpr const char* kBadParameter = "不正なパラメータです。";
constexpr const char* kNoScreenshot = "takessタグを実行せずにsavessタグが実行されました。";
constexpr const char* kCannotCreate = "書き込み先ファイルが作成できません。";

// An engine with a stage drawing an 8 x 4 game screen into a window of the same size; its save
// folder is "save" inside the game folder.
class TransitionTagsTest : public StageEngineFixture {
protected:
    TransitionTagsTest() : StageEngineFixture(8, 4) {}
    void SetUp() override {
        Set("SaveDataPath", dir / "save");
        Set("ini.SurfaceCacheSize", 1 << 20);
        StageEngineFixture::SetUp();
    }

    CStage& Stage() { return *engine->Stage(); }
    CTransitionTags& Transitions() { return engine->Transitions(); }

    // A frame `ms` after the last, drawn.
    void Frame(uint64_t ms = 16) {
        clock += ms;
        RunFrame();
        engine->Render();
    }
    // A full-screen picture of one colour on the back page (shown after the next flip).
    void PutBack(const std::string& path, uint32_t argb) {
        SurfacePtr surface = Stage().Renderer()->CreateSurface();
        ASSERT_FALSE(surface->Create(8, 4, SURFACE_RGB32, 0));
        surface->Fill(int(argb));
        LayerPtr layer = Stage().Renderer()->CreateLayer();
        layer->SetSurface(surface);
        Stage().RootLayer()->SetLayer(path, Stage().NewNode(layer));
    }
    // Row y of the last drawn frame as "1" where it is red, "0" where black, "?" elsewhere.
    std::string RedMask(int y) const {
        std::string mask;
        for (int red : RedRow(y))
            mask += red >= 253 ? '1' : red <= 2 ? '0' : '?';
        return mask;
    }
    // The red channel of each column of row y of the last drawn frame.
    std::vector<int> RedRow(int y) const {
        std::vector<int> row;
        for (int x = 0; x < 8; ++x)
            row.push_back(int((window.PresentedPixel(x, y) >> 16) & 0xFF));
        return row;
    }
    // The picture of a PNG in the game folder, or null.
    SurfacePtr ReadPng(const std::string& name) {
        auto surface = std::make_shared<CSurface>();
        if (Stage().ImageLoaders()->LoadFile(surface, name)) return nullptr;
        return surface;
    }
    bool LastLineEndsWith(const std::string& text) const {
        return !lines.empty() && lines.back().size() >= text.size() + 1 &&
               lines.back().compare(lines.back().size() - text.size() - 1, text.size(), text) == 0;
    }
};

using Row = std::vector<int>;

// A cross-fade shows the back page over the fore page by the tween's share, then flips and
// gives the script back.
TEST_F(TransitionTagsTest, CrossFadeBlendsTheBackPageInThenFlips) {
    Boot("[trans type=1 time=160]\n[var name=after data=1]\n[stop]\n");
    PutBack("bg", kRed);
    Frame();
    EXPECT_EQ(Status(), S::STATUS_TRANSITION);
    EXPECT_EQ(Stage().TransitionKind(), TRANSITION_FADE);
    EXPECT_NE(Transitions().TransitionTweenId(), 0);
    EXPECT_EQ(RedRow(0), Row(8, 0));
    Frame(); // the tween starts here
    Frame(80);
    for (int red : RedRow(2))
        EXPECT_NEAR(red, 128, 2);
    EXPECT_EQ(Var("after"), 0);
    Frame(80);
    EXPECT_EQ(Stage().TransitionKind(), TRANSITION_NONE);
    EXPECT_EQ(Transitions().TransitionTweenId(), 0);
    EXPECT_EQ(Var("after"), 1);
    EXPECT_EQ(Status(), S::STATUS_STOP);
    EXPECT_EQ(RedRow(3), Row(8, 255));
}

// "time" 0 completes in the first sweep after the one that starts the tween; a negative time is
// no time.
TEST_F(TransitionTagsTest, AFadeOfNoTimeEndsAtOnce) {
    for (const char* time : {"0", "-5"}) {
        Boot(std::string("[trans type=1 time=") + time + "]\n[var name=after data=1]\n[stop]\n");
        PutBack("bg", kRed);
        Frame();
        EXPECT_EQ(Status(), S::STATUS_TRANSITION) << time;
        Frame(); // the tween starts
        Frame();
        EXPECT_EQ(Var("after"), 1) << time;
        EXPECT_EQ(RedRow(0), Row(8, 255)) << time;
        engine->Variables().SetInt("after", 0);
    }
}

TEST_F(TransitionTagsTest, TypeZeroFlipsAtOnceAndGoesOnInTheNextFrame) {
    Boot("[trans type=0 time=1000 input=0]\n[var name=after data=1]\n[stop]\n");
    PutBack("bg", kRed);
    Frame();
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    EXPECT_EQ(Stage().TransitionKind(), TRANSITION_NONE);
    EXPECT_EQ(RedRow(0), Row(8, 255));
    EXPECT_EQ(Var("after"), 0);
    Frame();
    EXPECT_EQ(Var("after"), 1);
}

// Without a known type, or while the debugger runs to a block, neither tag flips or waits.
TEST_F(TransitionTagsTest, NoTypeOrARunToABlockDoesNothing) {
    Boot("[stop]\n");
    Frame();
    PutBack("bg", kRed);
    Tag("[trans]\n[trans type=3 time=100]\n[trans type=01]");
    EXPECT_EQ(Status(), S::STATUS_STOP);
    engine->SetRunToIndex(5);
    Tag("[flip]\n[trans type=0]\n[trans type=1 time=100]");
    EXPECT_EQ(Stage().TransitionKind(), TRANSITION_NONE);
    EXPECT_EQ(Status(), S::STATUS_STOP);
    engine->SetRunToIndex(0);
    EXPECT_EQ(GetTweenCount(), 0u);
    engine->Render();
    EXPECT_EQ(RedRow(0), Row(8, 0));
    Tag("[flip]");
    engine->Render();
    EXPECT_EQ(RedRow(0), Row(8, 255));
    EXPECT_EQ(Status(), S::STATUS_STOP);
}

// Which status "input" gives, and whether a click then ends the transition.
TEST_F(TransitionTagsTest, InputDecidesWhetherAClickEndsTheTransition) {
    struct Case {
        std::optional<std::string> input;
        bool skipping;
        S status;
    };
    const Case cases[] = {
        {std::nullopt, false, S::STATUS_TRANSITION},
        {"0", false, S::STATUS_WAIT},
        {"0", true, S::STATUS_WAIT},
        {"2", false, S::STATUS_WAIT},
        {"2", true, S::STATUS_TRANSITION},
        {"1", false, S::STATUS_TRANSITION},
        {"", false, S::STATUS_TRANSITION},
    };
    for (const Case& c : cases) {
        const std::string label = c.input ? "input=\"" + *c.input + "\"" : "no input";
        Boot("[trans type=1 time=100000" + (c.input ? " input=\"" + *c.input + "\"" : std::string()) +
             "]\n[var name=after data=1]\n[stop]\n");
        engine->Variables().SetInt("after", 0);
        engine->Variables().SetInt("s.clickskip", 0);
        engine->Modes().SetCommandSkip(c.skipping, false);
        PutBack("bg", kRed);
        Frame();
        EXPECT_EQ(Status(), c.status) << label;
        // Skipping alone ends an interruptible transition; else a click does.
        engine->Modes().SetCommandSkip(false, false);
        Press(CODE_ENTER);
        Frame();
        const bool ended = c.status == S::STATUS_TRANSITION;
        EXPECT_EQ(Var("after"), ended ? 1 : 0) << label;
        EXPECT_EQ(Var("s.clickskip"), ended ? 1 : 0) << label;
        EXPECT_EQ(Stage().TransitionKind(), ended ? TRANSITION_NONE : TRANSITION_FADE) << label;
    }
}

TEST_F(TransitionTagsTest, SkippingEndsAnInterruptibleTransition) {
    Boot("[trans type=1 time=100000]\n[var name=after data=1]\n[stop]\n");
    PutBack("bg", kRed);
    Frame();
    ASSERT_EQ(Status(), S::STATUS_TRANSITION);
    engine->Modes().SetCommandSkip(true, false);
    Frame(); // ends the transition
    Frame();
    EXPECT_EQ(Var("after"), 1);
    EXPECT_EQ(Var("s.clickskip"), 1);
    EXPECT_FLOAT_EQ(Stage().TransitionLayer()->GetAlpha(), 1.0f);
}

// A small rule is repeated over the whole screen; one of the game's size is taken as it is.
TEST_F(TransitionTagsTest, ARuleImageCoversTheScreen) {
    // 4 x 2: columns 0, 85, 170, 255.
    WritePng("small.png", 4, 2, SURFACE_A8, [](int x, int) { return uint32_t(x * 85); });
    // 8 x 4: columns 0, 30, ..., 210, plus the row.
    WritePng("whole.png", 8, 4, SURFACE_A8, [](int x, int y) { return uint32_t(x * 30 + y); });
    struct Case {
        const char* rule;
        Row column5ByRow; // the rule at column 5 of each row
    };
    const Case cases[] = {{"small.png", {85, 85, 85, 85}}, {"whole.png", {150, 151, 152, 153}}};
    for (const Case& c : cases) {
        Boot(std::string("[trans type=2 rule=") + c.rule + " vague=0 time=255]\n[stop]\n");
        Frame();
        ASSERT_EQ(Stage().TransitionKind(), TRANSITION_RULE) << c.rule;
        SurfacePtr rule = Stage().RuleSurface();
        ASSERT_EQ(rule->GetWidth(), 8) << c.rule;
        ASSERT_EQ(rule->GetHeight(), 4) << c.rule;
        ASSERT_EQ(rule->GetFormat(), SURFACE_A8) << c.rule;
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(rule->GetPixel({5, y}), c.column5ByRow[size_t(y)]) << c.rule << " row " << y;
        Transitions().FinishTransition();
    }
}

// The rule reveals the back page where its value has been passed by the step; the step runs
// from -vague to 255 + vague.
TEST_F(TransitionTagsTest, ARuleWipeRevealsByTheRulesValues) {
    WritePng("small.png", 4, 2, SURFACE_A8, [](int x, int) { return uint32_t(x * 85); });
    Boot("[trans type=2 rule=small vague=0 time=255]\n[stop]\n");
    PutBack("bg", kRed);
    Frame();
    EXPECT_EQ(Stage().TransitionStep(), 0);
    Frame(); // the tween starts
    Frame(100);
    EXPECT_EQ(Stage().TransitionStep(), 100);
    // Columns whose rule is 0 or 85 show the new page; the small rule repeats at column 4.
    EXPECT_EQ(RedMask(0), "11001100");
    EXPECT_EQ(RedMask(3), "11001100");
    Frame(100);
    EXPECT_EQ(RedMask(1), "11101110");
    Frame(55);
    EXPECT_EQ(Stage().TransitionKind(), TRANSITION_NONE);
    EXPECT_EQ(RedMask(1), "11111111");

    Boot("[trans type=2 rule=small.png vague=64 time=1000]\n[stop]\n");
    Frame();
    EXPECT_EQ(Stage().TransitionVague(), 64);
    EXPECT_EQ(Stage().TransitionStep(), -64);
    Press(CODE_ENTER);
    Frame();
    EXPECT_EQ(Stage().TransitionStep(), 319);
    EXPECT_EQ(Status(), S::STATUS_STOP);
}

// A rule that is missing or not grayscale is an error; the tag is ignored.
TEST_F(TransitionTagsTest, ABadRuleIsReportedAndChangesNothing) {
    WritePng("colour.png", 4, 2, SURFACE_RGB32, [](int, int) { return 0xFF808080u; });
    Boot("[stop]\n");
    Frame();
    PutBack("bg", kRed);
    const SurfacePtr before = Stage().RuleSurface();
    const std::pair<const char*, const char*> cases[] = {
        {"[trans type=2 rule=missing.png time=10]", kRuleNotLoaded},
        {"[trans type=2 rule=colour.png time=10]", kRuleNotGray},
        {"[trans type=2 time=10]", kRuleNotLoaded},
    };
    for (const auto& [tag, message] : cases) {
        lines.clear();
        Tag(tag);
        EXPECT_TRUE(LastLineEndsWith(message)) << tag << ": " << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(Status(), S::STATUS_STOP) << tag;
        EXPECT_EQ(Stage().TransitionKind(), TRANSITION_NONE) << tag;
        EXPECT_EQ(Stage().RuleSurface(), before) << tag;
    }
    EXPECT_EQ(GetTweenCount(), 0u);
    engine->Render();
    EXPECT_EQ(RedRow(0), Row(8, 0)); // no flip either
}

// A window button during a transition ends it before its block fires.
TEST_F(TransitionTagsTest, AWindowButtonEndsTheTransition) {
    Boot("[setonwindowbutton button=0 label=closing]\n[trans type=1 time=100000 input=0]\n[stop]\n"
         "*closing\n[var name=closing data=1]\n[stop]\n");
    PutBack("bg", kRed);
    Frame();
    ASSERT_EQ(Status(), S::STATUS_WAIT);
    EXPECT_TRUE(engine->OnWindowButton(0));
    EXPECT_EQ(Stage().TransitionKind(), TRANSITION_NONE);
    EXPECT_EQ(Transitions().TransitionTweenId(), 0);
    EXPECT_EQ(Status(), S::STATUS_RUN);
    Frame();
    EXPECT_EQ(Var("closing"), 1);
    EXPECT_EQ(RedRow(0), Row(8, 255));
}

// The reset ends a running transition, its completion included, and forgets its tween.
TEST_F(TransitionTagsTest, ResetFinishesTheRunningTransition) {
    Boot("[trans type=1 time=100000]\n[stop]\n");
    Frame();
    ASSERT_EQ(Status(), S::STATUS_TRANSITION);
    ASSERT_FALSE(engine->Reset(true));
    EXPECT_EQ(Transitions().TransitionTweenId(), 0);
    EXPECT_EQ(Stage().TransitionKind(), TRANSITION_NONE);
    EXPECT_FLOAT_EQ(Stage().TransitionLayer()->GetAlpha(), 1.0f);
    EXPECT_EQ(Status(), S::STATUS_RUN);
    UpdateTweens(clock + 1);
    EXPECT_EQ(GetTweenCount(), 0u);
}

// Ending a transition whose tween is gone still flips and restores.
TEST_F(TransitionTagsTest, FinishingWithoutATweenStillFlipsAndRestores) {
    Boot("[trans type=1 time=100000]\n[stop]\n");
    PutBack("bg", kRed);
    Frame();
    ClearTweenRegistries();
    Transitions().FinishTransition();
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(Stage().TransitionKind(), TRANSITION_NONE);
    engine->Render();
    EXPECT_EQ(RedRow(0), Row(8, 255));
}

// "savess" writes the last "takess" picture, scaled, as a PNG into the save folder, joined to
// the name rather than made the current folder.
TEST_F(TransitionTagsTest, SavessWritesTheScaledScreenshotIntoTheSaveFolder) {
    Boot("[stop]\n");
    PutBack("bg", kRed);
    Tag("[flip]");
    Frame();
    const std::string folderBefore = GetFileSystem()->GetCurrentFolder(UTF_8);
    Tag("[takess]");
    PutBack("bg", 0xFF0000FFu); // later changes are not in the screenshot
    Tag("[flip]");
    Frame();
    Tag("[savess file=\"shots/thumb\" width=4 height=2]\n[savess file=full.dat]");
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(GetFileSystem()->GetCurrentFolder(UTF_8), folderBefore);

    const SurfacePtr thumb = ReadPng("save/shots/thumb.png");
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->GetWidth(), 4);
    EXPECT_EQ(thumb->GetHeight(), 2);
    EXPECT_EQ(uint32_t(thumb->GetPixel({3, 1})) & 0xFFFFFFu, 0xFF0000u);
    // A name with an extension keeps it and holds PNG data all the same.
    const SurfacePtr full = ReadPng("save/full.dat");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetWidth(), 8);
    EXPECT_EQ(full->GetHeight(), 4);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "save" / "shots" / "thumb.png.tmp"));
}

// A cached picture of the written name is forgotten, so that a later load shows the new one.
TEST_F(TransitionTagsTest, SavessPurgesTheCachedPictureOfItsName) {
    CDynamicVariables::GetInstance().Erase("SaveDataPath"); // the game folder
    WritePng("thumb.png", 2, 2, SURFACE_RGB32, [](int, int) { return 0xFF00FF00u; });
    Boot("[stop]\n");
    Frame();
    CSurfaceManager& surfaces = *Stage().Surfaces();
    const SurfacePtr old = surfaces.GetSurface("thumb.png");
    ASSERT_NE(old, nullptr);
    surfaces.ReleaseSurface(old);
    ASSERT_EQ(surfaces.GetCacheMap().count("thumb.png"), 1u);
    Tag("[takess]\n[savess file=thumb]");
    EXPECT_EQ(surfaces.GetCacheMap().count("thumb.png"), 0u);
    const SurfacePtr fresh = surfaces.GetSurface("thumb.png");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetWidth(), 8);
}

TEST_F(TransitionTagsTest, SavessRefusesBadSizesAMissingScreenshotAndAnUncreatableFile) {
    Boot("[stop]\n");
    Frame();
    const std::pair<const char*, const char*> beforeTakess[] = {
        {"[savess file=a]", kNoScreenshot},
    };
    const std::pair<const char*, const char*> afterTakess[] = {
        {"[savess file=a width=0]", kBadParameter},
        {"[savess file=a height=-3]", kBadParameter},
        {"[savess file=a width=100000 height=100000]", kBadParameter},
        {"[savess file=a width=x]", kBadParameter},
        {"[savess file=\"blocker/inner\"]", kCannotCreate},
    };
    dir.WriteFile("save/blocker", "a file where a folder should be");
    for (const auto& [tag, message] : beforeTakess) {
        lines.clear();
        Tag(tag);
        EXPECT_TRUE(LastLineEndsWith(message)) << tag;
    }
    Tag("[takess]");
    for (const auto& [tag, message] : afterTakess) {
        lines.clear();
        Tag(tag);
        EXPECT_TRUE(LastLineEndsWith(message)) << tag << ": " << (lines.empty() ? "" : lines.back());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "save" / "a.png"));
    EXPECT_EQ(dir.ReadFile("save/blocker"), "a file where a folder should be");
}

class HeadlessTransitionTest : public EngineFixture {};

// Without a stage the tags are accepted and do nothing.
TEST_F(HeadlessTransitionTest, TheTagsDoNothing) {
    Boot("[flip]\n[trans type=1 time=10]\n[trans type=0]\n[takess]\n[savess file=a]\n[var name=after "
         "data=1]\n");
    RunFrame();
    EXPECT_EQ(Var("after"), 1);
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(engine->Transitions().TransitionTweenId(), 0);
}

} // namespace
