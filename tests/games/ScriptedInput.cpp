// The program with recorded key presses: `orvante_scripted KEYS -gamedir DIR ...` runs the
// game like `orvante`, but on the test clock, and presses the keys that the file KEYS lists,
// one per line: "<frame> <virtual-key code> <frames held>", where frame 1 is the first frame
// of the main loop; a press of frame 10 held 3 frames is down in frames 10, 11 and 12. Lines
// starting with "#" are comments.
// The test clock moves exactly one frame (16 or 17 ms, 50 ms every three) per frame of the
// main loop, and the engine's waits and tweens read it too, so "wait time=100" lasts six
// frames on any machine, and a run does not depend on how fast the machine is.
// The window is reported as focused, since a headless window never gets the focus.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Program.h"
#include "core/Clock.h"
#include "shell/InputSource.h"
#include "shell/TestClockFps.h"

namespace {

struct Press {
    uint64_t frame = 0;
    int code = 0;
    uint64_t held = 0;
};

class CScriptedInputSource : public IInputSource {
public:
    CScriptedInputSource(std::shared_ptr<IInputSource> device, std::shared_ptr<const CTestClockFps> fps,
                         std::vector<Press> presses)
        : device(std::move(device)), fps(std::move(fps)), presses(std::move(presses)) {}

    bool IsKeyDown(int virtualKey) override {
        const uint64_t frame = fps->GetFrame();
        for (const Press& press : presses)
            if (press.code == virtualKey && frame >= press.frame && frame - press.frame < press.held)
                return true;
        return device->IsKeyDown(virtualKey);
    }
    bool AreButtonsSwapped() override { return device->AreButtonsSwapped(); }
    bool HasFocus() override { return true; }
    TPoint<int> GetCursorPosition() override { return device->GetCursorPosition(); }
    TPoint<int> GetClientSize() override { return device->GetClientSize(); }
    JoystickStatus ReadJoystick(JoystickReading& reading) override { return device->ReadJoystick(reading); }

private:
    std::shared_ptr<IInputSource> device;
    std::shared_ptr<const CTestClockFps> fps;
    std::vector<Press> presses;
};

// True on a file that cannot be read or a line that is not three numbers with a frame and a
// hold of at least 1 (a press of frame 0 or of no frames would silently never happen).
[[nodiscard]] bool ReadPresses(const char* path, std::vector<Press>& presses) {
    std::ifstream file(path);
    if (!file) return true;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Press press;
        std::string extra;
        if (!(fields >> press.frame >> press.code >> press.held) || fields >> extra) return true;
        if (press.frame == 0 || press.held == 0) return true;
        presses.push_back(press);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Press> presses;
    if (argc < 2 || ReadPresses(argv[1], presses)) {
        std::fprintf(stderr, "usage: orvante_scripted KEYS [program arguments]\n"
                             "KEYS: lines of \"<frame> <virtual-key code> <frames held>\", from frame 1\n");
        return 2;
    }
    const auto fps = std::make_shared<CTestClockFps>();
    // Before anything reads the clock: start-up, the engine and the loader thread.
    SetClockForTesting([fps] { return fps->GetTime(); });

    ProgramOptions options;
    options.fps = fps;
    options.wrapInput = [fps, presses](std::shared_ptr<IInputSource> device) {
        return std::make_shared<CScriptedInputSource>(std::move(device), fps, presses);
    };
    const std::vector<std::string> tokens(argv + 2, argv + argc);
    const int status = RunProgram(tokens, options);
    SetClockForTesting({});
    return status;
}
