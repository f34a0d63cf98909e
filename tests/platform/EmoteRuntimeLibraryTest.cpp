// The E-mote runtime library of a game folder: found as native calls find theirs, asked for
// the engine's interface version, its runtime deleted at the end while the library stays loaded
// (a thread of the runtime's may still run its code); refused with a warning when it cannot be
// used.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Log.h"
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

    TempDir dir;
    std::vector<std::string> lines;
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

} // namespace
