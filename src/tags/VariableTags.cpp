#include "tags/VariableTags.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "context/EngineContext.h"
#include "core/Clock.h"
#include "core/TextHelpers.h"
#include "script/OrvanteVariables.h"
#include "tags/VariableFunctions.h"

namespace {

void VarExist(IEngineContext& engine, const CScriptBlock& block) {
    const std::string& target = block.GetParam("target");
    bool found = false;
    if (block.IsFlagOn("local")) {
        // Only the frame of the macro or call being run: outside any, nothing is local.
        if (const COrvanteVariables* frame = engine.Variables().TopFrame())
            found = frame->Entries().count(target) != 0;
    } else {
        found = engine.Variables().Find(target) != nullptr;
    }
    engine.Variables().SetInt(block.GetParam("name"), found ? 1 : 0);
}

void VarDelete(IEngineContext& engine, const CScriptBlock& block) {
    engine.Variables().Clear(block.GetParam("name"));
}

void VarArray(IEngineContext& engine, const CScriptBlock& block) {
    engine.Variables().SetInt(block.GetParam("name") + ".size", 0);
}

using VarFunction = void (*)(IEngineContext& engine, const CScriptBlock& block);

struct VarFunctionEntry {
    std::string_view name;
    VarFunction run;
};

// In the order names are matched; every name of the tag's table is here but "random" and
// "get_sound_info", which need more than the engine (see TagVar).
constexpr VarFunctionEntry kFunctions[] = {
    {"var_exist", VarExist},
    {"delete", VarDelete},
    {"array", VarArray},
    {"length", VarLength},
    {"find", VarFind},
    {"substr", VarSubstr},
    {"implode", VarImplode},
    {"explode", VarExplode},
    {"convert_encoding", VarConvertEncoding},
    {"to_utf8", VarToUtf8},
    {"to_sjis", VarToSjis},
    {"character_reference_to_utf8", VarCharacterReferenceToUtf8},
    {"url_encode", VarUrlEncode},
    {"url_decode", VarUrlDecode},
    {"base64_encode", VarBase64Encode},
    {"hmac_sha1_base64", VarHmacSha1Base64},
    {"date", VarDate},
    {"unixtime", VarUnixtime},
    {"os", VarOs},
    {"screen_width", VarScreenWidth},
    {"screen_height", VarScreenHeight},
    {"fullscreen", VarFullscreen},
    {"minimize", VarMinimize},
    {"get_message_layer_width", VarMessageLayerWidth},
    {"get_message_layer_height", VarMessageLayerHeight},
    {"get_message_layer_line_width", VarMessageLayerLineWidth},
    {"get_message_tags", VarGetMessageTags},
    {"get_backlog_size", VarGetBacklogSize},
    {"get_backlog_tags", VarGetBacklogTags},
    {"get_layer_info", VarGetLayerInfo},
    {"file_exists", VarFileExists},
    {"file_exist", VarFileExists},
    {"file_update_time", VarFileUpdateTime},
    {"file_crc", VarFileCrc},
    {"get_exe_parameter", VarGetExeParameter},
    {"get_font", VarGetFont},
};

constexpr TTagEntry<CVariableTags> kVariableTagsTable[] = {{"var", &CVariableTags::TagVar}};

} // namespace

CVariableTags::CVariableTags(IEngineContext& engine, CSoundTags& sound)
    : engine(engine), sound(sound), randomEngine(static_cast<std::mt19937::result_type>(GetUnixTime())) {}

void CVariableTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kVariableTagsTable); }

int32_t CVariableTags::DrawRandom() { return static_cast<int32_t>(randomEngine() % 65536u); }

// "min" and "max" bound the result (both included); a missing one stands at its end of a
// plain draw (0 or 65535). The span is computed in 64 bits, so neither the full int range
// nor max = min - 1 (an empty span, which gives min) divides by zero. A max below min keeps
// the old reading: the result lies in min .. min + (min - max - 1) - 1, wrapping in 32 bits.
void CVariableTags::VarRandom(const CScriptBlock& block) {
    const int32_t draw = DrawRandom();
    const bool hasMin = block.HasParam("min");
    const bool hasMax = block.HasParam("max");
    int32_t result = draw;
    if (hasMin || hasMax) {
        const int64_t min = hasMin ? ParseDecimalInt(block.GetParam("min")) : 0;
        const int64_t max = hasMax ? ParseDecimalInt(block.GetParam("max")) : 65535;
        const int64_t span = max - min + 1;
        const int64_t offset = span == 0 ? 0 : draw % span;
        result = static_cast<int32_t>(static_cast<uint32_t>(min) + static_cast<uint32_t>(offset));
    }
    engine.Variables().SetInt(block.GetParam("name"), result);
}

void CVariableTags::TagVar(CScriptBlock& block, bool) {
    if (block.HasParam("data")) {
        engine.Variables().SetString(block.GetParam("name"), block.GetParam("data"));
        return;
    }
    const std::string& system = block.GetParam("system");
    // "random" draws from this family's generator and "get_sound_info" reads the sound
    // family; the other functions need only the engine.
    if (system == "random") {
        VarRandom(block);
        return;
    }
    if (system == "get_sound_info") {
        VarGetSoundInfo(engine, sound, block);
        return;
    }
    for (const VarFunctionEntry& entry : kFunctions) {
        if (entry.name != system) continue;
        entry.run(engine, block);
        return;
    }
}
