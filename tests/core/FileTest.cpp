/*
 * Tests CFile against two storage borders chosen by the test parameter: a real file in a temporary
 * folder, or an in-memory file system installed as the global border through BorderScope. The
 * parameterized fixture puts the same 16 bytes in either place and hands each test a path, so
 * reads, seeks, closing and cloning are checked the same way on both. Later tests install their
 * own in-memory borders, one of which wraps streams to count how many are released, to check clone
 * sharing, per-object name charsets and the size bounds of ReadWholeFile. Throughout, Open returns
 * false on success and true on failure.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/File.h"
#include "core/Memory.h"
#include "platform/null/MemoryFileSystem.h"
#include "support/PaddedFile.h"
#include "support/TempDir.h"

namespace {

// Sixteen bytes, so GetSize is 16 and offset n holds the nth character: offset 13 is 'd'.
const std::string kContent = "0123456789abcdef";

// Installs a border for one test and puts the previous one back.
class BorderScope {
public:
    // Saves the global border before replacing it, so the destructor restores it even when an
    // ASSERT leaves the test early.
    explicit BorderScope(std::shared_ptr<IFileSystem> border) : saved(GetFileSystem()) {
        SetFileSystem(std::move(border));
    }
    ~BorderScope() { SetFileSystem(saved); }

private:
    std::shared_ptr<IFileSystem> saved;
};

// The same checks run on a real temporary file and on the in-memory border.
class FileOnBorder : public ::testing::TestWithParam<bool> {
protected:
    // A true parameter stores the file under a slash path but opens it by a backslash path, so the
    // memory border must accept backslashes; false writes a real file and opens it by its full
    // path.
    void SetUp() override {
        if (GetParam()) {
            auto memory = std::make_shared<CMemoryFileSystem>();
            memory->AddFile("/data/file.bin", kContent);
            border.emplace(memory);
            path = "\\data\\file.bin";
        } else {
            temp.WriteFile("file.bin", kContent);
            path = temp / "file.bin";
        }
    }

    TempDir temp;
    // Empty on disk runs; when set it keeps the memory border installed until the fixture is
    // destroyed after the test body.
    std::optional<BorderScope> border;
    std::string path;
};

TEST_P(FileOnBorder, ReadsSeeksAndReportsSize) {
    CFile file;
    ASSERT_FALSE(file.Open(path));
    EXPECT_EQ(file.GetPath(), path);
    EXPECT_EQ(file.GetSize(), 16);

    char buffer[8] = {};
    ASSERT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // GetSize leaves the position where it was.
    EXPECT_EQ(file.GetSize(), 16);
    EXPECT_EQ(file.Tell(), 4);

    // Origin 2 counts from the end: 16 - 3 = 13, which leaves only the three bytes "def" for a
    // read of eight.
    EXPECT_EQ(file.Seek(-3, 2), 0);
    EXPECT_EQ(file.Tell(), 13);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "def");
    // At the end a read returns 0 rather than an error value.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);

    // Origin 0 is absolute and origin 1 relative: 2 then +3 gives 5, so the next byte is '5'.
    EXPECT_EQ(file.Seek(2, 0), 0);
    EXPECT_EQ(file.Seek(3, 1), 0);
    EXPECT_EQ(file.Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], '5');

    // A negative absolute position and an unknown origin 3 both return -1.
    EXPECT_EQ(file.Seek(-1, 0), -1);
    EXPECT_EQ(file.Seek(0, 3), -1);

    // The position is past the start here, yet ReadWholeFile returns all 16 bytes.
    auto whole = ReadWholeFile(file);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole->GetData()), whole->GetSize()), kContent);
}

TEST_P(FileOnBorder, ClosedObjectAnswersWithFailures) {
    CFile file;
    char byte = 'x';
    // On a closed object every accessor gives its failure value: 0 bytes read, -1 for Seek, Tell,
    // GetSize and Close, an empty path, and null from ReadWholeFile.
    auto expectClosed = [&] {
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Read(&byte, 1), 0u);
        EXPECT_EQ(file.Seek(0, 0), -1);
        EXPECT_EQ(file.Tell(), -1);
        EXPECT_EQ(file.GetSize(), -1);
        EXPECT_EQ(file.Close(), -1);
        EXPECT_EQ(file.GetPath(), "");
        EXPECT_EQ(ReadWholeFile(file), nullptr);
    };
    expectClosed();

    ASSERT_FALSE(file.Open(path));
    EXPECT_EQ(file.Close(), 0);
    expectClosed();

    // A failed open leaves the object closed, also when it was open before.
    ASSERT_FALSE(file.Open(path));
    // Opening a missing name while open returns true, and expectClosed then shows the earlier
    // stream was dropped.
    EXPECT_TRUE(file.Open(path + ".missing"));
    expectClosed();
    // None of the failed reads wrote into byte.
    EXPECT_EQ(byte, 'x');
}

TEST_P(FileOnBorder, CloneSharesStreamAndPosition) {
    auto file = std::make_shared<CFile>();
    file->SetNameCharset(UTF_8);
    ASSERT_FALSE(file->Open(path));
    char buffer[4] = {};
    ASSERT_EQ(file->Read(buffer, 2), 2u);

    // Clone(true) copies the path and name charset and shares the stream, so the copy reports
    // position 2, where the original stopped.
    auto copy = file->Clone(true);
    EXPECT_EQ(copy->GetPath(), path);
    EXPECT_EQ(copy->GetNameCharset(), UTF_8);
    EXPECT_EQ(copy->Tell(), 2);

    // Closing one sharer leaves the other's stream open.
    EXPECT_EQ(file->Close(), 0);
    // The copy reads on from the shared position 2, giving "23".
    EXPECT_EQ(copy->Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "23");
    EXPECT_EQ(copy->Close(), 0);

    // Clone(false) yields an object that is not open and has no path.
    auto fresh = file->Clone(false);
    EXPECT_FALSE(fresh->IsOpen());
    EXPECT_EQ(fresh->GetPath(), "");
}

// Runs each FileOnBorder test twice, named Disk for false and Memory for true.
INSTANTIATE_TEST_SUITE_P(Borders, FileOnBorder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// Counts how many of its streams have been closed.
class CountingMemoryFileSystem : public CMemoryFileSystem {
public:
    // Wraps every stream the base opens in Counted; a failed open passes null on and counts
    // nothing.
    std::unique_ptr<IFileStream> OpenRead(const std::string& path, CharsetKind kind) override {
        auto inner = CMemoryFileSystem::OpenRead(path, kind);
        if (!inner) return nullptr;
        return std::make_unique<Counted>(std::move(inner), closed);
    }
    // Raised once per destroyed Counted, so it counts streams released, not Close calls.
    std::atomic<int> closed{0};

private:
    class Counted : public IFileStream {
    public:
        Counted(std::unique_ptr<IFileStream> inner, std::atomic<int>& closed)
            : inner(std::move(inner)), closed(closed) {}
        ~Counted() override { ++closed; }
        size_t Read(void* buffer, size_t count) override { return inner->Read(buffer, count); }
        size_t Write(const void* buffer, size_t count) override { return inner->Write(buffer, count); }
        bool Seek(int64_t offset, int origin) override { return inner->Seek(offset, origin); }
        int64_t Tell() override { return inner->Tell(); }
        bool Flush() override { return inner->Flush(); }

    private:
        std::unique_ptr<IFileStream> inner;
        std::atomic<int>& closed;
    };
};

TEST(File, SharedStreamIsClosedExactlyOnce) {
    auto counting = std::make_shared<CountingMemoryFileSystem>();
    counting->AddFile("a.bin", kContent);
    BorderScope scope(counting);

    {
        auto file = std::make_shared<CFile>();
        ASSERT_FALSE(file->Open("a.bin"));
        auto first = file->Clone(true);
        auto second = first->Clone(true);
        EXPECT_EQ(file->Close(), 0);
        EXPECT_EQ(first->Close(), 0);
        // Two of the three sharers have closed, but second still holds the stream, so nothing is
        // counted yet.
        EXPECT_EQ(counting->closed, 0);
        // Reopening drops this object's share of the old stream only.
        ASSERT_FALSE(second->Open("a.bin"));
        // second was the last holder of the first stream, so dropping its share destroys it while
        // the newly opened stream lives on.
        EXPECT_EQ(counting->closed, 1);
    }
    // The destructor closes the one stream still open.
    EXPECT_EQ(counting->closed, 2);
}

// The border receives the name in the object's own charset: the file is stored under the UTF-8
// bytes of 表.txt, and the Shift_JIS bytes of the same character open it only while the object's
// charset is SHIFT_JIS.
TEST(File, OpensWithItsOwnNameCharset) {
    auto memory = std::make_shared<CMemoryFileSystem>();
    memory->AddFile("\xE8\xA1\xA8.txt", "utf8"); // 表.txt
    BorderScope scope(memory);

    CFile file;
    file.SetNameCharset(SHIFT_JIS);
    EXPECT_FALSE(file.Open("\x95\x5C.txt"));
    file.SetNameCharset(UTF_8);
    EXPECT_FALSE(file.Open("\xE8\xA1\xA8.txt"));
    // Under UTF_8 the Shift_JIS bytes are taken as they stand and name no stored file.
    EXPECT_TRUE(file.Open("\x95\x5C.txt"));
}

TEST(File, ReadWholeFileReadsFromTheStart) {
    auto memory = std::make_shared<CMemoryFileSystem>();
    memory->AddFile("empty", "");
    memory->AddFile("full", kContent);
    BorderScope scope(memory);

    CFile file;
    ASSERT_FALSE(file.Open("empty"));
    // An empty file gives a non-null block of size 0, so an empty result is told apart from a
    // failure.
    auto empty = ReadWholeFile(file);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 0u);

    ASSERT_FALSE(file.Open("full"));
    // Position 10 does not shorten the result: all 16 bytes come back.
    ASSERT_EQ(file.Seek(10, 0), 0);
    auto whole = ReadWholeFile(file);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetSize(), kContent.size());
}

// A file within the bound is read whole; one a byte larger, or gigabytes larger, is refused from
// its size before a byte of it is read, by both forms of the read.
TEST(File, ReadWholeFileRefusesAFileOverItsBoundUnread) {
    // Each row gives a file size, the bound applied and whether the read succeeds; a size equal to
    // the bound is accepted and one byte more is refused.
    const struct {
        int64_t size;
        int64_t limit;
        bool read;
    } cases[] = {
        {0, 0, true},
        {16, 16, true},
        {17, 16, false},
        {kMaxTextFileSize + 1, kMaxTextFileSize, false},
        {int64_t(4) << 30, kMaxTextFileSize, false},
        // Without a bound given: what a CMemory holds.
        {kMaxMemoryFileSize + 1, kMaxMemoryFileSize, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The padded file is expected to give c.size bytes of 'x' and to count bytesRead, which
        // shows that a refused file was not read at all.
        CPaddedFile memoryRead(c.size, 0, {}, 'x');
        // Rows with kMaxMemoryFileSize call the form without a bound, to check its default; the
        // others pass the limit.
        const auto memory =
            c.limit == kMaxMemoryFileSize ? ReadWholeFile(memoryRead) : ReadWholeFile(memoryRead, c.limit);
        EXPECT_EQ(memory != nullptr, c.read);
        if (memory)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize()),
                      std::string(size_t(c.size), 'x'));
        EXPECT_EQ(memoryRead.bytesRead, c.read ? c.size : 0);

        CPaddedFile textRead(c.size, 0, {}, 'x');
        std::string text = "old";
        // The string form returns false on success and true on refusal, and text is compared only
        // when the read succeeded.
        EXPECT_EQ(ReadWholeFile(textRead, c.limit, text), !c.read);
        if (c.read) EXPECT_EQ(text, std::string(size_t(c.size), 'x'));
        EXPECT_EQ(textRead.bytesRead, c.read ? c.size : 0);
    }
}

} // namespace
