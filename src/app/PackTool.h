#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// orvante-pack, the user's tool for the engine's ".pfs" packs: "create" packs a folder with
// the engine's writer (core/PackWriter.h), "list" and "extract" read a pack with the engine's
// own reader, so keyed and scrambled packs read exactly as the game reads them. PackToolUsage
// is the text of "--help".
//
// Paths on the command line are the system's (UTF-8, "/" between folders); entry names inside
// a pack are in the game's charset with "\" between folders. Names read from a pack are
// outside input: extract writes none of them anywhere but below its folder.

// Reads one environment variable; true when it is not set.
using PackToolEnvironment = std::function<bool(const std::string& name, std::string& value)>;

// Runs the tool on a command line without the program's name, printing to `out` and one
// line per failure to `err`; returns the exit status: 0 done, 1 failed, 2 a bad command line.
// While it runs it takes over the process's file system border (the POSIX one), the log sink,
// the pack caches and the pack index key setting; it puts back the border and the setting,
// and leaves the log to standard error. The first form reads the process's environment.
int RunPackTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunPackTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const PackToolEnvironment& environment);

std::string PackToolUsage();
