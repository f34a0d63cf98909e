/*
 * Runs the pack tool on its arguments, with standard output and error as its streams.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/PackTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RunPackTool(args, std::cout, std::cerr);
}
