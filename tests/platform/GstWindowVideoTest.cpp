#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/File.h"
#include "media/Png.h"
#include "media/Surface.h"
#include "media/sound/SoundPlayer.h"
#include "platform/gst/GstWindowVideo.h"
#include "support/TempDir.h"
#include "support/WaitingFifo.h"

// Under AddressSanitizer: allocations unwound through GLib's frames, which have no frame
// pointers, so that the leak suppression for GLib's load-time quark table (scripts/lsan.supp)
// can see where that table came from. Harmless in other builds.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using Clock = std::chrono::steady_clock;

// The clips are 2 s long; anything beyond this is a hang.
constexpr auto kPlayLimit = std::chrono::seconds(20);

std::string ClipPath(const std::string& name) { return TestDataPath("video/" + name); }

// Polls as the frame loop does until `done` holds or the limit passes; false on time-out.
bool PollUntil(CGstWindowVideo& video, const std::function<bool()>& done) {
    const auto end = Clock::now() + kPlayLimit;
    while (Clock::now() < end) {
        video.Poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// What a frame shows: its size and the index of its frame marker, found in the black strip
// of rows 112..119 as the one bright 8-pixel block; -1 when the strip holds no such block,
// more than one, or a grey one.
struct Seen {
    int width = 0;
    int height = 0;
    int marker = -1;
    uint64_t serial = 0;
};

int Luma(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

Seen Look(const IWindowVideo::CFrame& frame) {
    Seen seen{frame.Width(), frame.Height(), -1, frame.Serial()};
    if (seen.width != 160 || seen.height != 120) return seen;
    int marker = -1;
    for (int block = 0; block < 20; ++block) {
        // The middle of the block, away from the chroma blur at its edges.
        const uint8_t* centre = frame.Pixels() + 116 * frame.Pitch() + (block * 8 + 4) * 4;
        const int luma = Luma(centre);
        if (luma > 200) {
            if (marker != -1) return seen;
            marker = block;
        } else if (luma > 60) {
            return seen;
        }
    }
    seen.marker = marker;
    return seen;
}

// Mean absolute difference per channel (blue, green, red) between a frame and the reference
// picture of the same frame decoded by ffmpeg: small when the colours arrive as B, G, R.
std::vector<double> MeanDifference(const IWindowVideo::CFrame& frame, const std::string& reference) {
    auto picture = std::make_shared<CSurface>();
    auto file = std::make_shared<CFile>();
    CPng png;
    if (file->Open(reference) || png.Load(picture, file) || picture->GetWidth() != 160 ||
        picture->GetHeight() != 120)
        return {};
    std::vector<double> sums(3, 0.0);
    for (int y = 0; y < 120; ++y) {
        const uint8_t* got = frame.Pixels() + y * frame.Pitch();
        const uint8_t* want = picture->GetRow(y);
        for (int x = 0; x < 160 * 4; ++x) {
            if (x % 4 != 3) sums[size_t(x % 4)] += std::abs(int(got[x]) - int(want[x]));
        }
    }
    for (double& sum : sums)
        sum /= 160.0 * 120.0;
    return sums;
}

CGstWindowVideo::AudioOutput kSilent = CGstWindowVideo::AudioOutput::Discard;

// Both clips, with and without sound: the frames arrive whole and in order, carry the right
// picture, and the movie closes itself at its end.
TEST(GstWindowVideoTest, PlaysFramesInOrderAndClosesAtTheEnd) {
    for (const char* clip : {"clip.ogv", "clip_av.ogv"}) {
        SCOPED_TRACE(clip);
        CGstWindowVideo video(kSilent);
        EXPECT_EQ(video.FrameAccess(), nullptr);
        ASSERT_FALSE(video.Open(ClipPath(clip), 1000, 0));
        EXPECT_TRUE(video.IsOpen());
        std::vector<Seen> frames;
        bool comparedColours = false;
        const bool ended = PollUntil(video, [&] {
            if (!video.IsOpen()) return true;
            std::unique_ptr<IWindowVideo::CFrame> frame = video.FrameAccess();
            if (frame == nullptr || (!frames.empty() && frame->Serial() == frames.back().serial))
                return false;
            frames.push_back(Look(*frame));
            const int marker = frames.back().marker;
            if (!comparedColours && (marker == 0 || marker == 12 || marker == 19)) {
                comparedColours = true;
                const std::string name = marker == 0 ? "00" : marker == 12 ? "12" : "19";
                const std::vector<double> mean =
                    MeanDifference(*frame, ClipPath("ref/clip_f" + name + ".png"));
                EXPECT_EQ(mean.size(), 3u);
                for (double channel : mean)
                    EXPECT_LT(channel, 6.0);
            }
            return false;
        });
        ASSERT_TRUE(ended) << "still open after the limit";
        EXPECT_FALSE(video.IsOpen());
        EXPECT_EQ(video.FrameAccess(), nullptr);
        // A real-time player on a loaded machine may drop frames, never show them twice or
        // out of order; most of the 20 arrive.
        ASSERT_GE(frames.size(), 5u);
        EXPECT_TRUE(comparedColours);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].width, 160);
            EXPECT_EQ(frames[i].height, 120);
            EXPECT_GE(frames[i].marker, 0) << "frame " << i;
            if (i > 0) {
                EXPECT_GT(frames[i].marker, frames[i - 1].marker);
                EXPECT_GT(frames[i].serial, frames[i - 1].serial);
            }
        }
        EXPECT_EQ(frames.back().marker, 19);
    }
}

// The other containers the players' movies come in, made here by ffmpeg: a red picture with a
// tone, which the installed plug-ins must decode and end.
TEST(GstWindowVideoTest, PlaysWebmAndMp4) {
    TempDir folder;
    const std::pair<const char*, const char*> formats[] = {
        {"clip.webm", "-c:v libvpx -b:v 200k -c:a libvorbis"},
        {"clip.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
    };
    for (const auto& [name, codecs] : formats) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -f lavfi -i "
                                    "color=c=red:size=160x120:rate=10:duration=1 -f lavfi -i "
                                    "sine=frequency=440:sample_rate=44100:duration=1 " +
                                    std::string(codecs) + " -shortest '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        CGstWindowVideo video(kSilent);
        ASSERT_FALSE(video.Open(path, 1000, 2));
        int frames = 0;
        ASSERT_TRUE(PollUntil(video, [&] {
            if (!video.IsOpen()) return true;
            if (std::unique_ptr<IWindowVideo::CFrame> frame = video.FrameAccess()) {
                EXPECT_EQ(frame->Width(), 160);
                EXPECT_EQ(frame->Height(), 120);
                const uint8_t* centre = frame->Pixels() + 60 * frame->Pitch() + 80 * 4;
                EXPECT_LT(centre[0], 40);
                EXPECT_LT(centre[1], 40);
                EXPECT_GT(centre[2], 200);
                ++frames;
            }
            return false;
        }));
        EXPECT_GT(frames, 0);
    }
}

// Files that hold no movie fail at once and leave nothing open; a FIFO, which GStreamer would
// wait on in its open for a writer, is never handed to it.
TEST(GstWindowVideoTest, FilesWithoutMovieFailToOpen) {
    TempDir folder;
    const CWaitingFifo fifo(folder.Path() / "fifo.ogv");
    ASSERT_TRUE(fifo.Made());
    std::string noise(4096, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    folder.WriteFile("noise.ogv", noise);
    folder.WriteFile("empty.ogv", "");
    const std::string cases[] = {
        folder / "missing.ogv",
        folder / "noise.ogv",
        folder / "empty.ogv",
        folder.Path().string(),
        folder / "fifo.ogv",
        TestDataPath("images/png_rgb8.png"),
        TestDataPath("images/jpeg_baseline.jpg"),
        TestDataPath("sounds/bgm_a.ogg"),
    };
    // A preroll limit longer than the test's patience: each must fail on its own account.
    CGstWindowVideo video(kSilent, 60000);
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        const auto start = Clock::now();
        EXPECT_TRUE(video.Open(path, 1000, 0));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(video.IsOpen());
        EXPECT_EQ(video.FrameAccess(), nullptr);
        EXPECT_EQ(video.GetLinearVolume(), -1.0);
        video.Poll();
    }
    // A failure leaves the object ready for a real movie.
    EXPECT_FALSE(video.Open(ClipPath("clip.ogv"), 1000, 0));
    EXPECT_TRUE(video.IsOpen());
}

TEST(GstWindowVideoTest, CloseAndOpenWhilePlaying) {
    CGstWindowVideo video(kSilent);
    ASSERT_FALSE(video.Open(ClipPath("clip_av.ogv"), 1000, 0));
    std::unique_ptr<IWindowVideo::CFrame> held;
    ASSERT_TRUE(PollUntil(video, [&] { return (held = video.FrameAccess()) != nullptr; }));
    const Seen before = Look(*held);

    // Another movie replaces the first at once; the frame held from the first stays readable.
    ASSERT_FALSE(video.Open(ClipPath("clip.ogv"), 1000, 0));
    EXPECT_TRUE(video.IsOpen());
    EXPECT_EQ(video.FrameAccess(), nullptr);
    ASSERT_TRUE(PollUntil(video, [&] { return video.FrameAccess() != nullptr; }));
    const Seen again = Look(*held);
    EXPECT_EQ(again.marker, before.marker);
    EXPECT_GE(again.marker, 0);
    held.reset();

    video.Close();
    EXPECT_FALSE(video.IsOpen());
    EXPECT_EQ(video.FrameAccess(), nullptr);
    video.Poll();
    video.Close();
    EXPECT_FALSE(video.IsOpen());
}

// The volume per mille becomes hundredths of a decibel as for the sound players; 0 and
// below are silence.
TEST(GstWindowVideoTest, VolumeFollowsTheSoundPlayersRule) {
    struct Case {
        int volume;
        int hundredthsDb; // -10000: silent
    };
    const Case cases[] = {{1000, 0}, {5000, 0},  {500, -602}, {100, -2000},
                          {999, -1}, {1, -6000}, {0, -10000}, {-40, -10000}};
    CGstWindowVideo video(kSilent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(VolumeToHundredthsDb(c.volume), c.hundredthsDb);
        ASSERT_FALSE(video.Open(ClipPath("clip_av.ogv"), c.volume, 1));
        const double expected = c.hundredthsDb <= -10000 ? 0.0 : std::pow(10.0, c.hundredthsDb / 2000.0);
        // GStreamer keeps the gain in single precision; a hundredth of a decibel is 1e-4 of it.
        EXPECT_NEAR(video.GetLinearVolume(), expected, 1e-6);
    }
}

} // namespace
