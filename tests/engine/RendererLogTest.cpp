// The start-up log says which renderer draws and why, once, at debug level 2 (a diagnosis, as
// the lines that name unusable files are): the log at levels 0 and 1 holds only what the
// script causes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/StageEngineFixture.h"

namespace {

struct RendererLogCase {
    const char* name;
    bool forcedBySetting;
    bool forcedBySwitch;
    bool glWithheld;
    const char* line;
};

class RendererLogTest : public StageEngineFixture, public ::testing::WithParamInterface<RendererLogCase> {
protected:
    RendererLogTest() : StageEngineFixture(8, 4) {}
    void SetUp() override {
        window.glWithheld = GetParam().glWithheld;
        if (GetParam().forcedBySetting)
            CDynamicVariables::GetInstance().SetBool("ini.ForceSoftwareRender", true);
        if (GetParam().forcedBySwitch)
            CDynamicVariables::GetInstance().SetStringMap("ApplicationArguments", {{"fsr", ""}});
        StageEngineFixture::SetUp();
    }
    void TearDown() override {
        StageEngineFixture::TearDown();
        CDynamicVariables::GetInstance().Erase("ApplicationArguments");
        CDynamicVariables::GetInstance().Erase("ini.ForceSoftwareRender");
    }

    long Count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line + "\n"); }
};

// The memory window has no OpenGL, so the GPU renderer cannot start unless software is forced.
TEST_P(RendererLogTest, TheBootLogsTheChoiceOnce) {
    Set("ini.DebugLevel", 2);
    Boot("[wait time=10]");
    EXPECT_EQ(Count(GetParam().line), 1) << ::testing::PrintToString(lines);
    // A reset by the script, or a load, keeps the renderer and says nothing again.
    ASSERT_FALSE(engine->Reset(true));
    EXPECT_EQ(Count(GetParam().line), 1);
}

TEST_P(RendererLogTest, NothingBelowLevelTwo) {
    for (const auto& [mode, level] : {std::pair{0, 3}, std::pair{1, 1}}) {
        Set("ini.DebugMode", mode);
        Set("ini.DebugLevel", level);
        lines.clear();
        Boot("[wait time=10]");
        EXPECT_EQ(Count(GetParam().line), 0) << "mode " << mode << ", level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RendererLogTest,
    ::testing::Values(
        RendererLogCase{
            "gpu_unavailable", false, false, false,
            "レンダラー: ソフトウェア (OpenGL を開始できません: ウィンドウに OpenGL がありません)"},
        RendererLogCase{
            "no_gpu", false, false, true,
            "レンダラー: ソフトウェア (GPU が見つからないため。-fgr を付けると OpenGL で描きます)"},
        RendererLogCase{"setting", true, false, false,
                        "レンダラー: ソフトウェア (system.ini の FORCE_SOFTWARE_RENDER=1 による)"},
        RendererLogCase{"switch", false, true, false,
                        "レンダラー: ソフトウェア (コマンドラインの -fsr による)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
