#pragma once

#include "engine/EngineContext.h"
#include "tags/TagFamily.h"

// The tags that save the game and start it over: "autosave" chooses when the engine saves by
// itself, "save" writes a game state (or, without a file, the global and system data), and
// "reset" writes the global and system data, resets the engine onto its boot script and
// drops every game variable (the "g." and "s." ones stay). The saving itself and the autosave
// mode are the engine's; this family only reads the tags' parameters. Loading a saved game
// joins here.
class CSaveTags {
public:
    explicit CSaveTags(IEngineContext& engine) : engine(engine) {}

    void AddTags(TagMap& map);

    void TagAutosave(CScriptBlock& block, bool restore);
    void TagSave(CScriptBlock& block, bool restore);
    void TagReset(CScriptBlock& block, bool restore);

private:
    IEngineContext& engine;
};
