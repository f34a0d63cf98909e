#pragma once

#include <map>
#include <string>
#include <vector>

// The program's command line as the settings store keeps it ("ApplicationArguments"): switch
// name to value, bare words under "0", "1", ...
using CommandLineMap = std::map<std::string, std::string>;

// Fills `out` from the tokens after the program name. Each token arrives whole (the caller's
// shell has already split and unquoted them). A token that starts with "-" opens a switch named
// by the rest of the token ("/" starts absolute paths here, so it opens nothing); the switch's
// value is the next token unless that token opens a switch too, in which case (and at the end)
// the value is empty. Every other token is a bare word stored under the count of bare words so
// far. A key given twice keeps its last value; names keep their letter case.
void ParseCommandLine(const std::vector<std::string>& tokens, CommandLineMap& out);

// The switch that names the game folder in place of the executable's folder.
inline constexpr const char* kGameFolderSwitch = "gamedir";

// "-h" or "--help" anywhere on the command line: the program prints UsageText to standard
// output and ends with status 0 before anything else happens.
[[nodiscard]] bool IsHelpRequest(const std::vector<std::string>& tokens);

// "--version" anywhere on the command line (and no help request): the program prints its
// name and version and ends with status 0.
[[nodiscard]] bool IsVersionRequest(const std::vector<std::string>& tokens);

// The short usage: the switches, where the game and its saves are found, the environment
// variables read, and the exit statuses. Ends with a line feed.
std::string UsageText();
