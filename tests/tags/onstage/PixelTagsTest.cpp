#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TagErrorTexts.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/FileSystem.h"
#include "core/TweenRegistry.h"
#include "display/OrvanteLayer.h"
#include "engine/Orvante.h"
#include "media/Png.h"
#include "platform/null/MemoryRenderWindow.h"
#include "save/SaveData.h"
#include "script/OrvanteParser.h"
#include "stage/Stage.h"
#include "support/StageEngineFixture.h"

namespace {

constexpr const char* kNoSurface = "このレイヤーにはサーフェイスがありません。";
constexpr const char* kNoFile = "指定されたファイルは見つからないか、非対応形式です。";

// An engine with a stage (an 8 x 4 screen) and a save folder "save" inside the game folder.
// Layers are made directly on the stage, a leaf showing a 2 x 3 picture of one colour, with a
// creation block opening their history as the layer tags would leave it.
class PixelTagsTest : public StageEngineFixture {
protected:
    PixelTagsTest() : StageEngineFixture(8, 4) {}
    void SetUp() override {
        Set("SaveDataPath", dir / "save");
        StageEngineFixture::SetUp();
        Boot("[stop]\n");
    }

    OrvanteLayerPtr AddLayer(const std::string& path, uint32_t argb) {
        OrvanteLayerPtr node = PlaceSolidLayer(path, 2, 3, argb);
        engine->SaveData().StartHistory(CScriptBlock("lyc", "id", path, 0));
        return node;
    }
    // Every pixel of the surface as 0xAARRGGBB, row by row.
    static std::vector<uint32_t> Pixels(const SurfacePtr& surface) {
        std::vector<uint32_t> out;
        surface->Lock();
        for (int y = 0; y < surface->GetHeight(); ++y) {
            const uint8_t* row = surface->GetRow(y);
            for (int x = 0; x < surface->GetWidth(); ++x)
                out.push_back(uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 |
                              uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 3]) << 24);
        }
        return out;
    }
    std::vector<CScriptBlock>& History(const std::string& id) { return engine->SaveData().recordedTags[id]; }
    // The picture in a file, decoded by the engine's PNG loader; null when it is not one.
    SurfacePtr ReadPng(const std::string& path) {
        auto file = std::make_shared<CFile>();
        if (file->Open(path)) return nullptr;
        SurfacePtr surface = engine->Stage()->Renderer()->CreateSurface();
        if (CPng().Load(surface, file)) return nullptr;
        return surface;
    }
    // The files below the save folder whose names end in ".tmp".
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> out;
        if (!std::filesystem::exists(dir.Path() / "save")) return out;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path() / "save"))
            if (entry.path().extension() == ".tmp") out.push_back(entry.path().string());
        return out;
    }
};

TEST_F(PixelTagsTest, LyeditChangesThePictureAndRecordsEachEditInOrder) {
    const OrvanteLayerPtr node = AddLayer("a", 0xFF2000F0u);
    // Negative first, then an add: (R 0xDF, G 0xFF, B 0x0F) + 0x202020, saturating.
    Tag("[lyedit id=a mode=negative][lyedit id=a mode=add color=202020]");
    const std::vector<uint32_t> edited = Pixels(node->GetSurface());
    EXPECT_EQ(edited, std::vector<uint32_t>(6, 0xFFFFFF2Fu));
    EXPECT_EQ(HistoryText("a"),
              (std::vector<std::string>{"[lyc id=\"a\"]", "[lyedit id=\"a\" mode=\"negative\"]",
                                        "[lyedit color=\"202020\" id=\"a\" mode=\"add\"]"}));

    // A loaded game rebuilds the layer and replays the edits on the new picture, in order,
    // recording nothing more.
    const std::vector<CScriptBlock> saved = History("a");
    const OrvanteLayerPtr rebuilt = AddLayer("a", 0xFF2000F0u);
    for (size_t i = 1; i < saved.size(); ++i)
        engine->ExecuteTag(true, saved[i]);
    EXPECT_EQ(Pixels(rebuilt->GetSurface()), edited);
    EXPECT_EQ(History("a").size(), 1u);
}

TEST_F(PixelTagsTest, LyeditOfAnUnknownModeChangesNothingAndIsRecorded) {
    const OrvanteLayerPtr node = AddLayer("a", 0xFFFF0000u);
    lines.clear();
    Tag("[lyedit id=a mode=Gray]");
    EXPECT_EQ(Pixels(node->GetSurface()), std::vector<uint32_t>(6, 0xFFFF0000u));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(History("a").size(), 2u);
}

TEST_F(PixelTagsTest, AFailedLyeditIsReportedAndRecordedOnlyWhileRunningToABlock) {
    AddLayer("a", 0xFFFF0000u);
    lines.clear();
    Tag("[lyedit id=a mode=blend file=missing.png]");
    EXPECT_TRUE(Logged(kNoFile));
    EXPECT_EQ(History("a").size(), 1u);

    // Layers made while the debugger runs to a block have no picture: the edit waits for the
    // replay.
    engine->SetRunToIndex(5);
    Tag("[lyedit id=a mode=blend file=missing.png]");
    engine->SetRunToIndex(0);
    EXPECT_EQ(History("a").size(), 2u);

    lines.clear();
    Tag("[lyedit id=b mode=negative]");
    EXPECT_TRUE(Logged(kLayerNotFound));
    EXPECT_EQ(engine->SaveData().recordedTags.count("b"), 0u);
}

TEST_F(PixelTagsTest, LysaveWritesAPngInsideTheSaveFolder) {
    struct Case {
        std::string file;
        std::string written; // relative to the game folder
    };
    const Case cases[] = {
        {"cg01", "save/cg01.png"},
        // Sub-folders are made as needed.
        {"shots/cg01", "save/shots/cg01.png"},
        // Both separators (a backslash is escaped in tag text).
        {"deep\\\\er/cg02", "save/deep/er/cg02.png"},
        // A name with an extension keeps it, with PNG data.
        {"cg01.bmp", "save/cg01.bmp"},
    };
    AddLayer("a", 0xFF00FF00u);
    const std::string currentFolder = GetFileSystem()->GetCurrentFolder(UTF_8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lines.clear();
        Tag("[lysave id=a file=\"" + c.file + "\"]");
        EXPECT_TRUE(lines.empty());
        const SurfacePtr picture = ReadPng(dir / c.written);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetWidth(), 2);
        EXPECT_EQ(picture->GetHeight(), 3);
        EXPECT_EQ(Pixels(picture), std::vector<uint32_t>(6, 0xFF00FF00u));
        // The loader thread resolves relative names meanwhile: the current folder never moves.
        EXPECT_EQ(GetFileSystem()->GetCurrentFolder(UTF_8), currentFolder);
    }
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(History("a").size(), 1u); // nothing recorded
}

TEST_F(PixelTagsTest, LysaveReplacesAnOldFileWhole) {
    AddLayer("a", 0xFF0000FFu);
    dir.WriteFile("save/old.png", std::string(200000, 'x'));
    Tag("[lysave id=a file=old]");
    const SurfacePtr picture = ReadPng(dir / "save/old.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(Pixels(picture), std::vector<uint32_t>(6, 0xFF0000FFu));
    EXPECT_LT(std::filesystem::file_size(dir.Path() / "save/old.png"), 200000u);
}

TEST_F(PixelTagsTest, ALysaveThatCannotWriteLeavesNothingBehindAndSaysNothing) {
    AddLayer("a", 0xFF0000FFu);
    std::filesystem::create_directories(dir.Path() / "save/blocked.png");
    lines.clear();
    Tag("[lysave id=a file=blocked]");
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "save/blocked.png"));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(PixelTagsTest, LysaveNeedsALayerWithAPicture) {
    AddLayer("group.leaf", 0xFF0000FFu); // "group" is a container without an offscreen picture
    lines.clear();
    Tag("[lysave id=group file=group][lysave id=nothing file=nothing]");
    EXPECT_TRUE(Logged(kNoSurface));
    EXPECT_TRUE(Logged(kLayerNotFound));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "save/group.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "save/nothing.png"));
}

} // namespace
