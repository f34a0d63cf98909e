#pragma once

#include <cstdint>

#include "engine/EngineContext.h"
#include "tags/TagFamily.h"

class CSerializer;

// The tags that save the game and start it over: "autosave" chooses when the engine saves by
// itself, "save" writes a game state (or, without a file, the global and system data), and
// "reset" writes the global and system data, resets the engine onto its boot script and
// drops every game variable (the "g." and "s." ones stay). The family keeps the autosave mode
// (saved with the game state, cleared by every reset); the saving itself is the engine's.
// Loading a saved game joins here.
class CSaveTags {
public:
    explicit CSaveTags(IEngineContext& engine) : engine(engine) {}

    void AddTags(TagMap& map);

    void TagAutosave(CScriptBlock& block, bool restore);
    void TagSave(CScriptBlock& block, bool restore);
    void TagReset(CScriptBlock& block, bool restore);

    // 0 no autosave file, 1 "autosave.dat" when the window goes while the game runs, 2 also at
    // every click wait and stop.
    int32_t AutosaveMode() const { return autosaveMode; }
    void SetAutosaveMode(int32_t mode) { autosaveMode = mode; }
    // The reset's step: no autosave file.
    void ResetAutosave() { autosaveMode = 0; }
    // Save field 5.
    void SaveFields(CSerializer& archive);
    void LoadFields(CSerializer& archive);

private:
    IEngineContext& engine;
    int32_t autosaveMode = 0;
};
