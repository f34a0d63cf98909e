// The Theora video layer on the shared clips: 160 x 120, 10 frames a second, 20 frames, key
// frames 0 and 12; frame n carries a white 8 x 8 marker at x = 8n in the black strip of rows
// 112..119. The clock is driven by the test, so "time t" is t ms after the first Update.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "ImageFiles.h"
#include "core/Clock.h"
#include "media/Png.h"
#include "media/video/Theora.h"
#include "support/PaddedFile.h"
#include "support/TempDir.h"

namespace {

std::string ClipBytes(const std::string& name) {
    std::ifstream in(TestDataPath(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The frame whose marker the surface shows: exactly one bright block in the strip, all others
// dark; -1 for anything else. `top` and `shift` place the strip and the markers (a cropped
// picture moves both).
int MarkerFrame(ISurface& surface, int top = 112, int shift = 0) {
    int found = -1;
    for (int block = 0; block * 8 < surface.GetWidth(); ++block) {
        int sum = 0;
        for (int y = top; y < top + 8; ++y)
            for (int x = block * 8; x < block * 8 + 8; ++x)
                sum += RgbaAt(surface, x, y).g;
        const int mean = sum / 64;
        if (mean > 200) {
            if (found >= 0) return -1;
            found = (block * 8 + shift) / 8;
        } else if (mean > 40) {
            return -1;
        }
    }
    return found;
}

// What the full-range conversion gives for the Y'CbCr behind a reference pixel, which ffmpeg
// turned into RGB with the studio-swing (limited range) BT.601 formulas: those are inverted,
// then the full-range ones applied.
Rgba FullRangeFromLimitedRgb(const Rgba& p) {
    const double y = 16 + (65.481 * p.r + 128.553 * p.g + 24.966 * p.b) / 255;
    const double cb = 128 + (-37.797 * p.r - 74.203 * p.g + 112.0 * p.b) / 255;
    const double cr = 128 + (112.0 * p.r - 93.786 * p.g - 18.214 * p.b) / 255;
    auto channel = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    return {channel(y + 1.402 * (cr - 128)), channel(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
            channel(y + 1.772 * (cb - 128)), 255};
}

bool Clipped(const Rgba& p) {
    for (int c : {p.r, p.g, p.b})
        if (c == 0 || c == 255) return true;
    return false;
}

// Whether the reference pixel lies inside an area of one colour (its 5 x 5 neighbourhood).
bool FlatAround(ISurface& reference, int x, int y) {
    const Rgba centre = RgbaAt(reference, x, y);
    for (int v = std::max(0, y - 2); v <= std::min(reference.GetHeight() - 1, y + 2); ++v)
        for (int u = std::max(0, x - 2); u <= std::min(reference.GetWidth() - 1, x + 2); ++u)
            if (MaxDifference(RgbaAt(reference, u, v), centre) > 2) return false;
    return true;
}

// Compares the surface with the reference picture, offset by (dx, dy) into it, where both have
// pixels. The expected
// colours are rebuilt from the reference: where one of its channels was clipped at 0 or 255 the
// Y'CbCr behind it cannot be recovered exactly, so those pixels count only in the mean.
struct ColourStats {
    int exact = 0;   // pixels whose reference was not clipped (and, when asked, lies in a flat area)
    int outside = 0; // of those, pixels off by more than the tolerance in a channel
    double mean = 0; // largest channel difference, averaged over all pixels
    int worst = 0;
};

ColourStats CompareWithReference(ISurface& surface, ISurface& reference, int tolerance, bool flatOnly,
                                 int dx = 0, int dy = 0) {
    ColourStats stats;
    double total = 0;
    int compared = 0;
    for (int y = 0; y < surface.GetHeight(); ++y)
        for (int x = 0; x < surface.GetWidth(); ++x) {
            if (x + dx >= reference.GetWidth() || y + dy >= reference.GetHeight()) continue;
            const Rgba ref = RgbaAt(reference, x + dx, y + dy);
            Rgba ours = RgbaAt(surface, x, y);
            ours.a = 255;
            const int difference = MaxDifference(ours, FullRangeFromLimitedRgb(ref));
            total += difference;
            ++compared;
            if (Clipped(ref) || (flatOnly && !FlatAround(reference, x + dx, y + dy))) continue;
            ++stats.exact;
            if (difference > tolerance) ++stats.outside;
            stats.worst = std::max(stats.worst, difference);
        }
    stats.mean = compared > 0 ? total / compared : 0;
    return stats;
}

// The byte offsets of the Ogg pages of a file, in order.
std::vector<size_t> PageOffsets(const std::string& bytes) {
    std::vector<size_t> offsets;
    for (size_t at = 0; at + 27 <= bytes.size() && bytes.compare(at, 4, "OggS") == 0;) {
        offsets.push_back(at);
        const size_t segments = uint8_t(bytes[at + 26]);
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += uint8_t(bytes[at + 27 + i]);
        at += 27 + segments + body;
    }
    return offsets;
}

// The file with its Theora picture rectangle rewritten (y counted from the bottom, as the
// stream stores it) and the page's checksum made right again.
std::string WithPicture(std::string bytes, int width, int height, int x, int yFromBottom) {
    const size_t header = bytes.find("\x80theora");
    if (header == std::string::npos) return {};
    auto put24 = [&](size_t at, int value) {
        for (int i = 0; i < 3; ++i)
            bytes[at + i] = char((value >> (16 - 8 * i)) & 0xFF);
    };
    put24(header + 14, width);
    put24(header + 17, height);
    bytes[header + 20] = char(x);
    bytes[header + 21] = char(yFromBottom);
    const size_t page = bytes.rfind("OggS", header);
    const size_t headerBytes = 27 + uint8_t(bytes[page + 26]);
    size_t bodyBytes = 0;
    for (size_t i = 27; i < headerBytes; ++i)
        bodyBytes += uint8_t(bytes[page + i]);
    ogg_page view{reinterpret_cast<unsigned char*>(&bytes[page]), long(headerBytes),
                  reinterpret_cast<unsigned char*>(&bytes[page + headerBytes]), long(bodyBytes)};
    ogg_page_checksum_set(&view);
    return bytes;
}

// The clip remuxed with an empty packet (a repeated frame, as an encoder writes for a frame
// it drops) after frame `after`; granule positions count it.
std::string WithRepeatedFrame(const std::string& clip, int after) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(clip.size()));
    std::memcpy(buffer, clip.data(), clip.size());
    ogg_sync_wrote(&sync, long(clip.size()));
    ogg_stream_state in;
    ogg_stream_init(&in, 0);
    std::vector<std::string> packets;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        ogg_stream_pagein(&in, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&in, &packet) == 1)
            packets.emplace_back(reinterpret_cast<const char*>(packet.packet), size_t(packet.bytes));
    }
    ogg_stream_clear(&in);
    ogg_sync_clear(&sync);
    packets.insert(packets.begin() + 3 + after + 1, std::string());

    std::string out;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0);
    auto drain = [&](bool flush) {
        while ((flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) != 0) {
            out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
            out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
        }
    };
    int64_t key = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        std::string& bytes = packets[i];
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(bytes.data());
        packet.bytes = long(bytes.size());
        packet.b_o_s = i == 0;
        packet.e_o_s = i + 1 == packets.size();
        packet.packetno = int64_t(i);
        const int64_t frame = int64_t(i) - 3;
        if (frame >= 0 && !bytes.empty() && (bytes[0] & 0x40) == 0) key = frame;
        // Theora 3.2.1 numbers frames from 1 in the granule position.
        packet.granulepos = frame < 0 ? 0 : ((key + 1) << 6) | (frame - key);
        ogg_stream_packetin(&stream, &packet);
        if (i == 0 || i == 2) drain(true);
    }
    drain(true);
    ogg_stream_clear(&stream);
    return out;
}

SurfacePtr LoadPng(const std::string& name) {
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(CPng().Load(surface, MemoryFile(ClipBytes(name)))) << name;
    return surface;
}

std::vector<uint8_t> Pixels(ISurface& surface) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < surface.GetHeight(); ++y)
        pixels.insert(pixels.end(), surface.GetRow(y), surface.GetRow(y) + surface.GetWidth() * 4);
    return pixels;
}

class TheoraTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockForTesting([this] { return uint64_t(now.load()); });
    }
    void TearDown() override {
        video.reset();
        SetClockForTesting({});
    }

    // Opens a file; true on failure.
    bool Open(const std::string& path, bool loop = false) {
        auto file = std::make_shared<CFile>();
        if (file->Open(path)) return true;
        video = CTheora::Create();
        video->SetFinishCallback([this] { ++finishes; });
        return video->Open(surface, file, loop);
    }
    bool OpenClip(const std::string& name, bool loop = false) {
        return Open(TestDataPath("video/" + name), loop);
    }
    bool OpenBytes(const std::string& bytes, bool loop = false) {
        video = CTheora::Create();
        video->SetFinishCallback([this] { ++finishes; });
        return video->Open(surface, MemoryFile(bytes), loop);
    }
    // An Update at time t.
    void UpdateAt(int64_t t) {
        now = kStart + t;
        video->Update();
    }
    int Marker() { return MarkerFrame(*surface); }

    static constexpr int64_t kStart = 5000;
    std::atomic<int64_t> now{kStart};
    std::shared_ptr<CSurface> surface = std::make_shared<CSurface>();
    std::shared_ptr<CTheora> video;
    int finishes = 0;
};

TEST_F(TheoraTest, ShowsEachFrameInItsPeriodAndEndsAfterTheLast) {
    ASSERT_FALSE(OpenClip("clip.ogv"));
    ASSERT_EQ(surface->GetWidth(), 160);
    ASSERT_EQ(surface->GetHeight(), 120);
    ASSERT_EQ(surface->GetFormat(), SURFACE_ARGB32);
    for (int t = 0; t < 2000; t += 25) {
        UpdateAt(t);
        ASSERT_EQ(Marker(), t / 100) << "at " << t << " ms";
        ASSERT_TRUE(video->IsPlaying()) << "at " << t << " ms";
    }
    EXPECT_EQ(finishes, 0);
    UpdateAt(2000);
    EXPECT_FALSE(video->IsPlaying());
    EXPECT_EQ(finishes, 1);
    UpdateAt(2100);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(Marker(), 19);
}

TEST_F(TheoraTest, ColoursAreTheFullRangeConversion) {
    // The references are frames of clip.ogv that ffmpeg turned into RGB with the limited-range
    // formulas; the expected colours are rebuilt from them (CompareWithReference). On pixels
    // whose reference channels were not clipped, our 16.16 tables and ffmpeg's own fixed point
    // agree within 2 levels on these clips; 3 allows one more level of rounding. The 4:2:2 and
    // 4:4:4 clips are encodings of their own, so only inside areas of one colour do they
    // match the 4:2:0 reference (within 6 levels, the encoder's quantisation); their mean
    // difference stays near 10, where chroma read with the wrong subsampling gives 36 to 155.
    struct Case {
        const char* clip;
        bool flatOnly;
        int tolerance;
        double meanBound;
    };
    for (const Case& c : {Case{"clip.ogv", false, 3, 3.5}, Case{"clip_422.ogv", true, 6, 12},
                          Case{"clip_444.ogv", true, 6, 12}}) {
        for (int frame : {0, 12, 19}) {
            SCOPED_TRACE(std::string(c.clip) + " frame " + std::to_string(frame));
            ASSERT_FALSE(OpenBytes(ClipBytes(std::string("video/") + c.clip)));
            for (int t = 0; t <= frame * 100; t += 100)
                UpdateAt(t);
            ASSERT_EQ(Marker(), frame);
            auto reference = LoadPng("video/ref/clip_f" + std::string(frame < 10 ? "0" : "") +
                                     std::to_string(frame) + ".png");
            const ColourStats stats = CompareWithReference(*surface, *reference, c.tolerance, c.flatOnly);
            EXPECT_GT(stats.exact, 150);
            EXPECT_EQ(stats.outside, 0) << "worst difference " << stats.worst;
            EXPECT_LT(stats.mean, c.meanBound);
            for (int x : {0, 80, 159})
                ASSERT_EQ(RgbaAt(*surface, x, 60).a, 255);
        }
    }
}

TEST_F(TheoraTest, RepeatedFrameTakesItsPeriod) {
    ASSERT_FALSE(OpenBytes(WithRepeatedFrame(ClipBytes("video/clip.ogv"), 4)));
    for (int t = 0; t < 2100; t += 50) {
        UpdateAt(t);
        const int frame = t / 100;
        ASSERT_EQ(Marker(), frame <= 4 ? frame : frame - 1) << "at " << t << " ms";
    }
    EXPECT_EQ(finishes, 0);
    UpdateAt(2100);
    EXPECT_EQ(finishes, 1);
}

TEST_F(TheoraTest, SoundStreamInTheFileIsIgnored) {
    // clip_av.ogv interleaves the pages of clip.ogv's video with a Vorbis stream.
    std::vector<std::vector<uint8_t>> plain;
    ASSERT_FALSE(OpenBytes(ClipBytes("video/clip.ogv")));
    for (int t = 0; t < 2000; t += 100) {
        UpdateAt(t);
        plain.push_back(Pixels(*surface));
    }
    ASSERT_FALSE(OpenBytes(ClipBytes("video/clip_av.ogv")));
    for (int t = 0; t < 2000; t += 100) {
        UpdateAt(t);
        ASSERT_EQ(Marker(), t / 100);
        ASSERT_TRUE(Pixels(*surface) == plain[size_t(t / 100)]) << "frame " << t / 100;
    }
    UpdateAt(2000);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(video->IsPlaying());
}

TEST_F(TheoraTest, DropsFramesUpToTheNextKeyFrameWhenLateBeyondTheThreshold) {
    // Frames 0 and 1 play on time; then the clock jumps and Updates follow at the given times.
    // A drop decodes nothing up to the next key frame (12), so the old frame stays until then.
    struct Case {
        int threshold;
        int jumpTo;
        std::vector<std::pair<int, int>> timesAndFrames;
    };
    const Case cases[] = {
        // Never dropping, every frame follows at one an Update, later than its time.
        {-1, 600, {{600, 2}, {600, 3}, {600, 4}, {600, 5}, {600, 6}, {700, 7}, {700, 7}, {800, 8}}},
        // A lag of 4 frames is 400 ms, not beyond 400.
        {400, 600, {{600, 2}, {600, 3}, {600, 4}, {700, 5}}},
        // Beyond 399 ms: frame 2 is shown, then 3..7 are dropped and 8..11 follow undecoded.
        {399,
         600,
         {{600, 2}, {600, 2}, {700, 2}, {800, 2}, {900, 2}, {1000, 2}, {1100, 2}, {1200, 12}, {1300, 13}}},
        // A lag of 13 frames drops 10 (a second's worth) at most: 3..11 go, 12 and 13 are
        // decoded, and 13 shows at once. Still 2 frames late, it drops again, and with no key
        // frame left, 13 stays to the end.
        {0, 1500, {{1500, 2}, {1500, 13}, {1500, 13}, {1600, 13}, {1900, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("threshold " + std::to_string(c.threshold));
        ASSERT_FALSE(OpenBytes(ClipBytes("video/clip.ogv")));
        video->SetSkipThreshold(c.threshold);
        UpdateAt(0);
        UpdateAt(100);
        ASSERT_EQ(Marker(), 1);
        int step = 0;
        for (const auto& [time, frame] : c.timesAndFrames) {
            UpdateAt(time);
            ASSERT_EQ(Marker(), frame) << "Update " << step << " at " << time << " ms";
            ++step;
        }
    }
}

TEST_F(TheoraTest, LoopingRunsOnWithoutABreak) {
    ASSERT_FALSE(OpenBytes(ClipBytes("video/clip.ogv"), true));
    for (int t = 0; t < 6000; t += 50) {
        UpdateAt(t);
        ASSERT_EQ(Marker(), t / 100 % 20) << "at " << t << " ms";
    }
    EXPECT_TRUE(video->IsPlaying());
    EXPECT_EQ(finishes, 0);
}

TEST_F(TheoraTest, CompanionLumaIsTheAlpha) {
    TempDir folder;
    folder.WriteFile("x.ogv", ClipBytes("video/clip.ogv"));
    folder.WriteFile("x_m.ogv", ClipBytes("video/clip_m.ogv"));
    std::vector<std::vector<uint8_t>> opaque;
    ASSERT_FALSE(OpenBytes(ClipBytes("video/clip.ogv")));
    for (int t = 0; t < 2000; t += 100) {
        UpdateAt(t);
        opaque.push_back(Pixels(*surface));
    }
    ASSERT_FALSE(Open(folder / "x.ogv"));
    for (int frame = 0; frame < 20; ++frame) {
        UpdateAt(frame * 100);
        ASSERT_EQ(Marker(), frame);
        // The colours are the video's own.
        std::vector<uint8_t> colours = Pixels(*surface);
        for (size_t i = 3; i < colours.size(); i += 4)
            colours[i] = 255;
        ASSERT_TRUE(colours == opaque[size_t(frame)]) << "frame " << frame;
        // The mask's top half wipes in 8 columns a frame; its bottom half is a ramp.
        for (int x : {0, 8 * frame + 3, 8 * frame + 12, 159})
            if (x < 160) {
                ASSERT_EQ(RgbaAt(*surface, x, 30).a, x < 8 * (frame + 1) ? 235 : 16) << frame << "," << x;
            }
        if (frame == 0 || frame == 9) {
            auto luma = LoadPng("video/ref/clip_m_f0" + std::to_string(frame) + "_y.png");
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 160; ++x)
                    ASSERT_EQ(RgbaAt(*surface, x, y).a, RgbaAt(*luma, x, y).r)
                        << frame << ": " << x << "," << y;
        }
    }
    UpdateAt(2000);
    EXPECT_EQ(finishes, 1);
}

TEST_F(TheoraTest, CompanionOfAnotherSizeIsRefused) {
    TempDir folder;
    folder.WriteFile("x.ogv", ClipBytes("video/clip.ogv"));
    folder.WriteFile("x_m.ogv", WithPicture(ClipBytes("video/clip_m.ogv"), 152, 120, 0, 8));
    ASSERT_FALSE(Open(folder / "x.ogv"));
    for (int t = 0; t < 500; t += 100) {
        UpdateAt(t);
        ASSERT_EQ(Marker(), t / 100);
        for (int y = 0; y < 120; y += 7)
            for (int x = 0; x < 160; x += 3)
                ASSERT_EQ(RgbaAt(*surface, x, y).a, 255) << x << "," << y;
    }
}

TEST_F(TheoraTest, ShowsOnlyThePictureRectangleOfTheCodedFrame) {
    // The coded frame is 160 x 128 with the picture in its top 120 rows. Cropped to 152 x 112
    // at (8, 16) from the top (0 from the bottom), the marker strip moves up to rows 96..103
    // and the markers 8 pixels to the left.
    ASSERT_FALSE(OpenBytes(WithPicture(ClipBytes("video/clip.ogv"), 152, 112, 8, 0)));
    ASSERT_EQ(surface->GetWidth(), 152);
    ASSERT_EQ(surface->GetHeight(), 112);
    for (int frame = 0; frame <= 12; ++frame) {
        UpdateAt(frame * 100);
        if (frame > 0) {
            ASSERT_EQ(MarkerFrame(*surface, 96, 8), frame);
        }
    }
    auto reference = LoadPng("video/ref/clip_f12.png");
    const ColourStats stats = CompareWithReference(*surface, *reference, 3, false, 8, 16);
    EXPECT_GT(stats.exact, 150);
    EXPECT_EQ(stats.outside, 0) << "worst difference " << stats.worst;
}

TEST_F(TheoraTest, FilesWithoutAPlayableTheoraStreamFailToOpen) {
    std::mt19937 random(16);
    std::string noise(20000, '\0');
    for (char& c : noise)
        c = char(random());
    const std::string clip = ClipBytes("video/clip.ogv");
    std::string damaged = clip;
    damaged[damaged.find("\x80theora") + 1] = 'T';
    const std::pair<const char*, std::string> cases[] = {
        {"Vorbis sound", ClipBytes("sounds/vorbis_stereo_44100.ogg")},
        {"random bytes", noise},
        {"empty", ""},
        {"cut inside the headers", clip.substr(0, PageOffsets(clip).at(1) + 40)},
        {"no Theora signature", damaged},
        {"zero-sized picture", WithPicture(clip, 0, 0, 0, 0)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        surface = std::make_shared<CSurface>();
        EXPECT_TRUE(OpenBytes(bytes));
        EXPECT_FALSE(video->IsPlaying());
        video->Update();
        EXPECT_EQ(finishes, 0);
    }
}

TEST_F(TheoraTest, CutFilesEnd) {
    // Pages whose granule position is 0 hold only headers.
    const std::string clip = ClipBytes("video/clip.ogv");
    const std::vector<size_t> pages = PageOffsets(clip);
    ASSERT_GE(pages.size(), 5u);
    size_t headersEnd = 0;
    for (size_t page : pages) {
        int64_t granule = 0;
        for (int i = 0; i < 8; ++i)
            granule |= int64_t(uint8_t(clip[page + 6 + i])) << (8 * i);
        if (granule != 0) break;
        headersEnd = page + 27 + uint8_t(clip[page + 26]);
        for (int i = 0; i < uint8_t(clip[page + 26]); ++i)
            headersEnd += uint8_t(clip[page + 27 + i]);
    }
    // Without a frame even a looping video ends rather than reading round and round.
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "headers only, looping" : "headers only");
        finishes = 0;
        ASSERT_FALSE(OpenBytes(clip.substr(0, headersEnd), loop));
        UpdateAt(0);
        EXPECT_EQ(finishes, 1);
        EXPECT_FALSE(video->IsPlaying());
    }
    // Cut in the middle of a page: the frames before it play, then the video ends.
    finishes = 0;
    ASSERT_FALSE(OpenBytes(clip.substr(0, pages[pages.size() - 2] + 100)));
    int last = -1;
    for (int t = 0; t < 3000 && video->IsPlaying(); t += 100) {
        UpdateAt(t);
        if (video->IsPlaying()) last = Marker();
    }
    EXPECT_GT(last, 0);
    EXPECT_LT(last, 19);
    EXPECT_EQ(finishes, 1);
}

constexpr int64_t kMiB = int64_t(1) << 20;

// The headers are looked for in the first 16 MiB only: a file whose headers lie further in, or
// gigabytes of anything else, is refused after that much, not read to its end.
TEST_F(TheoraTest, TheHeadersAreLookedForInTheFirst16MiB) {
    const std::string clip = ClipBytes("video/clip.ogv");
    const int64_t huge = int64_t(4) << 30;
    const struct {
        const char* what;
        int64_t size;
        int64_t at;
        bool opens;
    } cases[] = {
        {"4 GiB of zeros", huge, 0, false},
        {"the clip after 16 MiB", 16 * kMiB + int64_t(clip.size()), 16 * kMiB, false},
        {"the clip before", 16 * kMiB, 16 * kMiB - 64 * 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = std::make_shared<CPaddedFile>(c.size, c.at, c.at == 0 ? "" : clip);
        video = CTheora::Create();
        EXPECT_EQ(video->Open(surface, file, false), !c.opens);
        if (c.opens) {
            UpdateAt(0);
            EXPECT_EQ(Marker(), 0);
        } else {
            EXPECT_LE(file->bytesRead, 16 * kMiB);
        }
        video.reset();
    }
}

// Pages follow each other closely: 16 MiB without one ends the video as its end would, rather
// than holding each Update while the decoder reads on through gigabytes.
TEST_F(TheoraTest, SixteenMiBWithoutAPageEndTheVideo) {
    const std::string clip = ClipBytes("video/clip.ogv");
    const auto file = std::make_shared<CPaddedFile>(int64_t(4) << 30, 0, clip);
    video = CTheora::Create();
    video->SetFinishCallback([this] { ++finishes; });
    ASSERT_FALSE(video->Open(surface, file, false));
    int last = -1;
    for (int t = 0; t <= 3000 && video->IsPlaying(); t += 100) {
        UpdateAt(t);
        if (video->IsPlaying()) last = Marker();
    }
    EXPECT_EQ(last, 19);
    EXPECT_EQ(finishes, 1);
    EXPECT_LE(file->bytesRead, int64_t(clip.size()) + 17 * kMiB);
}

TEST(TheoraCompanionPath, PutsMBeforeTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"movie.ogv", "movie_m.ogv"},           {"video\\op.ogv", "video\\op_m.ogv"},
        {"/tmp/a.b/x.ogv", "/tmp/a.b/x_m.ogv"}, {"a.b\\movie", "a.b\\movie_m"},
        {"movie.part.ogv", "movie.part_m.ogv"},
    };
    for (const auto& [path, companion] : cases)
        EXPECT_EQ(CTheora::CompanionPath(path), companion) << path;
}

} // namespace

TEST(YCbCrConvert, GivesTheFixedPointFormulasForEverySample) {
    // 4:4:4 planes where Y runs along x and the chroma pairs cover all 65536 combinations,
    // converted at odd widths so that both the 8-pixel steps and the single pixels are used.
    constexpr int kSize = 256;
    std::vector<uint8_t> luma(kSize * kSize), cb(kSize * kSize), cr(kSize * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            luma[size_t(y * kSize + x)] = uint8_t((x * 7 + y) & 255);
            cb[size_t(y * kSize + x)] = uint8_t(y);
            cr[size_t(y * kSize + x)] = uint8_t(x);
        }
    YCbCrPicture picture;
    picture.luma = {luma.data(), kSize, kSize, kSize};
    picture.cb = {cb.data(), kSize, kSize, kSize};
    picture.cr = {cr.data(), kSize, kSize, kSize};
    picture.xShift = 0;
    picture.yShift = 0;
    picture.width = kSize;
    picture.height = kSize;
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    for (int width : {kSize, kSize - 3}) {
        CSurface target;
        ASSERT_FALSE(target.Create(width, kSize, SURFACE_ARGB32, 0));
        ConvertYCbCr(target, picture, nullptr);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < width; ++x) {
                const int l = luma[size_t(y * kSize + x)];
                const int b = y - 128;
                const int r = x - 128;
                const Rgba expected{clamp(l + ((r * 91881 + 32768) >> 16)),
                                    clamp(l + ((-r * 46802 + -b * 22553 + 32768) >> 16)),
                                    clamp(l + ((b * 116130 + 32768) >> 16)), 255};
                ASSERT_EQ(RgbaAt(target, x, y), expected) << "Y " << l << " Cb " << y << " Cr " << x;
            }
    }
}
