#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/SavedFields.h"
#include "core/Serializer.h"
#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundManager.h"
#include "media/sound/SoundPlayer.h"
#include "platform/null/ManualAudioDevice.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "shell/InputCode.h"
#include "support/TextStageEngineFixture.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"
#include "tags/TextTags.h"
#include "text/BackLog.h"
#include "text/LinkableTextLayer.h"

namespace {

// Loading saved games on an engine with a stage, text and sound: what comes back, the repair
// of positions in edited scripts, and the order of the load's steps. The save folder is the
// test's game folder.
class LoadGameTest : public TextStageEngineFixture {
protected:
    LoadGameTest() : TextStageEngineFixture(320, 240) {}

    void SetUp() override {
        Set("SaveDataPath", dir.Path().string());
        TextStageEngineFixture::SetUp();
        WritePng("bg.png", 320, 240, SURFACE_ARGB32,
                 [](int x, int y) { return 0xFF000000u | (x << 16) | y; });
        WritePng("face.png", 40, 40, SURFACE_ARGB32, [](int, int) { return 0xFFE0C040u; });
    }
    std::unique_ptr<COrvante> MakeEngine() override {
        const std::string wave = std::string(ORVANTE_TESTDATA_DIR) + "/sounds/wav_s16_mono_22050.wav";
        for (const char* name : {"se1.wav", "bgm.wav"})
            std::filesystem::copy_file(wave, dir.Path() / name, std::filesystem::copy_options::skip_existing);
        return std::make_unique<COrvante>(&window, keys, std::make_shared<CSoundPlayerFactory>(mixer));
    }
    // The whole screen as the player sees it now.
    std::vector<uint8_t> Picture() {
        engine->Stage()->RequestRedraw();
        engine->Render();
        return window.presented;
    }
    bool MusicPlays() {
        CSoundTags& sound = engine->Sound();
        return sound.CurrentMusicId() != 0 && sound.Music().GetState(sound.CurrentMusicId()) != SOUND_STOPPED;
    }
    bool EffectPlays(const std::string& channel) {
        const auto found = engine->Sound().EffectChannels().find(channel);
        return found != engine->Sound().EffectChannels().end() &&
               engine->Sound().Effects().GetState(found->second) != SOUND_STOPPED;
    }
    CLinkableTextLayer& MessageLayer() { return *engine->Stage()->CurrentMessageLayer(); }
    // The backlog's pages as the text they typed.
    Lines BacklogTexts() {
        Lines out;
        for (const auto& blocks : engine->Backlog().GetBlockLists()) {
            std::string text;
            for (const CScriptBlock& block : blocks)
                if (block.name == "print") text += block.GetParam("data");
            out.push_back(text);
        }
        return out;
    }

    std::shared_ptr<CManualAudioDevice> device = std::make_shared<CManualAudioDevice>();
    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(device);
};

const std::string kStory = "[autosave allow=2]\n"
                           "[lyc id=bg file=bg]\n"
                           "[lyprop id=bg left=8 top=4 opacity=200]\n"
                           "[lyc id=bg.face file=face]\n"
                           "[lyprop id=bg.face left=40 top=30]\n"
                           "[trans type=0]\n"
                           "[font size=20 color=FF8080]\n"
                           "最初のページ\n"
                           "[rp]\n"
                           "こんにちは\n"
                           "[splay file=bgm loop=1]\n"
                           "[seplay id=rain file=se1 loop=1]\n"
                           "[automode allow=1]\n"
                           "[@]\n" // the autosave is written here
                           "[lydel id=bg.face]\n"
                           "[lyprop id=bg left=100 opacity=255]\n"
                           "[rp]\n"
                           "変わったページ\n"
                           "[sstop]\n"
                           "[sestop id=rain]\n"
                           "[stop]\n";

TEST_F(LoadGameTest, TheScreenTheSoundsAndTheBacklogComeBackAsSaved) {
    Boot(kStory);
    RunFrame();
    NextFrame(); // past the flip's frame
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    // The stop at the end autosaves too: the save of the click wait is kept aside.
    std::filesystem::copy_file(dir.Path() / "autosave.dat", dir.Path() / "atwait.dat");
    const std::vector<uint8_t> saved = Picture();
    const int32_t savedIndex = engine->Caret().index;
    const int32_t savedChars = MessageLayer().GetCharCount();
    const Lines savedBacklog = BacklogTexts();
    const Lines savedHistory = HistoryText("bg");
    ASSERT_TRUE(MusicPlays());
    ASSERT_TRUE(EffectPlays("rain"));
    ASSERT_EQ(savedBacklog, Lines{"最初のページ"});

    Press(CODE_LBUTTON);
    ASSERT_EQ(Status(), S::STATUS_STOP);
    ASSERT_NE(Picture(), saved);
    ASSERT_FALSE(MusicPlays());
    engine->Modes().SetAutoMode(true, true);

    Tag("[load file=atwait.dat]");
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(engine->Caret().index, savedIndex);
    EXPECT_EQ(MessageLayer().GetCharCount(), savedChars);
    EXPECT_TRUE(Picture() == saved) << "the loaded screen differs from the saved one";
    EXPECT_TRUE(MusicPlays());
    EXPECT_TRUE(EffectPlays("rain"));
    EXPECT_EQ(HistoryText("bg"), savedHistory) << "the replay recorded nothing again";
    EXPECT_FALSE(engine->Modes().IsAutoMode());
    // The click-wait autosave keeps no backlog: the load starts an empty one.
    EXPECT_EQ(BacklogTexts(), Lines{});

    // The game goes on from the wait as it did before.
    Press(CODE_LBUTTON);
    EXPECT_EQ(Status(), S::STATUS_STOP);
    EXPECT_FALSE(MusicPlays());
}

// Whatever the transition, a game saved at a click wait shows its screen and still waits for
// the click: a type that starts no transition (an unknown one, a rule picture that is missing)
// shows it at once, as no type does.
TEST_F(LoadGameTest, AGameSavedAtAClickWaitShowsItsScreenAndWaitsWhateverTheTransition) {
    for (const char* load :
         {"[load file=autosave.dat]", "[load file=autosave.dat type=0]",
          "[load file=autosave.dat type=1 time=100]", "[load file=autosave.dat type=9 time=100]",
          "[load file=autosave.dat type=2 rule=missing time=100]"}) {
        SCOPED_TRACE(load);
        Boot("[autosave allow=2]\n[lyc id=bg file=bg]\n[@]\n[debugprint data=clicked level=1]\n[stop]\n");
        RunFrame();
        ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
        engine->Modes().SetCommandSkip(true, true); // no autosave while skipping
        Tag(load);
        engine->Modes().SetCommandSkip(false, false);
        for (int frame = 0; frame < 20; ++frame)
            EXPECT_EQ(NextFrame(), Lines{});
        EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
        Picture();
        EXPECT_NE(window.PresentedPixel(100, 50) & 0xFFFFFF, 0u) << "the loaded picture is shown";
        EXPECT_EQ(Press(CODE_LBUTTON), Lines{"main.iet(4): clicked"});
    }
}

TEST_F(LoadGameTest, TheSaveTagKeepsTheBacklogAndTheLoadTagBringsItBack) {
    Boot("一頁目\n[rp]\n二頁目\n[rp]\n三頁目\n[save file=slot.dat]\n[var name=score data=1]\n"
         "[rp]\n四頁目\n[rp]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_STOP);
    ASSERT_EQ(BacklogTexts().size(), 4u);
    Tag("[load file=slot.dat]");
    EXPECT_EQ(BacklogTexts(), (Lines{"一頁目", "二頁目"}));
    EXPECT_EQ(MessageLayer().GetCharCount(), 3);
    // The game goes on from the block after the save.
    EXPECT_EQ(engine->Variables().Find("score"), nullptr);
    EXPECT_EQ(Status(), S::STATUS_RUN);
    RunFrame();
    EXPECT_EQ(Var("score"), 1);
}

// A debugger run skips the drawing on its way (transitions too); where it ends, the game state
// goes through a save and a load in memory, which shows the screen of the position reached.
TEST_F(LoadGameTest, TheEndOfADebuggerRunShowsTheScreenItReached) {
    Boot("[lyc id=bg file=bg]\n[trans type=1 time=5000]\n[debugprint data=reached level=1]\n[stop]\n"
         "[debugprint data=past level=1]\n");
    engine->SetRunToIndex(3);
    EXPECT_EQ(RunFrame(), Lines{"main.iet(3): reached"});
    EXPECT_EQ(Status(), S::STATUS_STOP);
    Picture();
    // The background's pixel (red = x, blue = y), within the renderer's rounding; black when
    // the picture stays unshown.
    const uint32_t pixel = window.PresentedPixel(100, 50);
    EXPECT_NEAR(static_cast<int>(pixel >> 16 & 0xFF), 100, 1);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 50, 1);
}

// The saved position is found again when the script changed since: first at its index, else
// the first equal block (same line, name and parameters) from the top; otherwise the index
// stays and the failure is logged.
TEST_F(LoadGameTest, APositionInAnEditedScriptIsRepaired) {
    // Saved at the click wait: the caret is at index 4, the "debugprint" of line 5.
    const std::string saved = "[autosave allow=2]\n[var name=a data=1]\n[var name=b data=2]\n[@]\n"
                              "[debugprint data=after level=1]\n[stop]\n";
    const std::string after = "[debugprint data=after level=1]";
    struct Case {
        const char* name;
        std::string edited;
        int32_t index;
        const char* logged;
    } cases[] = {
        {"unchanged", saved, 4, nullptr},
        {"moved down",
         "[autosave allow=2]\n[var name=a data=1][var name=x data=0][var name=y data=0]\n[var name=b "
         "data=2]\n"
         "[@]\n" +
             after + "\n[stop]\n",
         6, "ロードデータを自己修復しました file:main.iet index:4->6"},
        {"first of two, not the nearer",
         "[autosave allow=2]\n\n\n[@]\n" + after + "[var name=z data=0][var name=w data=0]" + after +
             "\n[stop]\n",
         2, "ロードデータを自己修復しました file:main.iet index:4->2"},
        {"on another line",
         "[autosave allow=2]\n[var name=a data=1]\n[var name=b data=2]\n[@]\n\n" + after + "\n", 4,
         "ロードデータの自己修復に失敗しました file:main.iet index:4"},
        {"gone", "[autosave allow=2]\n[var name=a data=1]\n[var name=b data=2]\n[@]\n[stop]\n[stop]\n", 4,
         "ロードデータの自己修復に失敗しました file:main.iet index:4"},
        {"file shorter", "[stop]\n", 4, "ロードデータの自己修復に失敗しました file:main.iet index:4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(saved);
        RunFrame();
        ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
        ASSERT_EQ(engine->Caret().index, 4);
        // The author edits the script and starts the game again.
        dir.WriteFile("main.iet", c.edited);
        engine->Scripts().Clear();
        lines.clear();
        ASSERT_FALSE(engine->LoadGame("autosave.dat", false));
        EXPECT_EQ(engine->Caret().index, c.index);
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(lines);
        } else {
            EXPECT_FALSE(Logged("ロードデータ")) << ::testing::PrintToString(lines);
        }
    }
}

// A game state whose saved position cannot be read whole (the length of its script's name runs
// past the end of the archive, in a file whose zlib stream is sound) names no place in any
// script: it is refused as a damaged file, before anything of the game changes, and is not
// taken for a script that has changed since.
TEST_F(LoadGameTest, AStateWhosePositionCannotBeReadIsRefused) {
    Boot("[autosave allow=2]\n[var name=a data=1]\n[@]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    CSerializer archive;
    engine->SerializeState(archive, false);
    const MemoryPtr raw = archive.Finish();
    std::string bytes(reinterpret_cast<const char*>(raw->GetData()), raw->GetSize());
    const std::string name = std::string("\x08\0\0\0", 4) + "main.iet";
    const size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, "\xFF\xFF\xFF\x7F");
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_FALSE(save_file::Encode(*MakeMemory(bytes.data(), uint32_t(bytes.size())), 'S', file, error));
    dir.WriteFile("damaged.dat", std::string(file.begin(), file.end()));

    Tag("[var name=a data=2]");
    engine->SetDebugLevel(2);
    lines.clear();
    EXPECT_TRUE(engine->LoadGame("damaged.dat", false));
    EXPECT_TRUE(Logged("セーブファイル damaged.dat を読み込めません（データが壊れています）"))
        << ::testing::PrintToString(lines);
    EXPECT_FALSE(Logged("ロードデータ")) << "no position was repaired";
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(engine->Caret().file, "main.iet");
    EXPECT_EQ(engine->Variables().GetInt("a"), 2) << "the game is as it was";
}

// A saved place that names no script the game has, or whose status no game goes on from,
// never leaves the loaded game idle without a word: in a save of the test's own, a script name
// of the caret or of any call below it is damaged in its bytes or its length count, or a status
// is changed (the first row damages the bytes after the first script name, the macro file's,
// as the player's save was, which reaches the caret's status), or the object table lists a
// record out of its place, so that the positions read the fields of another object (as in a
// player's save whose variables' record was listed first). Each is refused, or logged at
// level 1 with the failure line and the game goes on to its end; a transition goes on as a
// wait does, without a line. The bottom call is made by the last block of main.iet: its
// saved place holds no block copy.
TEST_F(LoadGameTest, ASavedPlaceThatLeadsNowhereIsLoggedAndTheGameGoesOn) {
    dir.WriteFile("chapter.iet", "[call file=scene.iet]\n[debugprint data=chapter level=1]\n[return]\n");
    dir.WriteFile("scene.iet", "[save file=slot.dat]\n[debugprint data=scene level=1]\n[return]\n");
    Boot("[call file=chapter.iet]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_END);
    const std::string saved = dir.ReadFile("slot.dat");
    save_file::Contents contents;
    std::string error;
    ASSERT_FALSE(
        save_file::Decode(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), contents, error));
    const MemoryPtr& raw = contents.archive->GetReadBuffer();
    const std::string archive(reinterpret_cast<const char*>(raw->GetData()), raw->GetSize());

    const auto setCount = [](std::string& bytes, size_t at, uint32_t value) {
        bytes.replace(at, 4, reinterpret_cast<const char*>(&value), 4);
    };
    // Each damage gets the archive and the place of the name's length count; a position's
    // status stands 8 bytes before its name.
    using Damage = std::function<void(std::string&, size_t, uint32_t)>;
    const Damage notInCharset = [](std::string& b, size_t at, uint32_t n) {
        b.replace(at + 2 + n, 2, "\xFF\xFF");
    };
    const Damage empty = [&](std::string& b, size_t at, uint32_t) { setCount(b, at, 0); };
    const Damage shortened = [&](std::string& b, size_t at, uint32_t) { setCount(b, at, 2); };
    const Damage lengthened = [&](std::string& b, size_t at, uint32_t n) { setCount(b, at, n + 1); };
    const Damage pastTheEnd = [&](std::string& b, size_t at, uint32_t) { setCount(b, at, 0x7FFFFFFF); };
    const Damage likeThePlayers = [](std::string& b, size_t at, uint32_t n) {
        b.replace(at + 2 + n, 4, "\xFF\xFF\xFF\x7F");
    };
    const Damage unknownStatus = [&](std::string& b, size_t at, uint32_t) { setCount(b, at - 8, 127); };
    const Damage negativeIndex = [&](std::string& b, size_t at, uint32_t n) {
        setCount(b, at + 4 + n, 0xFFFFFFFF);
    };
    const Damage waiting = [&](std::string& b, size_t at, uint32_t) { setCount(b, at - 8, S::STATUS_WAIT); };
    const Damage inTransition = [&](std::string& b, size_t at, uint32_t) {
        setCount(b, at - 8, S::STATUS_TRANSITION);
    };
    // The object table ends the archive: u32 record count, then per record its start, its
    // tag count and (tag, offset) pairs; then the table's offset. The record of the object
    // that the root's field holds gets another start.
    const auto moveRecord = [&](uint32_t field, uint32_t newStart) {
        return [=](std::string& b, size_t, uint32_t) {
            const auto u32 = [&](size_t at) {
                uint32_t value;
                std::memcpy(&value, b.data() + at, 4);
                return value;
            };
            std::map<uint32_t, size_t> startAt; // start -> where the table holds it
            std::map<uint32_t, uint32_t> rootTags;
            size_t at = u32(b.size() - 4);
            const uint32_t records = u32(at);
            at += 4;
            for (uint32_t r = 0; r < records; ++r) {
                const uint32_t start = u32(at), tags = u32(at + 4);
                startAt.emplace(start, at);
                for (uint32_t t = 0; t < tags; ++t)
                    if (start == 0) rootTags[u32(at + 8 + 8 * t)] = u32(at + 12 + 8 * t);
                at += 8 + 8 * size_t(tags);
            }
            b.replace(startAt.at(rootTags.at(field)), 4, reinterpret_cast<const char*>(&newStart), 4);
        };
    };
    uint32_t dataEnd; // the table's offset: no object of the data begins there
    std::memcpy(&dataEnd, archive.data() + archive.size() - 4, 4);
    const std::string failed = "ロードデータの自己修復に失敗しました file:";
    struct Case {
        const char* what;
        std::string name; // the first script name of that text in the archive
        Damage damage;
        bool refused;
        std::string logged; // nothing: a wait, which runs on as the caret's does
    } cases[] = {
        {"the player's save", "macro.iet", likeThePlayers, false, failed + "scene.iet index:1"},
        {"caret: bytes", "scene.iet", notInCharset, false, failed + "scene.i\xFF\xFF index:1"},
        {"caret: empty", "scene.iet", empty, false, failed + " index:1"},
        {"caret: shortened", "scene.iet", shortened, false, failed + "sc index:1"},
        {"caret: lengthened", "scene.iet", lengthened, false, failed + "scene.iet\x01 index:1"},
        {"caret: past the end", "scene.iet", pastTheEnd, true,
         "セーブファイル damaged.dat を読み込めません（データが壊れています）"},
        {"caret: status", "scene.iet", unknownStatus, false, failed + "scene.iet index:1"},
        {"middle call: bytes", "chapter.iet", notInCharset, false, failed + "chapter.i\xFF\xFF index:1"},
        {"middle call: status", "chapter.iet", unknownStatus, false, failed + "chapter.iet index:1"},
        {"middle call: waiting", "chapter.iet", waiting, false, ""},
        {"middle call: transition", "chapter.iet", inTransition, false, ""},
        {"table: variables listed first", "main.iet", moveRecord(StateField::kVariables, 1), true,
         "セーブファイル damaged.dat を読み込めません（データが壊れています）"},
        {"table: caret listed last", "main.iet", moveRecord(StateField::kCaret, dataEnd), true,
         "セーブファイル damaged.dat を読み込めません（データが壊れています）"},
        {"bottom call: bytes", "main.iet", notInCharset, false, failed + "main.i\xFF\xFF index:1"},
        {"bottom call: empty", "main.iet", empty, false, failed + " index:1"},
        {"bottom call: shortened", "main.iet", shortened, false, failed + "ma index:1"},
        {"bottom call: lengthened", "main.iet", lengthened, false, failed + "main.iet\x01 index:1"},
        {"bottom call: index", "main.iet", negativeIndex, false, failed + "main.iet index:-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = archive;
        const auto length = static_cast<uint32_t>(c.name.size());
        const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&length), 4) + c.name);
        ASSERT_NE(at, std::string::npos);
        c.damage(bytes, at, length);
        std::vector<uint8_t> file;
        ASSERT_FALSE(save_file::Encode(*MakeMemory(bytes.data(), uint32_t(bytes.size())), 'S', file, error));
        dir.WriteFile("damaged.dat", std::string(file.begin(), file.end()));

        // The refusal is a warning, logged at level 2; the repair's line is at level 1.
        engine->SetDebugLevel(c.refused ? 2 : 1);
        lines.clear();
        EXPECT_EQ(engine->LoadGame("damaged.dat", false), c.refused);
        if (c.logged.empty()) {
            EXPECT_FALSE(Logged("ロードデータ")) << ::testing::PrintToString(lines);
        } else {
            EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(lines);
        }
        for (int frame = 0; frame < 10 && Status() != S::STATUS_END; ++frame)
            NextFrame();
        EXPECT_EQ(Status(), S::STATUS_END) << "the loaded game idles";
    }
}

// The end of a game during a transition (the window closed, a termination signal) saves it
// with the transition's status: loaded, the game shows the layers the transition was bringing
// in and goes on after the transition's tag as after a wait, with nothing to tell.
TEST_F(LoadGameTest, AGameSavedDuringATransitionGoesOnAfterItsTagWithoutALine) {
    Boot("[autosave allow=1]\n[lyc id=bg file=bg]\n[trans type=1 time=600000]\n"
         "[debugprint data=after level=1]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_TRANSITION);
    engine->SaveAtExit();
    EXPECT_EQ(Run("[load file=autosave.dat]"), Lines{});
    Picture();
    EXPECT_NE(window.PresentedPixel(100, 50) & 0xFFFFFF, 0u) << "the background is shown";
    EXPECT_EQ(NextFrame(), Lines{"main.iet(4): after"});
    EXPECT_EQ(Status(), S::STATUS_STOP);
}

// A handler's call has no script of its own: its empty place, saved by the macro it calls,
// is no damage. The load logs nothing, and the game returns through it to the click wait.
TEST_F(LoadGameTest, TheEmptyPlaceOfAHandlersCallLoadsWithoutALine) {
    dir.WriteFile("macro.iet", "*keep\n[save file=slot.dat]\n[return]\n");
    Boot("[setonpush key=65 handler=keep]\n[@]\n[debugprint data=clicked level=1]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    Press(65); // A
    ASSERT_TRUE(std::filesystem::exists(dir.Path() / "slot.dat"));
    lines.clear();
    ASSERT_FALSE(engine->LoadGame("slot.dat", false));
    ASSERT_EQ(engine->CallStack().size(), 2u);
    EXPECT_EQ(engine->CallStack().back().file, "");
    EXPECT_EQ(lines, Lines{});
    NextFrame();
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Press(CODE_LBUTTON), Lines{"main.iet(3): clicked"});
}

// A load puts the saved stores back and replays them; what a replay runs is not recorded again,
// and the page's scene tags decide whether the window shows or is hidden at once.
TEST_F(LoadGameTest, TheLastSceneTagOfThePageDecidesWhetherTheWindowShows) {
    const std::string tweens = "[scetween mode=add type=hide param=alpha diff=-255 time=1000]\n"
                               "[scetween mode=add type=show param=alpha diff=255 time=1000]\n";
    struct Case {
        const char* page;
        bool hiddenAtOnce;
    } cases[] = {
        {"テキスト[sceout]\n", true},
        {"[sceout]テキスト[scein]\n", false},
        {"テキスト\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Boot(tweens + "[autosave allow=2]\n" + c.page + "[@]\n[stop]\n");
        RunFrame();
        ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
        ASSERT_FALSE(engine->LoadGame("autosave.dat", false));
        EXPECT_EQ(MessageLayer().AreSceneTweensDone(), c.hiddenAtOnce);
        EXPECT_EQ(MessageLayer().GetCharCount(), 4);
    }
}

// Saves before 1003 wrote "no colour" as 000000: such a layer comes back uncoloured; in a
// newer save 000000 is black.
TEST_F(LoadGameTest, OldSavesTakeABlackColourMultiplyAsNone) {
    Boot("[lyc id=bg file=bg]\n[lyprop id=bg colormultiply=000000]\n[stop]\n");
    RunFrame();
    CSerializer archive;
    engine->SerializeState(archive, false);
    const MemoryPtr bytes = archive.Finish();
    for (const int32_t version : {1002, 1003}) {
        SCOPED_TRACE(version);
        CSerializer reader;
        ASSERT_FALSE(reader.OpenForRead(bytes));
        engine->DeserializeState(reader, version);
        const std::string expected = version == 1002 ? "FFFFFF" : "000000";
        EXPECT_EQ(engine->SaveData().recordedTags["bg"].back().GetParam("colormultiply"), expected);
        EXPECT_EQ(engine->Stage()->RootLayer()->FindLayer("bg")->GetBackPage()->GetColorMultiply(),
                  version == 1002 ? 0xFFFFFF : 0);
    }
}

// "onLoad" follows every kind of file; a load with "save globals first" writes the global data
// before it reads; a file that cannot be read changes nothing and calls no hook.
TEST_F(LoadGameTest, OnLoadFollowsEveryFileAndAFailedLoadChangesNothing) {
    Boot("[var name=g.seen data=1]\n[stop]\n");
    RunFrame();
    // The hook is part of the saved game: a game state brings back the hooks it was saved with.
    ASSERT_FALSE(engine->Lua().DoString("told = '' function loaded(e, p) told = told .. p.file .. ';' end"));
    engine->SetHook(LuaHook::ON_LOAD, "loaded");
    Tag("[save file=slot.dat][var name=score data=7]");
    std::filesystem::remove(dir.Path() / "saveg.dat");
    EXPECT_TRUE(engine->LoadGame("missing.dat", true));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "saveg.dat")) << "the global data are saved first";
    EXPECT_EQ(engine->Variables().GetInt("score"), 7);
    EXPECT_EQ(Status(), S::STATUS_STOP);
    for (const char* name : {"saveg.dat", "system.dat", "slot.dat"})
        EXPECT_FALSE(engine->LoadGame(name, false)) << name;
    EXPECT_EQ(engine->Variables().Find("score"), nullptr);
    lua_State* L = engine->Lua().State();
    lua_getglobal(L, "told");
    EXPECT_STREQ(lua_tostring(L, -1), "saveg.dat;system.dat;slot.dat;");
    lua_pop(L, 1);
}

// A game saved before its window's first page end has no font stack saved for it: the load keeps
// the one the reset gave, so a "/font" of the loaded page still finds its pair.
TEST_F(LoadGameTest, AFontOpenedOnTheFirstPageStillClosesAfterALoad) {
    Boot("[autosave allow=2]\n[font size=30]\n大きい\n[@]\n[/font]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    ASSERT_FALSE(engine->LoadGame("autosave.dat", false));
    EXPECT_EQ(MessageLayer().GetStyle().size, 30);
    engine->SetDebugLevel(3);
    lines.clear();
    Press(CODE_LBUTTON);
    EXPECT_FALSE(Logged("対になるfontタグが見つかりません。"));
    EXPECT_EQ(MessageLayer().GetStyle().size, engine->Text().DefaultFont().size);
}

} // namespace
