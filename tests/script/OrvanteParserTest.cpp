/*
 * Tests COrvanteParser, which turns script text into a list of blocks, a map of labels and a list
 * of warnings. The fixture makes a fresh temporary folder current with Shift_JIS as charset,
 * clearing pack caches around each test; Parse runs every text twice, building blocks lazily and
 * then eagerly, and requires both runs to agree on blocks, lines, labels and warnings. Blocks are
 * compared as DumpBlock strings, where a jump shows as goto and its target as ->N. Parameter
 * tables cover text runs, tags, escapes, Lua, comments and conditional jumps, and the single tests
 * cover lazy building, labels, warnings, tag.ini line tags and the &autoinsert and &scpsupport
 * directives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BlockDump.h"
#include "core/FileHelpers.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "script/OrvanteParser.h"
#include "support/TempDir.h"
#include "support/WaitingFifo.h"

namespace {

using Lines = std::vector<std::string>;

// The game folder is a fresh temporary folder; a test that wants line tags writes "tag.ini".
class OrvanteParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Charset and caches are reset on both ends, so a test that switches to UTF-8 or writes
        // tag.ini leaves nothing behind for the next one.
        SetCharsetKind(SHIFT_JIS);
        // SetCurrentFolder returns false on success.
        ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
        ClearPackCaches();
    }
    void TearDown() override {
        SetCharsetKind(SHIFT_JIS);
        ClearPackCaches();
    }

    // Every parse is done twice: once as the engine does it, leaving blocks to be built when
    // first reached, and once building each block at once. Both must give the same blocks.
    std::unique_ptr<COrvanteParser> Parse(const std::string& text) {
        // The lazy parser is the one returned, so later checks see blocks built when first
        // reached.
        auto parser = ParseOnce(text, false);
        const auto eager = ParseOnce(text, true);
        EXPECT_EQ(DumpBlocks(parser->blocks), DumpBlocks(eager->blocks));
        EXPECT_EQ(BlockLines(parser->blocks), BlockLines(eager->blocks));
        EXPECT_EQ(parser->labels, eager->labels);
        EXPECT_EQ(parser->warnings, eager->warnings);
        return parser;
    }
    std::unique_ptr<COrvanteParser> ParseOnce(const std::string& text, bool everyBlock) {
        auto parser = std::make_unique<COrvanteParser>();
        parser->BuildEveryBlock(everyBlock);
        // Exactly the text and its zero: a read past the end is a heap overflow under ASan.
        buffer = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
        parser->SetText(buffer.get());
        parser->Parse();
        return parser;
    }
    Lines Blocks(const std::string& text) { return DumpBlocks(Parse(text)->blocks); }
    // A warning is "(line): " and the message in the script's charset, so the UTF-8 message is
    // converted to Shift_JIS.
    static std::string Warning(int line, const char* utf8) {
        return "(" + std::to_string(line) + "): " + Utf8ToSjis(utf8);
    }

    TempDir dir;
    std::unique_ptr<char[]> buffer;
};

struct ParseCase {
    const char* name;
    std::string text;
    Lines blocks;
};

class ParseTable : public OrvanteParserTest, public ::testing::WithParamInterface<ParseCase> {};

// Each case's name becomes the test name through the instantiations' name generator.
TEST_P(ParseTable, GivesTheBlocks) { EXPECT_EQ(Blocks(GetParam().text), GetParam().blocks); }

// Text between tags becomes print blocks with data=; a word at a line head is a line tag, so text
// lines need &linetag allow=0 or an escape. With &scpsupport mode=add char=d, the line ending in d
// (World) gets p inserted after it. Lua source up to [/lua] is kept as it stands, and a [/lua]
// right after a lead byte does not close it. Parameters without = get the keys 0, 1, ... in order,
// and a quoted bare value keeps its quotes.
INSTANTIATE_TEST_SUITE_P(
    Text, ParseTable,
    ::testing::Values(
        ParseCase{"RunsAndTags", "[p]Hello[r]World\n", {"p", "print data=Hello", "r", "print data=World"}},
        ParseCase{"LineEndInsertionByChar",
                  "[&scpsupport mode=add char=d command=p]Hello[r]World\n abc\n",
                  {"print data=Hello", "r", "print data=World", "p", "print data=abc"}},
        ParseCase{"LineEndInsertionWithText",
                  "[&linetag allow=0][&autoinsert target=lineend command=\"end\"]\nab\nc\\ d\n",
                  {"print data=ab", "print data=end", "print data=c d", "print data=end"}},
        ParseCase{"LeadingBlanksRemoved", "  text", {"print data=text"}},
        ParseCase{"EscapedBlankKeepsFromThere", "  \\ text", {"print data= text"}},
        ParseCase{"EscapedBlankFirstKeepsWholeRun", "\\  abc", {"print data=  abc"}},
        ParseCase{"BlanksAfterTagRemoved", "[r]   x", {"r", "print data=x"}},
        ParseCase{"BlankOnlyLineGivesNothing", "   \n", {}},
        ParseCase{"ClickWait", "[&linetag allow=0]\na@b\n", {"print data=a", "@", "print data=b"}},
        ParseCase{"WordAtLineHeadIsTag", "Hello\n", {"Hello"}},
        ParseCase{"LineTagWithoutArgumentsNeedsNoIni", "name\n", {"name"}},
        ParseCase{"EscapeMakesText", "\\Hello world\n", {"print data=Hello world"}},
        ParseCase{"DirectiveAsLineCommand", "&linetag\nname x\n", {"print data=name x"}},
        ParseCase{"Lua", "[lua]print('a; b')[/lua]", {"lua script=print('a; b')"}},
        ParseCase{
            "LuaTakesSourceAsItStands", "[lua]a[b] -- \\x /*\n[/lua]@", {"lua script=a[b] -- \\x /*\n", "@"}},
        ParseCase{"LuaUnclosed", "[lua]x = 1\n", {"lua"}},
        ParseCase{"LuaCloseOnTrailByteIgnored", "[lua]\x83[/lua][/lua]", {"lua script=\x83[/lua]"}},
        // Runs and tags whose ends a parse finds without building them.
        ParseCase{"TrailBytesInRunsAndValues",
                  "\x95\x5C\x83\x5B[a v=\x95\x5C b=\"\x83\x5C\"]",
                  {"print data=\x95\x5C\x83\x5B", "a b=\x83\x5C v=\x95\x5C"}},
        ParseCase{
            "CommentsInsideARun", "[r]a/*x\ny*/b;c\n[r]d\te", {"r", "print data=ab", "r", "print data=de"}},
        ParseCase{"EscapedNewlineJoinsTheRun", "[r]a\\\nb", {"r", "print data=a\nb"}},
        ParseCase{"EscapeAtTheEndGivesNothing", "   \\", {}},
        ParseCase{"TagsCutShortAreDropped", "[a x=1][b y=\"open", {"a x=1"}},
        ParseCase{"ParametersOfEveryForm",
                  "[t bare \"q\" k=v q=\"a b\" e=x\\]y\n]",
                  {"t 0=bare 1=\"q\" e=x]y k=v q=a b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Jump targets are block indices: if and elseif jump to the block after their branch, a branch
// followed by elseif or else ends in a goto past [/if], and [/loop] becomes a goto back to its
// loop, which jumps past it. In IfElseifElse, if at 0 jumps to 3 (the elseif), elseif to 6 (C),
// and the gotos at 2 and 5 to 7, one past C. A jump block written without its target key goes past
// the last block.
INSTANTIATE_TEST_SUITE_P(
    Jumps, ParseTable,
    ::testing::Values(ParseCase{"IfElseifElse",
                                "[if estimate=$a]A[elseif estimate=$b]B[else]C[/if]",
                                {"if estimate=$a ->3", "print data=A", "goto ->7", "elseif estimate=$b ->6",
                                 "print data=B", "goto ->7", "print data=C"}},
                      ParseCase{"EmptyBranches",
                                "[if estimate=$a][elseif estimate=$b][else][/if]",
                                {"if estimate=$a ->2", "goto ->4", "elseif estimate=$b ->4", "goto ->4"}},
                      ParseCase{"IfAlone",
                                "[r][if estimate=1]A[/if]B",
                                {"r", "if estimate=1 ->3", "print data=A", "print data=B"}},
                      ParseCase{"Loop",
                                "[loop estimate=$x]body[/loop]",
                                {"loop estimate=$x ->3", "print data=body", "goto ->0"}},
                      ParseCase{"Nested",
                                "[loop][if]a[else][loop]b[/loop][/if][/loop]",
                                {"loop ->8", "if ->4", "print data=a", "goto ->7", "loop ->7", "print data=b",
                                 "goto ->4", "goto ->0"}},
                      ParseCase{"JumpWrittenWithoutTargetEndsTheFile",
                                "[\vgoto]x[\vgoto \vindex=0]",
                                {"goto ->3", "print data=x", "goto ->0"}},
                      ParseCase{"StrayClosingTags", "[/if][/loop][else][elseif]x", {"print data=x"}},
                      ParseCase{"ElseAfterElseIgnored",
                                "[if]a[else]b[else]c[/if]",
                                {"if ->3", "print data=a", "goto ->5", "print data=b", "print data=c"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrvanteParserTest, BlocksAreBuiltWhenFirstReachedFromTheParsersOwnCopy) {
    auto parser = ParseOnce("[a x=1]\n  text\n[if estimate=$f]@[/if]\n", false);
    // The caller's text is overwritten and the parser destroyed before any block is built, so
    // blocks can only be built from the list's own data.
    std::memset(buffer.get(), 'z', std::strlen(buffer.get())); // the caller's text is gone
    CBlockList blocks = std::move(parser->blocks);
    parser.reset();
    ASSERT_EQ(blocks.size(), 4u);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_FALSE(blocks.IsBuilt(i)) << i;
    // LineAt answers without building the block, as the next check confirms.
    EXPECT_EQ(blocks.LineAt(1), 2);
    EXPECT_FALSE(blocks.IsBuilt(1));

    // Reaching block 2 builds it alone; block 1 stays unbuilt.
    EXPECT_EQ(DumpBlock(*blocks[2]), "if estimate=$f ->4");
    EXPECT_TRUE(blocks.IsBuilt(2));
    EXPECT_FALSE(blocks.IsBuilt(1));
    // Building the rest gives the original text, not the z's written over the caller's buffer.
    EXPECT_EQ(DumpBlocks(blocks), (Lines{"a x=1", "print data=text", "if estimate=$f ->4", "@"}));
    EXPECT_EQ(BlockLines(blocks), (std::vector<int>{1, 2, 3, 3}));
}

TEST_F(OrvanteParserTest, LabelsPointAtTheNextBlockAndTheLaterDefinitionWins) {
    // A label points at the index of the next block, words after its name are ignored, and
    // *notalabel after a tag is text; label is defined twice and the later one, before [e], wins
    // with 4.
    auto parser = Parse("*first\n[a][b][c]\n*label extra\n[d]\n*label\n[e]*notalabel\n");
    EXPECT_EQ(parser->labels.at("first"), 0);
    EXPECT_EQ(parser->labels.at("label"), 4);
    EXPECT_EQ(parser->labels.count("notalabel"), 0u);
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"a", "b", "c", "d", "e", "print data=*notalabel"}));
}

TEST_F(OrvanteParserTest, BlocksCarryTheirLineAndJumpsNone) {
    auto parser = Parse("x\n[r]\n\n[if]\na\n[/if]\n[lua]\n\n[/lua]@");
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"x", "r", "if ->4", "a", "lua script=\n\n", "@"}));
    // A line tag's hook runs after its newline; the Lua block takes the line of its end.
    EXPECT_EQ(BlockLines(parser->blocks), (std::vector<int>{2, 2, 4, 6, 9, 9}));
    auto withElse = Parse("[if]\n[else]\n[/if]");
    // The goto made by [else] carries no line and reads 0.
    EXPECT_EQ(BlockLines(withElse->blocks), (std::vector<int>{1, 0}));
}

TEST_F(OrvanteParserTest, ConditionalWarningsDropTheirTag) {
    auto parser = Parse("[/if]\n[/loop]\n[else]\n[elseif]\n[if]\n[else]\n[else]\n[elseif]\n[/if]");
    // Stray closers and the extra else and elseif are warned about and make no blocks; only the
    // valid if and its else's goto remain.
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"if ->2", "goto ->2"}));
    EXPECT_EQ(parser->warnings, (Lines{Warning(1, "/if に対応する if が見つかりません。"),
                                       Warning(2, "/loop に対応する loop が見つかりません。"),
                                       Warning(3, "else に対応する if が見つかりません。"),
                                       Warning(4, "elseif に対応する if が見つかりません。"),
                                       Warning(7, "else の次に else がきています。"),
                                       Warning(8, "else の次に elseif がきています。")}));
}

// An "if" or "loop" left open would leave a block without jump target, read at run time as
// block 0: an endless loop in one frame. It is warned about, and every missing target
// points past the last block, so the run ends the file.
TEST_F(OrvanteParserTest, UnclosedIfAndLoopWarnAndJumpToTheEnd) {
    // Nothing closes the if or the loop, so their targets, the elseif's and the goto ending the
    // first branch all point to 8, one past the last block C; the warnings give the lines of the
    // if and the loop.
    auto parser = Parse("[r]\n[if estimate=$a]\nA\n[elseif estimate=$b]B\n[loop]\nC");
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"r", "if estimate=$a ->4", "A", "goto ->8",
                                                 "elseif estimate=$b ->8", "print data=B", "loop ->8", "C"}));
    EXPECT_EQ(parser->warnings, (Lines{Warning(2, "if に対応する /if が見つかりません。"),
                                       Warning(5, "loop に対応する /loop が見つかりません。")}));

    auto afterElse = Parse("[if]a[else]b");
    // After [else] the if is never closed; the goto before b still jumps past the end, to 4.
    EXPECT_EQ(DumpBlocks(afterElse->blocks), (Lines{"if ->3", "print data=a", "goto ->4", "print data=b"}));
    EXPECT_EQ(afterElse->warnings, (Lines{Warning(1, "if に対応する /if が見つかりません。")}));
}

TEST_F(OrvanteParserTest, WarningsAreUtf8WhenTheScriptIs) {
    // With UTF-8 as charset the warnings are UTF-8, as the literals below are; TearDown sets
    // Shift_JIS back.
    SetCharsetKind(UTF_8);
    auto parser = Parse("[&other]\n[/if]");
    EXPECT_EQ(parser->warnings, (Lines{"(1): 未知のプリプロセッサ &other が見つかりました。無視されます。",
                                       "(2): /if に対応する if が見つかりません。"}));
}

TEST_F(OrvanteParserTest, UnknownDirectiveWarningNamesIt) {
    auto parser = Parse("\n[&other]");
    // The directive's name is put between the two halves of the message as it stands in the
    // script.
    EXPECT_EQ(parser->warnings, (Lines{"(2): " + Utf8ToSjis("未知のプリプロセッサ ") + "&other" +
                                       Utf8ToSjis(" が見つかりました。無視されます。")}));
    // An unknown directive makes no block.
    EXPECT_TRUE(parser->blocks.empty());
}

TEST_F(OrvanteParserTest, LineTagsWithoutTagIni) {
    auto parser = Parse("name a, b\nplain\n");
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"plain"}));
    EXPECT_EQ(parser->warnings, (Lines{Warning(2, "スクリプト内にラインタグを見つけましたが、タグ設定ファイル"
                                                  "が見つからないため、無視されます。")}));
}

// A tag.ini that is no regular file is not waited on, nor is one larger than a text file may be
// read: line tags go as they go without one, and the log tells at its warning level (debug level
// 2) what stands under the name instead.
TEST_F(OrvanteParserTest, TagIniThatIsNoFileIsPassedOverAndNamed) {
    const std::string tagIni = (dir.Path() / "tag.ini").string();
    std::unique_ptr<CWaitingFifo> fifo;
    const struct {
        const char* what;
        std::function<void()> make;
        std::string words;
    } cases[] = {
        {"a FIFO",
         [&] {
             // The FIFO stands where tag.ini is looked for.
             fifo = std::make_unique<CWaitingFifo>(tagIni);
             ASSERT_TRUE(fifo->Made());
         },
         "は通常のファイルではありません (パイプかデバイスです)"},
        {"a folder", [&] { std::filesystem::create_directory(tagIni); }, "はファイルではなく、フォルダです"},
        {"a file too large",
         [&] {
             dir.WriteFile("tag.ini", "[name]\n0=text\n1=face\n");
             // One byte past 64 MiB: 64 << 20 is 67,108,864, so the file has 67,108,865 bytes, the
             // figure the log line names.
             std::filesystem::resize_file(tagIni, (uintmax_t(64) << 20) + 1);
         },
         "は大きすぎます (67,108,865 バイト。上限は 64 MiB)"},
        {"nothing", [] {}, ""},
    };
    std::vector<std::pair<LogLevel, std::string>> logged;
    // Log lines are captured so the tag.ini warnings can be compared; the sink is reset at the
    // end.
    SetLogSink([&logged](LogLevel level, const std::string& text) { logged.emplace_back(level, text); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no tag.ini entry, empty caches and an empty log, so nothing
        // carries over from the case before.
        fifo.reset();
        std::filesystem::remove_all(tagIni);
        ClearPackCaches();
        logged.clear();
        c.make();
        const auto start = std::chrono::steady_clock::now();
        auto parser = Parse("name a, b\nplain\n");
        // The parse must finish within ten seconds even with a FIFO as tag.ini.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"plain"}));
        EXPECT_EQ(parser->warnings,
                  (Lines{Warning(2, "スクリプト内にラインタグを見つけましたが、タグ設定ファイル"
                                    "が見つからないため、無視されます。")}));
        // Once for each of the two parses.
        const std::pair<LogLevel, std::string> line{LOG_WARNING,
                                                    "行タグ定義ファイル " + tagIni + " " + c.words};
        // The nothing case has no words and expects no log line at all.
        const decltype(logged) expected = c.words.empty() ? decltype(logged)() : decltype(logged)(2, line);
        EXPECT_EQ(logged, expected);
    }
    SetLogSink(nullptr);
}

TEST_F(OrvanteParserTest, LineTagsNameTheirArgumentsFromTagIni) {
    // Each tag.ini section names a line tag's positional arguments: name takes text and face, half
    // only text, hash takes v.
    dir.WriteFile("tag.ini", "[name]\n0=text\n1=face\n[half]\n0=text\n[hash]\n0=v\n");
    auto parser = Parse(
        "name a, b\nhalf a, b\n[&linetag allow=1 prefix=#]\n#hash x\nhash y\n*still\n[&linetag allow=0]\n"
        "name c\n");
    EXPECT_EQ(DumpBlocks(parser->blocks),
              (Lines{"name face= b text=a", "hash v=x", "print data=hash y", "print data=name c"}));
    EXPECT_EQ(parser->labels.count("still"), 1u);
    EXPECT_EQ(
        parser->warnings,
        (Lines{Warning(
            3,
            "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
            "不足しているため、無視されます。")}));
}

TEST_F(OrvanteParserTest, LinetagAllowWithoutPrefixRestoresLetters) {
    // allow=1 without a prefix makes a word at a line head a tag again.
    auto parser = Parse("[&linetag allow=0]\nword\n[&linetag allow=1]\nword\n");
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"print data=word", "word"}));
}

TEST_F(OrvanteParserTest, AutoinsertTexts) {
    // Unquoted, the command is cut at the first "]" and the rest of the tag is text.
    EXPECT_EQ(Blocks("[&autoinsert target=lineend command=[r]]\n[p]x\n"),
              (Lines{"print data=]", "p", "print data=x"}));
    // Quoted, the whole [r] is inserted after the lines ending in text, x and y, but not after the
    // tag-only line [q].
    EXPECT_EQ(Blocks("[&autoinsert target=lineend command=\"[r]\"]\n[p]x\n[q]\n[p]y\n"),
              (Lines{"p", "print data=x", "r", "q", "p", "print data=y", "r"}));
    // The line-head command goes before the lines with content, x and [p], not before the
    // blank-only line.
    EXPECT_EQ(Blocks("[&linetag allow=0][&autoinsert target=linehead command=\"[h]\"]\nx\n  \n[p]\n"),
              (Lines{"h", "print data=x", "h", "p"}));
    // The empty line and the tab-only line each get the blank-line command; the comment line ;c
    // gets none, and target=other inserts nothing.
    EXPECT_EQ(Blocks("[&linetag allow=0][&autoinsert target=blankline command=\"[b]\"]"
                     "[&autoinsert target=other command=\"[o]\"]\nx\n\n"
                     "\t\n;c\n"),
              (Lines{"print data=x", "b", "b"}));
}

TEST_F(OrvanteParserTest, LineEndInsertionKeyedByTheBlankOnABlankOnlyLine) {
    // The blank-only line is keyed by its blank and gets s from the char=" " rule; ab is then
    // followed by the addsp insertion, which shows as @.
    EXPECT_EQ(Blocks("[&linetag allow=0][&scpsupport mode=add char=\" \" command=s][&scpsupport mode=addsp "
                     "command=@x]\n"
                     "   \nab\n"),
              (Lines{"s", "print data=ab", "@"}));
}

TEST_F(OrvanteParserTest, ScpsupportModes) {
    auto parser =
        Parse("[&linetag allow=0][&scpsupport mode=add command=a][&scpsupport mode=add command=b]\nx\n"
              "[&scpsupport mode=init]\ny\n[&scpsupport mode=add command=c][&scpsupport]\nz\n"
              "[&scpsupport mode=bad]\n");
    // The two add rules without char both insert after x, in order; after mode=init y gets
    // nothing, and z gets no insertion although c was added before it.
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"print data=x", "a", "b", "print data=y", "print data=z"}));
    const std::string bad = Utf8ToSjis("&scpsupport modeパラメータが不正です。");
    // A missing mode is warned about like mode=bad, each on the line of its directive.
    EXPECT_EQ(parser->warnings, (Lines{"(5): " + bad, "(7): " + bad}));
}

TEST_F(OrvanteParserTest, CrLfFiles) {
    auto parser = Parse("[&linetag allow=0][&autoinsert target=blankline command=\"[b]\"]"
                        "[&scpsupport mode=add char=a command=ea][&scpsupport mode=add command=other]\r\n"
                        "xa\r\n\r\nya\t\r\n");
    // The \r is not part of the line's text: xa ends in a and gets ea, the \r\n-only line counts
    // as blank, and ya still gets ea past its trailing tab.
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"print data=xa", "ea", "b", "print data=ya", "ea"}));
}

TEST_F(OrvanteParserTest, InsertionsDoNotNestAndKeepTheLine) {
    auto parser = Parse("[&linetag allow=0][&autoinsert target=lineend command=\"[e]\"]"
                        "[&autoinsert target=linehead command=\"x\"]\n\nab\n");
    // The line-head insertion is itself text with a line end; inserting stops there.
    EXPECT_EQ(DumpBlocks(parser->blocks), (Lines{"print data=x", "print data=ab", "e"}));
    EXPECT_EQ(BlockLines(parser->blocks), (std::vector<int>{3, 3, 3}));
}

TEST_F(OrvanteParserTest, LabelsInsideInsertionsAreRecognised) {
    auto parser = Parse("[&autoinsert target=blankline command=\"*blank\"][a]\n\n[b]\n");
    // The label inside the blank-line insertion points at block 1, the [b] after the blank line.
    EXPECT_EQ(parser->labels.at("blank"), 1);
}

} // namespace
