// The methods of script control that reach files: include, file, isFileExists and
// setMagicPath, over plain files of a game folder, its root pack and aliases.

#include <memory>

#include "LuaHostFixture.h"
#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "platform/null/MemoryRenderWindow.h"
#include "platform/posix/PosixFileSystem.h"
#include "stage/Stage.h"
#include "support/PackBuilder.h"
#include "support/TempDir.h"
#include "text/FontRenderer.h"
#include "text/GlyphCache.h"

namespace {

class ScriptFilesTest : public LuaHostFixture {
protected:
    // Each test starts on a POSIX file system whose current folder is the temporary folder, and
    // SetCurrentFolder must return false there for the test to go on. The pack caches are cleared
    // so that a root.pfs read before is read again.
    void SetUp() override {
        SetFileSystem(std::make_shared<CPosixFileSystem>());
        ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
        ClearPackCaches();
        SetRootPackName("root.pfs");
    }
    // Puts back what the tests change: the "mp" alias, the pack caches, the root pack name and the
    // file system. The next test then starts from the same state.
    void TearDown() override {
        SetMagicPath("mp", "");
        ClearPackCaches();
        SetRootPackName("root.pfs");
        SetFileSystem(std::make_shared<CPosixFileSystem>());
    }
    // Wraps the body in a function test_(e) and calls it with the engine object. A failed
    // definition returns Run's error, and a call for which CallFunction returns true returns its
    // result text. An empty string therefore means the body ran without a Lua error.
    std::string Call(const std::string& body) {
        const std::string error = Run("function test_(e)\n" + body + "\nend");
        if (!error.empty()) return error;
        return lua.CallFunction("test_") ? lua.ResultText() : "";
    }

    TempDir dir;
};

TEST_F(ScriptFilesTest, IncludeRunsAPlainFileOnceAndElseThePackEntry) {
    const std::string plain = dir / "plain.lua";
    dir.WriteFile("plain.lua", "#!/usr/bin/lua\n"
                               "shebang = debug.getinfo(1, 'l').currentline\n"
                               "function fromFile(e)\n  e:debug('hi')\nend");
    // Each failing file has a good twin in the pack, which must not run in its place.
    dir.WriteFile("runfail.lua", "ran = (ran or 0) + 1\nerror('boom')");
    dir.WriteFile("loadfail.lua", "x = = 1");
    dir.WriteFile("root.pfs", BuildPack({{"packed.lua", "packed = (packed or 0) + 1\nerror('late')"},
                                         {"runfail.lua", "ran = (ran or 0) + 100"},
                                         {"loadfail.lua", "fromPack = true"}},
                                        {}));
    // Each name with the console lines that its include writes. Errors go to the console, not to
    // the caller.
    const struct {
        const char* name;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain.lua", {}},
        {"runfail.lua", {"Lua: " + dir / "runfail.lua" + ":2: boom\n"}},
        {"loadfail.lua", {"Lua: " + dir / "loadfail.lua" + ":1: unexpected symbol near '='\n"}},
        // From the pack the chunk is named as the script named it.
        {"packed.lua", {"Lua: [string \"packed.lua\"]:2: late\n"}},
        {"absent.lua", {"Lua: includeで対象のファイルが見つかりません\n"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Call(std::string("e:include('") + c.name + "')"), "") << c.name;
        EXPECT_EQ(TakeConsole(), c.lines) << c.name;
    }
    EXPECT_EQ(Global("shebang"), "2");
    // The file ran once; its pack twin would have added 100.
    EXPECT_EQ(Global("ran"), "1");
    EXPECT_EQ(Global("fromPack"), "nil");
    EXPECT_EQ(Global("packed"), "1");

    // A file that includes itself ends at Lua's limit of nested C calls, reported once.
    dir.WriteFile("self.lua", "depth = (depth or 0) + 1\nengine:include('self.lua')");
    // The global "engine" lets self.lua reach the engine object from its own chunk.
    ASSERT_EQ(Call("engine = e e:include('self.lua')"), "");
    const std::vector<std::string> lines = TakeConsole();
    ASSERT_EQ(lines.size(), 1u);
    // Written by the deepest include that returned, from the file's own line 2.
    EXPECT_EQ(lines[0].rfind(dir / "self.lua" + "(2): ", 0), 0u) << lines[0];
    EXPECT_GT(std::stoi(Global("depth")), 10);

    // Log lines from the included file name it and its line.
    ASSERT_FALSE(lua.CallFunction("fromFile"));
    EXPECT_EQ(TakeConsole(), std::vector<std::string>{plain + "(4): hi\n"});
    // An alias reaches a file through the pack layer too.
    SetMagicPath("mp", dir.Path().string());
    ASSERT_EQ(Call("e:include(':mp/runfail.lua')"), "");
    // Through the alias the chunk is named by the alias string, not by the file's path.
    EXPECT_EQ(TakeConsole(), std::vector<std::string>{"Lua: [string \":mp/runfail.lua\"]:2: boom\n"});
    EXPECT_EQ(Global("ran"), "2");
}

TEST_F(ScriptFilesTest, FileIsFileExistsAndMagicPaths) {
    // The length is given because the literal holds NUL bytes, which would otherwise end the
    // string early.
    const std::string binary("a\0b\0\0c\xff", 7);
    dir.WriteFile("data.bin", binary);
    dir.WriteFile("sub/deep.bin", "deep");
    dir.WriteFile("root.pfs", BuildPack({{"inpack.bin", std::string("p\0q", 3)}}, {}));
    // The cases run in order and share the alias they set. setMagicPath yields a false value, so
    // the expression after "or" runs. An empty target stops the alias from reaching sub, and a
    // one-entry table drops it, as the count after the loop checks.
    const struct {
        const char* call;
        std::string result;
    } cases[] = {
        {"e:file('data.bin')", binary},
        {"e:file('inpack.bin')", std::string("p\0q", 3)},
        {"e:isFileExists('data.bin') and 'yes' or 'no'", "yes"},
        {"e:isFileExists('inpack.bin') and 'yes' or 'no'", "yes"},
        {"e:isFileExists('missing.bin') and 'yes' or 'no'", "no"},
        {"e:isFileExists(':mp/deep.bin') and 'yes' or 'no'", "no"},
        {"e:setMagicPath({'mp', 'sub'}) or e:file(':mp/deep.bin')", "deep"},
        {"e:isFileExists(':mp/deep.bin') and 'yes' or 'no'", "yes"},
        {"e:setMagicPath({'mp', ''}) or (e:isFileExists(':mp/deep.bin') and 'yes' or 'no')", "no"},
        {"e:setMagicPath({'mp', 'sub'}) or e:setMagicPath({'mp'}) or (e:isFileExists(':mp/deep.bin') and 'y' "
         "or 'n')",
         "n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Call(std::string("out = ") + c.call), "") << c.call;
        // Bytes reads the global whole, embedded NULs and the 0xff byte included.
        EXPECT_EQ(Bytes("out"), c.result) << c.call;
    }
    EXPECT_TRUE(TakeConsole().empty());
    EXPECT_EQ(GetMagicPathMap().count("mp"), 0u);
}

TEST_F(ScriptFilesTest, RestoreFontCacheReadsThroughThePackLayerWithTheStagesRenderer) {
    GlyphCacheEntry entry;
    entry.key.face = "face";
    entry.key.size = 24;
    entry.key.styleAndCode = 'A';
    entry.page = 0;
    entry.right = 9;
    entry.bottom = 11;
    // A one-entry glyph index on page 0, written where the alias will point.
    const MemoryPtr index = WriteGlyphCacheIndex({entry});
    dir.WriteFile("cache/index.dat",
                  std::string(reinterpret_cast<const char*>(index->GetData()), index->GetSize()));
    CMemoryRenderWindow window(64, 48);
    CStage stage(&window, CDynamicVariables::GetInstance());
    // restoreFontCache works through the engine's stage, whose renderer draws into a 64 by 48
    // memory window.
    host.engine.stage = &stage;
    ResetGlyphTables();
    SetMagicPath("mp", dir.Path().string());
    // A folder with no index adds no glyph and writes nothing to the console, as the check at the
    // end shows.
    ASSERT_EQ(Call("e:restoreFontCache(':mp/missing/')"), "");
    EXPECT_TRUE(GlyphCache().empty());
    ASSERT_EQ(Call("e:restoreFontCache(':mp/cache/')"), "");
    ASSERT_EQ(GlyphCache().count(entry.key), 1u);
    // Its page is missing: the glyph is kept without a surface.
    EXPECT_EQ(GlyphCache().at(entry.key).surface, nullptr);
    EXPECT_EQ(GlyphCache().at(entry.key).rect.bottom, 11);
    EXPECT_TRUE(TakeConsole().empty());
    // The stage is local to this test, so the glyph tables and the engine's pointer to the stage
    // are cleared before it goes.
    ResetGlyphTables();
    host.engine.stage = nullptr;
}

} // namespace
