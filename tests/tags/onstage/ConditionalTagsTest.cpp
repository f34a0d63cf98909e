/*
 * Runs conditional, file and macro tags on an engine that is not booted, using the fixture's
 * temporary folder, script loading and log lines. The branching tests write main.iet, and RunMain
 * then steps through it the way the interpreter does and collects the debugprint output. The caret
 * position after each conditional shows which jump was taken. The file tests swap in a file system
 * that serves a truncated stream, to show that copy leaves no partial output. The macro tests
 * check the order in which label lookup searches the macro files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "core/FileHelpers.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "support/TempDir.h"
#include "tags/ConditionalTags.h"
#include "tags/ModeTags.h"
#include "tags/onstage/UnbootedEngineFixture.h"

namespace {

using Lines = std::vector<std::string>;

// A stream that claims more bytes than it holds: a source that ends early while copied.
class ShortStream : public IFileStream {
public:
    // Serves the held bytes from position onward and returns fewer than asked once they run out.
    // For example, a read of 10 at 0 yields 3, and every later read yields 0.
    size_t Read(void* buffer, size_t count) override {
        const size_t at = static_cast<size_t>(position);
        const size_t left = at < kHeld.size() ? kHeld.size() - at : 0;
        const size_t n = std::min(left, count);
        std::memcpy(buffer, kHeld.data() + at, n);
        position += static_cast<int64_t>(n);
        return n;
    }
    size_t Write(const void*, size_t) override { return 0; }
    bool Seek(int64_t offset, int origin) override {
        // Origin 0 is absolute and 1 is relative to position, while any other origin is relative
        // to kClaimed. Seeking to the end and asking Tell therefore sees 3000000 bytes, far more
        // than Read delivers.
        position = (origin == 0 ? 0 : origin == 1 ? position : kClaimed) + offset;
        return false;
    }
    int64_t Tell() override { return position; }
    bool Flush() override { return false; }

private:
    const std::string kHeld = "abc";
    static constexpr int64_t kClaimed = 3000000;
    int64_t position = 0;
};

// The real border, except that "short.bin" opens as a ShortStream.
class ShortReadFileSystem : public IFileSystem {
public:
    explicit ShortReadFileSystem(std::shared_ptr<IFileSystem> real) : real(std::move(real)) {}
    std::unique_ptr<IFileStream> OpenRead(const std::string& path, CharsetKind kind) override {
        // An exact string match, so only the path "short.bin" as passed in is intercepted.
        if (path == "short.bin") return std::make_unique<ShortStream>();
        return real->OpenRead(path, kind);
    }
    std::unique_ptr<IFileStream> CreateWrite(const std::string& p, CharsetKind k) override {
        return real->CreateWrite(p, k);
    }
    bool CreateFolder(const std::string& p, CharsetKind k) override { return real->CreateFolder(p, k); }
    bool RemoveFile(const std::string& p, CharsetKind k) override { return real->RemoveFile(p, k); }
    bool RenameFile(const std::string& f, const std::string& t, CharsetKind k) override {
        return real->RenameFile(f, t, k);
    }
    bool GetModifiedTime(const std::string& p, CharsetKind k, int64_t& s) override {
        return real->GetModifiedTime(p, k, s);
    }
    bool FileExists(const std::string& p, CharsetKind k) override { return real->FileExists(p, k); }
    bool FolderExists(const std::string& p, CharsetKind k) override { return real->FolderExists(p, k); }
    bool ListFolder(const std::string& p, CharsetKind k, std::vector<std::string>& n) override {
        return real->ListFolder(p, k, n);
    }
    bool SetCurrentFolder(const std::string& p, CharsetKind k) override {
        return real->SetCurrentFolder(p, k);
    }
    std::string GetCurrentFolder(CharsetKind k) override { return real->GetCurrentFolder(k); }
    std::string ToNativePath(const std::string& p, CharsetKind k) override {
        return real->ToNativePath(p, k);
    }

private:
    std::shared_ptr<IFileSystem> real;
};

class ConditionalTagsTest : public UnbootedEngineFixture {
protected:
    // Runs "main.iet" from its first block to its end as the interpreter does (the index
    // moves past a block before it runs) and returns what its debugprint blocks printed.
    // Each printed block adds one to the variable "i", standing in for a counting tag.
    Lines RunMain() {
        std::string name = "main.iet";
        EXPECT_FALSE(engine->LoadScript(name));
        const auto& blocks = engine->Scripts().scripts.at(name);
        engine->Caret() = CCaret(name, 0);
        lines.clear();
        Lines printed;
        // The 1000-step cap keeps a runaway loop from hanging the test. If the cap is hit, the
        // index check after the loop fails.
        for (int steps = 0; steps < 1000 && engine->Caret().index < static_cast<int32_t>(blocks.size());
             ++steps) {
            // The block is copied and the index advanced before ExecuteTag, so a tag that moves
            // the caret overrides the increment.
            const CScriptBlock block = *blocks[static_cast<size_t>(engine->Caret().index++)];
            engine->ExecuteTag(false, block);
            if (block.name != "debugprint") continue;
            // i is raised after each print, so a loop testing $i<3 prints 0, 1 and 2 and then
            // stops.
            engine->Variables().SetInt("i", engine->Variables().GetInt("i") + 1);
            // Keeps what follows the first ": " of the newest log line, which drops the prefix
            // written before the data.
            printed.push_back(lines.back().substr(lines.back().find(": ") + 2));
        }
        EXPECT_EQ(engine->Caret().index, static_cast<int32_t>(blocks.size()));
        return printed;
    }
};

TEST_F(ConditionalTagsTest, NestedIfElseifElseChooseOneBranch) {
    dir.WriteFile("main.iet",
                  "[if estimate=\"$v>=1\"]\n"
                  "[if estimate=\"$v==1\"]\n[debugprint data=one]\n[else]\n[debugprint data=many]\n[/if]\n"
                  "[elseif estimate=\"$v==0\"]\n[debugprint data=zero]\n"
                  "[elseif estimate=$v]\n[debugprint data=negative]\n"
                  "[/if]\n[debugprint data=end]\n");
    // For v = -2, "$v>=1" and "$v==0" are false, and estimate=$v is -2, which is non-zero, so the
    // third branch prints "negative".
    const std::pair<int, Lines> cases[] = {
        {1, {"one", "end"}},
        {3, {"many", "end"}},
        {0, {"zero", "end"}},
        {-2, {"negative", "end"}},
    };
    for (const auto& [value, expected] : cases) {
        engine->Variables().SetInt("v", value);
        EXPECT_EQ(RunMain(), expected) << value;
    }
}

TEST_F(ConditionalTagsTest, LoopRetestsItsConditionOnEveryPass) {
    dir.WriteFile("main.iet",
                  "[loop estimate=\"$i<3\"]\n[debugprint data=\"$i\"]\n[/loop]\n[debugprint data=end]\n");
    EXPECT_EQ(RunMain(), (Lines{"0", "1", "2", "end"}));
}

TEST_F(ConditionalTagsTest, FalseConditionWithoutATargetEndsTheFile) {
    // Neither an unclosed "if" nor a target outside the file goes back to the first block.
    dir.WriteFile("main.iet", "[debugprint data=start]\n[if estimate=0]\n[debugprint data=never]\n");
    EXPECT_EQ(RunMain(), (Lines{"start"}));
    // "-3", "4" (past the three blocks), "x1" and "" are all treated as no target. The estimate
    // "0x10" reads as 0 because reading stops at the x, so the false elseif at block 2 moves to
    // index 3, the end.
    for (const char* target : {"-3", "4", "x1", ""}) {
        engine->Caret() = CCaret("main.iet", 2);
        Run("elseif", {{"estimate", "0x10"}, {kJumpTargetKey, target}});
        EXPECT_EQ(engine->Caret().index, 3) << target;
    }
    // A loop with no estimate counts as false and jumps, and the target " +1" reads as 1 after the
    // whitespace and sign.
    Run("loop", {{kJumpTargetKey, " +1"}});
    EXPECT_EQ(engine->Caret().index, 1);
    // A true condition leaves the position alone.
    engine->Caret().index = 2;
    // " +2abc" reads as 2, which is non-zero, so the condition holds and target 1 is not taken.
    Run("if", {{"estimate", " +2abc"}, {kJumpTargetKey, "1"}});
    EXPECT_EQ(engine->Caret().index, 2);
}

TEST_F(ConditionalTagsTest, FileCopiesWholeFilesOrNothing) {
    // The file is 1.5 million bytes with a repeating pattern, so a copy that dropped, repeated or
    // reordered a chunk would not compare equal.
    std::string big(1500000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    dir.WriteFile("src.bin", big);
    // The folders out/deep do not exist beforehand, and no copy.bin.partial may remain beside the
    // finished copy.
    Run("file", {{"command", "copy"}, {"src", "src.bin"}, {"dst", "out/deep/copy.bin"}});
    EXPECT_EQ(dir.ReadFile("out/deep/copy.bin"), big);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/deep/copy.bin.partial"));

    // A source that ends before its size leaves the destination as it was.
    dir.WriteFile("keep.bin", "old");
    const auto real = GetFileSystem();
    // With the process file system swapped, short.bin ends after 3 of its claimed 3000000 bytes.
    // real is restored before the checks so that later reads reach the disk.
    SetFileSystem(std::make_shared<ShortReadFileSystem>(real));
    Run("file", {{"command", "copy"}, {"src", "short.bin"}, {"dst", "keep.bin"}});
    Run("file", {{"command", "copy"}, {"src", "short.bin"}, {"dst", "new/fresh.bin"}});
    SetFileSystem(real);
    EXPECT_EQ(dir.ReadFile("keep.bin"), "old");
    EXPECT_FALSE(std::filesystem::exists(dir / "new/fresh.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "new/fresh.bin.partial"));
    EXPECT_FALSE(std::filesystem::exists(dir / "keep.bin.partial"));

    Run("file", {{"command", "copy"}, {"src", "missing.bin"}, {"dst", "m.bin"}});
    // keep.bin is a file, so nothing can be created beneath it, which produces the write-side
    // error.
    Run("file", {{"command", "copy"}, {"src", "src.bin"}, {"dst", "keep.bin/inside.bin"}});
    EXPECT_FALSE(std::filesystem::exists(dir / "m.bin"));
    const std::string read = "ファイルの読み込みに失敗しました。";
    // One line per failure, in call order. The `read` message appears for both short reads,
    // another message for the missing source, and a third for the blocked destination. The
    // successful first copy logs nothing.
    EXPECT_EQ(lines,
              (Lines{
                  "(1): [file command=\"copy\" dst=\"keep.bin\" src=\"short.bin\"] " + read,
                  "(1): [file command=\"copy\" dst=\"new/fresh.bin\" src=\"short.bin\"] " + read,
                  "(1): [file command=\"copy\" dst=\"m.bin\" src=\"missing.bin\"] ファイルが見つかりません。",
                  "(1): [file command=\"copy\" dst=\"keep.bin/inside.bin\" src=\"src.bin\"] "
                  "書き込み先ファイルが作成できません。",
              }));
}

TEST_F(ConditionalTagsTest, FileDeletesSilentlyAndIgnoresOtherCommands) {
    dir.WriteFile("gone.txt", "x");
    dir.WriteFile("stay.txt", "y");
    // Commands match case-sensitively, so "Delete" leaves stay.txt alone. Deleting a missing file
    // and running an unknown command such as clear_cache both log nothing.
    Run("file", {{"command", "delete"}, {"target", "gone.txt"}});
    Run("file", {{"command", "delete"}, {"target", "never.txt"}});
    Run("file", {{"command", "Delete"}, {"target", "stay.txt"}});
    Run("file", {{"command", "clear_cache"}});
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "stay.txt"));
    EXPECT_TRUE(lines.empty());
}

TEST_F(ConditionalTagsTest, MacroListKeepsOneEntryPerFile) {
    // Re-adding a listed file does not duplicate it, and deleting an unlisted one is ignored.
    // Adding and then deleting macro.iet leaves a.iet and b.iet in the order they were added.
    Run("macroadd", {{"file", "macro.iet"}});
    Run("macroadd", {{"file", "a.iet"}});
    Run("macroadd", {{"file", "a.iet"}});
    Run("macroadd", {{"file", "b.iet"}});
    Run("macrodel", {{"file", "nothere.iet"}});
    Run("macrodel", {{"file", "macro.iet"}});
    EXPECT_EQ(engine->Conditional().MacroFiles(), (std::vector<std::string>{"a.iet", "b.iet"}));

    // The file added last is searched first.
    dir.WriteFile("a.iet", "*greet\n[debugprint data=a]\n");
    dir.WriteFile("b.iet", "*greet\n[debugprint data=b]\n");
    // Running greet moves the caret into the macro file holding the *greet label. b.iet, added
    // last, is searched first, and once it is removed a.iet supplies the label.
    engine->Caret() = CCaret("main.iet", 0);
    Run("greet");
    EXPECT_EQ(engine->Caret().file, "b.iet");
    Run("macrodel", {{"file", "b.iet"}});
    Run("greet");
    EXPECT_EQ(engine->Caret().file, "a.iet");
}

} // namespace
