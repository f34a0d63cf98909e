/*
 * These functions answer the engine-state queries. Each one reads the stage, window, save data,
 * backlog or sound tags and writes the answer into the variable named by the block's "name". Lists
 * go under that name plus ".": one layer's display fields, numbered style and block strings with a
 * ".size" count, or sound states. The helpers in the anonymous namespace write these shared
 * shapes, and the message layer queries differ only in the measure they pass.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "context/EngineContext.h"
#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "display/OrvanteLayer.h"
#include "media/sound/SoundManager.h"
#include "save/SaveData.h"
#include "script/OrvanteVariables.h"
#include "script/ScriptBlock.h"
#include "shell/GameWindow.h"
#include "shell/Window.h"
#include "stage/Stage.h"
#include "tags/SoundTags.h"
#include "tags/VariableFunctions.h"
#include "text/BackLog.h"
#include "text/LinkableTextLayer.h"

// The engine-state queries only read. Without a stage (a headless engine) or a window they
// answer as an empty screen would: sizes 0, no layers, the window neither full screen nor
// minimised.

namespace {

// The fields that "get_layer_info" writes for one layer, each under `prefix` (which ends in
// "."). The products stay in float, so a scale of 0.29 reads as 29 as the setter stored it.
void WriteLayerFields(COrvanteVariables& variables, const std::string& prefix, const LayerPtr& pagePtr) {
    // A null page writes nothing, so any values already under the prefix stay as they were.
    if (!pagePtr) return;
    const ILayer& page = *pagePtr;
    variables.SetInt(prefix + "left", SaturateToInt<int32_t>(page.GetLeft()));
    variables.SetInt(prefix + "top", SaturateToInt<int32_t>(page.GetTop()));
    variables.SetInt(prefix + "width", SaturateToInt<int32_t>(page.GetWidth()));
    variables.SetInt(prefix + "height", SaturateToInt<int32_t>(page.GetHeight()));
    // Opacity goes back to 0-255 and the scales to percent, the units the tween tags divide by
    // when they write them.
    variables.SetInt(prefix + "alpha", SaturateToInt<int32_t>(page.GetAlpha() * 255.0f));
    variables.SetInt(prefix + "xscale", SaturateToInt<int32_t>(page.GetXScale() * 100.0f));
    variables.SetInt(prefix + "yscale", SaturateToInt<int32_t>(page.GetYScale() * 100.0f));
    variables.SetInt(prefix + "rotate", SaturateToInt<int32_t>(page.GetRotate()));
    variables.SetInt(prefix + "layermode", page.GetBlendMode());
    variables.SetInt(prefix + "negative", page.GetNegative() ? 1 : 0);
    variables.SetInt(prefix + "grayscale", page.GetGrayscale() ? 1 : 0);
    variables.SetInt(prefix + "colormultiply", page.GetColorMultiply());
    variables.SetString(prefix + "shader", page.GetShader());
    variables.SetInt(prefix + "visible", page.GetVisible() ? 1 : 0);
}

// name.0, name.1, … : the styles first (with allFont), then the blocks; then name.size.
void WriteTags(IEngineContext& engine, const std::string& name, const std::deque<CFontProperty>* fonts,
               const std::vector<CScriptBlock>& blocks, bool allFont) {
    COrvanteVariables& variables = engine.Variables();
    // k runs on from the styles into the blocks. For example, 2 styles and 3 blocks give name.0-1
    // for the styles, name.2-4 for the blocks, and name.size 5.
    int32_t k = 0;
    // When no style stack exists, "allfont" has no effect and only the blocks are written.
    if (allFont && fonts) {
        for (const CFontProperty& font : *fonts)
            variables.SetString(name + "." + std::to_string(k++), font.ToPropertyString());
    }
    for (const CScriptBlock& block : blocks)
        variables.SetString(name + "." + std::to_string(k++), block.ToPropertyString(engine.Charset()));
    variables.SetInt(name + ".size", k);
}

// playing, gain and pan of one sound under `prefix` (which ends in ".").
void WriteSoundFields(COrvanteVariables& variables, const std::string& prefix, const CSoundManager& manager,
                      int32_t id) {
    variables.SetInt(prefix + "playing", manager.GetState(id));
    variables.SetInt(prefix + "gain", manager.GetGain(id));
    variables.SetInt(prefix + "pan", manager.GetPan(id));
}

// The current message layer's text extent through `measure`; 0 while none is current.
template <typename Measure>
void WriteMessageLayerExtent(IEngineContext& engine, const CScriptBlock& block, Measure measure) {
    CStage* stage = engine.Stage();
    // With no stage, or no current message layer, the measure is not called.
    const CLinkableTextLayer* layer = stage ? stage->CurrentMessageLayer().get() : nullptr;
    engine.Variables().SetInt(block.GetParam("name"), layer ? SaturateToInt<int32_t>(measure(*layer)) : 0);
}

} // namespace

void VarScreenWidth(IEngineContext& engine, const CScriptBlock& block) {
    CStage* stage = engine.Stage();
    engine.Variables().SetInt(block.GetParam("name"), stage ? stage->GetScreenWidth() : 0);
}

void VarScreenHeight(IEngineContext& engine, const CScriptBlock& block) {
    CStage* stage = engine.Stage();
    engine.Variables().SetInt(block.GetParam("name"), stage ? stage->GetScreenHeight() : 0);
}

void VarFullscreen(IEngineContext& engine, const CScriptBlock& block) {
    // A main window that is not a CGameWindow reads as not full screen.
    auto* window = dynamic_cast<CGameWindow*>(CWindow::GetMainWindow());
    engine.Variables().SetInt(block.GetParam("name"), window && window->IsFullscreen() ? 1 : 0);
}

void VarMinimize(IEngineContext& engine, const CScriptBlock& block) {
    CWindow* window = CWindow::GetMainWindow();
    // A window without a native handle reads as not minimised.
    INativeWindow* native = window ? window->GetHWND() : nullptr;
    engine.Variables().SetInt(block.GetParam("name"), native && native->IsMinimized() ? 1 : 0);
}

void VarMessageLayerWidth(IEngineContext& engine, const CScriptBlock& block) {
    WriteMessageLayerExtent(engine, block, [](const CTextLayer& layer) { return layer.GetMaxLineWidth(); });
}

void VarMessageLayerHeight(IEngineContext& engine, const CScriptBlock& block) {
    WriteMessageLayerExtent(engine, block, [](const CTextLayer& layer) { return layer.GetTextHeight(); });
}

void VarMessageLayerLineWidth(IEngineContext& engine, const CScriptBlock& block) {
    WriteMessageLayerExtent(engine, block, [](const CTextLayer& layer) { return layer.GetLastLineWidth(); });
}

// The variable and the styles' flag are read before the page is looked up: whether the layer
// ever showed text, or the backlog holds the page, is the game's state.
void VarGetMessageTags(IEngineContext& engine, const CScriptBlock& block) {
    const CSaveData& save = engine.SaveData();
    const std::string& id = block.GetParam("id");
    const std::string& name = block.GetParam("name");
    const bool allFont = block.IsFlagOn("allfont");
    const auto blocks = save.messageBlocks.find(id);
    // A layer with no record writes nothing at all, not even name.size, so older values under the
    // name remain.
    if (blocks == save.messageBlocks.end()) return;
    const auto fonts = save.messageLayerFonts.find(id);
    WriteTags(engine, name, fonts == save.messageLayerFonts.end() ? nullptr : &fonts->second, blocks->second,
              allFont);
}

void VarGetBacklogSize(IEngineContext& engine, const CScriptBlock& block) {
    engine.Variables().SetInt(block.GetParam("name"),
                              static_cast<int32_t>(engine.Backlog().GetBlockLists().size()));
}

void VarGetBacklogTags(IEngineContext& engine, const CScriptBlock& block) {
    const CBackLog& backlog = engine.Backlog();
    // The page indexes the backlog's block lists from 0. An index outside them writes nothing.
    const int64_t page = ParseDecimalInt(block.GetParam("page"));
    const std::string& name = block.GetParam("name");
    const bool allFont = block.IsFlagOn("allfont");
    if (page < 0 || page >= static_cast<int64_t>(backlog.GetBlockLists().size())) return;
    const auto index = static_cast<size_t>(page);
    // The page's style stack is taken from the font stacks at the same index as its blocks.
    WriteTags(engine, name, &backlog.GetFontStacks()[index], backlog.GetBlockLists()[index], allFont);
}

void VarGetLayerInfo(IEngineContext& engine, const CScriptBlock& block) {
    CStage* stage = engine.Stage();
    COrvanteVariables& variables = engine.Variables();
    const std::string prefix = block.GetParam("name") + ".";
    // With "id", only that layer's back page is written, directly under the prefix, with no id or
    // size. A missing layer or stage writes nothing.
    if (block.HasParam("id")) {
        const LayerSetPtr node = stage ? stage->RootLayer()->FindLayer(block.GetParam("id")) : nullptr;
        if (node) WriteLayerFields(variables, prefix, node->GetBackPage());
        return;
    }
    // With style "map", keys use the layer path, for example "L.bg.left" for path "bg". Otherwise
    // they use a counter from 0, for example "L.0.left".
    const bool byPath = block.GetParam("style") == "map";
    OrvanteLayerMap layers;
    if (stage) stage->RootLayer()->CollectDescendantsOf(std::string(), layers);
    // The size is written even without a stage, as 0.
    variables.SetInt(prefix + "size", static_cast<int32_t>(layers.size()));
    int32_t i = 0;
    for (const auto& [path, node] : layers) {
        const std::string key = prefix + (byPath ? path : std::to_string(i++)) + ".";
        variables.SetString(key + "id", path);
        WriteLayerFields(variables, key, node->GetBackPage());
    }
}

void VarGetSoundInfo(IEngineContext& engine, CSoundTags& sound, const CScriptBlock& block) {
    COrvanteVariables& variables = engine.Variables();
    const std::string prefix = block.GetParam("name") + ".";
    const std::map<std::string, int32_t>& channels = sound.EffectChannels();
    if (block.HasParam("id")) {
        const auto channel = channels.find(block.GetParam("id"));
        // An unknown channel writes only playing = 0, and its gain and pan keep whatever values
        // they had.
        if (channel == channels.end()) {
            variables.SetInt(prefix + "playing", 0);
            return;
        }
        WriteSoundFields(variables, prefix, sound.Effects(), channel->second);
        return;
    }
    // Without "id", the music's fields sit directly under the prefix. The effect channels follow,
    // numbered in the map's id order: prefix.0.id, prefix.0.playing, and so on.
    WriteSoundFields(variables, prefix, sound.Music(), sound.CurrentMusicId());
    variables.SetInt(prefix + "size", static_cast<int32_t>(channels.size()));
    int32_t i = 0;
    for (const auto& [id, soundId] : channels) {
        const std::string key = prefix + std::to_string(i++) + ".";
        variables.SetString(key + "id", id);
        WriteSoundFields(variables, key, sound.Effects(), soundId);
    }
}
