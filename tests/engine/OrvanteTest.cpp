/*
 * Drives a windowless COrvante engine through its tag table, parameter evaluation, debug log,
 * jumps, calls and right-click unwinding, and round-trips CCaret through CSerializer. Each TEST_F
 * gets a fresh fixture: SetUp picks Shift_JIS, makes a temporary folder current, clears the pack
 * caches and builds an engine whose console writer appends every log line to `lines`. Tests call
 * ExecuteTag, Log, JumpTo or CallLabel, then compare `lines`, mostly through Utf8Lines. The caret
 * tests at the end need no engine and use the Write and Read helpers around CSerializer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

// Kept as UTF-8 so that the encoding test can compare it unchanged in UTF-8 mode and through
// Utf8ToSjis under Shift_JIS; it must match the engine's unknown-tag text byte for byte.
const std::string kUnknownTag = "未知のタグ、または未定義のマクロです。";

// A game folder and an engine built without a window, writing its log into `lines`.
class OrvanteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The charset outlives the fixture, so it is set here and again in TearDown; a test that
        // switches to UTF-8 cannot leak that setting into the next test.
        SetCharsetKind(SHIFT_JIS);
        // SetCurrentFolder returns false on success, so relative names such as "macro.iet" resolve
        // inside the temporary folder.
        ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
        // Clearing the pack caches both before and after each test stops files cached by one test
        // from being seen by another.
        ClearPackCaches();
        MakeEngine();
    }
    void TearDown() override {
        ClearPackCaches();
        SetCharsetKind(SHIFT_JIS);
    }

    // Tests also call this after switching the charset, so the new engine picks up the new
    // setting. `lines` is kept across the call, so callers clear it themselves.
    void MakeEngine() {
        engine = std::make_unique<COrvante>();
        // Mode 1 passes lines straight to the writer, while mode 2 keeps them in TraceBuffer
        // instead. Level 1 still shows debugprint output of level 1 but drops tag trace lines.
        engine->SetDebugMode(1);
        engine->SetDebugLevel(1);
        engine->SetConsoleWriter([this](const std::string& line) { lines.push_back(line); });
    }

    // The line number becomes the position in log lines, as in "main.iet(3):". The file comes from
    // the block if it has one, otherwise from the caret.
    CScriptBlock Block(const std::string& name, int line, const CScriptBlock::Params& params = {}) {
        CScriptBlock block(name, line);
        block.params = params;
        return block;
    }

    // Lines as UTF-8 without their line feeds, for comparisons with readable text.
    Lines Utf8Lines() const {
        Lines out;
        for (const auto& line : lines) {
            // Each line must end in exactly one line feed; substr strips that byte before the text
            // is converted from the engine's encoding.
            EXPECT_FALSE(line.empty());
            EXPECT_EQ(line.back(), '\n');
            out.push_back(engine->ToUtf8(line.substr(0, line.size() - 1)));
        }
        return out;
    }

    TempDir dir;
    std::unique_ptr<COrvante> engine;
    Lines lines;
};

TEST_F(OrvanteTest, TagTableHasAHandlerForEveryName) {
    const TagMap& table = engine->TagTable();
    // The exact number of registered names, so adding or removing a tag means changing this count.
    EXPECT_EQ(table.size(), 151u);
    for (const auto& [name, handler] : table)
        EXPECT_NE(handler, nullptr) << name;
    // The compiled blocks' jump, and a name of each family's table.
    EXPECT_TRUE(table.count(kJumpBlockName));
    for (const char* name :
         {"backloglayer", "if", "lyc", "lua", "automode", "httpget", "lyedit", "autosave", "splay",
          "debugprint", "print", "flip", "lytween", "var", "video", "lyevent", "macrodel"})
        EXPECT_TRUE(table.count(name)) << name;
    // The event tags come in "seton"/"delon" pairs, one pair for each of the 21 events.
    size_t events = 0;
    for (const auto& [name, handler] : table) {
        // rfind with position 0 only matches at the start, so this is a prefix test. substr(5)
        // removes "seton" or "delon": "setonclick" gives "click" and looks up "delonclick".
        if (name.rfind("seton", 0) == 0) {
            ++events;
            EXPECT_TRUE(table.count("delon" + name.substr(5))) << name;
        } else if (name.rfind("delon", 0) == 0) {
            EXPECT_TRUE(table.count("seton" + name.substr(5))) << name;
        }
    }
    // Only "seton" names are counted, so 21 is the number of events. A "delon" name without its
    // partner fails in the branch above.
    EXPECT_EQ(events, 21u);
    EXPECT_TRUE(table.count("setonsoundfinish") && table.count("delonclick"));

    // Accepted without effect, and without a word in the log.
    for (const char* name : {"lua", "statusbar", "vibrate", "purchase", "trophy"})
        engine->ExecuteTag(false, Block(name, 1));
    EXPECT_TRUE(lines.empty());

    // A name the engine does not know is reported with its position.
    engine->Caret().file = "main.iet";
    // The position takes the file from the caret, because the block has none, and the line from
    // the block. Parameters are echoed in tag form with their values quoted.
    engine->ExecuteTag(false, Block("nosuchtag", 3, {{"label", "x"}}));
    EXPECT_EQ(Utf8Lines(), (Lines{"main.iet(3): [nosuchtag label=\"x\"] " + kUnknownTag}));
}

TEST_F(OrvanteTest, DollarParametersAreEvaluatedOncePerDollar) {
    // `a` holds the name "b" and `b` holds 5, so each leading dollar evaluates the result once
    // more.
    engine->Variables().SetString("a", "b");
    engine->Variables().SetInt("b", 5);
    // Traced: "$a" gives "b"; "$$a" gives "b" and then 5; "$$$a" evaluates 5 once more and stays
    // 5. A lone "$" gives an empty string, and a dollar after other text leaves the value as
    // written.
    const std::pair<std::string, std::string> cases[] = {
        {"$$a", "5"}, {"$a", "b"}, {"$", ""}, {"$'x'+'y'", "xy"}, {"a$", "a$"}, {"$$$a", "5"},
    };
    for (const auto& [value, expected] : cases) {
        lines.clear();
        engine->ExecuteTag(false, Block("debugprint", 0, {{"data", value}}));
        // With no caret file, the prefix is only the line number, "(0): ".
        EXPECT_EQ(Utf8Lines(), (Lines{"(0): " + expected})) << value;
    }
    // A replayed block is evaluated too.
    lines.clear();
    engine->ExecuteTag(true, Block("debugprint", 0, {{"data", "$$a"}}));
    EXPECT_EQ(Utf8Lines(), (Lines{"(0): 5"}));
}

TEST_F(OrvanteTest, TraceShowsRawAndEvaluatedValuesIndentedByCallDepth) {
    // Level 3 logs a trace line before each traced tag. Each parameter is shown raw, followed by
    // its evaluated value in parentheses when a dollar changed it, as in data="$x"(Hi).
    engine->SetDebugLevel(3);
    engine->Caret().file = "main.iet";
    engine->Variables().SetString("x", "Hi");
    engine->ExecuteTag(false, Block("debugprint", 12, {{"data", "$x"}, {"level", "1"}}));
    // Internal blocks and replayed blocks are not traced.
    engine->ExecuteTag(false, Block("\vgoto", 4));
    // The replayed block still prints "main.iet(5): r", but it gets no trace line.
    engine->ExecuteTag(true, Block("debugprint", 5, {{"data", "r"}}));
    // The trace line uses the block's own file and shows the negative line as 7. The debugprint
    // output uses the caret's file and keeps -7.
    CScriptBlock elsewhere = Block("debugprint", -7, {{"data", "e"}});
    elsewhere.file = "other.iet";
    // Two calls deep.
    ASSERT_FALSE(engine->CallLabel("", "", true));
    ASSERT_FALSE(engine->CallLabel("", "", true));
    // The calls cleared the caret's file, so it is set again for the output line's position.
    engine->Caret().file = "main.iet";
    engine->ExecuteTag(false, elsewhere);
    EXPECT_EQ(Utf8Lines(), (Lines{
                               "main.iet(12): [debugprint data=\"$x\"(Hi) level=\"1\"]",
                               "main.iet(12): Hi",
                               "main.iet(5): r",
                               "    other.iet(7): [debugprint data=\"e\"]",
                               "    main.iet(-7): e",
                           }));

    // Level 1 drops trace lines.
    lines.clear();
    engine->SetDebugLevel(1);
    engine->ExecuteTag(false, Block("debugprint", 2, {{"data", "d"}, {"level", "1"}}));
    // Only the debugprint output, of level 1, survives; its trace line is dropped.
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(OrvanteTest, NamesOutsideTheTableCallTheMacroOfTheLastMacroFile) {
    // macro.iet defines mymacro and also a label named debugprint. more.iet also defines mymacro,
    // after a block [c].
    dir.WriteFile("macro.iet", "*mymacro\n[a]\n*debugprint\n[b]\n");
    dir.WriteFile("more.iet", "[c]\n*mymacro\n[d]\n");
    engine->Caret().file = "main.iet";
    engine->Caret().index = 7;
    engine->ExecuteTag(false, Block("macroadd", 0, {{"file", "macro.iet"}}));
    engine->ExecuteTag(false, Block("macroadd", 0, {{"file", "more.iet"}}));
    engine->Variables().SetInt("x", 3);
    // mymacro is not a table tag, so it calls the macro from more.iet, the last file added that
    // defines it. The caller's place, main.iet at index 7, goes onto the call stack.
    engine->ExecuteTag(false, Block("mymacro", 1, {{"text", "$x"}, {"raw", "y"}}));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(engine->Caret().file, "more.iet");
    EXPECT_EQ(engine->Caret().index, 1);
    // The call also opens one variable frame holding the parameters. "text" is evaluated from "$x"
    // to "3", and "raw" stays "y".
    ASSERT_EQ(engine->CallStack().size(), 1u);
    EXPECT_EQ(engine->CallStack().back().index, 7);
    ASSERT_EQ(engine->Variables().FrameCount(), 1u);
    EXPECT_EQ(engine->Variables().EvaluateToString("text"), "3");
    EXPECT_EQ(engine->Variables().EvaluateToString("raw"), "y");

    // Only macro.iet knows this one; a tag of the table never becomes a macro.
    engine->ExecuteTag(false, Block("debugprint", 0, {{"data", "tag"}}));
    // The debugprint tag ran, with no macro call. The two-space indent is the one call level of
    // the macro.
    EXPECT_EQ(Utf8Lines(), (Lines{"  more.iet(0): tag"}));
    EXPECT_EQ(engine->CallStack().size(), 1u);
    engine->ExecuteTag(false, Block("macrodel", 0, {{"file", "macro.iet"}}));
    // After macrodel, neither remaining file defines nomacro, so no call is made and the caret
    // stays in more.iet.
    engine->ExecuteTag(false, Block("nomacro", 0));
    EXPECT_EQ(engine->CallStack().size(), 1u);
    EXPECT_EQ(engine->Caret().file, "more.iet");
}

TEST_F(OrvanteTest, SecretParametersAreMaskedInTraceAndErrorLines) {
    engine->SetDebugLevel(3);
    engine->Variables().SetString("pw", "hunter2");
    // id and pass are both masked as "****", and so is the evaluated value of pass. Parameters
    // appear sorted by name, so file, id, pass, whatever order they were given in.
    engine->ExecuteTag(false, Block("unison", 0, {{"id", "me"}, {"pass", "$pw"}, {"file", "s.dat"}}));
    // No server: the exchange and the post fail at once, with an error line each.
    engine->ExecuteTag(false, Block("httppost", 0, {{"key0", "user"}, {"value0", "secret"}, {"key1", "k"}}));
    const Lines got = Utf8Lines();
    // value0 is masked while key values are shown. key1 has no matching value or file parameter,
    // so the post fails with a parameter error instead of a connection error.
    EXPECT_EQ(got, (Lines{
                       "[unison file=\"s.dat\" id=\"****\" pass=\"****\"(****)]",
                       "[unison file=\"s.dat\" id=\"****\" pass=\"****\"] サーバへの接続に失敗しました",
                       "[httppost key0=\"user\" key1=\"k\" value0=\"****\"]",
                       "[httppost key0=\"user\" key1=\"k\" value0=\"****\"] "
                       "key1パラメータに対応する value1パラメータまたは file1パラメータがありません。",
                   }));
}

TEST_F(OrvanteTest, LongMessagesAreCutBeforeAWholeCharacter) {
    const std::string sjisA = "\x82\xa0"; // a two-byte character
    // The two lengths straddle the limit. With kLogBufferSize-3 letters, the two-byte character
    // ends just before the last byte, which the terminator needs. With kLogBufferSize-2 letters it
    // would cross the limit, so it is dropped whole and never split.
    for (size_t ascii : {COrvante::kLogBufferSize - 3, COrvante::kLogBufferSize - 2}) {
        lines.clear();
        const std::string text = std::string(ascii, 'a') + sjisA + "tail";
        // Log formats like printf. "tail" is past the limit in both cases and never appears.
        engine->Log(1, "%s", text.c_str());
        ASSERT_EQ(lines.size(), 1u);
        const std::string& line = lines[0];
        // 10,237 + 2 fits exactly; at 10,238 the character would cross the limit and goes whole.
        const std::string expected = ascii + 2 <= COrvante::kLogBufferSize - 1
                                         ? std::string(ascii, 'a') + sjisA
                                         : std::string(ascii, 'a');
        EXPECT_EQ(line, expected + "\n") << ascii;
    }
}

TEST_F(OrvanteTest, JapaneseMessagesFollowTheEngineEncoding) {
    engine->ExecuteTag(false, Block("x", 0));
    EXPECT_EQ(lines, (Lines{"[x] " + Utf8ToSjis(kUnknownTag) + "\n"}));

    SetCharsetKind(UTF_8);
    lines.clear();
    // The engine is rebuilt so it follows the UTF-8 setting; the message then arrives unchanged.
    MakeEngine();
    CScriptBlock elsewhere = Block("x", -7);
    elsewhere.file = "other.iet";
    engine->ExecuteTag(false, elsewhere);
    engine->ExecuteTag(false, Block("x", -7)); // negative line without a file: no position
    EXPECT_EQ(lines, (Lines{"other.iet(7): [x] " + kUnknownTag + "\n", "[x] " + kUnknownTag + "\n"}));
}

TEST_F(OrvanteTest, DebugModeTwoKeepsABoundedTraceOfWholeLines) {
    engine->SetDebugMode(2);
    const std::string text(1000, 'q');
    for (int i = 0; i < 3000; ++i)
        engine->Log(1, "%d %s", i, text.c_str());
    EXPECT_TRUE(lines.empty());
    const std::string& trace = engine->TraceBuffer();
    EXPECT_LE(trace.size(), COrvante::kMaxTraceBytes);
    EXPECT_GT(trace.size(), COrvante::kMaxTraceBytes / 2);
    // 3,000 lines of about a kilobyte far exceed kMaxTraceBytes, so the oldest lines must have
    // been dropped. Keeping more than half shows the buffer trims only as much as it needs.
    EXPECT_EQ(trace.substr(trace.size() - 1007, 6), "\n2999 ");
    // Trimming cuts at a line boundary, so the buffer never starts with the remains of a line of
    // q's.
    EXPECT_NE(trace.front(), 'q'); // starts with a whole line
    engine->SetDebugMode(0);
    // Mode 0 sends nothing to the writer.
    engine->Log(0, "x");
    EXPECT_TRUE(lines.empty());
}

// A border that counts the looks that say what stands under a name, beyond opening it.
class LookingFileSystem : public CPosixFileSystem {
public:
    using CPosixFileSystem::CPosixFileSystem;
    // Each override counts one look and then passes the call unchanged to CPosixFileSystem.
    FileTrouble ExamineFile(const std::string& path, CharsetKind kind) override {
        ++looks;
        return CPosixFileSystem::ExamineFile(path, kind);
    }
    std::string ToNativePath(const std::string& path, CharsetKind kind) override {
        ++looks;
        return CPosixFileSystem::ToNativePath(path, kind);
    }
    bool RealPath(const std::string& path, CharsetKind kind, std::string& real) override {
        ++looks;
        return CPosixFileSystem::RealPath(path, kind, real);
    }
    // The test resets this to zero before each case.
    int looks = 0;
};

// A script that loads opens tag.ini; what stands under the name instead of a file is looked at
// only where the line that names it is logged, at debug level 2, and a name that holds nothing,
// as in most games, costs one look there.
TEST_F(OrvanteTest, TagIniIsLookedAtOnlyWhereItsLineIsLogged) {
    const auto border = std::make_shared<LookingFileSystem>(dir.Path().string());
    const std::shared_ptr<IFileSystem> saved = GetFileSystem();
    SetFileSystem(border);
    // The line expected at level 2 when tag.ini is a folder, built with the real path of the
    // temporary folder.
    const std::string folder =
        "行タグ定義ファイル " + (dir / "tag.ini") + " はファイルではなく、フォルダです";
    // looks -1 means "at least one". Level 1 never looks, even at a folder. Level 2 with a folder
    // looks and logs the line. Level 2 with nothing named tag.ini looks exactly once and logs
    // nothing.
    const struct {
        int level;
        std::string name;
        bool tagIniFolder;
        int looks;
        Lines logged;
    } cases[] = {
        {1, "a", true, 0, {}}, {2, "b", true, -1, {folder}}, {1, "c", true, 0, {}}, {2, "d", false, 1, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // tag.ini is removed before each case and made again as a folder only where the case asks
        // for it.
        std::filesystem::remove_all(dir.Path() / "tag.ini");
        if (c.tagIniFolder) std::filesystem::create_directory(dir.Path() / "tag.ini");
        // Clearing the caches makes each load examine tag.ini again instead of using an earlier
        // result.
        ClearPackCaches();
        dir.WriteFile(c.name + ".iet", "[r]\n");
        engine->SetDebugLevel(c.level);
        border->looks = 0;
        lines.clear();
        std::string name = c.name;
        // The name has no ".iet" although the file was written as name + ".iet". LoadScript takes
        // the name by reference and returns false on success.
        EXPECT_FALSE(engine->LoadScript(name));
        if (c.looks < 0) {
            EXPECT_GT(border->looks, 0);
        } else {
            EXPECT_EQ(border->looks, c.looks);
        }
        EXPECT_EQ(Utf8Lines(), c.logged);
    }
    SetFileSystem(saved);
}

TEST_F(OrvanteTest, JumpCallAndReturnMoveTheCaret) {
    // In main.iet the label "here" falls at index 2, and in sub.iet "entry" falls at index 1, as
    // the checks below expect.
    dir.WriteFile("main.iet", "[a]\n[b]\n*here\n[c]\n");
    dir.WriteFile("sub.iet", "[s]\n*entry\n[t]\n");
    std::string boot = "main.iet";
    ASSERT_FALSE(engine->LoadScript(boot));
    engine->Caret() = CCaret("main.iet", 2);

    // Failures leave position, status and waits alone.
    engine->Caret().waitTime = true;
    engine->Caret().SetStatus(COrvante::STATUS_CLICK_WAIT);
    // JumpTo and CallLabel return true on failure: an unknown label, or a file that does not
    // exist.
    EXPECT_TRUE(engine->JumpTo("nowhere", ""));
    EXPECT_TRUE(engine->JumpTo("", "missing.iet"));
    EXPECT_TRUE(engine->CallLabel("missing.iet", "x", false));
    EXPECT_EQ(engine->Caret().index, 2);
    EXPECT_TRUE(engine->Caret().waitTime);
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_CLICK_WAIT);
    EXPECT_TRUE(engine->CallStack().empty());
    EXPECT_EQ(engine->Variables().FrameCount(), 0u);

    // A jump during a click wait runs again; no label means the first block.
    EXPECT_FALSE(engine->JumpTo("here", ""));
    EXPECT_EQ(engine->Caret().index, 2);
    EXPECT_EQ(engine->Caret().status, COrvante::STATUS_RUN);
    EXPECT_EQ(engine->Caret().previousStatus, COrvante::STATUS_RUN);
    EXPECT_FALSE(engine->Caret().waitTime);
    // With both names empty, the jump goes to index 0 of the current file.
    EXPECT_FALSE(engine->JumpTo("", ""));
    EXPECT_EQ(engine->Caret().index, 0);

    // A call keeps the caller's place and queue; the return brings them back.
    engine->Caret().index = 1;
    engine->Caret().insertedBlocks.push_back(CScriptBlock("queued"));
    // "sub" without an extension reaches sub.iet. The callee starts with an empty insertion queue
    // and one variable frame.
    EXPECT_FALSE(engine->CallLabel("sub", "entry", false));
    EXPECT_EQ(engine->Caret().file, "sub.iet");
    EXPECT_EQ(engine->Caret().index, 1);
    EXPECT_TRUE(engine->Caret().insertedBlocks.empty());
    EXPECT_EQ(engine->Variables().FrameCount(), 1u);
    EXPECT_FALSE(engine->CallLabel("", "", true)); // an event handler's call of its own
    EXPECT_EQ(engine->Caret().file, "");
    // Both calls are on the stack: the one into sub.iet and the empty-named one.
    EXPECT_EQ(engine->CallStack().size(), 2u);
    // Each return pops one call and restores its file, index and queue. A third return finds the
    // stack empty, fails, and leaves the caret in main.iet.
    EXPECT_FALSE(engine->ReturnFromCall());
    EXPECT_FALSE(engine->ReturnFromCall());
    EXPECT_EQ(engine->Caret().file, "main.iet");
    EXPECT_EQ(engine->Caret().index, 1);
    ASSERT_EQ(engine->Caret().insertedBlocks.size(), 1u);
    EXPECT_EQ(engine->Variables().FrameCount(), 0u);
    EXPECT_TRUE(engine->ReturnFromCall());
    EXPECT_EQ(engine->Caret().file, "main.iet");
}

TEST_F(OrvanteTest, RightClickUnwindingStopsWithTheCallStack) {
    dir.WriteFile("rclick.iet", "[r]\n*inner\n[i]\n");
    engine->Caret() = CCaret("main.iet", 0);
    ASSERT_FALSE(engine->CallLabel("rclick.iet", "", false));
    // The right-click script is marked as entered with depth 0. The next two calls inside it raise
    // the depth to 2.
    engine->SetRightClickState(true, 0);
    ASSERT_FALSE(engine->CallLabel("", "inner", false));
    ASSERT_FALSE(engine->CallLabel("", "inner", false));
    // ReturnToRightClickScript pops exactly these two calls, so the call into rclick.iet stays.
    EXPECT_EQ(engine->RightClickDepth(), 2);
    engine->ReturnToRightClickScript();
    EXPECT_EQ(engine->CallStack().size(), 1u); // the call into the right-click script stays
    EXPECT_TRUE(engine->IsInRightClickScript());
    EXPECT_FALSE(engine->ReturnFromCall());
    EXPECT_FALSE(engine->IsInRightClickScript());

    // A depth that the stack cannot back ends with the stack.
    engine->SetRightClickState(true, 5);
    // Depth 5 with only one call on the stack: the unwinding pops that call, finds the stack
    // empty, stops there and sets the depth back to 0.
    engine->ReturnToRightClickScript();
    EXPECT_TRUE(engine->CallStack().empty());
    EXPECT_EQ(engine->RightClickDepth(), 0);
}

// ---- the caret in the archive ----

MemoryPtr Write(CCaret& caret, bool untagged = false) {
    // Writes the tagged form by default, or the untagged form when asked; Finish hands back the
    // bytes.
    CSerializer archive;
    archive.SetUntagged(untagged);
    caret.Serialize(archive);
    return archive.Finish();
}

// Starts from a copy of `start`, so a test can see which fields the archive leaves untouched.
// OpenForRead returns false on success.
CCaret Read(MemoryPtr bytes, const CCaret& start = {}, bool untagged = false) {
    CCaret caret = start;
    CSerializer archive;
    EXPECT_FALSE(archive.OpenForRead(std::move(bytes)));
    archive.SetUntagged(untagged);
    caret.Deserialize(archive);
    return caret;
}

TEST(OrvanteCaretTest, RoundTripKeepsThePlaceAndDropsWaits) {
    CCaret caret("main.iet", 42);
    caret.insertedBlocks.push_back(CScriptBlock("first", "k", "v", 3));
    caret.insertedBlocks.push_back(CScriptBlock("second", 4));
    caret.currentBlock = CScriptBlock("now", "p", "q", 9);
    caret.waitSe = true;
    // A wait end beyond 32 bits. It still reads back as 0 because waits are not kept.
    caret.waitUntil = 5'000'000'000ull;
    // The tagged and untagged forms must both give the same caret.
    for (bool untagged : {false, true}) {
        const CCaret back = Read(Write(caret, untagged), {}, untagged);
        EXPECT_EQ(back.file, "main.iet");
        EXPECT_EQ(back.index, 42);
        ASSERT_EQ(back.insertedBlocks.size(), 2u);
        EXPECT_TRUE(back.insertedBlocks[0].Equals(caret.insertedBlocks[0]));
        EXPECT_TRUE(back.insertedBlocks[1].Equals(caret.insertedBlocks[1]));
        EXPECT_TRUE(back.currentBlock.Equals(caret.currentBlock));
        EXPECT_FALSE(back.IsWaiting());
        EXPECT_EQ(back.waitUntil, 0u);
    }
}

TEST(OrvanteCaretTest, SavedStatusIsTheOneToComeBackTo) {
    using S = COrvante::STATUS;
    struct Case {
        bool waiting;
        S status, previous, restored, restoredPrevious;
    };
    // For example, waiting in WAIT with previous RUN comes back as RUN with previous WAIT. BACKLOG
    // comes back as its previous status, CLICK_WAIT.
    const Case cases[] = {
        {true, S::STATUS_WAIT, S::STATUS_RUN, S::STATUS_RUN, S::STATUS_WAIT},
        {false, S::STATUS_BACKLOG, S::STATUS_CLICK_WAIT, S::STATUS_CLICK_WAIT, S::STATUS_CLICK_WAIT},
        {false, S::STATUS_STOP, S::STATUS_RUN, S::STATUS_STOP, S::STATUS_RUN},
        {false, S::STATUS_WAIT, S::STATUS_STOP, S::STATUS_WAIT, S::STATUS_STOP},
    };
    for (const auto& c : cases) {
        CCaret caret("f", 1);
        caret.status = c.status;
        caret.previousStatus = c.previous;
        caret.waitTime = c.waiting;
        const CCaret back = Read(Write(caret));
        // On a failure, `<< c.status` prints the enum's number to show which case broke.
        EXPECT_EQ(back.status, c.restored) << c.status;
        EXPECT_EQ(back.previousStatus, c.restoredPrevious) << c.status;
    }
}

TEST(OrvanteCaretTest, QueueFieldAndOldWaitFieldAreReadAsPresent) {
    CCaret start("old", 1);
    start.insertedBlocks.push_back(CScriptBlock("kept"));

    // No field 6: the queue stays. An old archive's field 5 sets the wait end.
    CSerializer archive;
    // Only field 3, the file, and the old field 5 are written. The index, 1, and the queue are
    // left as they were in `start`.
    archive.WriteString("new", 3);
    const uint32_t oldWait = 1234;
    archive.WriteField(oldWait, 5);
    CCaret back = Read(archive.Finish(), start);
    EXPECT_EQ(back.file, "new");
    EXPECT_EQ(back.index, 1);
    EXPECT_EQ(back.insertedBlocks.size(), 1u);
    EXPECT_EQ(back.waitUntil, 1234u);

    // Field 6 with count 0 empties it; a count the data cannot back empties it too, at once.
    for (uint32_t count : {0u, 0xFFFFFFFFu, 3u}) {
        // Each archive holds the count and then a single serialized block. A count of 3 or
        // 0xFFFFFFFF is more than that one block can back.
        CSerializer counted;
        counted.WriteField(count, 6);
        counted.BeginObject(0);
        CScriptBlock("one").Serialize(counted);
        counted.EndObject();
        back = Read(counted.Finish(), start);
        // A count the data cannot back leaves the queue empty, the same as count 0.
        EXPECT_TRUE(back.insertedBlocks.empty()) << count;
    }
}

} // namespace
