// Whether the game's window is made for OpenGL, from the switches, the setting, the machine and
// the window's size, as a table.

#include <gtest/gtest.h>

#include <string>

#include "core/DynamicVariables.h"
#include "stage/StageRenderer.h"

namespace {

// One row of the table: the four inputs that decide the window kind, the expected answer, and a
// name that is printed when the row fails.
struct OpenGlWindowCase {
    const char* name;
    const char* switches; // "fsr", "fgr", "both" or ""
    bool forceSoftwareSetting;
    bool machineHasGpu;
    int gameWidth, gameHeight; // 0: the game takes the window's size
    int clientWidth, clientHeight;
    bool openGl;
};

// The table shows the rules. Software forced by fsr or by the setting gives no OpenGL window, even
// with fgr or with a window smaller than the game. Otherwise fgr, a GPU, or a client area smaller
// than the game in either dimension gives one. A zero game size never counts as larger than the
// window.
TEST(StageRendererTest, TheWindowIsMadeForOpenGlWhereOpenGlMayDraw) {
    const OpenGlWindowCase cases[] = {
        {"a GPU", "", false, true, 640, 480, 640, 480, true},
        {"no GPU", "", false, false, 640, 480, 640, 480, false},
        {"no GPU, a game without a size", "", false, false, 0, 0, 800, 600, false},
        {"no GPU, the window narrower than the game", "", false, false, 1920, 1080, 1280, 720, true},
        {"no GPU, the window lower than the game", "", false, false, 640, 480, 640, 400, true},
        {"no GPU, OpenGL forced", "fgr", false, false, 640, 480, 640, 480, true},
        {"a GPU, software forced by the switch", "fsr", false, true, 640, 480, 640, 480, false},
        {"a GPU, software forced by the setting", "", true, true, 640, 480, 640, 480, false},
        {"both switches: software wins", "both", false, true, 640, 480, 640, 480, false},
        {"software forced although the window is smaller", "fsr", false, false, 1920, 1080, 1280, 720, false},
    };
    // The settings are the shared instance, so each row rewrites every key the checks read. The
    // keys are erased afterwards so that other tests do not see them.
    CDynamicVariables& settings = CDynamicVariables::GetInstance();
    for (const OpenGlWindowCase& c : cases) {
        const std::string switches = c.switches;
        CDynamicVariables::StringMap arguments;
        // Switches are keys of the argument map with empty values; "both" sets both keys.
        if (switches == "fsr" || switches == "both") arguments["fsr"] = "";
        if (switches == "fgr" || switches == "both") arguments["fgr"] = "";
        settings.SetStringMap("ApplicationArguments", arguments);
        settings.SetBool("ini.ForceSoftwareRender", c.forceSoftwareSetting);
        settings.SetInt("ini.Width", c.gameWidth);
        settings.SetInt("ini.Height", c.gameHeight);
        EXPECT_EQ(StageWantsOpenGlWindow(settings, c.machineHasGpu, c.clientWidth, c.clientHeight), c.openGl)
            << c.name;
        // GpuRenderForced follows the fgr key alone, so in the "both" row it stays true while
        // software still wins the window choice.
        EXPECT_EQ(GpuRenderForced(settings), switches == "fgr" || switches == "both") << c.name;
    }
    for (const char* name : {"ApplicationArguments", "ini.ForceSoftwareRender", "ini.Width", "ini.Height"})
        settings.Erase(name);
}

} // namespace
