#pragma once

#include <map>
#include <set>
#include <string>

#include "engine/ClickGlyph.h"
#include "engine/EngineContext.h"
#include "tags/TagFamily.h"

// The backlog's options and tags: which message layer shows the backlog and whether pages are
// written to it (with their fonts), whether the reader may open it, the layers faded out and
// the indicators faded in while it is open. The page end reads the writing switches.
//
// Main thread only.
class CBacklogTags {
public:
    using CIconInfo = IEngineContext::CIconInfo;

    explicit CBacklogTags(IEngineContext& engine) : engine(engine) {}

    void AddTags(TagMap& map);

    // The message layer, and the layer path, that show the backlog.
    const std::string& LayerId() const { return layerId; }
    // A page end writes its page unless its tag says otherwise.
    bool WritesByDefault() const { return writeDefault; }
    // Pages keep the fonts they were typed in.
    bool IncludesFont() const { return includeFont; }
    bool IsAllowed() const { return allowed; }
    const std::set<std::string>& HideList() const { return hideList; }
    std::map<std::string, CIconInfo>& Indicators() { return indicators; }

    // Reset step: the layer "backlog", both switches on, not allowed, no hide list and no
    // indicators.
    void ResetOptions();

private:
    IEngineContext& engine;
    std::string layerId = "backlog";
    bool writeDefault = true;
    bool includeFont = true;
    bool allowed = false;
    std::set<std::string> hideList;
    std::map<std::string, CIconInfo> indicators;
};
