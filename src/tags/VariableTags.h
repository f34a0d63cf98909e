#pragma once

#include <random>

#include "context/EngineContext.h"
#include "tags/TagFamily.h"

class CSoundTags;

// The variable tag "var": an assignment of "data" to "name", or one of the built-in "system"
// functions, whose results land in script variables (a record as name.field, an array as
// name.size and name.0, name.1, …). It keeps the random generator of "random", seeded once
// with the Unix time in seconds. The sound family answers "get_sound_info"; it only reads it.
class CVariableTags {
public:
    CVariableTags(IEngineContext& engine, CSoundTags& sound);

    void AddTags(TagMap& map);

    void TagVar(CScriptBlock& block, bool restore);

    // The generator's next draw, 0 to 65535.
    int32_t DrawRandom();
    // The generator's next 32-bit output, whole (Lua's "random" takes its own share of it).
    uint32_t NextRandomBits() { return static_cast<uint32_t>(randomEngine()); }
    // The generator as it stands: a copy draws what the next draws will be.
    const std::mt19937& Generator() const { return randomEngine; }

private:
    // "random": between "min" and "max", both included.
    void VarRandom(const CScriptBlock& block);

    IEngineContext& engine;
    CSoundTags& sound;
    std::mt19937 randomEngine;
};
