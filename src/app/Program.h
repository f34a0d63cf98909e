#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IInputSource;

// Wraps the window's input source; a test runner uses it to play recorded input.
using InputSourceWrapper = std::function<std::shared_ptr<IInputSource>(std::shared_ptr<IInputSource>)>;

// The whole program on this platform: picks the back-ends (POSIX files and services, SDL
// window and input, fontconfig) and runs the game the command line names. Returns the exit
// status.
int RunProgram(const std::vector<std::string>& tokens, const InputSourceWrapper& wrapInput = {});
