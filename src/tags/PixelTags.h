#pragma once

#include <string>

#include "context/EngineContext.h"
#include "tags/TagFamily.h"

// The pixel tags: "lyedit" changes the pixels of a layer's own picture (negative, gray,
// sepia, colour add and multiply, another picture drawn onto it) and records the edit in the
// layer's history, so that a loaded game repeats it on the reloaded picture; "lysave" writes a
// layer's picture as a PNG file into the save folder.
//
// "lysave" joins the save folder and the name instead of changing the current folder (the
// loader thread opens relative names meanwhile), and writes under a temporary name that is
// renamed at the end, so no cut-short picture is left under the real name. Main thread only.
class CPixelTags {
public:
    explicit CPixelTags(IEngineContext& engine) : engine(engine) {}

    void AddTags(TagMap& map);

    void TagLyedit(CScriptBlock& block, bool restore);
    void TagLysave(CScriptBlock& block, bool restore);

private:
    IEngineContext& engine;
};
