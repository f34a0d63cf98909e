#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CFps;
class IInputSource;
class INativeWindow;

// Wraps the window's input source; a test runner uses it to play recorded input.
using InputSourceWrapper = std::function<std::shared_ptr<IInputSource>(std::shared_ptr<IInputSource>)>;

// What a test runner changes in the program; the defaults are the real program.
struct ProgramOptions {
    InputSourceWrapper wrapInput;
    // The frame loop's pacer; null: one on the real clock.
    std::shared_ptr<CFps> fps;
    // Given the game's window before it opens; a test runner posts recorded window messages
    // (the wheel) into it, which the main window then handles as the system's own.
    std::function<void(const std::shared_ptr<INativeWindow>&)> seeWindow;
};

// The whole program on this platform: picks the back-ends (POSIX files and services, SDL
// window and input, fontconfig) and runs the game the command line names, or prints the usage
// for "-h" and "--help" or the version for "--version". Returns the exit status
// (shell/RunGame.h).
int RunProgram(const std::vector<std::string>& tokens, const ProgramOptions& options = {});
