// The program with recorded key presses: `orvante_scripted KEYS -gamedir DIR ...` runs the
// game like `orvante`, and presses the keys that the file KEYS lists, one per line:
// "<ms after start> <virtual-key code> <ms held>", where the start is the first input update
// (the first frame), so a slow start-up does not eat early presses. Lines starting with "#"
// are comments.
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

namespace {

struct Press {
    uint64_t at = 0;
    int code = 0;
    uint64_t held = 0;
};

class CScriptedInputSource : public IInputSource {
public:
    CScriptedInputSource(std::shared_ptr<IInputSource> device, std::vector<Press> presses)
        : device(std::move(device)), presses(std::move(presses)) {}

    bool IsKeyDown(int virtualKey) override {
        const uint64_t now = GetTimeMs();
        if (!started) {
            start = now;
            started = true;
        }
        const uint64_t elapsed = now - start;
        for (const Press& press : presses)
            if (press.code == virtualKey && elapsed >= press.at && elapsed < press.at + press.held)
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
    std::vector<Press> presses;
    bool started = false;
    uint64_t start = 0;
};

bool ReadPresses(const char* path, std::vector<Press>& presses) {
    std::ifstream file(path);
    if (!file) return true;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Press press;
        if (!(fields >> press.at >> press.code >> press.held)) return true;
        presses.push_back(press);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Press> presses;
    if (argc < 2 || ReadPresses(argv[1], presses)) {
        std::fprintf(stderr, "usage: orvante_scripted KEYS [program arguments]\n");
        return 2;
    }
    const std::vector<std::string> tokens(argv + 2, argv + argc);
    return RunProgram(tokens,
                      [presses](std::shared_ptr<IInputSource> device) -> std::shared_ptr<IInputSource> {
                          return std::make_shared<CScriptedInputSource>(std::move(device), presses);
                      });
}
