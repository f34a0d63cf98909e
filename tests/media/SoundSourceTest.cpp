/*
 * Tests the WAVE and Vorbis sound sources on their own: reported format and sizes, reading all PCM
 * in various request sizes, Rewind, refusing bad input, and the _a/_b naming that joins an intro
 * file to its loop part. OpenSound opens a file and then the sound, giving null if either fails.
 * ReadAll drains a sound while checking that each result lies between -1 and the request. MakeWave
 * builds small WAVE files in memory so single header fields can be patched. On a sound with a loop
 * part, Rewind restarts the loop part rather than the intro.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "media/sound/Vorbis.h"
#include "media/sound/Wave.h"
#include "support/StreamBytes.h"
#include "support/TempDir.h"

namespace {

// Open returns true on failure in both layers, so any error gives nullptr.
template <class T> std::shared_ptr<T> OpenSound(const std::string& path) {
    auto file = std::make_shared<CFile>();
    if (file->Open(path)) return nullptr;
    auto sound = std::make_shared<T>();
    if (sound->Open(file)) return nullptr;
    return sound;
}

// Every byte the sound delivers, read in requests of `chunk` bytes.
std::vector<uint8_t> ReadAll(ISound& sound, int chunk, int limit = 1 << 22) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    for (;;) {
        // Read returns the bytes delivered, 0 at the end or -1 on error; both end the loop.
        int got = sound.Read(buffer.data(), chunk);
        EXPECT_GE(got, -1);
        EXPECT_LE(got, chunk);
        if (got <= 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        // The limit stops a sound that never ends, such as one that keeps looping, at a little
        // over 4 MiB.
        if (static_cast<int>(all.size()) > limit) break;
    }
    return all;
}

TEST(SoundSourceTest, LoopPartNames) {
    // The loop part name turns a final _a into _b just before the extension; uppercase _A, no
    // underscore, a bare a.wav or a name already ending in _b give empty, and x_a with no
    // extension becomes x_b. with a trailing dot.
    const std::pair<const char*, const char*> cases[] = {
        {"bgm\\theme_a.ogg", "bgm\\theme_b.ogg"},
        {"voice_a.wav", "voice_b.wav"},
        {"_a.wav", "_b.wav"},
        {"voice.wav", ""},
        {"voice_A.wav", ""},
        {"a.wav", ""},
        {"x_a", "x_b."},
        {"voice_b.wav", ""},
    };
    for (const auto& [path, loop] : cases)
        EXPECT_EQ(GetLoopPartPath(path), loop) << path;
}

// One expected format per test file; dataSize is the PCM byte count.
struct WaveCase {
    const char* file;
    int rate;
    int channels;
    int bits;
    int dataSize;
};

TEST(SoundSourceTest, WaveFormatsAndChunkLayouts) {
    const WaveCase cases[] = {
        {"wav_s16_stereo_44100.wav", 44100, 2, 16, 176400}, {"wav_s16_mono_22050.wav", 22050, 1, 16, 44100},
        {"wav_u8_mono_11025.wav", 11025, 1, 8, 11025},      {"wav_list_info.wav", 22050, 1, 16, 22050},
        {"wav_odd_chunks.wav", 11025, 1, 8, 11025},
    };
    // Reference bytes, so decoded PCM can be compared with the raw file after its 44-byte header.
    const std::string u8 = Slurp(TestDataPath("sounds/wav_u8_mono_11025.wav"));
    const std::string s16 = Slurp(TestDataPath("sounds/wav_s16_mono_22050.wav"));
    for (const WaveCase& c : cases) {
        auto wave = OpenSound<CWave>(TestDataPath(std::string("sounds/") + c.file));
        ASSERT_TRUE(wave) << c.file;
        EXPECT_EQ(wave->GetSampleRate(), c.rate) << c.file;
        EXPECT_EQ(wave->GetChannels(), c.channels) << c.file;
        EXPECT_EQ(wave->GetBitsPerSample(), c.bits) << c.file;
        EXPECT_EQ(wave->GetDataSize(), c.dataSize) << c.file;
        EXPECT_EQ(wave->GetLoopDataSize(), 0);
        std::vector<uint8_t> pcm = ReadAll(*wave, 1000);
        ASSERT_EQ(static_cast<int>(pcm.size()), c.dataSize) << c.file;
        // The odd-chunk file holds the same samples as the plain 8-bit one, the LIST one the
        // first half of the 16-bit mono one (both after a 44-byte header).
        const std::string& same = c.bits == 8 ? u8 : s16;
        // The 44100 Hz stereo file has no reference, so its samples are not compared.
        if (c.rate != 44100) {
            EXPECT_EQ(std::string(pcm.begin(), pcm.end()), same.substr(44, pcm.size())) << c.file;
        }
        // After Rewind, reading in larger requests must give the same bytes.
        wave->Rewind();
        EXPECT_EQ(ReadAll(*wave, 4096), pcm);
    }
}

// A minimal PCM WAVE: a 44-byte header and `data` bytes of PCM.
std::string MakeWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
    // Little-endian writers: u16 emits the low byte then the high one, and u32 emits two u16
    // halves, low first.
    auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    auto u32 = [&](uint32_t v) {
        return u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16));
    };
    // Block align is bytes per frame, e.g. 2 channels of 16 bits gives 4; the byte rate is rate
    // times this.
    uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    // The RIFF size is 36 plus the data: the 4-byte WAVE tag, the 24-byte fmt chunk and the 8-byte
    // data chunk header.
    return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) +
           u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits) + "data" +
           u32(static_cast<uint32_t>(data.size())) + data;
}

TEST(SoundSourceTest, WaveRefusesBadHeaders) {
    const std::string good = MakeWave(2, 8000, 16, std::string(16, '\1'));
    auto patched = [&](size_t at, std::string bytes) {
        return std::string(good).replace(at, bytes.size(), bytes);
    };
    // Offsets follow MakeWave's layout: 0 RIFF, 8 WAVE, 12 fmt tag, 20 format code, 28 byte rate,
    // 32 block align, 36 data tag; cutting at 40 drops the data size.
    const std::pair<const char*, std::string> cases[] = {
        {"not RIFF", patched(0, "RIFX")},
        {"not WAVE", patched(8, "AVI ")},
        {"not PCM", patched(20, std::string("\3\0", 2))},
        {"three channels", MakeWave(3, 8000, 16, std::string(12, '\0'))},
        {"byte rate", patched(28, std::string("\1\0\0\0", 4))},
        {"block align", patched(32, std::string("\3\0", 2))},
        {"no data chunk", patched(36, "junk")},
        {"no fmt chunk", patched(12, "fmx ")},
        {"header cut", good.substr(0, 40)},
        {"empty", ""},
    };
    TempDir dir;
    for (const auto& [name, bytes] : cases) {
        dir.WriteFile("bad.wav", bytes);
        // out starts non-null so the test shows that a failed Load resets it.
        SoundPtr out = std::make_shared<CWave>();
        auto file = std::make_shared<CFile>();
        ASSERT_FALSE(file->Open(dir / "bad.wav"));
        EXPECT_TRUE(CWaveLoader().Load(out, file)) << name;
        EXPECT_FALSE(out) << name;
    }
    CWave closed;
    char buffer[4];
    // An unopened CWave reads nothing and returns 0, whereas an unopened CVorbis returns -1.
    EXPECT_EQ(closed.Read(buffer, 4), 0);
}

TEST(SoundSourceTest, WaveIntroThenLoopPartAcrossOneRequest) {
    TempDir dir;
    dir.WriteFile("voice_a.wav", MakeWave(1, 8000, 8, "abcdefg"));
    dir.WriteFile("voice_b.wav", MakeWave(1, 8000, 8, "XYZ"));
    dir.WriteFile("voice.wav", MakeWave(1, 8000, 8, "abcdefg"));
    dir.WriteFile("voice_A.wav", MakeWave(1, 8000, 8, "abcdefg"));
    // Opening voice_a.wav also opens voice_b.wav as its 3-byte loop part.
    auto intro = OpenSound<CWave>(dir / "voice_a.wav");
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->GetLoopDataSize(), 3);
    char buffer[16] = {};
    // Takes 5 of the 7 intro bytes, so the next request of 4 takes fg from the intro and XY from
    // the loop part in one call.
    EXPECT_EQ(intro->Read(buffer, 5), 5);
    EXPECT_EQ(intro->Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "fgXY");
    // Only Z is left in the loop part, so the read comes up short at 1 byte.
    EXPECT_EQ(intro->Read(buffer, 4), 1);
    EXPECT_EQ(buffer[0], 'Z');
    intro->Rewind(); // restarts the loop part, never the intro
    EXPECT_EQ(intro->Read(buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "XYZ");
    // No loop part for a name without _a or with an uppercase _A, even though voice_b.wav sits
    // beside them.
    for (const char* name : {"voice.wav", "voice_A.wav"}) {
        auto plain = OpenSound<CWave>(dir / name);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->GetLoopDataSize(), 0) << name;
    }
}

TEST(SoundSourceTest, VorbisFormatsAndSizes) {
    auto stereo = OpenSound<CVorbis>(TestDataPath("sounds/vorbis_stereo_44100.ogg"));
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->GetSampleRate(), 44100);
    EXPECT_EQ(stereo->GetChannels(), 2);
    EXPECT_EQ(stereo->GetBitsPerSample(), 16);
    // 176400 bytes of 16-bit stereo PCM are 44100 frames of 4 bytes.
    EXPECT_EQ(stereo->GetDataSize(), 176400);
    std::vector<uint8_t> pcm = ReadAll(*stereo, 3000);
    EXPECT_EQ(pcm.size(), 176400u);
    stereo->Rewind();
    EXPECT_EQ(ReadAll(*stereo, 5000), pcm);
    stereo->LoadIntoMemory(); // decoding from the copy gives the same samples
    // 777 is not a multiple of the 4-byte frame, yet the joined bytes still match.
    EXPECT_EQ(ReadAll(*stereo, 777), pcm);
    char none[1];
    EXPECT_EQ(stereo->Read(none, 0), 0);

    auto mono = OpenSound<CVorbis>(TestDataPath("sounds/vorbis_mono_22050.ogg"));
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->GetChannels(), 1);
    // 33075 mono 16-bit frames of 2 bytes each.
    EXPECT_EQ(mono->GetDataSize(), 33075 * 2);
    // The Vorbis source refuses a WAVE file at open.
    EXPECT_FALSE(OpenSound<CVorbis>(TestDataPath("sounds/wav_s16_mono_22050.wav")));
    CVorbis closed;
    EXPECT_EQ(closed.Read(none, 1), -1);
}

TEST(SoundSourceTest, VorbisIntroPlusLoopRewindsToTheLoopPart) {
    TempDir dir;
    dir.WriteFile("bgm_a.ogg", Slurp(TestDataPath("sounds/bgm_a.ogg")));
    dir.WriteFile("bgm_b.ogg", Slurp(TestDataPath("sounds/bgm_b.ogg")));
    // The loop part is opened on its own for comparison; bgm_a pulls in bgm_b by name.
    auto loop = OpenSound<CVorbis>(dir / "bgm_b.ogg");
    auto bgm = OpenSound<CVorbis>(dir / "bgm_a.ogg");
    ASSERT_TRUE(loop && bgm);
    EXPECT_EQ(bgm->GetDataSize(), 176400);
    EXPECT_EQ(bgm->GetLoopDataSize(), 352800);
    std::vector<uint8_t> loopPcm = ReadAll(*loop, 4096);
    std::vector<uint8_t> all = ReadAll(*bgm, 3333); // crosses the switch inside one request
    ASSERT_EQ(all.size(), 176400u + 352800u);
    // The bytes after the intro's 176400 match the loop file read on its own.
    EXPECT_TRUE(std::equal(loopPcm.begin(), loopPcm.end(), all.begin() + 176400));
    // After Rewind the first 64 bytes are the start of the loop part, not the start of the intro.
    bgm->Rewind();
    std::vector<uint8_t> again(64);
    ASSERT_EQ(bgm->Read(again.data(), 64), 64);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), loopPcm.begin()));
}

// Damaged pages in the middle: every read stays within its request, results are never below
// -1, and the stream ends.
TEST(SoundSourceTest, DamagedVorbisStaysInBoundsAndEnds) {
    std::string bytes = Slurp(TestDataPath("sounds/bgm_b.ogg"));
    TempDir dir;
    // Damage at a third, a half and three quarters of the file, 64 bytes each, flipped by XOR with
    // a fixed mask.
    for (size_t at : {bytes.size() / 3, bytes.size() / 2, bytes.size() * 3 / 4}) {
        std::string damaged = bytes;
        for (size_t i = 0; i < 64; ++i)
            damaged[at + i] = static_cast<char>(damaged[at + i] ^ 0x5A);
        dir.WriteFile("damaged.ogg", damaged);
        auto sound = OpenSound<CVorbis>(dir / "damaged.ogg");
        if (!sound) continue; // damage that hits the stream's length check refuses it at open
        std::vector<uint8_t> pcm = ReadAll(*sound, 4096);
        // Damaged input may lose samples but must not yield more than the undamaged 352800 bytes,
        // and must yield only whole 4-byte frames.
        EXPECT_LE(pcm.size(), 352800u) << at;
        EXPECT_EQ(pcm.size() % 4, 0u) << at;
    }
}

} // namespace
