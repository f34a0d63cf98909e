#pragma once

// An engine with a real stage for the layer tags: a 16 x 8 game drawn one to one into a
// memory window, pictures written as PNG files into the game folder, the screen read back as
// rows of palette letters, and the recorded histories as tag text.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/Surface.h"
#include "save/SaveData.h"
#include "stage/Stage.h"
#include "support/StageEngineFixture.h"
#include "tags/LayerTarget.h"

class LayerTagsFixture : public StageEngineFixture {
protected:
    using Rows = std::vector<std::string>;
    using Texts = std::vector<std::string>;
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 8;

    LayerTagsFixture() : StageEngineFixture(kWidth, kHeight) {}
    void SetUp() override {
        StageEngineFixture::SetUp();
        Boot("");
        stage = engine->Stage();
        ASSERT_NE(stage, nullptr);
    }

    void WritePlainPng(const std::string& name, int w, int h, uint32_t colour) {
        WritePng(name, w, h, SURFACE_RGB32, [colour](int, int) { return colour; });
    }

    // Whether one line of the run ends with the message.
    static bool Reported(const Lines& out, const std::string& message) {
        for (const auto& line : out)
            if (line.size() >= message.size() &&
                line.compare(line.size() - message.size(), message.size(), message) == 0)
                return true;
        return false;
    }

    // The history of a path as tag text (values unquoted); "-" when the path has none.
    std::vector<std::string> Recorded(const std::string& path) const {
        const auto& recorded = engine->SaveData().recordedTags;
        const auto found = recorded.find(path);
        if (found == recorded.end()) return {"-"};
        std::vector<std::string> out;
        for (const CScriptBlock& block : found->second) {
            std::string text = "[" + block.name;
            for (const auto& [key, value] : block.params)
                text += " " + key + "=" + value;
            out.push_back(text + "]");
        }
        return out;
    }
    std::vector<std::string> RecordedPaths() const {
        std::vector<std::string> out;
        for (const auto& [path, list] : engine->SaveData().recordedTags)
            out.push_back(path);
        return out;
    }

    OrvanteLayerPtr Node(const std::string& path) const { return FindTreeLayer(stage, path); }
    bool IsLoaded(const std::string& name) const {
        return stage->Surfaces()->GetLoadedMap().count(name) != 0;
    }

    // Commits the back state and draws a frame at the current clock.
    void Show() {
        stage->FlipPages();
        engine->Render();
    }
    // The last frame as letters: R red, G green, B blue, W white, . black, ? anything else.
    // Each channel may be off by 2: a masked picture is blended with the mask's 255 as 254/255.
    Rows Picture() const {
        static const std::map<uint32_t, char> palette = {
            {0xFF0000u, 'R'}, {0x00FF00u, 'G'}, {0x0000FFu, 'B'}, {0xFFFFFFu, 'W'}, {0x000000u, '.'}};
        auto near = [](uint32_t a, uint32_t b) {
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
            return true;
        };
        Rows rows;
        for (int y = 0; y < kHeight; ++y) {
            std::string row;
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t pixel = window.PresentedPixel(x, y);
                char letter = '?';
                for (const auto& [colour, name] : palette)
                    if (near(pixel, colour)) letter = name;
                row += letter;
            }
            rows.push_back(row);
        }
        return rows;
    }

    CStage* stage = nullptr;
};
