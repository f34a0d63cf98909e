#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/File.h"
#include "core/FileDiagnosis.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "platform/null/MemoryFileSystem.h"
#include "support/PackBuilder.h"
#include "support/TempDir.h"
#include "support/WaitingFifo.h"

namespace {

using Outcome = FileDiagnosis::Outcome;

std::string Le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// A JPEG's start: an APP0 segment, then the frame header `sof` with its precision and
// component count (the rest of a real file does not matter to the recogniser).
std::string Jpeg(int sof, int precision, int components) {
    std::string bytes = "\xFF\xD8\xFF\xE0" + Be16(16) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    bytes += "\xFF" + std::string(1, char(sof)) + Be16(8 + 3 * components) + char(precision) + Be16(16) +
             Be16(16) + char(components);
    for (int c = 0; c < components; ++c)
        bytes += std::string{char(c + 1), 0x11, 0};
    return bytes;
}

std::string Psd(int version, int depth, int mode) {
    return "8BPS" + Be16(version) + std::string(6, '\0') + Be16(3) + Be32(4) + Be32(4) + Be16(depth) +
           Be16(mode);
}

// A WAVE file with a LIST chunk before "fmt ", as some editors write it.
std::string Wave(int tag, int channels, int bits, int subformat = 0) {
    std::string fmt = Le16(tag) + Le16(channels) + Le32(22050) + Le32(22050 * channels * bits / 8) +
                      Le16(channels * bits / 8) + Le16(bits);
    if (tag == 0xFFFE)
        fmt += Le16(22) + Le16(bits) + Le32(3) + Le16(subformat) +
               std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    std::string body = "WAVE" + std::string("LIST") + Le32(4) + "INFO" + "fmt " + Le32(uint32_t(fmt.size())) +
                       fmt + "data" + Le32(4) + std::string(4, '\0');
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// One Ogg page that begins a stream whose first packet is `packet`.
std::string OggPage(const std::string& packet, uint32_t serial) {
    return "OggS" + std::string(1, '\0') + std::string(1, '\x02') + std::string(8, '\0') + Le32(serial) +
           Le32(0) + Le32(0) + std::string(1, '\x01') + std::string(1, char(packet.size())) + packet;
}
const std::string kVorbisHead = std::string("\x01vorbis") + std::string(23, '\0');
const std::string kTheoraHead = std::string("\x80theora") + std::string(35, '\0');

class FileDiagnosisTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
        ClearPackCaches();
        // A root pack that fails to load is forgotten for good: each test names it again.
        SetRootPackName("root.pfs");
    }
    void TearDown() override {
        ClearPackCaches();
        SetRootPackName("root.pfs");
    }
    // The file's path as the system resolves it.
    std::string Real(const std::string& name) const {
        return std::filesystem::canonical(dir.Path() / name).string();
    }

    TempDir dir;
};

// The first bytes decide, whatever the name says; the use decides whether the engine reads
// what they show. A format it reads that still failed is damaged.
TEST_F(FileDiagnosisTest, FirstBytesTellAFormatTheEngineDoesNotReadFromADamagedOne) {
    struct Case {
        const char* what;
        std::string bytes;
        FileUse use;
        Outcome outcome;
        std::string format;
    };
    const std::string png = "\x89PNG\r\n\x1A\n" + Be32(13) + "IHDR";
    const std::string mp4 = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(12, '\0');
    const Case cases[] = {
        {"PNG cut short", png, FileUse::PICTURE, Outcome::DAMAGED, "PNG"},
        {"WebP", "RIFF" + Le32(30) + "WEBPVP8 " + std::string(22, '\0'), FileUse::PICTURE,
         Outcome::UNSUPPORTED, "WebP"},
        {"SVG", "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
         FileUse::PICTURE, Outcome::UNSUPPORTED, "SVG"},
        {"GIF", "GIF89a" + std::string(20, '\0'), FileUse::PICTURE, Outcome::UNSUPPORTED, "GIF"},
        {"BMP", "BM" + std::string(12, '\0') + Le32(40) + std::string(30, '\0'), FileUse::PICTURE,
         Outcome::UNSUPPORTED, "BMP"},
        {"TIFF", std::string("II*\0", 4) + std::string(12, '\0'), FileUse::PICTURE, Outcome::UNSUPPORTED,
         "TIFF"},
        {"AVIF", std::string("\0\0\0\x1C", 4) + "ftypavif" + std::string(16, '\0'), FileUse::PICTURE,
         Outcome::UNSUPPORTED, "AVIF"},
        {"baseline JPEG", Jpeg(0xC0, 8, 3), FileUse::PICTURE, Outcome::DAMAGED, "JPEG"},
        {"progressive gray JPEG", Jpeg(0xC2, 8, 1), FileUse::PICTURE, Outcome::DAMAGED, "JPEG"},
        {"CMYK JPEG", Jpeg(0xC0, 8, 4), FileUse::PICTURE, Outcome::UNSUPPORTED, "JPEG (CMYK)"},
        {"12-bit JPEG", Jpeg(0xC1, 12, 3), FileUse::PICTURE, Outcome::UNSUPPORTED, "JPEG (12-bit)"},
        {"lossless JPEG", Jpeg(0xC3, 8, 3), FileUse::PICTURE, Outcome::UNSUPPORTED, "JPEG (lossless)"},
        {"RGB PSD", Psd(1, 8, 3), FileUse::PICTURE, Outcome::DAMAGED, "PSD"},
        {"CMYK PSD", Psd(1, 8, 4), FileUse::PICTURE, Outcome::UNSUPPORTED, "PSD (CMYK)"},
        {"16-bit PSD", Psd(1, 16, 3), FileUse::PICTURE, Outcome::UNSUPPORTED, "PSD (16-bit)"},
        {"PSB", Psd(2, 8, 3), FileUse::PICTURE, Outcome::UNSUPPORTED, "PSB"},
        {"16-bit WAVE", Wave(1, 2, 16), FileUse::SOUND, Outcome::DAMAGED, "WAVE"},
        {"24-bit WAVE", Wave(1, 2, 24), FileUse::SOUND, Outcome::UNSUPPORTED, "WAVE (24-bit PCM)"},
        {"float WAVE", Wave(3, 1, 32), FileUse::SOUND, Outcome::UNSUPPORTED, "WAVE (32-bit float)"},
        {"extensible WAVE", Wave(0xFFFE, 2, 24, 1), FileUse::SOUND, Outcome::UNSUPPORTED,
         "WAVE (extensible, 24-bit PCM)"},
        {"6-channel WAVE", Wave(1, 6, 16), FileUse::SOUND, Outcome::UNSUPPORTED, "WAVE (6 channels)"},
        {"Ogg Vorbis", OggPage(kVorbisHead, 1), FileUse::SOUND, Outcome::DAMAGED, "Ogg Vorbis"},
        {"Ogg Opus", OggPage("OpusHead" + std::string(11, '\0'), 1), FileUse::SOUND, Outcome::UNSUPPORTED,
         "Ogg Opus"},
        {"MP3", "ID3\x03" + std::string(20, '\0'), FileUse::SOUND, Outcome::UNSUPPORTED, "MP3"},
        {"FLAC", "fLaC" + std::string(20, '\0'), FileUse::SOUND, Outcome::UNSUPPORTED, "FLAC"},
        {"a picture as a sound", png, FileUse::SOUND, Outcome::UNSUPPORTED, "PNG"},
        // A movie's sound stream comes second: the stream that tells is found on a later page.
        {"Ogg Theora", OggPage(kVorbisHead, 2) + OggPage(kTheoraHead, 1), FileUse::VIDEO, Outcome::DAMAGED,
         "Ogg Theora"},
        {"Ogg Vorbis as a video", OggPage(kVorbisHead, 1), FileUse::VIDEO, Outcome::UNSUPPORTED,
         "Ogg Vorbis"},
        {"MP4 in a layer", mp4, FileUse::VIDEO, Outcome::UNSUPPORTED, "MP4"},
        {"MP4 over the window", mp4, FileUse::MOVIE, Outcome::REFUSED, "MP4"},
        {"a picture over the window", png, FileUse::MOVIE, Outcome::UNSUPPORTED, "PNG"},
        {"TrueType", std::string("\0\x01\0\0", 4) + std::string(12, '\0'), FileUse::FONT, Outcome::DAMAGED,
         "TrueType"},
        {"WOFF2", "wOF2" + std::string(12, '\0'), FileUse::FONT, Outcome::DAMAGED, "WOFF2"},
        {"BDF", "STARTFONT 2.1\n", FileUse::FONT, Outcome::UNSUPPORTED, "BDF"},
        {"empty", "", FileUse::PICTURE, Outcome::DAMAGED, "空のファイル"},
        {"text", "hello, world", FileUse::PICTURE, Outcome::UNSUPPORTED, ""},
        {"a script", "hello, world", FileUse::SCRIPT, Outcome::USABLE, ""},
        {"a pack", "pf8" + std::string(20, '\0'), FileUse::PACK, Outcome::DAMAGED, "PFS pack"},
        {"a pack as a picture", "pf8" + std::string(20, '\0'), FileUse::PICTURE, Outcome::UNSUPPORTED,
         "PFS pack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.WriteFile("file.png", c.bytes);
        const FileDiagnosis d = DiagnoseFile(c.use, "file.png", nullptr, {});
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.path, Real("file.png"));
        EXPECT_EQ(d.entry, "");
    }
}

// The extensions are tried after the bare name, as the loaders try them; a name that is
// nowhere says where it was looked for.
TEST_F(FileDiagnosisTest, NamesWhereAMissingFileWasLookedFor) {
    const std::vector<std::string> extensions{"png", "jpg", "jpeg", "JPG", "JPEG", "psd"};
    dir.WriteFile("bg/found.jpg", Jpeg(0xC0, 8, 4));
    const FileDiagnosis found = DiagnoseFile(FileUse::PICTURE, "bg\\found", nullptr, extensions);
    EXPECT_EQ(found.outcome, Outcome::UNSUPPORTED);
    EXPECT_EQ(found.path, Real("bg/found.jpg"));

    const FileDiagnosis bare = DiagnoseFile(FileUse::PICTURE, "bg\\sky", nullptr, extensions);
    EXPECT_EQ(bare.outcome, Outcome::MISSING);
    EXPECT_EQ(bare.path, (dir.Path() / "bg/sky").string());
    EXPECT_EQ(bare.triedExtensions, (std::vector<std::string>{"png", "jpg", "jpeg", "psd"}));
    EXPECT_EQ(DescribeFileProblem(FileUse::PICTURE, bare),
              "画像ファイルが見つかりません: " + (dir.Path() / "bg/sky").string() +
                  " (拡張子 .png .jpg .jpeg .psd を付けた名前も探しました)");

    const FileDiagnosis named = DiagnoseFile(FileUse::SOUND, "bgm/theme.ogg", nullptr, {"ogg", "wav"});
    EXPECT_EQ(DescribeFileProblem(FileUse::SOUND, named),
              "音声ファイルが見つかりません: " + (dir.Path() / "bgm/theme.ogg").string());

    EXPECT_EQ(DescribeFileProblem(FileUse::PICTURE, DiagnoseFile(FileUse::PICTURE, "", nullptr, {})),
              "画像ファイルが指定されていません");
}

// A name that holds something other than a regular file is named as what it holds, looked at
// without waiting on it: a FIFO (whose open would wait for a writer) is never opened for its head.
// A folder under a bare name is no file the loader meant, as it went on to the extensions.
TEST_F(FileDiagnosisTest, NamesWhatANameHoldsThatIsNoFileWithoutWaitingOnIt) {
    const CWaitingFifo script(dir.Path() / "main.iet");
    const CWaitingFifo picture(dir.Path() / "bg.png");
    ASSERT_TRUE(script.Made() && picture.Made());
    std::filesystem::create_directory(dir.Path() / "folder.png");
    std::filesystem::create_directory(dir.Path() / "start");
    std::filesystem::create_symlink("lost.wav", dir.Path() / "dangling.wav");
    std::filesystem::create_symlink("/dev/null", dir.Path() / "device.png");
    const std::string pipe = "は通常のファイルではありません (パイプかデバイスです)";
    const struct {
        const char* what;
        FileUse use;
        std::string name;
        std::vector<std::string> extensions;
        Outcome outcome;
        FileTrouble::Kind held;
        std::string text;
    } cases[] = {
        {"a FIFO",
         FileUse::SCRIPT,
         "main.iet",
         {"iet"},
         Outcome::NOT_A_FILE,
         FileTrouble::Kind::SPECIAL,
         "スクリプトファイル " + Real("main.iet") + " " + pipe},
        {"a FIFO under the name with an extension",
         FileUse::PICTURE,
         "bg",
         {"png", "jpg"},
         Outcome::NOT_A_FILE,
         FileTrouble::Kind::SPECIAL,
         "画像ファイル " + Real("bg.png") + " " + pipe},
        {"a folder",
         FileUse::PICTURE,
         "folder.png",
         {},
         Outcome::NOT_A_FILE,
         FileTrouble::Kind::FOLDER,
         "画像ファイル " + Real("folder.png") + " はファイルではなく、フォルダです"},
        // Named by the game's name for it, not by the device: the player looks for the game's file.
        {"a link to a device",
         FileUse::PICTURE,
         "device.png",
         {},
         Outcome::NOT_A_FILE,
         FileTrouble::Kind::SPECIAL,
         "画像ファイル " + (dir / "device.png") + " " + pipe},
        {"a link that leads nowhere",
         FileUse::SOUND,
         "dangling.wav",
         {},
         Outcome::NOT_A_FILE,
         FileTrouble::Kind::BROKEN_LINK,
         "音声ファイル " + (dir / "dangling.wav") + " は行き先のないリンクです"},
        {"a folder under a bare name",
         FileUse::SCRIPT,
         "start",
         {"iet"},
         Outcome::MISSING,
         FileTrouble::Kind::NONE,
         "スクリプトファイルが見つかりません: " + Real("start") + " (拡張子 .iet を付けた名前も探しました)"},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FileDiagnosis d = DiagnoseFile(c.use, c.name, nullptr, c.extensions);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.notAFile, c.held);
        EXPECT_EQ(DescribeFileProblem(c.use, d), c.text);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A script, tag.ini, a shader or a file that Lua reads larger than the engine reads whole is named
// with its size and the bound, from its size alone, whatever its name; one of exactly the bound
// can be read. Other uses have bounds of their own.
TEST_F(FileDiagnosisTest, ATextFileOverItsBoundIsNamedWithItsSize) {
    const auto sparse = [this](const std::string& name, int64_t size) {
        dir.WriteFile(name, "");
        std::filesystem::resize_file(dir.Path() / name, uintmax_t(size));
    };
    sparse("main.iet", kMaxTextFileSize + 1);
    sparse("tag.ini", int64_t(4) << 30);
    sparse("edge.iet", kMaxTextFileSize);
    sparse("large.png", kMaxTextFileSize + 1);
    sparse("sepia.frag", kMaxTextFileSize + 1);
    const struct {
        FileUse use;
        std::string name;
        std::vector<std::string> extensions;
        Outcome outcome;
        int64_t size;
        std::string text;
    } cases[] = {
        {FileUse::SCRIPT,
         "main",
         {"iet"},
         Outcome::TOO_LARGE,
         kMaxTextFileSize + 1,
         "スクリプトファイル " + Real("main.iet") + " は大きすぎます (67,108,865 バイト。上限は 64 MiB)"},
        {FileUse::LINE_TAGS,
         "tag.ini",
         {},
         Outcome::TOO_LARGE,
         int64_t(4) << 30,
         "行タグ定義ファイル " + Real("tag.ini") + " は大きすぎます (4,294,967,296 バイト。上限は 64 MiB)"},
        {FileUse::SCRIPT, "edge.iet", {}, Outcome::USABLE, 0, ""},
        {FileUse::SHADER,
         "sepia.frag",
         {},
         Outcome::TOO_LARGE,
         kMaxTextFileSize + 1,
         "シェーダーファイル " + Real("sepia.frag") + " は大きすぎます (67,108,865 バイト。上限は 64 MiB)"},
        {FileUse::DATA,
         "large.png",
         {},
         Outcome::TOO_LARGE,
         kMaxTextFileSize + 1,
         "データファイル " + Real("large.png") + " は大きすぎます (67,108,865 バイト。上限は 64 MiB)"},
        {FileUse::DATA, "edge.iet", {}, Outcome::USABLE, 0, ""},
        {FileUse::PICTURE,
         "large.png",
         {},
         Outcome::UNSUPPORTED,
         0,
         "画像ファイル " + Real("large.png") + " は対応していない形式です (形式を判別できません)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileDiagnosis d = DiagnoseFile(c.use, c.name, nullptr, c.extensions);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.size, c.size);
        EXPECT_EQ(DescribeFileProblem(c.use, d), c.text);
    }
}

// A regular file that does not open says why, in the player's words, where the system tells.
TEST_F(FileDiagnosisTest, AFileThatDoesNotOpenSaysWhy) {
    class Refusing : public CMemoryFileSystem {
    public:
        std::unique_ptr<IFileStream> OpenRead(const std::string&, CharsetKind) override { return nullptr; }
        FileTrouble ExamineFile(const std::string& path, CharsetKind) override {
            if (path == "secret.png") return {FileTrouble::Kind::NO_PERMISSION, "", ""};
            if (path == "bad.png") return {FileTrouble::Kind::UNREADABLE, write_failure::kDiskError, ""};
            return {FileTrouble::Kind::UNREADABLE, "", ""};
        }
    };
    const std::shared_ptr<IFileSystem> saved = GetFileSystem();
    SetFileSystem(std::make_shared<Refusing>());
    const std::pair<std::string, std::string> cases[] = {
        {"secret.png", "画像ファイル /secret.png を開けません (読み取る権限がありません)"},
        {"bad.png", "画像ファイル /bad.png を開けません (ディスクの読み書きに失敗しました)"},
        {"other.png", "画像ファイル /other.png を開けません"},
    };
    for (const auto& [name, text] : cases) {
        const FileDiagnosis d = DiagnoseFile(FileUse::PICTURE, name, nullptr, {});
        EXPECT_EQ(d.outcome, Outcome::UNREADABLE) << name;
        EXPECT_EQ(DescribeFileProblem(FileUse::PICTURE, d), text);
    }
    SetFileSystem(saved);
}

// An entry of a pack is named by the pack's path and the entry's own name in it: the whole
// path in the root pack, the rest of it in a pack named after its folder.
TEST_F(FileDiagnosisTest, APackEntryIsNamedByThePackAndTheEntry) {
    const std::string cut = std::string("\x89PNG\r\n\x1A\n") + Be32(13) + "IHDR" + Be32(64);
    PackBuildOptions options;
    dir.WriteFile("root.pfs", BuildPack({{"ev\\cut.png", cut}}, options));
    dir.WriteFile("bg.pfs", BuildPack({{"sky.png", cut}, {"night.png", "RIFF" + Le32(4) + "WEBP"}}, options));

    const FileDiagnosis inRoot = DiagnoseFile(FileUse::PICTURE, "ev\\cut.png", nullptr, {});
    EXPECT_EQ(inRoot.outcome, Outcome::DAMAGED);
    EXPECT_EQ(inRoot.path, Real("root.pfs"));
    EXPECT_EQ(inRoot.entry, "ev/cut.png");
    EXPECT_EQ(DescribeFileProblem(FileUse::PICTURE, inRoot),
              "画像ファイル " + Real("root.pfs") + " の中の ev/cut.png は壊れています (PNG)");

    const FileDiagnosis inFolderPack = DiagnoseFile(FileUse::PICTURE, "bg\\night", nullptr, {"png"});
    EXPECT_EQ(inFolderPack.outcome, Outcome::UNSUPPORTED);
    EXPECT_EQ(inFolderPack.path, Real("bg.pfs"));
    EXPECT_EQ(inFolderPack.entry, "night.png");
    EXPECT_EQ(DescribeFileProblem(FileUse::PICTURE, inFolderPack),
              "画像ファイル " + Real("bg.pfs") + " の中の night.png は対応していない形式です (WebP)");
}

} // namespace
