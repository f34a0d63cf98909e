#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ShellTestFixture.h"
#include "platform/null/NullWindow.h"
#include "shell/RunGame.h"
#include "shell/TestClockFps.h"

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
    void Render() override {}
    bool IsEnded() override { return frames >= 3; }
    bool IsSkipping() override { return skipping; }
    bool UsesSoftwareRenderer() override { return false; }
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

    GameParts parts;
    std::shared_ptr<CNullWindow> native = std::make_shared<CNullWindow>();
    std::shared_ptr<RecordingBox> box = std::make_shared<RecordingBox>();
    std::shared_ptr<ScriptedEngine> engine;
    std::string boundFolder;
    bool released = false;
};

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
    EXPECT_EQ(RunGame({}, parts), 0);
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].first, "起動エラー");
    EXPECT_NE(box->shown[0].second.find("起動スクリプトの読み込みに失敗しました。"), std::string::npos);
    EXPECT_NE(box->shown[0].second.find("パックファイルパス: /games/demo/orvante <OK>"), std::string::npos);
    EXPECT_NE(box->shown[0].second.find("セーブディレクトリ: /games/demo/save\n"), std::string::npos);
    EXPECT_TRUE(released);
}

TEST_F(RunGameTest, WindowFailureHasItsOwnMessage) {
    EngineThatBoots(false);
    native->SetRefuseCreate(true);
    EXPECT_EQ(RunGame({}, parts), 0);
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].first, "起動エラー");
    EXPECT_EQ(box->shown[0].second,
              "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。");
    EXPECT_FALSE(engine);
}

TEST_F(RunGameTest, QuietExitMakesNoWindow) {
    files->AddFile("/games/demo/system.ini", "[WINDOWS]\nSCREEN_SAVER=1\n");
    EngineThatBoots(false);
    EXPECT_EQ(RunGame({"-p", "1234"}, parts), 0);
    EXPECT_EQ(native->createCount, 0);
    EXPECT_TRUE(box->shown.empty());
    EXPECT_TRUE(boundFolder.empty());
}

} // namespace
