#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ShellTestFixture.h"
#include "core/Log.h"
#include "platform/null/NullWindow.h"
#include "shell/MessageBoxText.h"
#include "shell/RunGame.h"
#include "shell/Startup.h"
#include "shell/TestClockFps.h"
#include "support/PackBuilder.h"

namespace {

// An engine that boots as told and ends its script after a few frames.
class ScriptedEngine : public IGameEngine {
public:
    explicit ScriptedEngine(bool bootFails) : bootFails(bootFails) {}
    bool Reset(bool) override { return bootFails; }
    void Update(uint64_t now) override {
        ++frames;
        times.push_back(now);
    }
    void SetStopCheck(std::function<bool()>) override {}
    void SetEndNotice(std::function<void()>) override {}
    void Render() override {}
    bool IsEnded() override { return frames >= 3; }
    bool IsSkipping() override { return skipping; }
    bool UsesSoftwareRenderer() override { return software; }
    bool OnWindowButton(int) override { return false; }
    void OnWindowSizeChanged() override {}
    void ToggleFullscreen(bool) override {}
    void OnWindowPaint() override {}
    void SaveAtExit() override {}
    uint64_t GetCursorHideTime() override { return 0; }
    bool IsCursorHiddenByScript() override { return false; }
    void SetLastMouseMoveTime(uint64_t) override {}
    uint64_t GetFrameTime() override { return 0; }
    CInputBase* GetInput() override { return nullptr; }

    bool bootFails;
    bool software = false;
    bool skipping = true; // no pacing: the test runs at once
    int frames = 0;
    std::vector<uint64_t> times;
};

class FixedSystemInfo : public ISystemInfo {
public:
    std::string GetModuleFilePath() override { return "/games/demo/orvante"; }
    std::string GetSpecialFolderPath(int) override { return ""; }
    bool GetVersion(int&, int&) override { return true; }
};

class RecordingBox : public IMessageBox {
public:
    std::vector<std::pair<std::string, std::string>> shown;
    void Show(const std::string& caption, const std::string& text, Icon) override {
        shown.emplace_back(caption, text);
    }
    // false: a display without fonts for anything beyond ASCII.
    bool readable = true;
    bool CanShowText(const std::string& text) override {
        return readable || std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    }
};

class RunGameTest : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        files->AddFile("/games/demo/orvante", "ELF");
        files->AddFile("/games/demo/system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nSAVEPATH=save\n");
        parts.services.systemInfo = std::make_shared<FixedSystemInfo>();
        parts.services.messageBox = box;
        parts.nativeWindow = native;
        parts.bindGameFolder = [this](const std::string& folder, SystemServices&) { boundFolder = folder; };
        parts.releaseAtExit = [this] { released = true; };
    }
    void TearDown() override {
        CDynamicVariables::DestroyInstance();
        StartupFixture::TearDown();
    }
    void EngineThatBoots(bool fails) {
        parts.engineFactory = [this, fails](CMainWindow&) {
            engine = std::make_shared<ScriptedEngine>(fails);
            return engine;
        };
    }
    // Runs the game and keeps its status and what it wrote to standard error.
    int Run(const std::vector<std::string>& tokens = {}) {
        ::testing::internal::CaptureStderr();
        const int status = RunGame(tokens, parts);
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }

    GameParts parts;
    std::shared_ptr<CNullWindow> native = std::make_shared<CNullWindow>();
    std::shared_ptr<RecordingBox> box = std::make_shared<RecordingBox>();
    std::shared_ptr<ScriptedEngine> engine;
    std::string boundFolder;
    std::string err;
    bool released = false;
};

const std::string kWindowError =
    "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。";

TEST_F(RunGameTest, RunsTheGameUntilTheScriptEnds) {
    EngineThatBoots(false);
    EXPECT_EQ(RunGame({"-fsr"}, parts), 0);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->frames, 3);
    EXPECT_EQ(native->clientWidth, 640);
    EXPECT_EQ(native->clientHeight, 480);
    EXPECT_EQ(native->className, "Orvante");
    EXPECT_EQ(boundFolder, "/games/demo");
    EXPECT_TRUE(box->shown.empty());
    EXPECT_TRUE(released);
    // The settings store went with the window.
    EXPECT_FALSE(CDynamicVariables::GetInstance().Has("GameDataPath"));
}

TEST_F(RunGameTest, TheFramesRunOnTheGivenPacer) {
    parts.engineFactory = [this](CMainWindow&) {
        engine = std::make_shared<ScriptedEngine>(false);
        engine->skipping = false; // paced, and still at once on the test clock
        return engine;
    };
    const auto fps = std::make_shared<CTestClockFps>();
    parts.fps = fps;
    EXPECT_EQ(RunGame({}, parts), 0);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->times, (std::vector<uint64_t>{17, 34, 51}));
    EXPECT_EQ(fps->GetFrame(), 3u);
}

TEST_F(RunGameTest, BootFailureShowsWhereTheGameWasLookedFor) {
    EngineThatBoots(true);
    EXPECT_EQ(Run(), kExitStartupFailed);
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].first, "起動エラー");
    // The folder holds system.ini, but not the boot script it names.
    EXPECT_EQ(box->shown[0].second.rfind("起動スクリプトが見つかりません:\nmain.iet\n", 0), 0u);
    // The program holds no pack.
    EXPECT_NE(
        box->shown[0].second.find(
            "\nパックファイルパス: なし\n(orvante.pfs も root.pfs もなく、プログラムにも付いていません)\n"),
        std::string::npos);
    EXPECT_NE(box->shown[0].second.find("\nセーブディレクトリ: /games/demo/save\n"), std::string::npos);
    EXPECT_EQ(err, "orvante: 起動エラー: " + box->shown[0].second + "\n");
    EXPECT_TRUE(released);
}

// A save folder deep in the player's folders makes a line wider than the screen: the box breaks
// it, in either language, where SDL's box would cut it at the screen's edges, while standard
// error keeps every line whole, so that the path can be copied. Only line ends are put in.
TEST_F(RunGameTest, TheBoxBreaksLinesWiderThanTheScreenAndStandardErrorKeepsThemWhole) {
    std::string folder = "/games/demo/save";
    for (int i = 0; i < 8; ++i)
        folder += "/a-rather-long-folder";
    files->AddFile("/games/demo/system.ini",
                   "[WINDOWS]\nWIDTH=640\nHEIGHT=480\nSAVEPATH=" + folder.substr(12) + "\n");
    const auto unwrapped = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        return text;
    };
    const auto widest = [](const std::string& text) {
        size_t columns = 0;
        for (size_t begin = 0, end = 0; end != std::string::npos; begin = end + 1) {
            end = text.find('\n', begin);
            columns = std::max(columns, MessageBoxColumns(text.substr(begin, end - begin)));
        }
        return columns;
    };
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "Japanese" : "English");
        box->readable = readable;
        box->shown.clear();
        EngineThatBoots(true);
        EXPECT_EQ(Run(), kExitStartupFailed);
        ASSERT_EQ(box->shown.size(), 1u);
        const std::string& shown = box->shown[0].second;
        EXPECT_LE(widest(shown), kMessageBoxColumns) << shown;
        EXPECT_NE(unwrapped(shown).find(folder), std::string::npos) << shown;
        const std::string prefix = "orvante: 起動エラー: ";
        ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
        EXPECT_NE(err.find("\nセーブディレクトリ: " + folder + "\n"), std::string::npos) << err;
        EXPECT_GT(widest(err), kMessageBoxColumns + 40) << "the fixture's line fits the box already";
        if (readable)
            EXPECT_EQ(unwrapped(shown), unwrapped(err.substr(prefix.size(), err.size() - prefix.size() - 1)));
    }
}

// A download that saved an error page over the game's pack: the box names the pack and what is
// wrong with it first, in either language, rather than doubting the folder.
TEST_F(RunGameTest, ADamagedPackIsWhatTheBoxSaysFirst) {
    files->AddFile("/games/demo/root.pfs", "<!DOCTYPE html><title>Not Found</title>");
    const struct {
        bool readable;
        const char* start;
    } cases[] = {
        {true,
         "root.pfs はパックではありません。\nゲームをもう一度ダウンロードするか、コピーし直してください。\n\n"
         "パックファイルパス: /games/demo/root.pfs (パックとして読めません)\n"},
        {false, "root.pfs is not a pack.\nDownload or copy the game again.\n\n"
                "Pack (not a usable pack):\n/games/demo/root.pfs\n"},
    };
    for (const auto& c : cases) {
        box->readable = c.readable;
        box->shown.clear();
        EngineThatBoots(true);
        EXPECT_EQ(Run(), kExitStartupFailed);
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(box->shown[0].second.rfind(c.start, 0), 0u) << box->shown[0].second;
        EXPECT_EQ(err.rfind("orvante: 起動エラー: root.pfs はパックではありません。\n", 0), 0u) << err;
    }
}

// A root pack cut short that still holds the boot script (but no longer system.ini or the
// music): before the game the player is told, in either language, which pack is cut short and to
// copy the game again, and the game goes on. A whole pack says nothing.
TEST_F(RunGameTest, APackCutShortThatStillBootsIsToldAndTheGameGoesOn) {
    const std::string pack = BuildPack({{"main.iet", "[s]"},
                                        {"sound\\bgm.ogg", std::string(3000, 'o')},
                                        {"system.ini", "[WINDOWS]\nWIDTH=640\nHEIGHT=480\n"}},
                                       {});
    const std::string size = std::to_string(pack.size() - 1000);
    const std::string grouped = size.substr(0, size.size() - 3) + "," + size.substr(size.size() - 3);
    const std::string reach = std::to_string(pack.size());
    const std::string reachGrouped = reach.substr(0, reach.size() - 3) + "," + reach.substr(reach.size() - 3);
    const std::string text =
        "root.pfs が途中で切れています: " + grouped + " バイトしかありません。\nエントリは " + reachGrouped +
        " バイトまであります。\nゲームをもう一度ダウンロードするか、コピーし直してください。\n"
        "ゲームはこのまま始めますが、読めないデータは欠けたままです。";
    const struct {
        const char* what;
        std::string bytes;
        bool readable;
        const char* caption; // empty: no box
        std::string shown;
    } cases[] = {
        {"cut short", pack.substr(0, pack.size() - 1000), true, "起動エラー", text},
        {"cut short, on a display without Japanese", pack.substr(0, pack.size() - 1000), false,
         "Orvante: start-up error",
         "root.pfs is cut short: it holds only " + grouped + " bytes.\nIts entries reach to " + reachGrouped +
             " bytes.\nDownload or copy the game again.\nThe game starts now, without what could not be "
             "read."},
        {"whole", pack, true, "", ""},
    };
    ASSERT_FALSE(files->RemoveFile("/games/demo/system.ini", UTF_8));
    SetLogSink([](LogLevel, const std::string&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files->AddFile("/games/demo/root.pfs", c.bytes);
        ClearPackCaches();
        box->readable = c.readable;
        box->shown.clear();
        EngineThatBoots(false);
        EXPECT_EQ(Run(), kExitNormal);
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->frames, 3) << "the game went on";
        if (*c.caption == '\0') {
            EXPECT_TRUE(box->shown.empty());
            EXPECT_EQ(err.find("起動エラー"), std::string::npos) << err;
            continue;
        }
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(box->shown[0].first, c.caption);
        EXPECT_EQ(box->shown[0].second, c.shown);
        EXPECT_EQ(err, "orvante: 起動エラー: " + text + "\n");
    }
    SetLogSink(nullptr);
}

// A system.ini that is there but opens as no file (a folder here; a FIFO the system border alone
// tells apart) leaves the game's settings unknown: start-up names it in the box, in English where
// the box cannot draw Japanese, and on standard error, and ends before any window or engine.
TEST_F(RunGameTest, ASystemIniThatOpensAsNoFileEndsStartUpBeforeAnyWindow) {
    ASSERT_FALSE(files->RemoveFile("/games/demo/system.ini", UTF_8));
    files->AddFolder("/games/demo/system.ini");
    const std::string text = "system.ini はファイルではなく、フォルダです。\n"
                             "ゲームをもう一度ダウンロードするか、コピーし直してください。\n\n"
                             "設定ファイルパス: /games/demo/system.ini";
    const std::string english = "system.ini is a folder, not a file.\nDownload or copy the game again.\n\n"
                                "Settings file:\n/games/demo/system.ini";
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "Japanese" : "English");
        box->readable = readable;
        box->shown.clear();
        engine.reset();
        EngineThatBoots(false);
        EXPECT_EQ(Run(), kExitStartupFailed);
        EXPECT_EQ(native->createCount, 0);
        EXPECT_FALSE(engine);
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(box->shown[0].first, readable ? "起動エラー" : "Orvante: start-up error");
        EXPECT_EQ(box->shown[0].second, readable ? text : english);
        EXPECT_EQ(err, "orvante: 起動エラー: " + text + "\n");
        EXPECT_TRUE(released);
    }
}

TEST_F(RunGameTest, WindowFailureHasItsOwnMessageWithThePlatformsReason) {
    EngineThatBoots(false);
    native->SetRefuseCreate(true);
    EXPECT_EQ(Run(), kExitStartupFailed);
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].first, "起動エラー");
    EXPECT_EQ(box->shown[0].second, kWindowError);
    EXPECT_EQ(err, "orvante: 起動エラー: " + kWindowError + "\n");
    EXPECT_FALSE(engine);

    box->shown.clear();
    native->SetLastFailure("SDL がビデオを開始できません: bogus not available");
    EXPECT_EQ(Run(), kExitStartupFailed);
    // The window system's reason in place of the likely one.
    const std::string text =
        "ウィンドウの生成に失敗しました。\nSDL がビデオを開始できません: bogus not available";
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].second, text);
    EXPECT_EQ(err, "orvante: 起動エラー: " + text + "\n");
}

// Sizes are checked before anything is made of them: no window, no engine, no game screen.
TEST_F(RunGameTest, ScreenSizesNoSurfaceHoldsAreAStartupError) {
    const struct {
        const char* ini;
        const char* size; // as the reason gives it; null: the game runs
    } cases[] = {
        {"WIDTH=100000\nHEIGHT=100000", "100000 x 100000"},
        {"WIDTH=99999999999999999999\nHEIGHT=240", "2147483647 x 240"},
        {"WIDTH=640\nHEIGHT=16385", "640 x 16385"},
        {"WIDTH=-640\nHEIGHT=480", "-640 x 480"},
        {"WIDTH=16384\nHEIGHT=16384", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        files->AddFile("/games/demo/system.ini", std::string("[WINDOWS]\n") + c.ini + "\n");
        box->shown.clear();
        engine.reset();
        const int windows = native->createCount;
        EngineThatBoots(false);
        if (c.size == nullptr) {
            EXPECT_EQ(Run(), kExitNormal);
            EXPECT_TRUE(engine);
            continue;
        }
        EXPECT_EQ(Run(), kExitStartupFailed);
        EXPECT_EQ(native->createCount, windows);
        EXPECT_FALSE(engine);
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(
            box->shown[0].second.rfind(std::string(c.size) + " ピクセルのゲーム画面は作れません。\n", 0), 0u)
            << box->shown[0].second;
        EXPECT_NE(err.find("幅と高さはどちらも 0 から 16384 まで"), std::string::npos) << err;
    }
}

TEST_F(RunGameTest, AGameScreenBeyondTheMemoryIsAStartupError) {
    parts.engineFactory = [](CMainWindow&) -> std::shared_ptr<IGameEngine> { throw std::bad_alloc(); };
    EXPECT_EQ(Run(), kExitStartupFailed);
    ASSERT_EQ(box->shown.size(), 1u);
    // The cause alone: the boot script was never read.
    EXPECT_EQ(box->shown[0].second, "640 x 480 ピクセルのゲーム画面に足りるメモリがありません。");
    EXPECT_TRUE(released);
}

// A window shrunk to fit the desktop cannot be drawn by the software renderer: its own box
// says so, and nothing blames the boot script.
TEST_F(RunGameTest, ADesktopTooSmallForTheSoftwareRendererIsSaidOnce) {
    native->SetDesktopArea({0, 0, 800, 600});
    parts.engineFactory = [this](CMainWindow&) {
        engine = std::make_shared<ScriptedEngine>(false);
        engine->software = true;
        return engine;
    };
    files->AddFile("/games/demo/system.ini", "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\n");
    EXPECT_EQ(Run(), kExitStartupFailed);
    ASSERT_EQ(native->messageBoxes.size(), 1u);
    EXPECT_EQ(native->messageBoxes[0].text, "デスクトップ解像度が不足しているため起動できません。");
    EXPECT_TRUE(box->shown.empty());
    EXPECT_EQ(err, "orvante: 起動エラー: デスクトップ解像度が不足しているため起動できません。\n");
}

// On a display that cannot draw Japanese (an X server without Japanese fonts), each start-up
// error's box says the same in English; standard error still gets the engine's own words.
TEST_F(RunGameTest, ABoxThatCannotDrawJapaneseShowsTheErrorInEnglish) {
    box->readable = false;
    const struct {
        const char* name;
        const char* ini;
        bool bootFails;
        bool windowFails;
        const char* english; // the start of the box's text
        const char* text;    // a part of standard error
    } cases[] = {
        {"no boot script", "", true, false, "The boot script was not found:\nmain.iet\n",
         "起動スクリプトが見つかりません:\nmain.iet\n"},
        {"no window", "", false, true,
         "The window could not be made.\nThe desktop's resolution may be too low.",
         "ウィンドウの生成に失敗しました。"},
        {"a screen too large", "WIDTH=100000\nHEIGHT=240\n", false, false,
         "The game screen of 100000 x 240 pixels cannot be made.\nEach side must be between 0 and 16384.\n"
         "Correct WIDTH and HEIGHT in system.ini.",
         "100000 x 240 ピクセルのゲーム画面"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files->AddFile("/games/demo/system.ini", std::string("[WINDOWS]\n") + c.ini);
        box->shown.clear();
        EngineThatBoots(c.bootFails);
        native->SetRefuseCreate(c.windowFails);
        EXPECT_EQ(Run(), kExitStartupFailed);
        ASSERT_EQ(box->shown.size(), 1u);
        EXPECT_EQ(box->shown[0].first, "Orvante: start-up error");
        EXPECT_EQ(box->shown[0].second.rfind(c.english, 0), 0u) << box->shown[0].second;
        EXPECT_EQ(err.rfind("orvante: 起動エラー: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
    }
    // The box the window shows of itself, too.
    native->SetRefuseCreate(false);
    native->SetDesktopArea({0, 0, 800, 600});
    parts.engineFactory = [this](CMainWindow&) {
        engine = std::make_shared<ScriptedEngine>(false);
        engine->software = true;
        return engine;
    };
    parts.services.messageBox = box;
    files->AddFile("/games/demo/system.ini", "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\n");
    EXPECT_EQ(Run(), kExitStartupFailed);
    ASSERT_EQ(native->messageBoxes.size(), 1u);
    EXPECT_EQ(native->messageBoxes[0].text, "The game cannot start: the desktop's resolution is too low.");
    EXPECT_EQ(err, "orvante: 起動エラー: デスクトップ解像度が不足しているため起動できません。\n");
}

// Without a display nothing can be shown, a box no more than the game: standard error alone
// says so, before any window or engine is made.
TEST_F(RunGameTest, NoDisplayIsSaidOnStandardErrorAlone) {
    EngineThatBoots(false);
    parts.noDisplay = [] { return true; };
    EXPECT_EQ(Run(), kExitStartupFailed);
    EXPECT_EQ(err, std::string("orvante: 起動エラー: ") + kNoDisplayText + "\n");
    EXPECT_TRUE(box->shown.empty());
    EXPECT_TRUE(native->messageBoxes.empty());
    EXPECT_EQ(native->createCount, 0);
    EXPECT_FALSE(engine);
    EXPECT_TRUE(released);
}

TEST_F(RunGameTest, QuietExitMakesNoWindow) {
    files->AddFile("/games/demo/system.ini", "[WINDOWS]\nSCREEN_SAVER=1\n");
    EngineThatBoots(false);
    EXPECT_EQ(Run({"-p", "1234"}), kExitNormal);
    EXPECT_EQ(err, "");
    EXPECT_EQ(native->createCount, 0);
    EXPECT_TRUE(box->shown.empty());
    EXPECT_TRUE(boundFolder.empty());
}

} // namespace
