/*
 * Tests the script's video tag two ways. The first fixture gives the stage a fake window movie
 * that records each open request and stays open until a test clears its flag. Tests then check the
 * engine status, the printed lines and s.clickskip while the movie plays, is skipped or fails. The
 * second fixture copies real clips into the game folder and checks video layers: which decoder
 * takes a file, page size and anchor, history, replacement by id, and the finish event with waits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/WindowVideo.h"
#include "shell/InputCode.h"
#include "stage/Stage.h"
#include "support/StageEngineFixture.h"

namespace {

constexpr const char* kFailed = "再生に失敗しました。";

// A movie over the window that plays until the test ends it, and remembers what it was asked.
class CFakeWindowVideo : public IWindowVideo {
public:
    // Each call appends "path volume kind" so tests can compare the exact arguments; a refused
    // movie is never marked open, and the call returns the refusal flag itself.
    bool Open(const std::string& path, int volume, int kind) override {
        opened.push_back(path + " " + std::to_string(volume) + " " + std::to_string(kind));
        open = !refuse;
        return refuse;
    }
    void Close() override {
        open = false;
        ++closes;
    }
    // Tests end the movie by setting open to false; the following frame then lets the script go on
    // past the tag.
    bool IsOpen() override { return open; }
    void Poll() override {}
    std::unique_ptr<CFrame> FrameAccess() override { return nullptr; }

    std::vector<std::string> opened;
    bool refuse = false;
    bool open = false;
    int closes = 0;
};

class VideoTagsTest : public StageEngineFixture {
protected:
    VideoTagsTest() : StageEngineFixture(32, 24) {}
    void SetUp() override {
        StageEngineFixture::SetUp();
        engine->Stage()->SetWindowVideo(video);
        dir.WriteFile("movie.ogv", "not looked at by the fake");
    }
    // Boots a script that plays the movie with `attributes`, then prints "after"; the label
    // *button prints "button".
    void PlayMovie(const std::string& attributes) {
        Boot("[video file=movie.ogv " + attributes +
             "]\n[debugprint data=after level=1]\n[stop]\n*button\n[debugprint data=button "
             "level=1]\n[stop]\n");
    }

    std::shared_ptr<CFakeWindowVideo> video = std::make_shared<CFakeWindowVideo>();
};

TEST_F(VideoTagsTest, TheScriptWaitsForTheMovieToEnd) {
    PlayMovie("mode=2");
    // Set after booting but before the first frame runs the tag, so 700 appearing in the open
    // request shows the volume is read when the tag runs.
    engine->Variables().SetInt("s.videovol", 700);
    EXPECT_EQ(RunFrame(), Lines{});
    EXPECT_EQ(Status(), S::STATUS_VIDEO);
    ASSERT_EQ(video->opened.size(), 1u);
    EXPECT_EQ(video->opened[0], (dir.Path() / "movie.ogv").string() + " 700 2")
        << "the game folder's file by its system name, the volume when the tag ran, the mode";
    EXPECT_EQ(NextFrame(), Lines{});
    video->open = false; // the movie ended
    EXPECT_EQ(NextFrame(), Lines{"main.iet(2): after"});
    EXPECT_EQ(Status(), S::STATUS_STOP);
    // A movie that ends by itself leaves s.clickskip at 0; only the skipped cases below set it to
    // 1.
    EXPECT_EQ(Var("s.clickskip"), 0);
}

TEST_F(VideoTagsTest, TheSkipRuleDecidesWhichInputEndsTheMovie) {
    // With no skip attribute, Enter ends the movie as with skip=1; skip=2 takes only the right
    // button, and skip=0 takes neither.
    struct Case {
        const char* skip;
        int key; // pressed during the movie
        bool ends;
    } cases[] = {
        {"", CODE_ENTER, true},          {"skip=1", CODE_ENTER, true},   {"skip=1", CODE_RBUTTON, false},
        {"skip=2", CODE_ENTER, false},   {"skip=2", CODE_RBUTTON, true}, {"skip=0", CODE_ENTER, false},
        {"skip=0", CODE_RBUTTON, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.skip) + " key " + std::to_string(c.key));
        video->closes = 0;
        PlayMovie(c.skip);
        RunFrame();
        ASSERT_EQ(Status(), S::STATUS_VIDEO);
        const Lines printed = Press(c.key);
        EXPECT_EQ(video->closes, c.ends ? 1 : 0);
        EXPECT_EQ(Status(), c.ends ? S::STATUS_STOP : S::STATUS_VIDEO);
        EXPECT_EQ(printed, c.ends ? Lines{"main.iet(2): after"} : Lines{});
        EXPECT_EQ(Var("s.clickskip"), c.ends ? 1 : 0);
        // Clears what the case left, so the next boot starts with s.clickskip at 0 and a closed
        // fake.
        engine->Variables().SetInt("s.clickskip", 0);
        video->open = false;
    }
}

TEST_F(VideoTagsTest, SkippingEndsAMovieThatAClickMay) {
    PlayMovie("");
    RunFrame();
    keys->SetKeyDown(CODE_CONTROL, true); // control-key skip
    NextFrame();
    keys->SetKeyDown(CODE_CONTROL, false);
    EXPECT_EQ(video->closes, 1);
    EXPECT_NE(Status(), S::STATUS_VIDEO);
}

TEST_F(VideoTagsTest, AMovieThatCannotPlayIsReportedAndTheScriptGoesOn) {
    video->refuse = true;
    PlayMovie("");
    const Lines printed = RunFrame();
    // Both lines come from the first frame: the failure report, then the print that follows the
    // tag.
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_NE(printed[0].find(kFailed), std::string::npos);
    EXPECT_EQ(printed[1], "main.iet(2): after");
}

TEST_F(VideoTagsTest, RunningToABlockNeitherPlaysNorWaits) {
    PlayMovie("");
    // Running toward block 3 passes the video tag without opening the fake or entering the video
    // status; the index goes back to 0 right after that frame.
    engine->SetRunToIndex(3);
    RunFrame();
    engine->SetRunToIndex(0);
    EXPECT_TRUE(video->opened.empty());
    EXPECT_NE(Status(), S::STATUS_VIDEO);
}

TEST_F(VideoTagsTest, AWindowButtonClosesTheMovie) {
    PlayMovie("skip=0");
    RunFrame();
    Tag("[setonwindowbutton label=button]");
    EXPECT_TRUE(engine->OnWindowButton(0));
    EXPECT_EQ(video->closes, 1);
    EXPECT_NE(Status(), S::STATUS_VIDEO);
    EXPECT_EQ(NextFrame(), Lines{"main.iet(5): button"});
}

// ---- Video layers ----

constexpr const char* kNotFound = "指定されたファイルは見つかりません。";
constexpr const char* kUnsupported = "指定されたファイルは非対応形式です。";

class VideoLayerTagsTest : public StageEngineFixture {
protected:
    VideoLayerTagsTest() : StageEngineFixture(320, 240) {}
    void SetUp() override {
        StageEngineFixture::SetUp();
        // The same clip is copied under an .ogv and an .mja name, so a test can show that the file
        // is decoded by its content and not by its extension.
        const std::filesystem::path clip = std::string(ORVANTE_TESTDATA_DIR) + "/video/clip.ogv";
        std::filesystem::copy_file(clip, dir.Path() / "clip.ogv");
        std::filesystem::copy_file(clip, dir.Path() / "theora.mja"); // named for the other decoder
        std::filesystem::copy_file(std::string(ORVANTE_SOURCE_DIR) + "/fuzz/corpus/video_mja/two_frames.mja",
                                   dir.Path() / "jpegs.mja"); // 96 x 64
        dir.WriteFile("notes.txt", "no movie here");
    }
    // Draws frames 16 ms apart for `ms` milliseconds; the lines they logged.
    Lines Play(int ms) {
        // Each pass steps one frame and then renders, so Play(1500) draws 94 frames (t = 0, 16,
        // ..., 1488); rendering is needed because a clip's end is seen while its shown layer is
        // drawn.
        Lines out;
        for (int t = 0; t < ms; t += 16) {
            for (const auto& line : NextFrame())
                out.push_back(line);
            engine->Render();
        }
        return out;
    }
    OrvanteLayerPtr Node(const std::string& id) { return engine->Stage()->RootLayer()->FindOrvanteLayer(id); }
};

TEST_F(VideoLayerTagsTest, AMovieIsFoundByContentAndPlaysInALayer) {
    struct Case {
        const char* file;
        const char* error; // null: it plays
        float width = 160.0f;
        float height = 120.0f;
    } cases[] = {
        {"clip", nullptr},                // ".ogv" appended
        {"clip.ogv", nullptr},            //
        {"theora.mja", nullptr},          // the decoders are tried in turn
        {"jpegs", nullptr, 96.0f, 64.0f}, // ".mja" appended
        {"missing", kNotFound},           //
        {"notes.txt", kUnsupported},      //
    };
    // Each case boots afresh. A failing file prints one line and makes no layer and no history. A
    // playing file sizes the back page to the movie and anchors it at its center, for example 80,
    // 60 for the 160 by 120 clip, and records the tag with the file name as written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Boot(std::string("[video id=v file=") + c.file + "]\n[stop]\n");
        const Lines printed = RunFrame();
        const OrvanteLayerPtr node = Node("v");
        if (c.error) {
            ASSERT_EQ(printed.size(), 1u);
            EXPECT_NE(printed[0].find(c.error), std::string::npos);
            EXPECT_EQ(node, nullptr);
            EXPECT_TRUE(HistoryText("v").empty());
            continue;
        }
        EXPECT_EQ(printed, Lines{});
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->GetVideo(), nullptr);
        EXPECT_TRUE(node->IsVideoPlaying());
        const LayerPtr page = node->GetBackPage();
        EXPECT_EQ(page->GetWidth(), c.width);
        EXPECT_EQ(page->GetHeight(), c.height);
        EXPECT_EQ(page->GetAnchorX(), c.width / 2);
        EXPECT_EQ(page->GetAnchorY(), c.height / 2);
        EXPECT_EQ(HistoryText("v"),
                  std::vector<std::string>{std::string("[video file=\"") + c.file + "\" id=\"v\"]"});
    }
}

TEST_F(VideoLayerTagsTest, ASecondMovieOnTheSameIdReplacesTheLayerAndItsHistory) {
    // The lyprop left=10 applies to the first layer only; after the second video tag the history
    // holds just that tag and left is back to 0.
    Boot("[video id=v file=clip loop=1]\n[lyprop id=v left=10]\n[video id=v file=theora.mja]\n[stop]\n");
    RunFrame();
    EXPECT_EQ(HistoryText("v"), std::vector<std::string>{"[video file=\"theora.mja\" id=\"v\"]"});
    EXPECT_EQ(Node("v")->GetBackPage()->GetLeft(), 0.0f);
}

// The clip lasts two seconds: its end, seen while the shown layer is drawn, runs the finish
// event in the next frame and ends a wait on the layer.
TEST_F(VideoLayerTagsTest, TheEndOfAMovieRunsItsEventAndEndsAWait) {
    Boot("[video id=v file=clip][trans type=0]\n[setonvideofinish id=v handler=debugprint data=finished]\n"
         "[wait video=v]\n[debugprint data=waited level=1]\n[stop]\n");
    EXPECT_EQ(Play(1500), Lines{});
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    EXPECT_EQ(Play(1000), (Lines{"  (2): finished", "main.iet(4): waited"}));
    EXPECT_FALSE(Node("v")->IsVideoPlaying());
    // A delon tag leaves the end nothing to run.
    Boot("[video id=v file=clip][trans type=0]\n[setonvideofinish id=v handler=debugprint data=finished]\n"
         "[delonvideofinish id=v]\n[stop]\n");
    EXPECT_EQ(Play(2500), Lines{});
}

} // namespace
