/*
 * Runs the game program on the arguments after the program's name and returns its exit status.
 */
#include <string>
#include <vector>

#include "app/Program.h"

int main(int argc, char** argv) {
    const std::vector<std::string> tokens(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunProgram(tokens);
}
