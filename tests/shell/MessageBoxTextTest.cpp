#include <gtest/gtest.h>

#include <string>

#include "shell/MessageBoxText.h"

namespace {

// A box's lines break where a reader expects them (after a space, between Japanese characters
// but not before a comma, after a path's separator but not its first), a run with no such place
// breaks where the line is full, and nothing but line ends is ever put in: no character is
// split or lost, whatever the bytes. No line is wider than the box.
TEST(MessageBoxTextTest, LinesBreakWhereTheyMayAndOnlyLineEndsArePutIn) {
    const struct {
        const char* what;
        std::string text;
        size_t columns;
        std::string wrapped;
    } cases[] = {
        {"words", "the disk is full now", 10, "the disk \nis full \nnow"},
        {"Japanese, never before a comma", "あいうえ、おか", 8, "あいう\nえ、おか"},
        {"a path, not after its first separator", "Save folder: /home/player/games", 20,
         "Save folder: /home/\nplayer/games"},
        {"a run with no place to break", "abcdefghijkl", 5, "abcde\nfghij\nkl"},
        {"line ends of its own", "ab\ncdefg\n", 3, "ab\ncde\nfg\n"},
        {"a character two columns wide at the edge", "abcセ", 4, "abc\nセ"},
        // A sequence cut short, and a byte that leads none, stay whole as they are.
        {"bytes that are no UTF-8", "ab\xE3\x81\xFF\x80\xE3\x81\x82", 4, "ab\xE3\x81\n\xFF\x80\xE3\x81\x82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wrapped = WrapForMessageBox(c.text, c.columns);
        EXPECT_EQ(wrapped, c.wrapped);
        for (size_t begin = 0, end = 0; end != std::string::npos; begin = end + 1) {
            end = wrapped.find('\n', begin);
            EXPECT_LE(MessageBoxColumns(wrapped.substr(begin, end - begin)), c.columns);
        }
    }
}

} // namespace
