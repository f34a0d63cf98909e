#include <gtest/gtest.h>

#include "shell/CommandLine.h"

namespace {

struct GrammarCase {
    const char* what;
    std::vector<std::string> tokens;
    CommandLineMap expected;
};

TEST(CommandLineTest, TokensBecomeSwitchesAndBareWords) {
    const GrammarCase cases[] = {
        {"nothing", {}, {}},
        {"switch, value with a space, bare word",
         {"-a", "b c", "-d", "e", "f"},
         {{"a", "b c"}, {"d", "e"}, {"0", "f"}}},
        {"switch alone", {"-x"}, {{"x", ""}}},
        {"switch before a switch", {"-x", "-y", "z"}, {{"x", ""}, {"y", "z"}}},
        {"a value cannot start with a dash", {"-x", "-1"}, {{"x", ""}, {"1", ""}}},
        {"slash opens nothing", {"/p", "1234"}, {{"0", "/p"}, {"1", "1234"}}},
        {"the whole rest is the name", {"-c:1234"}, {{"c:1234", ""}}},
        {"last value wins", {"-p", "1", "-p", "2"}, {{"p", "2"}}},
        {"names keep their case", {"-P", "x", "-p", "y"}, {{"P", "x"}, {"p", "y"}}},
        {"empty tokens are words and values", {"", "-a", ""}, {{"0", ""}, {"a", ""}}},
        {"bare words count on past switches", {"a", "-k", "v", "b"}, {{"0", "a"}, {"1", "b"}, {"k", "v"}}},
        {"dash alone is a switch with an empty name", {"-", "v"}, {{"", "v"}}},
        {"double dash keeps one dash in the name", {"--fsr"}, {{"-fsr", ""}}},
        {"game folder", {"-gamedir", "/games/x y", "-fsr"}, {{"gamedir", "/games/x y"}, {"fsr", ""}}},
        {"texts arrive verbatim",
         {"-v", "it's $(rm -rf ~) \"q\" `id` ; *"},
         {{"v", "it's $(rm -rf ~) \"q\" `id` ; *"}}},
    };
    for (const auto& c : cases) {
        CommandLineMap map;
        ParseCommandLine(c.tokens, map);
        EXPECT_EQ(map, c.expected) << c.what;
    }
}

TEST(CommandLineTest, HelpIsAskedByDashHOrDoubleDashHelpAndTheVersionByDoubleDashVersion) {
    const struct {
        std::vector<std::string> tokens;
        bool help;
        bool version;
    } cases[] = {
        {{"-h"}, true, false},
        {{"--help"}, true, false},
        {{"-gamedir", "game", "--help"}, true, false},
        {{"-gamedir", "-h"}, true, false}, // a value never starts with a dash
        {{}, false, false},
        {{"-help"}, false, false},
        {{"-H"}, false, false},
        {{"h", "help"}, false, false},
        {{"-gamedir", "help"}, false, false},
        {{"--version"}, false, true},
        {{"-gamedir", "game", "--version"}, false, true},
        {{"--version", "-h"}, true, true}, // help comes first in the program
        {{"-version"}, false, false},
        {{"-gamedir", "--version"}, false, true},
        {{"version"}, false, false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& token : c.tokens)
            line += token + " ";
        EXPECT_EQ(IsHelpRequest(c.tokens), c.help) << line;
        EXPECT_EQ(IsVersionRequest(c.tokens), c.version) << line;
    }
}

TEST(CommandLineTest, UsageNamesTheSwitchesTheSavesAndTheEnvironment) {
    const std::string usage = UsageText();
    EXPECT_EQ(usage.rfind("Usage: orvante [-gamedir DIR]", 0), 0u);
    for (const char* item : {"-gamedir DIR", "-fsr", "-fgr", "-s, -p", "-h, --help", "--version", "SAVEPATH",
                             "SAVEPATH_CSIDL", "ORVANTE_PACK_INDEX_KEY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER",
                             "LIBGL_ALWAYS_SOFTWARE", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "Exit status: 0",
                             "1 when it cannot start", "2 when a request to end it"})
        EXPECT_NE(usage.find(item), std::string::npos) << item;
    EXPECT_EQ(usage.back(), '\n');
}

} // namespace
