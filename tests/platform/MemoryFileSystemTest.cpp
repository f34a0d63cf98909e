/*
 * Checks CMemoryFileSystem, an in-memory file system, against the behaviour expected of the real
 * one. Engine paths with backslashes, "." and ".." and any letter case resolve to stored native
 * paths. Writes need an existing folder and replace the contents, and an open stream keeps its own
 * bytes. Most calls return false on success and true on failure, refused streams come back null,
 * and GetFileBytes reads stored bytes by native path.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/null/MemoryFileSystem.h"
#include "support/StreamBytes.h"

namespace {

TEST(MemoryFileSystem, ResolvesNamesLikeTheRealBorder) {
    CMemoryFileSystem memory;
    memory.AddFile("/Data/Image/BG.png", "png");
    memory.AddFile("/Data/x.txt", "lower");
    // Two names differ only in letter case: an exact match picks one, and otherwise the first in
    // byte order wins, so "X.TXT" below finds "X.txt" because 'X' sorts before 'x'.
    memory.AddFile("/Data/X.txt", "upper");
    struct Case {
        std::string path;
        CharsetKind kind;
        std::string native;
    };
    for (const Case& c : {
             Case{"data\\image\\bg.PNG", SHIFT_JIS, "/Data/Image/BG.png"},
             Case{"\\DATA\\.\\image\\..\\x.txt", SHIFT_JIS, "/Data/x.txt"},
             Case{"data/X.TXT", UTF_8, "/Data/X.txt"},
             Case{"..\\..\\data\\missing\\a.png", SHIFT_JIS, "/Data/missing/a.png"},
             Case{"data\\image\\", SHIFT_JIS, "/Data/Image/"},
             Case{"\x95\x5C\\a", SHIFT_JIS, "/\xE8\xA1\xA8/a"},
             Case{std::string("a\0b", 3), UTF_8, ""},
         }) {
        EXPECT_EQ(memory.ToNativePath(c.path, c.kind), c.native) << c.path;
    }
    auto stream = memory.OpenRead("DATA\\IMAGE\\bg.png", SHIFT_JIS);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "png");

    // False means the folder was set, so relative names then resolve inside "/Data/Image".
    EXPECT_FALSE(memory.SetCurrentFolder("data\\IMAGE", SHIFT_JIS));
    EXPECT_EQ(memory.GetCurrentFolder(SHIFT_JIS), "/Data/Image");
    EXPECT_TRUE(memory.FileExists("Bg.Png", SHIFT_JIS));
    // A file is not a folder, so this fails and returns true.
    EXPECT_TRUE(memory.SetCurrentFolder("bg.png", SHIFT_JIS));

    std::vector<std::string> names;
    EXPECT_FALSE(memory.ListFolder("\\data", SHIFT_JIS, names));
    // A listing keeps the stored names and sorts them by bytes, upper case first.
    EXPECT_EQ(names, (std::vector<std::string>{"Image", "X.txt", "x.txt"}));
}

TEST(MemoryFileSystem, WritingNeedsTheFolderAndReplacesContents) {
    CMemoryFileSystem memory;
    // No "save" folder exists yet, so no file can be made in it.
    EXPECT_EQ(memory.CreateWrite("save\\01.dat", SHIFT_JIS), nullptr);
    // Only the last level is made, so "save\slot" fails while "save" is missing.
    EXPECT_TRUE(memory.CreateFolder("save\\slot", SHIFT_JIS));
    EXPECT_FALSE(memory.CreateFolder("save", SHIFT_JIS));
    // "save" now exists and is found in any letter case, so making it again fails.
    EXPECT_TRUE(memory.CreateFolder("SAVE", SHIFT_JIS));
    EXPECT_EQ(memory.CreateWrite("save", SHIFT_JIS), nullptr);

    auto out = memory.CreateWrite("SAVE\\01.dat", SHIFT_JIS);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Write("abcdef", 6), 6u);
    // Seeking to 8 in a 6-byte file and then writing fills the gap of 2 with zero bytes, 9 bytes
    // in all.
    EXPECT_FALSE(out->Seek(8, 0));
    EXPECT_EQ(out->Write("z", 1), 1u);
    EXPECT_EQ(memory.GetFileBytes("/save/01.dat"), std::string("abcdef\0\0z", 9));
    // A write far past the end fails rather than allocating gigabytes.
    EXPECT_FALSE(out->Seek(int64_t{1} << 40, 0));
    EXPECT_EQ(out->Write("z", 1), 0u);

    // A reader keeps the bytes it opened when the file is replaced or removed.
    auto reader = memory.OpenRead("save\\01.dat", SHIFT_JIS);
    ASSERT_NE(reader, nullptr);
    auto again = memory.CreateWrite("save\\01.dat", SHIFT_JIS);
    // Opening for writing empties the stored file at once.
    EXPECT_EQ(memory.GetFileBytes("/save/01.dat"), "");
    EXPECT_FALSE(memory.RemoveFile("save\\01.dat", SHIFT_JIS));
    EXPECT_EQ(ReadAll(*reader), std::string("abcdef\0\0z", 9));
    EXPECT_TRUE(memory.RemoveFile("save\\01.dat", SHIFT_JIS));
    // Seeking before the start fails, even after the file is gone.
    EXPECT_TRUE(reader->Seek(-1, 0));
}

TEST(MemoryFileSystem, RenameAndModifiedTime) {
    CMemoryFileSystem memory;
    memory.AddFile("save/a.tmp", "new");
    memory.AddFile("save/a.dat", "old");
    // The time goes with the bytes, so after the rename "a.dat" reports 42.
    EXPECT_FALSE(memory.SetModifiedTime("save/a.tmp", 42));
    // "A.DAT" finds the existing "a.dat" and replaces it, which keeps its stored name.
    EXPECT_FALSE(memory.RenameFile("save\\a.tmp", "save\\A.DAT", SHIFT_JIS));
    EXPECT_EQ(memory.GetFileBytes("save/a.dat"), "new");
    EXPECT_FALSE(memory.GetFileBytes("save/a.tmp").has_value());
    int64_t seconds = 0;
    EXPECT_FALSE(memory.GetModifiedTime("save\\a.dat", SHIFT_JIS, seconds));
    EXPECT_EQ(seconds, 42);
    // Folders have no modified time here, so asking for one fails.
    EXPECT_TRUE(memory.GetModifiedTime("save", SHIFT_JIS, seconds));
    // A rename into a missing folder fails, and so does renaming a folder.
    EXPECT_TRUE(memory.RenameFile("save\\a.dat", "nowhere\\a.dat", SHIFT_JIS));
    EXPECT_TRUE(memory.RenameFile("save", "moved", SHIFT_JIS));
    EXPECT_TRUE(memory.SetModifiedTime("missing", 1));
}

TEST(MemoryFileSystem, OneFileReadAndWrittenFromTwoThreads) {
    CMemoryFileSystem memory;
    auto out = memory.CreateWrite("log", UTF_8);
    ASSERT_NE(out, nullptr);
    auto in = memory.OpenRead("log", UTF_8);
    ASSERT_NE(in, nullptr);
    // One stream appends 1000 single bytes while the other reads from its own position. Each
    // ReadAll returns only what arrived since the last, so the sum reaches exactly 1000.
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i)
            out->Write("x", 1);
    });
    size_t seen = 0;
    while (seen < 1000)
        seen += ReadAll(*in).size();
    writer.join();
    EXPECT_EQ(seen, 1000u);
}

} // namespace
