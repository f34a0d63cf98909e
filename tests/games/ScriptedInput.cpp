// The program with recorded input: `orvante_scripted INPUT -gamedir DIR ...` runs the game
// like `orvante`, but on the test clock, and plays the input that the file INPUT lists, one
// event a line, frame 1 being the first frame of the main loop; "#" starts a comment line:
//   <frame> <virtual-key code> <frames held>
//       a key (or a mouse button: 1 left, 2 right, 4 middle) down from that frame on for that
//       many frames: a press of frame 10 held 3 frames is down in frames 10, 11 and 12;
//   <frame> move <x> <y>
//       the mouse cursor at x, y (window pixels) from that frame on;
//   <frame> button <code> <x> <y> <frames held>
//       the cursor moves to x, y and the mouse button is held there, as a key line;
//   <frame> drag <x1> <y1> <x2> <y2> <frames>
//       the left button goes down at x1, y1 and the cursor moves in even steps to x2, y2,
//       reached after that many frames, where the button is released in the frame after;
//   <frame> wheel <notches>
//       the mouse wheel turns: positive away from the player (wheel up, code 136), negative
//       towards (wheel down, 137). It arrives as the window system's wheel message, at the end
//       of the frame before, so the engine sees it in that frame; frame 2 is the first a wheel
//       line may name. As from a real wheel, one message of more than one notch is no click.
//   <frame> text <text>
//       the input method commits the text (UTF-8, the rest of the line after one space), as the
//       window system's text message;
//   <frame> compose <caret> [<text>]
//       the input method's composition becomes the text (none: it ends), with its caret at
//       that byte offset;
//   <frame> tap <virtual-key code>
//       a key (or a mouse button, where the cursor is) goes down and up again, both as events
//       in SDL's own queue of the window, which that frame's input never sees held: what a
//       press and release between two frames is to the player's machine.
// Key and button lines also arrive as the window system's key and button messages, in the
// frame they go down and in the frame after the last one held; text, composition, key and
// button messages come as the wheel's do, so frame 2 is the first they may name.
// Until the first move the cursor is where the window system says.
// The test clock moves exactly one frame (16 or 17 ms, 50 ms every three) per frame of the
// main loop, and the engine's waits and tweens read it too, so "wait time=100" lasts six
// frames on any machine, and a run does not depend on how fast the machine is.
// The window is reported as focused, since a headless window never gets the focus.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "app/Program.h"
#include "core/Clock.h"
#include "platform/sdl/SdlInputSource.h"
#include "platform/sdl/SdlWindow.h"
#include "shell/InputCode.h"
#include "shell/InputSource.h"
#include "shell/NativeWindow.h"
#include "shell/TestClockFps.h"

namespace {

struct Press {
    uint64_t frame = 0;
    int code = 0;
    uint64_t held = 0;
};

// The cursor from `frame` on.
struct Move {
    uint64_t frame = 0;
    TPoint<int> position;
};

// A wheel message seen in `frame`.
struct Wheel {
    uint64_t frame = 0;
    int notches = 0;
};

// A message that the window system delivers at the end of the frame before `frame`.
struct Posted {
    uint64_t frame = 0;
    WindowMessage message;
};

// A press and release in SDL's queue before the input of `frame` reads the keys.
struct Tap {
    uint64_t frame = 0;
    int code = 0;
};

struct Recording {
    std::vector<Press> presses;
    std::vector<Posted> posted;
    // In frame order (a later line of the same frame wins).
    std::vector<Move> moves;
    std::vector<Wheel> wheels;
    std::vector<Tap> taps;
};

// The last move at or before `frame`, or null.
const Move* MoveAt(const std::vector<Move>& moves, uint64_t frame) {
    const Move* last = nullptr;
    for (const Move& move : moves) {
        if (move.frame > frame) break;
        last = &move;
    }
    return last;
}

// The first scancode that a virtual key reads, SDL_SCANCODE_UNKNOWN for none.
SDL_Scancode ScancodeOf(int virtualKey) {
    for (int s = SDL_SCANCODE_A; s < SDL_NUM_SCANCODES; ++s)
        if (ScancodeToVirtualKey(static_cast<SDL_Scancode>(s)) == virtualKey)
            return static_cast<SDL_Scancode>(s);
    return SDL_SCANCODE_UNKNOWN;
}

// The SDL button of a mouse button's virtual key, 0 for a key.
Uint8 ButtonOf(int virtualKey) {
    for (Uint8 button = SDL_BUTTON_LEFT; button <= SDL_BUTTON_X2; ++button)
        if (ButtonVirtualKey(button) == virtualKey) return button;
    return 0;
}

// Pushes a tap's press and release into SDL's queue, as the window system's events of the
// window, the mouse button at `cursor`.
void PushTap(SDL_Window* window, int code, const TPoint<int>& cursor) {
    SDL_Event down{};
    if (const Uint8 button = ButtonOf(code)) {
        down.type = SDL_MOUSEBUTTONDOWN;
        down.button.windowID = SDL_GetWindowID(window);
        down.button.button = button;
        down.button.state = SDL_PRESSED;
        down.button.clicks = 1;
        down.button.x = cursor.x;
        down.button.y = cursor.y;
    } else {
        down.type = SDL_KEYDOWN;
        down.key.windowID = SDL_GetWindowID(window);
        down.key.state = SDL_PRESSED;
        down.key.keysym.scancode = ScancodeOf(code);
        down.key.keysym.sym = SDL_GetKeyFromScancode(down.key.keysym.scancode);
    }
    SDL_Event up = down;
    if (down.type == SDL_MOUSEBUTTONDOWN) {
        up.type = SDL_MOUSEBUTTONUP;
        up.button.state = SDL_RELEASED;
    } else {
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
    }
    if (SDL_PushEvent(&down) != 1 || SDL_PushEvent(&up) != 1)
        std::fprintf(stderr, "orvante_scripted: SDL did not queue the tap of %d: %s\n", code, SDL_GetError());
}

// The test clock that also posts the wheel, key, button and text messages into the game's
// window: each tick posts those of the next frame, which the main window handles before that
// frame's update; and that pushes the taps of a frame into SDL's queue as the frame begins,
// before its input reads the keys.
class CScriptedFps : public CTestClockFps {
public:
    explicit CScriptedFps(const Recording& recording)
        : wheels(recording.wheels), posted(recording.posted), taps(recording.taps), moves(recording.moves) {}

    void SetWindow(std::weak_ptr<INativeWindow> value) { window = std::move(value); }

    void Tick() override {
        CTestClockFps::Tick();
        const std::shared_ptr<INativeWindow> target = window.lock();
        if (!target) return;
        for (const Wheel& wheel : wheels) {
            if (wheel.frame != GetFrame() + 1) continue;
            WindowMessage message;
            message.type = WindowMessageType::MOUSE_WHEEL;
            message.delta = wheel.notches * kWheelNotch;
            target->PostMessage(message);
        }
        for (const Posted& entry : posted)
            if (entry.frame == GetFrame() + 1) target->PostMessage(entry.message);
        const auto sdl = std::dynamic_pointer_cast<CSdlWindow>(target);
        if (!sdl || !sdl->GetSdlWindow()) return;
        for (const Tap& tap : taps) {
            if (tap.frame != GetFrame()) continue;
            const Move* move = MoveAt(moves, GetFrame());
            PushTap(sdl->GetSdlWindow(), tap.code, move ? move->position : TPoint<int>());
        }
    }

private:
    // The window system's wheel units.
    static constexpr int kWheelNotch = 120;

    std::vector<Wheel> wheels;
    std::vector<Posted> posted;
    std::vector<Tap> taps;
    std::vector<Move> moves;
    std::weak_ptr<INativeWindow> window;
};

class CScriptedInputSource : public IInputSource {
public:
    CScriptedInputSource(std::shared_ptr<IInputSource> device, std::shared_ptr<const CTestClockFps> fps,
                         Recording recording)
        : device(std::move(device)), fps(std::move(fps)), recording(std::move(recording)) {}

    bool IsKeyDown(int virtualKey) override {
        const uint64_t frame = fps->GetFrame();
        for (const Press& press : recording.presses)
            if (press.code == virtualKey && frame >= press.frame && frame - press.frame < press.held)
                return true;
        return device->IsKeyDown(virtualKey);
    }
    void ForgetPresses() override { device->ForgetPresses(); }
    // The recording decides the buttons as they are written.
    bool AreButtonsSwapped() override { return false; }
    bool HasFocus() override { return true; }
    TPoint<int> GetCursorPosition() override {
        const Move* last = MoveAt(recording.moves, fps->GetFrame());
        return last ? last->position : device->GetCursorPosition();
    }
    TPoint<int> GetClientSize() override { return device->GetClientSize(); }
    JoystickStatus ReadJoystick(JoystickReading& reading) override { return device->ReadJoystick(reading); }

private:
    std::shared_ptr<IInputSource> device;
    std::shared_ptr<const CTestClockFps> fps;
    Recording recording;
};

// One line into the recording; true when it is not one of the forms above, or names frame 0
// or a hold of no frames (which would silently never happen).
[[nodiscard]] bool ReadLine(const std::string& line, Recording& recording) {
    std::istringstream fields(line);
    uint64_t frame = 0;
    std::string kind;
    if (!(fields >> frame >> kind) || frame == 0) return true;
    Press press{frame, 0, 0};
    bool pressed = true;
    int x = 0, y = 0;
    if (kind == "text" || kind == "compose") {
        if (frame < 2) return true;
        Posted entry{frame, {}};
        if (kind == "compose") {
            entry.message.type = WindowMessageType::TEXT_EDITING;
            if (!(fields >> entry.message.x) || entry.message.x < 0) return true;
        } else {
            entry.message.type = WindowMessageType::TEXT_INPUT;
        }
        // The text is the rest of the line after one space.
        std::string rest;
        std::getline(fields, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (kind == "text" && rest.empty()) return true;
        entry.message.text = rest;
        recording.posted.push_back(entry);
        return false;
    }
    if (kind == "tap") {
        Tap tap{frame, 0};
        std::string extra;
        if (!(fields >> tap.code) || fields >> extra) return true;
        if (!ButtonOf(tap.code) && ScancodeOf(tap.code) == SDL_SCANCODE_UNKNOWN) return true;
        recording.taps.push_back(tap);
        return false;
    }
    if (kind == "wheel") {
        int notches = 0;
        if (frame < 2 || !(fields >> notches) || notches == 0) return true;
        recording.wheels.push_back({frame, notches});
        pressed = false;
    } else if (kind == "move") {
        if (!(fields >> x >> y)) return true;
        recording.moves.push_back({frame, {x, y}});
        pressed = false;
    } else if (kind == "button") {
        if (!(fields >> press.code >> x >> y >> press.held)) return true;
        recording.moves.push_back({frame, {x, y}});
    } else if (kind == "drag") {
        int x2 = 0, y2 = 0;
        uint64_t frames = 0;
        if (!(fields >> x >> y >> x2 >> y2 >> frames) || frames == 0) return true;
        for (uint64_t step = 0; step <= frames; ++step) {
            const auto along = [&](int from, int to) {
                return from + int((int64_t(to) - from) * int64_t(step) / int64_t(frames));
            };
            recording.moves.push_back({frame + step, {along(x, x2), along(y, y2)}});
        }
        press = {frame, CODE_LBUTTON, frames + 1};
    } else {
        // A key line: the second field is the code.
        std::istringstream code(kind);
        if (!(code >> press.code) || !code.eof() || !(fields >> press.held)) return true;
    }
    std::string extra;
    if (fields >> extra) return true;
    if (!pressed) return false;
    if (press.held == 0) return true;
    recording.presses.push_back(press);
    // What the window system reports of it besides its state: key messages for keys, button
    // messages where a button line holds the button (a drag is a state only).
    const bool mouse =
        press.code == 1 || press.code == 2 || press.code == 4 || press.code == 5 || press.code == 6;
    if (kind != "drag" && (!mouse || kind == "button") && frame >= 2) {
        Posted down{frame, {}};
        down.message.type = mouse ? WindowMessageType::BUTTON_DOWN : WindowMessageType::KEY_DOWN;
        down.message.key = press.code;
        down.message.x = x;
        down.message.y = y;
        Posted up = down;
        up.frame = frame + press.held;
        up.message.type = mouse ? WindowMessageType::BUTTON_UP : WindowMessageType::KEY_UP;
        recording.posted.push_back(down);
        recording.posted.push_back(up);
    }
    return false;
}

// True on a file that cannot be read or a line that cannot be read.
[[nodiscard]] bool ReadRecording(const char* path, Recording& recording) {
    std::ifstream file(path);
    if (!file) return true;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        if (ReadLine(line, recording)) {
            std::fprintf(stderr, "%s:%d: cannot read \"%s\"\n", path, number, line.c_str());
            return true;
        }
    }
    std::stable_sort(recording.moves.begin(), recording.moves.end(),
                     [](const Move& a, const Move& b) { return a.frame < b.frame; });
    return false;
}

} // namespace

int main(int argc, char** argv) {
    Recording recording;
    if (argc < 2 || ReadRecording(argv[1], recording)) {
        std::fprintf(stderr, "usage: orvante_scripted INPUT [program arguments]\n"
                             "INPUT: lines, from frame 1, of\n"
                             "  <frame> <virtual-key code> <frames held>\n"
                             "  <frame> move <x> <y>\n"
                             "  <frame> button <code> <x> <y> <frames held>\n"
                             "  <frame> drag <x1> <y1> <x2> <y2> <frames>\n"
                             "  <frame> wheel <notches>   (positive: wheel up; from frame 2)\n"
                             "  <frame> text <text>       (committed by the input method; from frame 2)\n"
                             "  <frame> compose <caret> [<text>]   (the composition; from frame 2)\n"
                             "  <frame> tap <virtual-key code>     (down and up between two frames)\n");
        return 2;
    }
    const auto fps = std::make_shared<CScriptedFps>(recording);
    // Before anything reads the clock: start-up, the engine and the loader thread.
    SetClockForTesting([fps] { return fps->GetTime(); });

    ProgramOptions options;
    options.fps = fps;
    options.seeWindow = [fps](const std::shared_ptr<INativeWindow>& window) { fps->SetWindow(window); };
    options.wrapInput = [fps, recording](std::shared_ptr<IInputSource> device) {
        return std::make_shared<CScriptedInputSource>(std::move(device), fps, recording);
    };
    const std::vector<std::string> tokens(argv + 2, argv + argc);
    const int status = RunProgram(tokens, options);
    SetClockForTesting({});
    return status;
}
