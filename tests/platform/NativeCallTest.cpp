/*
 * Tests CPosixNativeLibraries, which loads shared objects by name from inside one game folder,
 * calls a named text function and gives the result back through the library's Delete. Loaded
 * libraries stay cached until FreeAll. Each fixture builds a game folder holding a library that
 * exports Delete and one that does not, plus a copy of the first outside the game folder. Call
 * yields the empty text whenever a library or function cannot be used.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/CharsetKind.h"
#include "platform/posix/PosixNativeLibraries.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A game folder with the two test libraries, and a copy outside it.
class NativeCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "game/lib");
        fs::create_directories(dir / "outside");
        fs::copy_file(NATIVE_WITH_DELETE, dir / "game/lib/Echo.so");
        fs::copy_file(NATIVE_WITHOUT_DELETE, dir / "game/NoDelete.so");
        fs::copy_file(NATIVE_WITH_DELETE, dir / "outside/Echo.so");
    }

    TempDir dir;
    // Declared after dir, so the temporary folder exists before the libraries are rooted in it.
    CPosixNativeLibraries libraries{dir / "game"};
};

TEST_F(NativeCallTest, ResultIsCopiedAndGivenBackThroughDelete) {
    EXPECT_EQ(libraries.Call("lib/Echo.so", "Echo", "hello"), "echo:hello");
    EXPECT_EQ(libraries.Call("lib/Echo.so", "Echo", ""), "echo:");
    // Every result so far went back through Delete (the library counts them).
    EXPECT_EQ(libraries.Call("lib/Echo.so", "Outstanding", ""), "0");
    // A function with no result and a missing function both yield the empty text.
    EXPECT_EQ(libraries.Call("lib/Echo.so", "Nothing", "x"), "");
    EXPECT_EQ(libraries.Call("lib/Echo.so", "NoSuchFunction", "x"), "");
}

TEST_F(NativeCallTest, LibraryWithoutDeleteYieldsTheEmptyText) {
    // The result cannot be given back, so it is not used, yet the library stays loaded.
    EXPECT_EQ(libraries.Call("NoDelete.so", "Echo", "x"), "");
    EXPECT_EQ(libraries.LoadedCount(), 1u);
}

TEST_F(NativeCallTest, DllNamesAndLetterCaseFindTheSharedObject) {
    // A ".DLL" suffix and any letter case both find "lib/Echo.so".
    EXPECT_EQ(libraries.Call("lib/echo.DLL", "Echo", "a"), "echo:a");
    EXPECT_EQ(libraries.Call("LIB/ECHO.so", "Echo", "b"), "echo:b");
}

TEST_F(NativeCallTest, NothingOutsideTheGameFolderIsLoaded) {
    fs::create_symlink(dir / "outside/Echo.so", dir / "game/Link.so");
    fs::create_symlink(dir / "outside", dir / "game/linkdir");
    // Each of these leaves the game folder through "..", an absolute path or a link to a file or
    // folder outside, or names no library at all.
    const std::string names[] = {
        "../outside/Echo.so",
        "lib/../../outside/Echo.so",
        dir / "outside/Echo.so",
        "Link.so",
        "linkdir/Echo.so",
        "lib",
        "",
        "/",
    };
    for (const auto& name : names) {
        EXPECT_EQ(libraries.ResolveLibrary(name), "") << name;
        EXPECT_EQ(libraries.Call(name, "Echo", "x"), "") << name;
    }
    // No refused name was loaded, not even the links that lead to a real library.
    EXPECT_EQ(libraries.LoadedCount(), 0u);
    // Inside stays allowed, also when written with "..", or as an absolute path.
    EXPECT_EQ(libraries.Call("lib/../lib/Echo.so", "Echo", "in"), "echo:in");
    EXPECT_EQ(libraries.Call(dir / "game/lib/Echo.so", "Echo", "abs"), "echo:abs");
}

TEST_F(NativeCallTest, CachedLibraryIsNotLoadedAgainUntilFreed) {
    EXPECT_EQ(libraries.Call("lib/Echo.so", "Echo", "1"), "echo:1");
    fs::remove(dir / "game/lib/Echo.so");
    // The cached library still answers although its file was removed.
    EXPECT_EQ(libraries.Call("lib/Echo.so", "Echo", "2"), "echo:2");
    EXPECT_EQ(libraries.LoadedCount(), 1u);
    libraries.FreeAll();
    EXPECT_EQ(libraries.LoadedCount(), 0u);
    // After FreeAll the removed file must be loaded again, which fails.
    EXPECT_EQ(libraries.Call("lib/Echo.so", "Echo", "3"), "");
}

TEST_F(NativeCallTest, FailedLoadIsTriedAgainLater) {
    // A failed load is not remembered, so the copy made next is found.
    EXPECT_EQ(libraries.Call("Later.so", "Echo", "x"), "");
    EXPECT_EQ(libraries.LoadedCount(), 0u);
    fs::copy_file(NATIVE_WITH_DELETE, dir / "game/Later.so");
    EXPECT_EQ(libraries.Call("Later.so", "Echo", "x"), "echo:x");
}

TEST_F(NativeCallTest, FileThatIsNoLibraryFailsCleanly) {
    dir.WriteFile("game/Broken.so", "not an ELF file");
    // A file the loader rejects gives the empty text and is not counted as loaded.
    EXPECT_EQ(libraries.Call("Broken.so", "Echo", "x"), "");
    EXPECT_EQ(libraries.LoadedCount(), 0u);
}

} // namespace
