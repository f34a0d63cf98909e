/*
 * Tests the pack tool by calling RunPackTool in-process rather than as a separate program. Each
 * test lays out files in its own temporary folder and runs create, list or extract through Run,
 * which serves environment variables from the test's own map. It then checks the exit status,
 * standard output, standard error and the files left behind. Some checks read the packs back
 * through the engine's own reader, so SetUp points the engine's file system at the test folder,
 * and TearDown restores the pack caches, the root pack name, the key variable and the file system.
 * In these cases status 2 marks a refused command line and 1 a failure found in the files, the key
 * or the pack.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/PackTool.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/Memory.h"
#include "core/PackFile.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/PackBuilder.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kKey = "1337a55a01fe224488107f80c33c99660ff04224";
// Differs from kKey only in its first bytes. It is used to check that a scrambled index read with
// the wrong key fails rather than yielding entries.
const std::string kOtherKey = "13375a5a01fe224488107f80c33c99660ff04224";
// The environment variable the tool takes a key from when no --index-key is given. Run only ever
// serves it from a test's map.
const char kKeyVariable[] = "ORVANTE_PACK_INDEX_KEY";
// 日本語/表.txt: both 表 (0x95 0x5C) and ソ (0x83 0x5C) end in the byte of "\" in Shift_JIS.
const std::string kJapaneseFolder = "日本語";
const std::string kJapaneseFolderSjis = "\x93\xfa\x96\x7b\x8c\xea";
const std::string kHyou = "表";
const std::string kHyouSjis = "\x95\x5c";
const std::string kSo = "ソ";
const std::string kSoSjis = "\x83\x5c";

// Gives the same bytes for the same size and seed. The i >> 8 term shifts each 256-byte block, so
// a misplaced block shows up: with seed 1, byte 0 is 7 and byte 256 is 8.
std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

// What one run of the tool gives back: its exit status and everything it wrote to standard output
// and standard error.
struct Result {
    int status;
    std::string out;
    std::string err;
};

class PackToolTest : public ::testing::Test {
protected:
    // The engine calls here report success with false, so ASSERT_FALSE checks that the folder
    // change worked. Clearing the caches keeps a pack of the same name from an earlier test from
    // being reused.
    void SetUp() override {
        // The engine's own reader, in the checks, finds packs relative to the test's folder.
        ASSERT_FALSE(GetFileSystem()->SetCurrentFolder(dir.Path().string(), UTF_8));
        ClearPackCaches();
        SetRootPackName("");
    }
    // Undoes the engine-wide state the tests change. Without this, a key set by SetPackIndexKey, a
    // cached pack or a file system rooted in a deleted folder would leak into later tests.
    void TearDown() override {
        ClearPackCaches();
        SetRootPackName("root.pfs");
        CDynamicVariables::GetInstance().Erase("PackIndexKey");
        SetFileSystem(std::make_shared<CPosixFileSystem>());
    }

    // The lookup returns true when a name is absent and false after filling `value`. The tool
    // therefore sees only the variables a case gives and never the real process environment.
    Result Run(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment = {}) {
        std::ostringstream out, err;
        const int status = RunPackTool(args, out, err, [&](const std::string& name, std::string& value) {
            const auto it = environment.find(name);
            if (it == environment.end()) return true;
            value = it->second;
            return false;
        });
        return {status, out.str(), err.str()};
    }

    // Every regular file below `relative` (links not followed), by its path below it.
    std::map<std::string, std::string> Files(const std::string& relative) const {
        std::map<std::string, std::string> files;
        const fs::path root = dir.Path() / relative;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            // symlink_status looks at the link itself. Links, including ones pointing outside, and
            // folders are skipped, so only regular files are compared.
            if (it->symlink_status().type() != fs::file_type::regular) continue;
            const std::string name = fs::relative(it->path(), root).string();
            // dir.ReadFile takes paths relative to the temporary folder. An empty `relative` means
            // that folder itself and must not gain a leading "/".
            files[name] = dir.ReadFile(relative.empty() ? name : relative + "/" + name);
        }
        return files;
    }

    // An entry read by the engine as a game reads it; "<missing>" when it cannot be opened.
    static std::string EngineRead(const std::string& name) {
        COrvantePackFile file;
        // Open reports failure with true.
        if (file.Open(name)) return "<missing>";
        const auto memory = ReadWholeFile(file);
        if (!memory) return "<unreadable>";
        return std::string(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize());
    }

    // The names in the folder `relative`, of any kind.
    std::set<std::string> Entries(const std::string& relative) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path() / relative))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Lets a test write *this / "src" for the absolute path, as a string, of a name inside its
    // temporary folder.
    std::string operator/(const std::string& relative) const { return dir / relative; }

    // A member of the fixture, so each test gets its own folder object.
    TempDir dir;
};

// Every version: the tool's pack lists, plays in the engine and unpacks to the same files. The
// large file takes more than one read, so keyed bytes cross a read's end.
TEST_F(PackToolTest, EveryVersionRoundTrips) {
    dir.WriteFile("src/a.txt", "hello\n");
    dir.WriteFile("src/empty.dat", "");
    dir.WriteFile("src/sub/deep/big.bin", Pattern((1 << 20) + 13, 1));
    dir.WriteFile("src/" + kJapaneseFolder + "/" + kHyou + ".txt", "hyou");
    // Each line is the size right-aligned in 10 columns, two spaces, then the name with "/"
    // between folders. 1048589 is (1 << 20) + 13.
    const std::string listed = "         6  a.txt\n"
                               "         0  empty.dat\n"
                               "   1048589  sub/deep/big.bin\n"
                               "         4  " +
                               kJapaneseFolder + "/" + kHyou + ".txt\n";
    // Scrambled versions take their key from the option or from the environment.
    for (int version = 0; version <= 9; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        // Versions 3, 5, 7 and 9 scramble their index. Of these, 3 and 7 get the key by option,
        // and 5 and 9 get it through the environment.
        const bool scrambled = version % 2 == 1 && version >= 3;
        const bool fromOption = version == 3 || version == 7;
        std::vector<std::string> keyOption;
        std::map<std::string, std::string> environment;
        if (scrambled && fromOption) keyOption = {"--index-key", kKey};
        if (scrambled && !fromOption) environment[kKeyVariable] = kKey;
        // The pack's path is absolute for the tool. `out` stays relative because Files takes paths
        // below the temporary folder.
        const std::string pack = *this / ("game" + std::to_string(version) + ".pfs");
        const std::string out = "out" + std::to_string(version);

        std::vector<std::string> create = {"create", pack, *this / "src", "--pack-version",
                                           std::to_string(version)};
        create.insert(create.end(), keyOption.begin(), keyOption.end());
        Result result = Run(create, environment);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // A pack starts with "pf" and its version digit, for example "pf7".
        EXPECT_EQ(dir.ReadFile("game" + std::to_string(version) + ".pfs").substr(0, 3),
                  "pf" + std::to_string(version));

        std::vector<std::string> list = {"list", pack};
        list.insert(list.end(), keyOption.begin(), keyOption.end());
        result = Run(list, environment);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, listed);

        std::vector<std::string> extract = {"extract", pack, *this / out};
        extract.insert(extract.end(), keyOption.begin(), keyOption.end());
        result = Run(extract, environment);
        EXPECT_EQ(result.status, 0) << result.err;
        // Comparing whole trees checks the empty file and the Japanese folder too, byte for byte.
        EXPECT_EQ(Files(out), Files("src"));

        ClearPackCaches();
        // The engine reader gets the key separately from the tool; false again means it was
        // accepted.
        if (scrambled) ASSERT_FALSE(SetPackIndexKey(kKey));
        // The engine addresses an entry with the pack's stem as its first folder and backslashes
        // between parts. Names go in the Shift_JIS bytes the tool stores by default.
        const std::string inPack = "game" + std::to_string(version) + "\\";
        EXPECT_EQ(EngineRead(inPack + "sub\\deep\\big.bin"), Pattern((1 << 20) + 13, 1));
        EXPECT_EQ(EngineRead(inPack + kJapaneseFolderSjis + "\\" + kHyouSjis + ".txt"), "hyou");
        EXPECT_EQ(EngineRead(inPack + "empty.dat"), "");
        // Cleared so the next, unscrambled, version is not read with a key left set.
        CDynamicVariables::GetInstance().Erase("PackIndexKey");
    }
}

// Entry names are stored in the game's charset, and come back as UTF-8 file names.
TEST_F(PackToolTest, NamesAreStoredInTheGamesCharset) {
    // Both parts of the name end in 0x5C in Shift_JIS, the byte of the backslash separator, so a
    // reader splitting on that byte would cut the name.
    const std::string file = kHyou + "/" + kSo + ".txt";
    dir.WriteFile("src/" + file, "so");
    const struct Case {
        const char* charset;
        std::string stored;
    } cases[] = {
        {"SHIFT_JIS", kHyouSjis + "\\" + kSoSjis + ".txt"},
        {"utf-8", kHyou + "\\" + kSo + ".txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string pack = *this / (std::string(c.charset) + ".pfs");
        ASSERT_EQ(Run({"create", "--charset", c.charset, pack, *this / "src"}).status, 0);
        {
            ClearPackCaches();
            CPackFile reader;
            // The index keys of the loaded pack show the exact bytes stored: Shift_JIS with
            // backslashes, or UTF-8 with backslashes.
            reader.SetNameCharset(UTF_8);
            // The pack mutex is held across LoadPack.
            std::lock_guard lock(PackMutex());
            const auto loaded = reader.LoadPack(pack, true);
            ASSERT_NE(loaded, nullptr);
            ASSERT_EQ(loaded->entries.size(), 1u);
            EXPECT_EQ(loaded->entries.begin()->first, c.stored);
        }
        // The "--charset=VALUE" form is accepted as well as the value as a separate argument.
        const Result listed = Run({"list", pack, "--charset=" + std::string(c.charset)});
        EXPECT_EQ(listed.out, "         2  " + file + "\n");
        const std::string out = std::string("out-") + c.charset;
        EXPECT_EQ(Run({"extract", pack, *this / out, "--charset", c.charset}).status, 0);
        EXPECT_EQ(Files(out), (std::map<std::string, std::string>{{file, "so"}}));
    }
}

// A pack made inside the folder it packs is left out of itself, as is its temporary file.
TEST_F(PackToolTest, APackInsideItsFolderIsLeftOut) {
    dir.WriteFile("src/a.txt", "a");
    dir.WriteFile("src/game.pfs.tmp", "left over by a run that was stopped");
    // Both runs write the pack into the folder being packed. The second run finds the first pack
    // there as well as the stray .tmp file, and neither may end up as an entry.
    const std::vector<std::string> create = {"create", *this / "src/game.pfs", *this / "src"};
    ASSERT_EQ(Run(create).status, 0);
    ASSERT_EQ(Run(create).status, 0); // now with the first pack in the folder
    EXPECT_EQ(Run({"list", *this / "src/game.pfs"}).out, "         1  a.txt\n");
}

// Files of the names that the pack and its files are first written under, a user's own among
// them, are never written into: each write goes to a new file of its own and is renamed into
// place, and no other file is left.
TEST_F(PackToolTest, FilesNamedLikeTheTemporaryFilesAreLeftAlone) {
    dir.WriteFile("src/a.txt", "a");
    dir.WriteFile("src/sub/b.txt", "b");
    const std::string mine = "the user's own file, kept";
    // A file with the plain ".tmp" name a tool might use must survive a create untouched.
    dir.WriteFile("game.pfs.tmp", mine);
    ASSERT_EQ(Run({"create", *this / "game.pfs", *this / "src"}).status, 0);
    EXPECT_EQ(dir.ReadFile("game.pfs.tmp"), mine);
    EXPECT_EQ(Run({"list", *this / "game.pfs"}).out, "         1  a.txt\n         1  sub/b.txt\n");
    // Only the pack, the user's file and the source folder are left, so no temporary file outlives
    // the run.
    EXPECT_EQ(Entries(""), (std::set<std::string>{"game.pfs", "game.pfs.tmp", "src"}));

    // The same check for extract: files already bearing each output name plus ".tmp" must keep
    // their contents.
    dir.WriteFile("out/a.txt.tmp", mine);
    dir.WriteFile("out/sub/b.txt.tmp", mine);
    ASSERT_EQ(Run({"extract", *this / "game.pfs", *this / "out"}).status, 0);
    EXPECT_EQ(Files("out"),
              (std::map<std::string, std::string>{
                  {"a.txt", "a"}, {"a.txt.tmp", mine}, {"sub/b.txt", "b"}, {"sub/b.txt.tmp", mine}}));
    EXPECT_EQ(Entries("out"), (std::set<std::string>{"a.txt", "a.txt.tmp", "sub"}));
}

// What a killed create left, a temporary file of the pack that no writer holds, goes at the
// next create of that pack and is never packed meanwhile; one that a running create holds
// stays, and so does another pack's.
TEST_F(PackToolTest, TheTemporaryFilesOfAKilledCreateGo) {
    dir.WriteFile("src/a.txt", "a");
    // Temporary files of a create are named after the pack, with "orvante-", 16 hexadecimal digits
    // and ".tmp".
    const std::string killed = "src/game.pfs.orvante-0123456789abcdef.tmp";
    const std::string running = "src/game.pfs.orvante-fedcba9876543210.tmp";
    const std::string another = "src/other.pfs.orvante-0123456789abcdef.tmp";
    dir.WriteFile(killed, "cut short");
    dir.WriteFile(another, "another's");
    CPosixFileSystem system;
    // Kept open for the rest of the test, so the create runs while another writer holds this
    // temporary file.
    const auto held = system.CreateNew(*this / running, UTF_8);
    ASSERT_TRUE(held);

    ASSERT_EQ(Run({"create", *this / "src/game.pfs", *this / "src"}).status, 0);
    EXPECT_FALSE(fs::exists(dir.Path() / killed));
    EXPECT_TRUE(fs::exists(dir.Path() / running));
    // Neither temporary file of this pack is packed. The other pack's temporary file is packed as
    // an ordinary 9-byte file.
    EXPECT_EQ(Run({"list", *this / "src/game.pfs"}).out,
              "         1  a.txt\n         9  other.pfs.orvante-0123456789abcdef.tmp\n");
}

// Every line of the help fits a terminal of 80 columns (the text is ASCII: a byte, a column).
TEST_F(PackToolTest, EveryHelpLineFitsAnEightyColumnTerminal) {
    const std::string usage = PackToolUsage();
    // Every byte lies between 1 and 0x7E, newlines included, so each byte of a line takes one
    // column.
    EXPECT_TRUE(std::all_of(usage.begin(), usage.end(), [](char c) { return c > 0 && c < 0x7F; }));
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

// A refused pack is never written: the old pack stays and no temporary file is left.
TEST_F(PackToolTest, RefusedPacksLeaveTheOldPackAlone) {
    // Each case names an option set, environment or change to the source folder that create must
    // refuse. It also gives the status and a part of the message expected.
    const struct Case {
        const char* what;
        std::vector<std::string> options;
        std::map<std::string, std::string> environment;
        std::function<void(const fs::path& src)> prepare;
        int status;
        std::string message;
    } cases[] = {
        {"a scrambled version without a key",
         {"--pack-version", "7"},
         {},
         nullptr,
         2,
         "pack version 7 scrambles its index with a key: give --index-key or set ORVANTE_PACK_INDEX_KEY"},
        {"a key that is not 40 hexadecimal digits",
         {"--pack-version", "3", "--index-key", kKey.substr(1) + "g"},
         {},
         nullptr,
         2,
         "--index-key takes 40 hexadecimal digits"},
        {"a bad key in the environment",
         {"--pack-version", "9"},
         {{kKeyVariable, "0123"}},
         nullptr,
         1,
         "ORVANTE_PACK_INDEX_KEY is not 40 hexadecimal digits"},
        {"a key for a version that does not scramble",
         {"--index-key", kKey},
         {},
         nullptr,
         2,
         "--index-key is for the versions that scramble their index (3, 5, 7 and 9), not 6"},
        {"a version past 9", {"--pack-version", "10"}, {}, nullptr, 2, "pack versions are 0 to 9, not 10"},
        {"a name that Shift_JIS cannot hold",
         {},
         {},
         [](const fs::path& src) { std::ofstream(src / "한글.txt") << "x"; },
         1,
         "a file name that Shift_JIS cannot hold"},
        {"a name that is not UTF-8",
         {"--charset", "UTF-8"},
         {},
         [](const fs::path& src) { std::ofstream(src / "\xff.txt") << "x"; },
         1,
         "a file name that is not UTF-8"},
        // Code page 932 turns the yen sign into 0x5C, the engine's folder separator.
        {"a name that Shift_JIS holds only as another name",
         {},
         {},
         [](const fs::path& src) { std::ofstream(src / "yen¥.txt") << "x"; },
         1,
         "a file name that Shift_JIS cannot hold"},
        {"a name too long for version 0",
         {"--pack-version", "0"},
         {},
         [](const fs::path& src) {
             // 16 bytes of folder, a "/" and 250 bytes of name make an entry name of 267 bytes,
             // past the 260 allowed.
             fs::create_directory(src / "sixteen-bytes---");
             std::ofstream(src / "sixteen-bytes---" / std::string(250, 'n')) << "x";
         },
         1,
         "is longer than the 260 bytes a version 0 pack can store"},
        {"a name holding a backslash",
         {},
         {},
         [](const fs::path& src) { std::ofstream(src / "a\\b.txt") << "x"; },
         1,
         "which the engine reads as a folder separator"},
        {"entries past the 32-bit offsets",
         {},
         {},
         [](const fs::path& src) {
             // Sparse: nothing is read before the layout is refused.
             std::ofstream(src / "big.bin").close();
             // 0xFFFFFFF0 bytes plus the 0x200 bytes of more.bin pass 0xFFFFFFFF, so the offset of
             // more.bin's data cannot fit in 32 bits.
             fs::resize_file(src / "big.bin", 0xFFFFFFF0u);
             std::ofstream(src / "more.bin") << std::string(0x200, 'm');
         },
         1,
         "the pack would pass the 4 GiB that its 32-bit offsets reach, at entry more.bin"},
        {"a folder that links back into itself",
         {},
         {},
         [](const fs::path& src) { fs::create_directory_symlink(src, src / "loop"); },
         1,
         "a folder that links back into itself"},
        {"no such folder", {}, {}, [](const fs::path& src) { fs::remove_all(src); }, 1, "no such folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same folder holding a.txt and an old pack, whatever the last
        // case left.
        fs::remove_all(dir.Path() / "src");
        dir.WriteFile("src/a.txt", "a");
        dir.WriteFile("game.pfs", "the old pack");
        if (c.prepare) c.prepare(dir.Path() / "src");
        std::vector<std::string> args = {"create", *this / "game.pfs", *this / "src"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result result = Run(args, c.environment);
        EXPECT_EQ(result.status, c.status);
        // Every message starts with the tool's name.
        EXPECT_EQ(result.err.rfind("orvante-pack: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(dir.ReadFile("game.pfs"), "the old pack");
        std::set<std::string> left = Entries("");
        left.erase("src"); // gone in one case
        // Only the old pack remains in the top folder, so no temporary file was left beside it.
        EXPECT_EQ(left, std::set<std::string>{"game.pfs"});
    }
}

// Entry names come from outside: none is written anywhere but below the folder, whether it
// climbs out by name or through a link already in the folder. The rest of the pack unpacks.
TEST_F(PackToolTest, ExtractWritesNothingOutsideItsFolder) {
    fs::create_directories(dir.Path() / "outside");
    fs::create_directories(dir.Path() / "deep/out");
    // A link already inside the output folder that leads to a folder outside it.
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "deep/out/link");
    // A link named like a temporary file of spare.txt that points outside. Writing spare.txt
    // through it would put data outside the folder.
    fs::create_symlink(dir.Path() / "outside/stolen.txt", dir.Path() / "deep/out/spare.txt.tmp");
    std::string absolute = (dir.Path() / "absolute.txt").string();
    // The absolute path in backslash form, the way the engine writes names.
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    const PackEntries entries = {
        {"good.txt", "fine"},      {"spare.txt", "written beside the link, not through it"},
        {"..\\up.txt", "x"},       {"sub\\..\\..\\up.txt", "x"},
        {absolute, "x"},           {"/slash.txt", "x"},
        {"C:\\drive.txt", "x"},    {"empty\\\\part.txt", "x"},
        {"link\\through.txt", "x"}};
    PackBuildOptions options;
    options.version = 8;
    // The pack is built directly by the test helper, so none of create's checks on names apply.
    dir.WriteFile("hostile.pfs", BuildPack(entries, options));

    const Result result = Run({"extract", *this / "hostile.pfs", *this / "deep/out"});
    // Status 1 reports the refused entries even though the good ones were written.
    EXPECT_EQ(result.status, 1);
    auto written = Files("");
    written.erase("hostile.pfs");
    // No file appears anywhere in the temporary folder but the pack and the two accepted entries,
    // so absolute.txt was not written either.
    EXPECT_EQ(written, (std::map<std::string, std::string>{
                           {"deep/out/good.txt", "fine"},
                           {"deep/out/spare.txt", "written beside the link, not through it"}}));
    // One line for each entry left out, saying why.
    const std::pair<const char*, const char*> refused[] = {
        {"../up.txt", "named outside the folder"},       {"sub/../../up.txt", "named outside the folder"},
        {"/slash.txt", "named outside the folder"},      {"C:/drive.txt", "named outside the folder"},
        {"empty//part.txt", "named outside the folder"}, {"link/through.txt", "a link would take outside"},
    };
    for (const auto& [shown, reason] : refused) {
        // Each refused entry is shown with "/" for "\" and ends a line of the error text after ":
        // ".
        const size_t end = result.err.find(std::string(": ") + shown + "\n");
        ASSERT_NE(end, std::string::npos) << shown << "\n" << result.err;
        // rfind gives npos when there is no earlier newline, and npos plus one wraps to 0.
        const size_t start = result.err.rfind('\n', end) + 1; // 0 for the first line
        EXPECT_NE(result.err.substr(start, end - start).find(reason), std::string::npos) << result.err;
    }
}

// Packs that cannot be read, or only in part, fail both commands with the reader's reason.
TEST_F(PackToolTest, UnreadablePacksFail) {
    PackBuildOptions scrambled;
    scrambled.version = 9;
    // ParsePackIndexKey fills the key and returns false when the text is accepted.
    ASSERT_FALSE(ParsePackIndexKey(kKey, scrambled.indexKey));
    PackBuildOptions cut;
    // b.txt is recorded as 1000 bytes while the pack holds only its 2, so its data runs past the
    // end of the file.
    cut.storedSizes = {{"b.txt", 1000}};
    const PackEntries entries = {{"a.txt", "aa"}, {"b.txt", "bb"}};
    const struct Case {
        const char* what;
        std::string bytes; // "" for no file
        std::vector<std::string> options;
        std::string message;
        std::string listed;
    } cases[] = {
        {"no file", "", {}, "no such file", ""},
        {"not a pack", "hello", {}, "not a pack that can be read", ""},
        {"a scrambled index without its key",
         BuildPack(entries, scrambled),
         {},
         "の索引は鍵で乱されています。ORVANTE_PACK_INDEX_KEY に",
         ""},
        {"a scrambled index with another key",
         BuildPack(entries, scrambled),
         {"--index-key", kOtherKey},
         "鍵が違うか",
         ""},
        {"an entry past the end of the file",
         BuildPack(entries, cut),
         {},
         "エントリ b.txt",
         "         2  a.txt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.Path() / "game.pfs");
        // An empty `bytes` leaves no file at all.
        if (!c.bytes.empty()) dir.WriteFile("game.pfs", c.bytes);
        std::vector<std::string> list = {"list", *this / "game.pfs"};
        list.insert(list.end(), c.options.begin(), c.options.end());
        const Result listed = Run(list);
        EXPECT_EQ(listed.status, 1);
        EXPECT_NE(listed.err.find(c.message), std::string::npos) << listed.err;
        // list prints the entries it read before failing, so only a.txt appears when b.txt is cut.
        EXPECT_EQ(listed.out, c.listed);

        std::vector<std::string> extract = {"extract", *this / "game.pfs", *this / "out"};
        extract.insert(extract.end(), c.options.begin(), c.options.end());
        const Result extracted = Run(extract);
        EXPECT_EQ(extracted.status, 1);
        EXPECT_NE(extracted.err.find(c.message), std::string::npos) << extracted.err;
        // Removed so each case's extract starts without the output of the last.
        fs::remove_all(dir.Path() / "out");
    }
}

// Each case gives a text that standard output or standard error must contain. An empty text is
// always found, so it checks nothing.
TEST_F(PackToolTest, CommandLines) {
    const struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // a text that standard output holds
        std::string err; // a text that standard error holds
    } cases[] = {
        {{"--help"}, 0, "Usage: orvante-pack create PACK FOLDER", ""},
        {{"list", "x.pfs", "-h"}, 0, "ORVANTE_PACK_INDEX_KEY", ""},
        {{}, 2, "", "orvante-pack: no command given\n"},
        {{"pack", "a", "b"}, 2, "", "orvante-pack: unknown command: pack\n"},
        {{"list"}, 2, "", "orvante-pack: list takes PACK, given 0 operands\n"},
        {{"create", "a.pfs"}, 2, "", "orvante-pack: create takes PACK FOLDER, given 1 operands\n"},
        {{"extract", "a.pfs", "b", "--pack-version", "6"},
         2,
         "",
         "orvante-pack: --pack-version is an option of create only"},
        {{"list", "a.pfs", "--charset", "latin1"}, 2, "", "orvante-pack: --charset is SHIFT_JIS or UTF-8"},
        {{"list", "a.pfs", "--verbose"}, 2, "", "orvante-pack: unknown option: --verbose"},
        {{"create", "a.pfs", "b", "--pack-version"},
         2,
         "",
         "orvante-pack: option --pack-version needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result result = Run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        // A successful run writes nothing to standard error.
        if (c.status == 0) EXPECT_EQ(result.err, "");
        // Every refused command line points the user to --help.
        if (c.status == 2) EXPECT_NE(result.err.find("--help"), std::string::npos);
    }
}

} // namespace
