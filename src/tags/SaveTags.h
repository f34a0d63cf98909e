#pragma once

#include <cstdint>
#include <utility>

#include "context/EngineContext.h"
#include "tags/TagFamily.h"

class CStateSync;

// The tags that save the game and start it over: "autosave" chooses when the engine saves by
// itself, "save" writes a game state (or, without a file, the global and system data), and
// "load" writes the global and system data, loads a save file and, when it names a
// transition type, brings the loaded screen in with that transition; "reset" writes the
// global and system data, resets the engine onto its boot script and drops every game
// variable (the "g." and "s." ones stay). The family keeps the autosave mode (saved with the
// game state, cleared by every reset); the saving and loading themselves are the engine's.
class CSaveTags {
public:
    // `transition` is the "trans" tag's handler, which "load" hands its block to.
    CSaveTags(IEngineContext& engine, TagFunction transition)
        : engine(engine), transition(std::move(transition)) {}

    void AddTags(TagMap& map);

    void TagAutosave(CScriptBlock& block, bool restore);
    void TagSave(CScriptBlock& block, bool restore);
    void TagLoad(CScriptBlock& block, bool restore);
    void TagReset(CScriptBlock& block, bool restore);

    // 0 no autosave file, 1 "autosave.dat" when the window goes while the game runs, 2 also at
    // every click wait and stop.
    int32_t AutosaveMode() const { return autosaveMode; }
    void SetAutosaveMode(int32_t mode) { autosaveMode = mode; }
    // The reset's step: no autosave file.
    void ResetAutosave() { autosaveMode = 0; }
    // The autosave mode's save field, saved and loaded alike.
    void SyncFields(CStateSync& sync);

private:
    IEngineContext& engine;
    TagFunction transition;
    int32_t autosaveMode = 0;
};
