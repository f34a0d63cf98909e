// The E-mote runtime library of a game folder: found as native calls find theirs, asked for
// the engine's interface version, its runtime deleted at the end while the library stays loaded
// (a thread of the runtime's may still run its code); refused with a warning when it cannot be
// used. Every call into its code runs with nothing blocked.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/StartingProgram.h"
#include "platform/posix/PosixEmoteRuntimeLibrary.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPlays[] = "。E-mote キャラクターは表示されません";

class EmoteRuntimeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "game");
        fs::create_directories(dir / "outside");
        SetLogSink([this](LogLevel level, const std::string& text) {
            lines.push_back((level == LOG_ERROR  ? "error: "
                             : level == LOG_INFO ? "info: "
                                                 : "warning: ") +
                            text);
        });
    }
    void TearDown() override { SetLogSink(nullptr); }

    // Whether the process has the library of this file loaded now.
    static bool IsLoaded(const std::string& path) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }

    // A function of the library's own, found through the engine's handle: the test keeps none.
    template <typename Function> static Function Exported(const std::string& path, const char* name) {
        void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (probe == nullptr) return nullptr;
        const auto function = reinterpret_cast<Function>(dlsym(probe, name));
        dlclose(probe);
        return function;
    }

    TempDir dir;
    std::vector<std::string> lines;
};

// The engine's threads block the termination signals, and its program-start hooks let them in
// around a program's start and a library's code, as here while the object lives.
thread_local sigset_t maskBeforeStart;

class EngineSignals {
public:
    EngineSignals() {
        sigset_t termination;
        sigemptyset(&termination);
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&termination, signal);
        pthread_sigmask(SIG_BLOCK, &termination, &was);
        SetProgramStartHooks(
            [] {
                sigset_t none;
                sigemptyset(&none);
                pthread_sigmask(SIG_SETMASK, &none, &maskBeforeStart);
            },
            [] { pthread_sigmask(SIG_SETMASK, &maskBeforeStart, nullptr); });
    }
    ~EngineSignals() {
        SetProgramStartHooks(nullptr, nullptr);
        pthread_sigmask(SIG_SETMASK, &was, nullptr);
    }
    EngineSignals(const EngineSignals&) = delete;
    EngineSignals& operator=(const EngineSignals&) = delete;

private:
    sigset_t was;
};

TEST_F(EmoteRuntimeLibraryTest, TheRuntimeComesFromTheGameFolderAndGoesWhileItsLibraryStays) {
    // Shipped with Windows letter case; the game's name is "emotedriver.dll".
    const std::string path = dir / "game/EmoteDriver.so";
    fs::copy_file(EMOTE_DRIVER, path);
    int (*alive)() = nullptr;
    {
        CPosixEmoteRuntimeLibrary library(dir / "game");
        IEmoteRuntime* runtime = library.Load();
        ASSERT_NE(runtime, nullptr);
        EXPECT_EQ(library.Load(), runtime);
        // The library's counter, read while the engine's handle alone holds the library: the
        // test keeps no handle, so a library unloaded at the end would take the counter with it.
        void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(probe, nullptr) << dlerror();
        alive = reinterpret_cast<int (*)()>(dlsym(probe, "OrvanteFakeEmoteAlive"));
        dlclose(probe);
        ASSERT_NE(alive, nullptr);
        EXPECT_EQ(alive(), 1);

        // The classes cross the border: device, player and a number back.
        int renderDevice = 0;
        EmoteInitParam param;
        param.renderDevice = &renderDevice;
        IEmoteDevice* device = runtime->EmoteCreate(param);
        ASSERT_NE(device, nullptr);
        const std::string data = "rect -4 -2 4 2 00c040";
        const uint8_t* block = reinterpret_cast<const uint8_t*>(data.data());
        const uint32_t size = static_cast<uint32_t>(data.size());
        IEmotePlayer* player = device->CreatePlayer(1, &block, &size);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->getCharaHeight(), 123.5f);
        EXPECT_EQ(alive(), 2);
        EXPECT_EQ(player->release(), 0u);
        EXPECT_EQ(alive(), 1);
        EXPECT_EQ(lines, std::vector<std::string>{
                             "info: E-mote ランタイムライブラリ emotedriver.so を読み込みました "
                             "(インターフェース版 " +
                             std::to_string(kEmoteInterfaceVersion) + ")"});
    }
    EXPECT_TRUE(IsLoaded(path));
    EXPECT_EQ(alive(), 0) << "the runtime is deleted";
}

TEST_F(EmoteRuntimeLibraryTest, AnUnusableLibraryIsRefusedOnceWithALogLine) {
    const std::string version = std::to_string(kEmoteInterfaceVersion);
    const std::string absent =
        "warning: ゲームフォルダに E-mote ランタイムライブラリ emotedriver.so がないため、"
        "E-mote キャラクターは表示されません";
    // What the game folder's "emotedriver.so" is.
    enum class File { LIBRARY, GARBAGE, NONE, LINK_OUT };
    struct Case {
        const char* name;
        File file;
        const char* library; // for LIBRARY and LINK_OUT
        std::string line;    // the one log line; a "..." ending stands for any rest
    };
    const Case cases[] = {
        {"built for another interface version", File::LIBRARY, EMOTE_DRIVER_OTHER,
         "warning: E-mote ランタイムライブラリ emotedriver.so はインターフェース版 " + version +
             " のランタイムを作りません (別の版のために作られたか、ここでは動きません)" + kPlays},
        {"without the entry point", File::LIBRARY, NATIVE_WITH_DELETE,
         std::string("warning: E-mote ランタイムライブラリ emotedriver.so には関数 OrvanteCreateEmoteRuntime "
                     "がありません") +
             kPlays},
        {"not a library", File::GARBAGE, nullptr,
         "warning: E-mote ランタイムライブラリ emotedriver.so を読み込めません (..."},
        {"absent", File::NONE, nullptr, absent},
        {"a good library reached by a link out of the folder", File::LINK_OUT, EMOTE_DRIVER, absent},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own each: a library once loaded stays, under its path.
        const std::string game = "game" + std::to_string(++number);
        const std::string path = dir / (game + "/emotedriver.so");
        const std::string outside = dir / ("outside/emotedriver" + std::to_string(number) + ".so");
        fs::create_directories(dir / game);
        if (c.file == File::LIBRARY) {
            fs::copy_file(c.library, path);
        } else if (c.file == File::GARBAGE) {
            dir.WriteFile(game + "/emotedriver.so", "not an ELF file");
        } else if (c.file == File::LINK_OUT) {
            fs::copy_file(c.library, outside);
            fs::create_symlink(outside, path);
        }
        lines.clear();
        CPosixEmoteRuntimeLibrary library(dir / game);
        EXPECT_EQ(library.Load(), nullptr);
        EXPECT_EQ(library.Load(), nullptr);
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        const bool prefix = c.line.size() > 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0;
        if (prefix) {
            EXPECT_EQ(lines[0].substr(0, c.line.size() - 3), c.line.substr(0, c.line.size() - 3)) << lines[0];
        } else {
            EXPECT_EQ(lines[0], c.line);
        }
        // A refused library stays loaded, as its constructors may have started threads; one
        // outside the folder is never loaded at all.
        if (c.file == File::LIBRARY) EXPECT_TRUE(IsLoaded(path));
        if (c.file == File::LINK_OUT) EXPECT_FALSE(IsLoaded(outside));
    }
}

// A thread that the runtime starts in any call, and every program that thread starts, takes
// the calling thread's mask along: the loading, the entry point, every device and player
// operation and the runtime's deletion must all run with nothing blocked. The library's
// functions note each call that came with a termination signal blocked.
TEST_F(EmoteRuntimeLibraryTest, EveryCallIntoTheRuntimeRunsWithNothingBlocked) {
    const std::string path = dir / "game/emotedriver.so";
    fs::copy_file(EMOTE_DRIVER, path);
    const EngineSignals engine;
    const char* (*blockedCalls)() = nullptr;
    {
        CPosixEmoteRuntimeLibrary library(dir / "game");
        IEmoteRuntime* runtime = library.Load();
        ASSERT_NE(runtime, nullptr);
        blockedCalls = Exported<const char* (*)()>(path, "OrvanteFakeEmoteBlockedCalls");
        ASSERT_NE(blockedCalls, nullptr);

        int renderDevice = 0;
        EmoteInitParam param;
        param.renderDevice = &renderDevice;
        IEmoteDevice* device = runtime->EmoteCreate(param);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(runtime->EmoteCreate(param), device) << "the runtime's one device is one device here too";
        device->UseRenderTargets(true);
        EmoteRenderTarget target;
        device->SetRenderTarget(target);
        device->OnDeviceLost();
        const std::string bad = "no character";
        const std::string data = "rect -4 -2 4 2 00c040";
        const uint8_t* block = reinterpret_cast<const uint8_t*>(bad.data());
        uint32_t size = static_cast<uint32_t>(bad.size());
        EXPECT_EQ(device->CreatePlayer(1, &block, &size), nullptr);
        block = reinterpret_cast<const uint8_t*>(data.data());
        size = static_cast<uint32_t>(data.size());
        IEmotePlayer* player = device->CreatePlayer(1, &block, &size);
        ASSERT_NE(player, nullptr);

        IEmotePlayer& p = *player;
        float x = 1, y = 1;
        EXPECT_EQ(p.addRef(), 2u);
        EXPECT_EQ(p.release(), 1u);
        EXPECT_EQ(p.refCount(), 1u);
        IEmotePlayer* copy = p.clone();
        ASSERT_NE(copy, nullptr);
        // A player handed back to the runtime is the runtime's own again.
        copy->show();
        p.hide();
        p.assignState(copy);
        EXPECT_FALSE(p.isHidden()) << "assignState reached the runtime with a player of its own";
        EXPECT_EQ(copy->release(), 0u);
        p.hide();
        p.setSmoothing(true), p.getSmoothing();
        p.setMeshDivisionRatio(1), p.getMeshDivisionRatio();
        p.setQueuing(true), p.getQueuing();
        p.setHairScale(1), p.getHairScale();
        p.setPartsScale(1), p.getPartsScale();
        p.setBustScale(1), p.getBustScale();
        p.setCoord(1, 2, 3, 4), p.getCoord(x, y);
        EXPECT_EQ(x, 0.0f) << "results by reference come back";
        p.setScale(1, 2, 3), p.getScale();
        p.setRot(1, 2, 3), p.getRot();
        p.setColor(1, 2, 3), p.getColor();
        p.setGrayscale(1, 2, 3), p.getGrayscale();
        p.setAsOriginalScale(true), p.isAsOriginalScale();
        p.getState("s");
        p.countVariables(), p.getVariableLabelAt(0), p.countVariableFrameAt(0);
        p.getVariableFrameLabelAt(0, 0), p.getVariableFrameValueAt(0, 0);
        p.addUserDefinedVariable("v"), p.setVariable("v", 1, 2, 3), p.getVariable("v");
        p.setVariableDiff("m", "v", 1, 2, 3), p.getVariableDiff("m", "v");
        p.setOuterForce("f", 1, 2, 3, 4), p.getOuterForce("f", x, y);
        p.startWind(1, 2, 3, 4, 5), p.stopWind();
        p.countMainTimelines(), p.getMainTimelineLabelAt(0);
        p.countDiffTimelines(), p.getDiffTimelineLabelAt(0);
        p.countPlayingTimelines(), p.getPlayingTimelineLabelAt(0), p.getPlayingTimelineFlagsAt(0);
        p.isLoopTimeline("t"), p.getTimelineTotalFrameCount("t");
        p.playTimeline("t", 0), p.isTimelinePlaying("t"), p.stopTimeline("t");
        p.setTimelineBlendRatio("t", 1, 2, 3, true), p.getTimelineBlendRatio("t");
        p.fadeInTimeline("t", 1, 2), p.fadeOutTimeline("t", 1, 2);
        p.isAnimating(), p.skip(), p.pass(), p.step(), p.progress(1), p.isModified();
        p.render(); // hidden: no OpenGL needed
        p.setStereovisionEnabled(true), p.getStereovisionEnabled();
        p.setStereovisionVolume(1), p.getStereovisionVolume();
        p.setStereovisionParallaxRatio(1), p.getStereovisionParallaxRatio();
        p.setStereovisionRenderScreen(1), p.getStereovisionRenderScreen();
        p.isCharaProfileAvailable(), p.countCharaProfiles(), p.getCharaProfileLabelAt(0),
            p.getCharaProfile("c");
        EXPECT_EQ(p.getCharaHeight(), 123.5f);
        p.setOuterRot(1, 2, 3), p.getOuterRot();
        EXPECT_EQ(p.release(), 0u);
    }
    EXPECT_STREQ(blockedCalls(), "") << "called with a termination signal blocked";
}

} // namespace
