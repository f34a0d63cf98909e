#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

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
    // "the 5 seconds" names a deadline that the text must have given before.
    EXPECT_LT(usage.find("5 seconds"), usage.find("the 5 seconds")) << usage;
    EXPECT_EQ(usage.back(), '\n');
}

// The columns a line takes in a terminal: a full-width (East Asian wide) character takes two.
// The ranges are the wide blocks a help text could hold: Hangul Jamo, CJK punctuation, kana
// and ideographs, Hangul syllables, compatibility ideographs, vertical and full-width forms.
size_t DisplayColumns(const std::string& line) {
    size_t columns = 0;
    for (size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length && i + k < line.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                          (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                          (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                          (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
        columns += wide ? 2 : 1;
        i += length;
    }
    return columns;
}

TEST(CommandLineTest, EveryUsageLineFitsAnEightyColumnTerminal) {
    // The counter itself: bytes or characters alone would get these wrong.
    const std::pair<const char*, size_t> widths[] = {
        {"-gamedir DIR", 12}, {"é", 1}, {"ゲーム", 6}, {"ＡＢ", 4}, {"a→b", 3}};
    for (const auto& [text, columns] : widths)
        EXPECT_EQ(DisplayColumns(text), columns) << text;

    const std::string usage = UsageText();
    size_t start = 0;
    for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = usage.substr(start, end - start);
        EXPECT_LE(DisplayColumns(line), 80u) << line;
    }
}

// Each entry of the environment list starts at the third column with the names it is about,
// and its words follow after a gap: whatever stands there must read as variables' names, or
// the reader takes a file or a phrase for one.
TEST(CommandLineTest, TheEnvironmentListNamesVariablesInItsFirstColumn) {
    const std::string usage = UsageText();
    const size_t start = usage.find("\nEnvironment:\n");
    ASSERT_NE(start, std::string::npos) << usage;
    const size_t end = usage.find("\n\n", start + 1);
    std::istringstream section(usage.substr(start + 14, end - start - 14));
    const std::regex names("[A-Z_][A-Z0-9_]*(, [A-Z_][A-Z0-9_]*)*");
    size_t entries = 0;
    for (std::string line; std::getline(section, line);) {
        ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
        if (line[2] == ' ') continue; // the words of the entry above, carried on
        ++entries;
        const std::string named = line.substr(2, line.find("  ", 2) - 2);
        EXPECT_TRUE(std::regex_match(named, names)) << line;
    }
    EXPECT_GE(entries, 6u) << usage;
}

} // namespace
