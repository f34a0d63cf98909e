#pragma once

// An engine with a real stage, for the tests of the tags that draw: a game of width x height
// drawn one to one into a memory window of the same size. Settings that a test sets through
// Set are taken back after it, with the tweens it left registered. Layers can be placed
// directly on the stage, pictures written into the game folder, and the save data's
// histories read as tag text.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DynamicVariables.h"
#include "core/TweenRegistry.h"
#include "display/OrvanteLayer.h"
#include "media/Png.h"
#include "media/Surface.h"
#include "platform/null/MemoryRenderWindow.h"
#include "save/SaveData.h"
#include "stage/Stage.h"
#include "support/EngineFixture.h"

class StageEngineFixture : public EngineFixture {
protected:
    StageEngineFixture(int width, int height) : window(width, height), width(width), height(height) {}

    void SetUp() override {
        Set("ini.Width", width);
        Set("ini.Height", height);
        EngineFixture::SetUp();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        ClearTweenRegistries();
        for (const std::string& name : settingsSet)
            CDynamicVariables::GetInstance().Erase(name);
    }
    std::unique_ptr<COrvante> MakeEngine() override { return std::make_unique<COrvante>(&window, keys); }

    // A setting for this test only; set before SetUp runs for those the engine reads at start.
    void Set(const std::string& name, int value) {
        CDynamicVariables::GetInstance().SetInt(name, value);
        settingsSet.push_back(name);
    }
    void Set(const std::string& name, const std::string& value) {
        CDynamicVariables::GetInstance().SetString(name, value);
        settingsSet.push_back(name);
    }

    // A leaf at `path` showing a w x h picture of one colour (0xAARRGGBB), in the fore and
    // back states.
    OrvanteLayerPtr PlaceSolidLayer(const std::string& path, int w, int h, uint32_t argb,
                                    int format = SURFACE_ARGB32) {
        CStage& stage = *engine->Stage();
        SurfacePtr surface = stage.Renderer()->CreateSurface();
        EXPECT_FALSE(surface->Create(w, h, format, 0));
        surface->Fill(static_cast<int>(argb));
        LayerPtr layer = stage.Renderer()->CreateLayer();
        layer->SetSurface(surface);
        auto node = stage.NewNode(layer);
        stage.RootLayer()->SetLayer(path, node);
        stage.RootLayer()->CommitBackPage();
        return node;
    }

    // Writes a PNG of w x h pixels into the game folder, each pixel `value(x, y)` (one byte for
    // SURFACE_A8, 0xAARRGGBB otherwise).
    void WritePng(const std::string& name, int w, int h, int format,
                  const std::function<uint32_t(int, int)>& value) {
        auto surface = std::make_shared<CSurface>();
        ASSERT_FALSE(surface->Create(w, h, format, 0));
        for (int y = 0; y < h; ++y) {
            uint8_t* row = surface->GetRow(y);
            for (int x = 0; x < w; ++x) {
                if (format == SURFACE_A8) {
                    row[x] = uint8_t(value(x, y));
                } else {
                    reinterpret_cast<uint32_t*>(row)[x] = value(x, y);
                }
            }
        }
        PngWriteBuffer buffer;
        ASSERT_FALSE(CPng().Save(surface, buffer, -1));
        dir.WriteFile(name,
                      std::string(reinterpret_cast<const char*>(buffer.data.get()), size_t(buffer.size)));
    }

    // The recorded blocks of `id` as tag text; none when it has no history.
    std::vector<std::string> HistoryText(const std::string& id) const {
        std::vector<std::string> out;
        const auto& recorded = engine->SaveData().recordedTags;
        const auto found = recorded.find(id);
        if (found == recorded.end()) return out;
        for (const CScriptBlock& block : found->second)
            out.push_back(block.ToTagText());
        return out;
    }
    // Whether a line logged since the last frame or run holds the text.
    bool Logged(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    CMemoryRenderWindow window;
    const int width;
    const int height;

private:
    std::vector<std::string> settingsSet;
};
