/*
 * Tests the engine's pack lookup: COrvantePackFile opens a name as a loose file in the current
 * folder first, and otherwise as an entry of the root pack, its numbered parts, or a pack named
 * after the name's first folder. The fixture installs a counting POSIX border, points the current
 * folder at a temporary directory, clears the pack caches and stores the index key as a dynamic
 * variable; TearDown resets the caches, the name and the key. Packs come from BuildPack in format
 * versions 0 to 9, and the tests check precedence, caching of loaded packs and of misses, keyed
 * scrambling, entry bounds, refusal of damaged packs with their log lines, aliases, concurrent use
 * and reopening after ClearPackCaches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/PackBuilder.h"
#include "support/TempDir.h"

namespace {

// The key that scrambles pack indexes: WritePack builds with it and the fixture stores its hex
// form as PackIndexKey.
const std::array<uint8_t, 20> kIndexKey = {0x13, 0x37, 0xA5, 0x5A, 0x01, 0xFE, 0x22, 0x44, 0x88, 0x10,
                                           0x7F, 0x80, 0xC3, 0x3C, 0x99, 0x66, 0x0F, 0xF0, 0x42, 0x24};

// Counts what the engine asks of the file system, to see which lookups touch the disk.
class CountingFileSystem : public CPosixFileSystem {
public:
    CountingFileSystem() = default;
    // Roots the border at "/" with the given listing policy; the default constructor keeps the
    // base's defaults.
    explicit CountingFileSystem(ListingPolicy policy) : CPosixFileSystem("/", policy) {}

    std::unique_ptr<IFileStream> OpenRead(const std::string& path, CharsetKind kind) override {
        ++opens;
        return CPosixFileSystem::OpenRead(path, kind);
    }
    bool ListFolder(const std::string& path, CharsetKind kind, std::vector<std::string>& names) override {
        ++listings;
        return CPosixFileSystem::ListFolder(path, kind, names);
    }
    // Atomic because ConcurrentOpensReadTheRightBytes opens from four threads.
    std::atomic<int> opens{0};
    std::atomic<int> listings{0};
};

// Deterministic bytes that vary with both position and seed, so a read from a wrong offset or
// entry shows as a mismatch: index 0 with seed 1 gives 7. The i >> 8 term shifts each 256-byte
// block by one, since 31 * 256 alone would repeat the pattern every 256 bytes.
std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

// Reads up to GetSize bytes in one call and shrinks to what Read returned; the -1 size of a closed
// object becomes an empty string.
std::string ReadAll(CFile& file) {
    std::string bytes(size_t(std::max<int64_t>(file.GetSize(), 0)), '\0');
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}

class PackFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fileSystem = std::make_shared<CountingFileSystem>();
        SetFileSystem(fileSystem);
        ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
        // Pack caches and the root pack name outlive a test, and earlier tests change the name or
        // leave packs loaded, so both are reset here.
        ClearPackCaches();
        SetRootPackName("root.pfs");
        CDynamicVariables::GetInstance().SetString("PackIndexKey", HexKey(kIndexKey));
    }
    void TearDown() override {
        ClearPackCaches();
        SetRootPackName("root.pfs");
        CDynamicVariables::GetInstance().Erase("PackIndexKey");
        SetFileSystem(std::make_shared<CPosixFileSystem>());
    }
    // Builds a pack of the given format version, version 6 unless one is given, with its index
    // scrambled by kIndexKey, and writes it under name in the temporary folder.
    void WritePack(const std::string& name, const PackEntries& entries, int version = 6) {
        PackBuildOptions options;
        options.version = version;
        options.indexKey = kIndexKey;
        dir.WriteFile(name, BuildPack(entries, options));
    }
    // Opens name and returns its bytes, or "<missing>".
    std::string Contents(const std::string& name) {
        COrvantePackFile file;
        // Open returns true on failure.
        if (file.Open(name)) return "<missing>";
        return ReadAll(file);
    }

    TempDir dir;
    std::shared_ptr<CountingFileSystem> fileSystem;
};

TEST_F(PackFileTest, EveryVersionReadsItsEntries) {
    const PackEntries entries = {{"a.txt", "hello"},
                                 {"data\\image.png", Pattern(5000, 1)},
                                 {"empty.bin", ""},
                                 {"data\\sub\\deep.ogg", Pattern(77, 2)}};
    // For each version the caches are cleared, so the pack of the previous version is not reused.
    for (int version = 0; version <= 9; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        ClearPackCaches();
        SetRootPackName("root.pfs");
        WritePack("root.pfs", entries, version);
        for (const auto& [name, bytes] : entries) {
            COrvantePackFile file;
            ASSERT_FALSE(file.Open(name)) << name;
            EXPECT_EQ(file.GetSize(), int64_t(bytes.size()));
            EXPECT_EQ(ReadAll(file), bytes) << name;
            EXPECT_EQ(file.GetPackName(), "root.pfs");
            EXPECT_EQ(file.GetPath(), name);
        }
        // Forward slashes name the same entries.
        EXPECT_EQ(Contents("data/sub/deep.ogg"), Pattern(77, 2));
        EXPECT_EQ(Contents("missing.txt"), "<missing>");
    }
}

TEST_F(PackFileTest, PlainFileWinsOverTheRootPack) {
    WritePack("root.pfs", {{"same.txt", "from pack"}});
    dir.WriteFile("same.txt", "from disk");
    COrvantePackFile file;
    ASSERT_FALSE(file.Open("same.txt"));
    EXPECT_EQ(ReadAll(file), "from disk");
    // A loose file of the same name is opened instead of the entry, and no pack name is reported
    // for it.
    EXPECT_EQ(file.GetPackName(), "");
}

// Parts are the root name plus a three-digit suffix: the highest number that holds a name wins,
// names missing from it fall through to lower parts and then the root, and a one-digit suffix is
// not a part.
TEST_F(PackFileTest, PartPacksOverrideInNumberOrderDespiteGaps) {
    WritePack("root.pfs", {{"a.png", "base"}, {"only-root", "r"}});
    WritePack("root.pfs.002", {{"a.png", "two"}, {"only-two", "2"}}, 2);
    WritePack("root.pfs.005", {{"a.png", "five"}}, 0);
    dir.WriteFile("root.pfs.5", "not a part: needs three digits");
    EXPECT_EQ(Contents("a.png"), "five");
    EXPECT_EQ(Contents("only-root"), "r");
    EXPECT_EQ(Contents("only-two"), "2");
    // One listing of the folder found the parts; no probing of a thousand names.
    EXPECT_EQ(fileSystem->listings.load(), 1);
    COrvantePackFile file;
    ASSERT_FALSE(file.Open("a.png"));
    EXPECT_EQ(file.GetPackName(), "root.pfs.005");
}

TEST_F(PackFileTest, FolderPacksAreFoundOnceAndMissesAreRemembered) {
    WritePack("bgm.pfs", {{"theme.ogg", "music"}, {"other.ogg", "more"}});
    EXPECT_EQ(Contents("bgm\\theme.ogg"), "music");
    // The pack is loaded now: a second name is found without opening any pack again.
    int before = fileSystem->opens.load();
    EXPECT_EQ(Contents("bgm/other.ogg"), "more");
    // Only the probe of the plain file: the pack stays open from the first entry's read.
    EXPECT_EQ(fileSystem->opens.load() - before, 1);

    // The miss for a name under folder a is remembered: the second lookup opens only the plain
    // file, not a pack.
    EXPECT_EQ(Contents("a/b.png"), "<missing>");
    before = fileSystem->opens.load();
    EXPECT_EQ(Contents("a/b.png"), "<missing>");
    EXPECT_EQ(fileSystem->opens.load() - before, 1) << "only the plain-file probe";

    // A name without a folder is not remembered as missing: it may appear on disk.
    EXPECT_EQ(Contents("late.txt"), "<missing>");
    dir.WriteFile("late.txt", "now here");
    EXPECT_EQ(Contents("late.txt"), "now here");
    // Clearing the caches forgets misses.
    dir.WriteFile("a.pfs", BuildPack({{"b.png", "found"}}, {}));
    // a.pfs now exists, but the remembered miss still hides b.png.
    EXPECT_EQ(Contents("a/b.png"), "<missing>");
    ClearPackCaches();
    EXPECT_EQ(Contents("a/b.png"), "found");
}

TEST_F(PackFileTest, MissingRootPackIsNotTriedAgain) {
    EXPECT_EQ(Contents("x.png"), "<missing>");
    // After the failed attempt the root pack name is emptied, which is how later lookups skip the
    // root pack.
    EXPECT_EQ(GetRootPackName(), "");
}

TEST_F(PackFileTest, KeyedEntriesUnscrambleFromAnyOffsetAndRawReadsKeepStoredBytes) {
    const std::string content = Pattern(100, 9);
    const PackEntries entries = {{"pad", "xyz"}, {"voice.ogg", content}};
    // In keyed versions the stored bytes are the content XORed with a 20-byte data key indexed by
    // the offset inside the entry modulo 20, so reading after a seek to 25 must start from key[5].
    for (int version : {4, 5, 8, 9}) {
        SCOPED_TRACE(version);
        ClearPackCaches();
        WritePack("root.pfs", entries, version);
        PackBuildOptions options;
        options.version = version;
        options.indexKey = kIndexKey;
        const auto key = PackDataKey(entries, options);
        COrvantePackFile file;
        ASSERT_FALSE(file.Open("voice.ogg"));
        ASSERT_EQ(file.Seek(25, 0), 0);
        char buffer[10];
        ASSERT_EQ(file.Read(buffer, sizeof buffer), sizeof buffer);
        EXPECT_EQ(std::string(buffer, 10), content.substr(25, 10));
        // SetRaw(true) makes reads return the stored, still scrambled bytes.
        file.SetRaw(true);
        ASSERT_EQ(file.Seek(25, 0), 0);
        ASSERT_EQ(file.Read(buffer, sizeof buffer), sizeof buffer);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(uint8_t(buffer[i]), uint8_t(content[25 + i] ^ key[(25 + i) % 20]));
    }
}

TEST_F(PackFileTest, ReadsAndSeeksStayInsideTheEntry) {
    WritePack("root.pfs", {{"first", "0123456789"}, {"second", "ABCDEFGHIJ"}});
    COrvantePackFile file;
    ASSERT_FALSE(file.Open("first"));
    char buffer[32];
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 10u) << "reads stop at the entry's end";
    EXPECT_EQ(file.Tell(), 10);
    ASSERT_EQ(file.Seek(4, 0), 0);
    // 4 + 7 = 11 would pass the 10-byte entry, so the seek reports 0 but the position stays 4.
    EXPECT_EQ(file.Seek(7, 1), 0);
    EXPECT_EQ(file.Tell(), 4) << "a relative seek past the end leaves the position";
    // 4 - 5 = -1 would fall before the start; the position again stays 4.
    EXPECT_EQ(file.Seek(-5, 1), 0);
    EXPECT_EQ(file.Tell(), 4);
    // Three back from the end of 10 is 7, so the read gives "789".
    ASSERT_EQ(file.Seek(-3, 2), 0);
    ASSERT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // An absolute seek past the entry (into the next one) reads nothing rather than the
    // neighbour's bytes.
    ASSERT_EQ(file.Seek(12, 0), 0);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    // A negative absolute seek also returns 0 and then reads nothing.
    ASSERT_EQ(file.Seek(-2, 0), 0);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.Close(), 0);
    // A second Close returns -1, and the closed object reads 0 bytes and reports size -1.
    EXPECT_EQ(file.Close(), -1);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.GetSize(), -1);
}

TEST_F(PackFileTest, ClonesShareTheOpenEntry) {
    WritePack("root.pfs", {{"k", "keyed bytes here"}}, 8);
    COrvantePackFile file;
    ASSERT_FALSE(file.Open("k"));
    auto copy = file.Clone(true);
    file.Close();
    // The Clone(true) copy still reads the whole keyed entry after the original has closed.
    EXPECT_EQ(ReadAll(*copy), "keyed bytes here");
    auto fresh = file.Clone(false);
    EXPECT_EQ(fresh->GetSize(), -1);
    // Clone(false) gives an unopened object of the same COrvantePackFile type.
    EXPECT_NE(dynamic_cast<COrvantePackFile*>(fresh.get()), nullptr);
}

TEST_F(PackFileTest, AliasesMapToFolders) {
    dir.WriteFile("voice/a.ogg", "va");
    // SetMagicPath maps the alias snd to the folder voice; a name starting with a colon resolves
    // through it with either slash. A bare colon, an empty alias, an unknown alias and a missing
    // file all fail, and mapping the alias to "" removes it.
    SetMagicPath("snd", "voice");
    EXPECT_EQ(Contents(":snd/a.ogg"), "va");
    EXPECT_EQ(Contents(":snd\\a.ogg"), "va");
    for (const char* bad : {":", ":/a.ogg", ":nope/a.ogg", ":snd/missing.ogg"}) {
        EXPECT_EQ(Contents(bad), "<missing>") << bad;
    }
    SetMagicPath("snd", "");
    EXPECT_EQ(Contents(":snd/a.ogg"), "<missing>");
}

TEST_F(PackFileTest, AppendedPacksAreFound) {
    const PackEntries entries = {{"inside.txt", "appended"}};
    struct Case {
        const char* what;
        std::string prefix;
        const char* anchor;
        int version;
    } cases[] = {
        {"ELF, start in the last four bytes",
         std::string("\x7F"
                     "ELF") +
             std::string(60, 'x'),
         "tail", 6},
        {"MZ, start at byte 28", "MZ" + std::string(62, 'y'), "mz28", 2},
        {"MZ with 0 at byte 28, start at the end", "MZ" + std::string(62, '\0'), "tail", 0},
    };
    // A pack may sit at the end of another file; the anchor tells BuildPack where the pack's start
    // is recorded, and for each host shape the lookup must find it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPackCaches();
        PackBuildOptions options;
        options.version = c.version;
        options.prefix = c.prefix;
        options.anchor = c.anchor;
        dir.WriteFile("game", BuildPack(entries, options));
        // The host file itself is named as the root pack.
        SetRootPackName("game");
        EXPECT_EQ(Contents("inside.txt"), "appended");
    }
}

TEST_F(PackFileTest, ScrambledIndexWithoutKeyFailsWithAMessage) {
    WritePack("root.pfs", {{"a", "b"}}, 7);
    // Version 7 scrambles its index, and with the key removed the open fails and the log names the
    // key setting.
    CDynamicVariables::GetInstance().Erase("PackIndexKey");
    std::string logged;
    SetLogSink([&](LogLevel, const std::string& text) { logged += text; });
    EXPECT_EQ(Contents("a"), "<missing>");
    SetLogSink(nullptr);
    EXPECT_NE(logged.find("ORVANTE_PACK_INDEX_KEY"), std::string::npos) << logged;
}

TEST_F(PackFileTest, DamagedPacksAreRefused) {
    const std::string good = BuildPack({{"a", "bytes"}, {"b", "more"}}, {});
    PackBuildOptions v0;
    v0.version = 0;
    const std::string good0 = BuildPack({{"a", "bytes"}}, v0);
    const std::string cases[] = {
        "",                                    // empty
        "pf",                                  // no version
        "pfx" + good.substr(3),                // version not a digit
        "Mz" + good.substr(2),                 // 'M' without "MZ"
        good.substr(0, 20),                    // index cut short
        good0.substr(0, 200),                  // version 0 record cut short
        std::string("pf6\xff\xff\xff\x7f", 7), // index size beyond the file
    };
    // Each malformed root pack gives a miss rather than an entry; the caches are cleared each
    // time, so the previous file is not reused.
    for (const auto& bytes : cases) {
        ClearPackCaches();
        SetRootPackName("root.pfs");
        dir.WriteFile("root.pfs", bytes);
        EXPECT_EQ(Contents("a"), "<missing>");
    }
    ClearPackCaches();
    CPackFile loader;
    // GetPack is called with PackMutex held and returns null for the last damaged file.
    std::lock_guard lock(PackMutex());
    EXPECT_EQ(loader.GetPack("root.pfs"), nullptr);
}

// Collects what the pack code logs while it lives.
class LogCapture {
public:
    LogCapture() {
        // The sink captures this, and the destructor removes it before lines is destroyed.
        SetLogSink([this](LogLevel, const std::string& text) { lines.push_back(text); });
    }
    ~LogCapture() { SetLogSink(nullptr); }
    std::vector<std::string> lines;
};

// An entry whose stored offset or size points past the end of its pack file is refused when
// the index loads (a whole-file read would allocate its size), with one line naming it and
// the pack; the other entries stay readable, the last one ending exactly at the file's end.
TEST_F(PackFileTest, EntriesRunningPastTheEndOfTheirPackAreRefused) {
    const PackEntries entries = {{"system.ini", "[WINDOWS]\nWIDTH=640\n"},
                                 {"bg\\a.png", Pattern(300, 1)},
                                 {"last.ogg", Pattern(50, 2)}};
    struct Case {
        const char* what;
        int version;
        std::string damaged; // as the log names it
        // Stored offsets or sizes that override the real ones, keyed by the backslash entry name
        // BuildPack writes.
        std::map<std::string, uint32_t> offsets, sizes;
        std::string prefix;
    } cases[] = {
        {"a flipped size byte", 6, "system.ini", {}, {{"system.ini", 0xFF000014}}, ""},
        {"a flipped size byte, scrambled and keyed", 9, "system.ini", {}, {{"system.ini", 0xFF000014}}, ""},
        {"the last entry one byte long", 2, "last.ogg", {}, {{"last.ogg", 51}}, ""},
        {"an offset past the end", 1, "bg/a.png", {{"bg\\a.png", 0x7FFFFFFF}}, {}, ""},
        {"offset plus size wrapping 32 bits",
         7,
         "bg/a.png",
         {{"bg\\a.png", 0xFFFFFFF0}},
         {{"bg\\a.png", 0x20}},
         ""},
        {"version 0, the start of the hosting file wrapping the offset",
         0,
         "last.ogg",
         {{"last.ogg", 0xFFFFFFF0}},
         {},
         "\x7F"
         "ELF" +
             std::string(60, 'x')},
    };
    // 0xFF000014 is system.ini's 20-byte size with its top byte changed; 51 puts the 50-byte last
    // entry one byte past the file's end; 0xFFFFFFF0 + 0x20 wraps 32 bits to 0x10 and must still
    // be refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPackCaches();
        PackBuildOptions options;
        options.version = c.version;
        options.indexKey = kIndexKey;
        options.storedOffsets = c.offsets;
        options.storedSizes = c.sizes;
        options.prefix = c.prefix;
        dir.WriteFile("data/bgm.pfs", BuildPack(entries, options));
        LogCapture log;
        for (const auto& [name, bytes] : entries) {
            // Entries are reached through the folder pack data/bgm.pfs, while the log shows names
            // with '/', hence shown.
            const std::string path = "data\\bgm\\" + name;
            std::string shown = name;
            std::replace(shown.begin(), shown.end(), '\\', '/');
            if (shown == c.damaged) {
                COrvantePackFile file;
                EXPECT_TRUE(file.Open(path)) << "size " << file.GetSize();
            } else {
                EXPECT_EQ(Contents(path), bytes) << name;
            }
        }
        // One log line for the whole index load, although three names are looked up.
        ASSERT_EQ(log.lines.size(), 1u) << testing::PrintToString(log.lines);
        const std::string& line = log.lines[0];
        EXPECT_NE(line.find("パック data/bgm.pfs: エントリ " + c.damaged + " "), std::string::npos) << line;
        EXPECT_NE(line.find("はファイルの終わり"), std::string::npos) << line;
    }
}

// A pack cut short loses many entries at once: the first few are named, the rest counted.
TEST_F(PackFileTest, APackCutShortNamesItsFirstLostEntriesAndCountsTheRest) {
    PackEntries entries = {{"kept", "k"}};
    for (int i = 0; i < 12; ++i)
        entries.push_back({"lost\\" + std::to_string(i), Pattern(100, i)});
    const std::string pack = BuildPack(entries, {});
    // Cutting 12 * 100 bytes leaves the twelve lost entries past the end; the log names eight and
    // its ninth line counts the other four, 8 + 4 = 12.
    dir.WriteFile("root.pfs", pack.substr(0, pack.size() - 12 * 100));
    LogCapture log;
    EXPECT_EQ(Contents("kept"), "k");
    ASSERT_EQ(log.lines.size(), 9u) << testing::PrintToString(log.lines);
    EXPECT_NE(log.lines[0].find("エントリ lost/"), std::string::npos) << log.lines[0];
    EXPECT_EQ(log.lines[8], "パック root.pfs: ほかに 4 個のエントリがファイルの終わりを越えるため、除きます");
}

// A pack that cannot be read is reported once, not again for each name looked up beside
// it, with "/" paths; after ClearPackCaches a mended pack is read.
TEST_F(PackFileTest, APackThatCannotBeReadIsReportedOnce) {
    const PackEntries entries = {{"a.ogg", "a"}, {"b.ogg", "b"}};
    std::string damagedIndex = BuildPack(entries, {}); // version 6
    damagedIndex[damagedIndex.size() - 1 - 2] ^= 0x40; // the table offset at the index's end
    PackBuildOptions scrambled;
    scrambled.version = 7;
    scrambled.indexKey = kIndexKey;
    std::array<uint8_t, 20> otherKey = kIndexKey;
    // One changed byte is enough to make the index unreadable with this key.
    otherKey[3] ^= 0x5A;
    PackBuildOptions version0;
    version0.version = 0;
    // Its table of two 268-byte records ends at byte 543: the last 6 bytes are lost.
    const std::string tableCut = BuildPack(entries, version0).substr(0, 537);
    struct Case {
        const char* what;
        std::string bytes;
        std::string key; // "" = no key
        std::string reported;
    } cases[] = {
        {"damaged index", damagedIndex, HexKey(kIndexKey),
         "パック data/bgm.pfs (バージョン 6): 索引が壊れています"},
        {"scrambled index without a key", BuildPack(entries, scrambled), "",
         "パック data/bgm.pfs (バージョン 7) の索引は鍵で乱されています。ORVANTE_PACK_INDEX_KEY に"},
        {"scrambled index with a wrong key", BuildPack(entries, scrambled), HexKey(otherKey),
         "パック data/bgm.pfs (バージョン 7): 索引を読めません。ORVANTE_PACK_INDEX_KEY の鍵が違うか"},
        {"version 0's table cut short", tableCut, HexKey(kIndexKey),
         "パック data/bgm.pfs: エントリ表がファイルの終わりを越えています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPackCaches();
        dir.WriteFile("data/bgm.pfs", c.bytes);
        if (c.key.empty())
            CDynamicVariables::GetInstance().Erase("PackIndexKey");
        else
            CDynamicVariables::GetInstance().SetString("PackIndexKey", c.key);
        {
            LogCapture log;
            // Four lookups, two of the same entry and one absent from the pack, share a single
            // report, so the failure is remembered per pack.
            for (const char* name :
                 {"data/bgm/a.ogg", "data\\bgm\\b.ogg", "data/bgm/c.ogg", "data/bgm/a.ogg"})
                EXPECT_EQ(Contents(name), "<missing>") << name;
            ASSERT_EQ(log.lines.size(), 1u) << testing::PrintToString(log.lines);
            EXPECT_EQ(log.lines[0].find(c.reported), 0u) << log.lines[0];
        }
        // A good key and pack are put back before checking that the failure stays cached.
        CDynamicVariables::GetInstance().SetString("PackIndexKey", HexKey(kIndexKey));
        WritePack("data/bgm.pfs", entries);
        EXPECT_EQ(Contents("data/bgm/b.ogg"), "<missing>") << "remembered until the caches are cleared";
        ClearPackCaches();
        EXPECT_EQ(Contents("data/bgm/b.ogg"), "b");
    }
}

// ListFiles replaces the vector's contents with every entry of the root pack and its parts,
// returns false on success and true for a pack that does not exist.
TEST_F(PackFileTest, ListFilesNamesEveryEntry) {
    WritePack("root.pfs", {{"a", "1"}, {"b\\c", "2"}});
    WritePack("root.pfs.000", {{"d", "3"}});
    CPackFile file;
    std::vector<std::string> names = {"stale"};
    EXPECT_FALSE(file.ListFiles("root.pfs", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b\\c", "d"}));
    EXPECT_TRUE(file.ListFiles("none.pfs", names));
}

// Four threads each make 100 lookups in a keyed version 9 folder pack while thread 0 clears the
// caches every 25 rounds, so loads, evictions and reads overlap; any wrong bytes count as a
// failure. The entry index (round * 7 + t * 13) % 64 spreads the threads: thread 1 in round 1
// reads entry 20.
TEST_F(PackFileTest, ConcurrentOpensReadTheRightBytes) {
    PackEntries entries;
    for (int i = 0; i < 64; ++i)
        entries.push_back({"e\\" + std::to_string(i), Pattern(300 + i, i)});
    WritePack("pack.pfs", entries, 9);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 100; ++round) {
                const int i = (round * 7 + t * 13) % 64;
                if (round % 25 == 0 && t == 0) ClearPackCaches();
                if (Contents("pack\\e\\" + std::to_string(i)) != entries[i].second) ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Loose files override pack entries, so the probe before each pack lookup must see what the
// engine itself wrote, renamed or removed whatever letter case later names use. The border
// keeps its listings until told otherwise here, so nothing but its own bookkeeping helps.
TEST_F(PackFileTest, FilesTheEngineChangesAreFoundByTheirCaseFoldedNames) {
    // The fixture's border is replaced by one using KeepUntilForgotten, and the current folder is
    // set again through it.
    fileSystem = std::make_shared<CountingFileSystem>(CPosixFileSystem::ListingPolicy::KeepUntilForgotten);
    SetFileSystem(fileSystem);
    ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
    WritePack("root.pfs", {{"save\\slot.dat", "packed"}});
    dir.WriteFile("Save/keep.txt", "k");
    ASSERT_EQ(Contents("SAVE\\SLOT.DAT"), "<missing>"); // the probe lists the game folder and "Save"
    ASSERT_EQ(Contents("save\\slot.dat"), "packed");

    // Fetched at call time, so each step uses the border installed now.
    auto border = [] { return GetFileSystem(); };
    struct Step {
        const char* what;
        std::function<bool()> change;
        std::vector<std::pair<std::string, std::string>> reads; // name, bytes or "<missing>"
    } steps[] = {
        {"written",
         [&] {
             // Written through the engine in a letter case different from the pack entry; like
             // every step, it returns true on failure.
             auto out = CreateFileAndFolders("Save\\Slot.dat", UTF_8);
             return out == nullptr || out->Write("loose", 5) != 5;
         },
         {{"SAVE\\SLOT.DAT", "loose"}, {"save\\slot.dat", "loose"}}},
        {"renamed",
         [&] { return border()->RenameFile("save\\slot.dat", "Save\\Moved.dat", UTF_8); },
         {{"save\\slot.dat", "packed"}, {"SAVE\\SLOT.DAT", "<missing>"}, {"save\\MOVED.dat", "loose"}}},
        {"removed",
         [&] {
             // RemoveFile's result is not used; the step fails if the file is still on disk.
             RemoveFile("SAVE\\MOVED.DAT", UTF_8);
             return std::filesystem::exists(dir.Path() / "Save/Moved.dat");
         },
         {{"save\\moved.dat", "<missing>"}, {"save\\slot.dat", "packed"}}},
    };
    // After each change every listed name must read as shown: after the rename, for example, the
    // pack entry shows again under save\slot.dat.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_FALSE(step.change());
        for (const auto& [name, bytes] : step.reads)
            EXPECT_EQ(Contents(name), bytes) << name;
    }
    // What another program adds shows once the caches are cleared (the "clear_cache" command).
    dir.WriteFile("Save/Late.txt", "late");
    EXPECT_EQ(Contents("save\\late.txt"), "<missing>");
    ClearPackCaches();
    EXPECT_EQ(Contents("save\\late.txt"), "late");
}

// Objects open on entries of one pack share its file but not a position; small reads go
// through each object's read-ahead and large ones past it.
TEST_F(PackFileTest, EntriesReadAlternatelyGiveTheirOwnBytes) {
    const PackEntries rootEntries = {{"a", Pattern(10000, 1)}, {"b", Pattern(9000, 2)}};
    const PackEntries folderEntries = {{"c", Pattern(7000, 3)}};
    struct Case {
        int version;
        size_t chunk;
    } cases[] = {{6, 7}, {6, 5000}, {8, 13}, {9, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", chunk " + std::to_string(c.chunk));
        ClearPackCaches();
        WritePack("root.pfs", rootEntries, c.version);
        WritePack("dir.pfs", folderEntries, c.version);
        COrvantePackFile a, b, other;
        ASSERT_FALSE(a.Open("a"));
        ASSERT_FALSE(b.Open("b"));
        ASSERT_FALSE(other.Open("dir\\c"));
        std::string gotA, gotB, gotOther;
        std::vector<char> buffer(c.chunk);
        // Each pass reads one chunk from each of the three objects, until a pass gets nothing from
        // all of them.
        for (bool more = true; more;) {
            more = false;
            for (auto [file, got] : {std::pair{&a, &gotA}, {&b, &gotB}, {&other, &gotOther}}) {
                const size_t n = file->Read(buffer.data(), buffer.size());
                got->append(buffer.data(), n);
                more = more || n != 0;
            }
        }
        EXPECT_EQ(gotA, rootEntries[0].second);
        EXPECT_EQ(gotB, rootEntries[1].second);
        EXPECT_EQ(gotOther, folderEntries[0].second);
        // Seeking back in one entry leaves the others where they are.
        ASSERT_EQ(a.Seek(9990, 0), 0);
        ASSERT_EQ(b.Seek(-3, 2), 0);
        char tail[16];
        ASSERT_EQ(a.Read(tail, sizeof tail), 10u);
        EXPECT_EQ(std::string(tail, 10), rootEntries[0].second.substr(9990));
        ASSERT_EQ(b.Read(tail, sizeof tail), 3u);
        EXPECT_EQ(std::string(tail, 3), rootEntries[1].second.substr(8997));
    }
}

// A loaded pack keeps its file open: an object already reading keeps the bytes it opened,
// and only after ClearPackCaches does a new open see a replaced or removed pack.
TEST_F(PackFileTest, PacksChangedOnDiskAreReopenedAfterClearPackCaches) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string after; // "<missing>" when the entry is gone
    } cases[] = {
        {"replaced",
         [&] {
             // The new pack is written under another name and renamed over bgm.pfs, so the already
             // open file keeps its old bytes; its pad entry moves theme.ogg to a different offset.
             WritePack("bgm.pfs.new", {{"pad", Pattern(333, 5)}, {"theme.ogg", "new theme"}});
             std::filesystem::rename(dir.Path() / "bgm.pfs.new", dir.Path() / "bgm.pfs");
         },
         "new theme"},
        {"removed", [&] { std::filesystem::remove(dir.Path() / "bgm.pfs"); }, "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearPackCaches();
        WritePack("bgm.pfs", {{"theme.ogg", "old theme"}});
        ASSERT_EQ(Contents("bgm\\theme.ogg"), "old theme");
        COrvantePackFile reading;
        ASSERT_FALSE(reading.Open("bgm\\theme.ogg"));
        c.change();
        // The object opened before the change still reads the old bytes.
        EXPECT_EQ(ReadAll(reading), "old theme");
        ClearPackCaches();
        EXPECT_EQ(Contents("bgm\\theme.ogg"), c.after);
    }
}

// JoinPath joins with backslashes the parts after the given index; after the last one it gives an
// empty string.
TEST(PackPathTest, JoinPathJoinsTheElementsAfterTheGivenOne) {
    const std::vector<std::string> parts = {"a", "b", "c"};
    EXPECT_EQ(JoinPath(parts, 0), "b\\c");
    EXPECT_EQ(JoinPath(parts, 1), "c");
    EXPECT_EQ(JoinPath(parts, 2), "");
}

} // namespace
