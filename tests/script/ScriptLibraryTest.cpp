/*
 * Tests CScriptLibrary's loading and the compiled-script reader. LoadScript tries the name as
 * given, then with ".iet" added. It writes the found name back, files the blocks and labels under
 * that name, and answers later loads from those tables until Clear. Text scripts report warnings
 * through the log function with file and line. Compiled files are read by ReadCompiledScript,
 * whose counts and lengths come from the file itself, so the tests feed it damaged, negative and
 * truncated data. The tests also show Lua blocks running through the runner the library was given,
 * and what happens when no runner is set.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BlockDump.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "script/ScriptLibrary.h"
#include "support/CompiledScriptBuilder.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;
using LogLines = std::vector<std::pair<int, std::string>>;

using Compiled = CompiledScriptBuilder;

// Reads bytes of the compiled form from a buffer of exactly their size, so a read past the
// end is a heap overflow under the sanitizer build.
Lines ReadCompiled(const std::string& bytes, CScriptLibrary::LabelTable* labelsOut = nullptr) {
    // The bytes are copied into an allocation of exactly their size, with no slack after the last
    // byte.
    const auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    CScriptLibrary::BlockList blocks;
    CScriptLibrary::LabelTable labels;
    ReadCompiledScript(exact.get(), bytes.size(), blocks, labels);
    if (labelsOut) *labelsOut = std::move(labels);
    return DumpBlocks(blocks);
}

class ScriptLibraryTest : public ::testing::Test {
protected:
    // Each test starts with Shift-JIS as the charset and the temporary folder as the current
    // folder. It clears the pack caches and records every log call as a level and text pair.
    void SetUp() override {
        SetCharsetKind(SHIFT_JIS);
        // SetCurrentFolder returns false on success.
        ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
        ClearPackCaches();
        library.SetLogFunction([this](int level, const std::string& text) { log.emplace_back(level, text); });
    }
    void TearDown() override { ClearPackCaches(); }

    // Dumps the blocks filed under the exact name; at throws if nothing was filed under it.
    Lines Blocks(const std::string& name) { return DumpBlocks(library.scripts.at(name)); }

    TempDir dir;
    CScriptLibrary library;
    LogLines log;
};

TEST_F(ScriptLibraryTest, CompletesIetAndServesLoadedFilesFromTheTables) {
    dir.WriteFile("main.iet", "*start\n[r]");
    std::string name = "main";
    ASSERT_FALSE(library.LoadScript(name));
    // The name is rewritten to the file actually found, and the label table maps "start" to block
    // index 0.
    EXPECT_EQ(name, "main.iet");
    EXPECT_EQ(Blocks("main.iet"), (Lines{"r"}));
    EXPECT_EQ(library.labelTables.at("main.iet").at("start"), 0);

    // Not read again: the tables answer even after the file changed.
    dir.WriteFile("main.iet", "[changed]");
    std::string again = "main";
    EXPECT_FALSE(library.LoadScript(again));
    EXPECT_EQ(again, "main.iet");
    std::string exact = "main.iet";
    EXPECT_FALSE(library.LoadScript(exact));
    EXPECT_EQ(exact, "main.iet");
    EXPECT_EQ(Blocks("main.iet"), (Lines{"r"}));
    // Only the completed name is a key; "main" itself is never filed.
    EXPECT_EQ(library.scripts.size(), 1u);

    // The debug reload forgets everything; the next load reads the disk.
    library.Clear();
    EXPECT_TRUE(library.scripts.empty());
    EXPECT_TRUE(library.labelTables.empty());
    ASSERT_FALSE(library.LoadScript(again));
    EXPECT_EQ(Blocks("main.iet"), (Lines{"changed"}));
    EXPECT_TRUE(log.empty());
}

TEST_F(ScriptLibraryTest, TheExactNameComesFirstAndAMissingFileFailsQuietly) {
    dir.WriteFile("scene", "[plain]");
    dir.WriteFile("scene.iet", "[completed]");
    std::string name = "scene";
    // With both files present, the name as given wins over the one with ".iet" added.
    ASSERT_FALSE(library.LoadScript(name));
    EXPECT_EQ(name, "scene");
    EXPECT_EQ(Blocks("scene"), (Lines{"plain"}));

    std::string missing = "nowhere";
    // A missing file returns true and leaves the name and the tables unchanged, and nothing is
    // logged.
    EXPECT_TRUE(library.LoadScript(missing));
    EXPECT_EQ(missing, "nowhere");
    EXPECT_EQ(library.scripts.size(), 1u);
    EXPECT_EQ(library.labelTables.size(), 1u);
    EXPECT_TRUE(log.empty());
}

// A script of up to 64 MiB loads; a larger one is refused as one that does not read, and
// nothing of it is filed. The caller names it.
TEST_F(ScriptLibraryTest, AScriptOverTheBoundOfATextFileIsRefused) {
    // 64 << 20 is 67108864 bytes; edge.iet is exactly that size and over.iet one byte more.
    const int64_t bound = int64_t(64) << 20; // as docs/games.md gives it
    for (const auto& [name, size] :
         {std::pair<std::string, int64_t>{"over.iet", bound + 1}, {"edge.iet", bound}}) {
        dir.WriteFile(name, "[r]");
        // Growing the file pads it with zero bytes, and the first zero ends the text, so edge.iet
        // still reads as the single block r.
        std::filesystem::resize_file(dir.Path() / name, uintmax_t(size));
    }
    std::string over = "over";
    EXPECT_TRUE(library.LoadScript(over));
    EXPECT_EQ(library.scripts.count("over.iet"), 0u);
    std::string edge = "edge";
    ASSERT_FALSE(library.LoadScript(edge));
    EXPECT_EQ(Blocks("edge.iet"), (Lines{"r"}));
    EXPECT_TRUE(log.empty());
}

TEST_F(ScriptLibraryTest, WarningsAreLoggedAfterTheFileName) {
    dir.WriteFile("w.iet", "[r]\n\n\n\n[/if]\n[&nothing]");
    std::string name = "w";
    ASSERT_FALSE(library.LoadScript(name));
    // Both warnings are level 1, carry the file name with the line where they arose (5 and 6), and
    // are in Shift-JIS. The block list keeps only the r tag.
    EXPECT_EQ(log, (LogLines{{1, "w.iet(5): " + Utf8ToSjis("/if に対応する if が見つかりません。")},
                             {1, "w.iet(6): " + Utf8ToSjis("未知のプリプロセッサ ") + "&nothing" +
                                     Utf8ToSjis(" が見つかりました。無視されます。")}}));
    EXPECT_EQ(Blocks("w.iet"), (Lines{"r"}));
}

TEST_F(ScriptLibraryTest, CompiledFileGivesItsBlocksAndLabels) {
    // A label maps to the index of the block after it, so "end", written after the only block,
    // maps to 1.
    dir.WriteFile("c.iet", Compiled().Label("start").Block("print", 3, {{"data", "Hi"}}).Label("end").Done());
    std::string name = "c";
    ASSERT_FALSE(library.LoadScript(name));
    EXPECT_EQ(Blocks("c.iet"), (Lines{"print data=Hi"}));
    EXPECT_EQ(library.scripts.at("c.iet")[0]->line, 3);
    // Compiled blocks keep the line stored in the file but leave the file name empty.
    EXPECT_TRUE(library.scripts.at("c.iet")[0]->file.empty());
    EXPECT_EQ(library.labelTables.at("c.iet"), (CScriptLibrary::LabelTable{{"start", 0}, {"end", 1}}));
}

TEST_F(ScriptLibraryTest, OnlyAZeroFifthByteMakesTheCompiledForm) {
    // Four bytes and then a zero mark the compiled form. A nonzero fifth byte leaves the file as
    // text, and its first four bytes become a block of their own.
    dir.WriteFile("text.iet", "OSB\x01\x01\n[r]");
    dir.WriteFile("short.iet", "OSB\x01");
    dir.WriteFile("three.iet", "OSB");
    for (std::string name : {"text", "short", "three"})
        ASSERT_FALSE(library.LoadScript(name));
    EXPECT_EQ(Blocks("text.iet"), (Lines{"OSB\x01\x01", "r"}));
    EXPECT_EQ(Blocks("short.iet"), Lines{}); // its fifth byte is the zero that ends the text
    EXPECT_EQ(Blocks("three.iet"), (Lines{"OSB"}));
}

TEST(CompiledScript, RepeatedKeysLabelsAndOtherKinds) {
    CScriptLibrary::LabelTable labels;
    const Lines blocks = ReadCompiled(Compiled()
                                          .Label("a")
                                          .Block("t", 1, {{"k", "first"}, {"k", "second"}, {"j", "x"}})
                                          .Label("a")
                                          .Other(7)
                                          .Block("u", 2, {})
                                          .Block(std::string("v\0w", 3), 3, {{"key", std::string("x\0y", 3)}})
                                          .Done(),
                                      &labels);
    // For a repeated key the first value stays. For a repeated label the later position wins, so
    // "a" maps to 1. The entry of kind 7 adds no block, and a name or value holding a NUL ends at
    // the NUL.
    EXPECT_EQ(blocks, (Lines{"t j=x k=first", "u", "v key=x"}));
    EXPECT_EQ(labels, (CScriptLibrary::LabelTable{{"a", 1}}));
}

TEST(CompiledScript, CountsOfZeroOrLessReadNothing) {
    Compiled none;
    // The entry count is -5, so no entry is read at all.
    none.count = -5;
    none.Block("x", 1, {});
    none.count = -5;
    EXPECT_EQ(ReadCompiled(none.Done()), Lines{});
    Compiled negativePairs;
    negativePairs.count = 1;
    // The single entry's pair count is -3, so the block is read with no parameters and the key and
    // value after it are left unread.
    negativePairs.Int(0).Str("x").Int(1).Int(-3).Str("k").Str("v");
    EXPECT_EQ(ReadCompiled(negativePairs.Done()), (Lines{"x"}));
}

// Counts and lengths come from the file: nothing may be trusted beyond its bytes.
TEST(CompiledScript, DamagedCountsAndLengthsStopAtTheEndOfTheData) {
    Compiled hugeCount;
    hugeCount.Block("a", 1, {});
    // The count claims INT32_MAX entries but the data holds one. Reading stops at the end of the
    // bytes with the block that was there.
    hugeCount.count = INT32_MAX;
    EXPECT_EQ(ReadCompiled(hugeCount.Done()), (Lines{"a"}));

    Compiled hugePairs;
    hugePairs.count = 1;
    // The pair count claims INT32_MAX but one pair exists, and that pair is read before the data
    // ends.
    hugePairs.Int(0).Str("b").Int(1).Int(INT32_MAX).Str("k").Str("v");
    EXPECT_EQ(ReadCompiled(hugePairs.Done()), (Lines{"b k=v"}));

    // Each length is negative or larger than the bytes that remain.
    for (int32_t length : {INT32_MAX, INT32_MAX - 1, -1, INT32_MIN, 100}) {
        Compiled badLength;
        badLength.Block("c", 1, {});
        badLength.count = 3;
        badLength.Int(0).Int(length).bytes += std::string("abc\0", 4);
        badLength.Block("d", 1, {});
        badLength.count = 3;
        // The damaged name reads as empty and ends the reading: nothing after it is trusted.
        EXPECT_EQ(ReadCompiled(badLength.Done()), (Lines{"c", ""})) << length;
    }
}

TEST(CompiledScript, TruncatedAtEveryLengthKeepsTheWholeEntriesBeforeTheCut) {
    const std::string whole = Compiled()
                                  .Label("top")
                                  .Block("lyc", 4, {{"id", "bg"}, {"file", "x.png"}})
                                  .Block("print", 5, {{"data", "\x82\xA0\x82\xA2"}})
                                  .Label("mid")
                                  .Block(kJumpBlockName, 0, {{kJumpTargetKey, "0"}})
                                  .Done();
    const Lines all = ReadCompiled(whole);
    ASSERT_EQ(all, (Lines{"lyc file=x.png id=bg", "print data=\x82\xA0\x82\xA2", "goto ->0"}));
    // Where each block's entry ends in the file.
    const std::vector<size_t> blockEnds = {whole.find("x.png") + 6, whole.find("mid") - 8, whole.size()};
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const Lines read = ReadCompiled(whole.substr(0, cut));
        size_t complete = 0;
        // complete counts the entries lying wholly within the first cut bytes.
        while (complete < blockEnds.size() && blockEnds[complete] <= cut)
            ++complete;
        ASSERT_GE(read.size(), complete) << cut;
        ASSERT_LE(read.size(), complete + 1) << cut; // at most the entry that was cut
        for (size_t i = 0; i < complete; ++i)
            EXPECT_EQ(read[i], all[i]) << cut;
    }
}

TEST_F(ScriptLibraryTest, CompiledJumpsWithoutTargetEndTheFile) {
    dir.WriteFile("j.iet",
                  Compiled().Block("if", 1, {{"estimate", "0"}}).Block("print", 2, {{"data", "x"}}).Done());
    std::string name = "j";
    ASSERT_FALSE(library.LoadScript(name));
    EXPECT_EQ(Blocks("j.iet"), (Lines{"if estimate=0 ->2", "print data=x"}));
}

TEST_F(ScriptLibraryTest, LuaBlocksRunOnceInFileOrderAndErrorsAreLogged) {
    dir.WriteFile("l.iet", "[lua]a()[/lua]\n[r]\n[lua]\nbad(\n[/lua][lua]cut()[/lua]\n[lua]");
    std::vector<std::string> ran;
    // The runner returns true on error and fills in the message. It sets the level only when it
    // should differ from the default of 1.
    library.SetLuaRunner([&ran](const std::string& script, std::string& error, int& level) {
        ran.push_back(script);
        if (script.find("bad") != std::string::npos) {
            error = "[string \"...\"]:1: unexpected symbol";
            return true;
        }
        // A chunk that the game's end cut short: its line only informs.
        if (script.find("cut") != std::string::npos) {
            error = "[string \"...\"]:1: cut short";
            level = 2;
            return true;
        }
        return false;
    });
    std::string name = "l";
    ASSERT_FALSE(library.LoadScript(name));
    // The unclosed last block has no script and runs the empty text.
    EXPECT_EQ(ran, (Lines{"a()", "\nbad(\n", "cut()", ""}));
    // A Lua block's line is the line where its capture ended, at "[/lua]".
    EXPECT_EQ(log, (LogLines{{1, "l.iet(5): [Lua] [string \"...\"]:1: unexpected symbol"},
                             {2, "l.iet(5): [Lua] [string \"...\"]:1: cut short"}}));
    // Every Lua block stays in the list with its script emptied once it has run.
    EXPECT_EQ(Blocks("l.iet"), (Lines{"lua script=", "r", "lua script=", "lua script=", "lua script="}));
}

// Without a runner, the scripts stay in their blocks. One level 1 line per file that holds Lua
// says so, and files without Lua log nothing.
TEST_F(ScriptLibraryTest, WithoutALuaRunnerLuaBlocksStayAndOneLineSaysSo) {
    dir.WriteFile("l.iet", "[lua]a()[/lua][lua]b()[/lua]");
    dir.WriteFile("none.iet", "[r]");
    for (std::string name : {"l", "none"})
        ASSERT_FALSE(library.LoadScript(name));
    EXPECT_EQ(Blocks("l.iet"), (Lines{"lua script=a()", "lua script=b()"}));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, 1);
    EXPECT_EQ(log[0].second.rfind("l.iet: Lua ", 0), 0u) << log[0].second;
}

} // namespace
