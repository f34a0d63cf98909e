#pragma once

#include <map>
#include <set>
#include <string>

#include "context/EngineContext.h"
#include "context/GlyphSettings.h"
#include "tags/TagFamily.h"

class CModeTags;
class CStateSync;

// The backlog's options, tags and status. Options: which message layer shows the backlog
// (also the layer path it is bound at) and whether pages are written to it (with their
// fonts), whether the reader may open it, the layers faded out and the indicators faded in
// while it is open; the page end reads the writing switches. Tags: "backloglayer" (writing
// switches, binding the scroll display into the layer tree, margins, queries),
// "writebacklog" and "backlog". Status: the backlog role or an "exec" request opens the
// backlog's page mode (STATUS_BACKLOG) in its message layer, the frame update turns pages
// and closes it, a window button closes it too. Hiding the message window meanwhile goes
// through the mode family, which hides it for the hide role in the same way.
//
// None of these tags records anything: the save data keeps the options and the backlog
// itself. Main thread only.
class CBacklogTags {
public:
    CBacklogTags(IEngineContext& engine, CModeTags& modes) : engine(engine), modes(modes) {}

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
    // Save fields, saved and loaded alike: the layer, the writing switches, allowed, the hide
    // list, the indicators.
    void SyncFields(CStateSync& sync);

    // --- the backlog status ---
    // The backlog role or request: when the backlog's message layer exists and pages are
    // stored, the newest page is shown there and the status becomes STATUS_BACKLOG; the
    // current message window hides as for the hide role, with the backlog's hide list, and
    // its backlog indicator fades in.
    void OpenBacklog();
    // Each frame in STATUS_BACKLOG: the close role, or paging past the newest page, closes.
    void CheckBacklog();
    // Back to the status before, the message window shown again, the indicator faded out and
    // the page taken away.
    void CloseBacklog();

    void TagBackloglayer(CScriptBlock& block, bool restore);
    void TagWritebacklog(CScriptBlock& block, bool restore);
    void TagBacklog(CScriptBlock& block, bool restore);

private:
    // The current message layer's indicator when it is on and names a layer, else null.
    const CIconInfo* ShownIndicator() const;
    // The scroll display joins the layer tree at LayerId(), when pages are stored.
    void Bind();
    void Unbind();

    IEngineContext& engine;
    CModeTags& modes;
    std::string layerId = "backlog";
    bool writeDefault = true;
    bool includeFont = true;
    bool allowed = false;
    std::set<std::string> hideList;
    std::map<std::string, CIconInfo> indicators;
};
