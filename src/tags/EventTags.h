#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "context/EngineContext.h"
#include "display/Layer.h"
#include "script/ScriptBlock.h"
#include "tags/TagFamily.h"

class CInputBase;
class CModeTags;
class CStateSync;

// The event tags: "seton…" installs an event block, "delon…" removes it, for key pushes,
// window buttons, the mode, hide, backlog and direction events, and the six pointer events of
// a layer of the tree; "lyevent" installs, removes, enables and disables a layer's pointer
// events, "lydrag" starts dragging a layer. The blocks are fired through the engine
// (FireEvent): a place to jump to or call, and a handler tag run there. The engine's blocks
// are kept here; a layer's live with the layer, bound to the mode family's layer-event gate,
// and its history in the save data rebinds them after a load. The video and sound events
// belong to the families of their objects.
// A label without a file in an event block belongs to the file that installs the event. The
// block is kept for its event, so its parameters that fire it count as read (below).
void GiveEventBlockItsFile(IEngineContext& engine, CScriptBlock& block);
// A tag that keeps its block for an event reads what FireEvent reads only when the event
// fires: "file", "label", "call" and "handler", and with a handler every parameter, which the
// handler tag runs with. They count as read now (CScriptBlock::WatchReads).
void MarkEventParamsRead(const CScriptBlock& block);

class CEventTags {
public:
    using SYSTEM_EVENT = IEngineContext::SYSTEM_EVENT;

    CEventTags(IEngineContext& engine, CModeTags& modes) : engine(engine), modes(modes) {}

    void AddTags(TagMap& map);
    // The seton and delon names of this family's events.
    static std::vector<std::string> TagNames();

    // Fires the block set for an engine event; true when none fired.
    [[nodiscard]] bool FireSystemEvent(SYSTEM_EVENT event);
    // At a click wait or stop: the push blocks of the decided keys, then those of the pushed
    // or repeating keys, each in ascending code order; the first that fires ends the search.
    // True when one fired.
    bool FirePushEvents(CInputBase& input);
    // The block for a window button: the button's own, else the default one; null when there
    // is neither.
    const CScriptBlock* WindowButtonBlock(int button) const;

    // The reset: the push and engine-event blocks are dropped; the window-button blocks stay,
    // since they belong to the window, not to the game.
    void Reset();
    // Save fields, saved and loaded alike: the push blocks, the mode, hide and backlog events,
    // the window-button blocks and the default one, the direction event. Loading replaces what a field holds;
    // the layer events come back with the layers.
    void SyncFields(CStateSync& sync);

    void TagSeton(CScriptBlock& block, bool restore);
    void TagDelon(CScriptBlock& block, bool restore);
    void TagLyevent(CScriptBlock& block, bool restore);
    void TagLydrag(CScriptBlock& block, bool restore);

    // For tests and the save data: the installed blocks.
    const std::map<int, CScriptBlock>& PushBlocks() const { return pushHandlers; }
    const std::map<int, CScriptBlock>& RepeatPushBlocks() const { return repeatPushHandlers; }
    const std::map<int, CScriptBlock>& WindowButtonBlocks() const { return windowButtonHandlers; }
    const CScriptBlock& SystemEventBlock(SYSTEM_EVENT event) const { return systemEventBlocks[event]; }

private:
    // The mode family's layer-event gate bound to a copy of the block: what a layer calls
    // when the event happens. Without `letThrough` a click or roll-over is taken once a frame.
    LayerEventHandler BindLayerEvent(int type, bool letThrough, const CScriptBlock& block);
    // A layer event's seton (`install`) or delon on the node at "id"; unless restoring, the
    // block replaces the event's earlier seton and delon entries in the node's history.
    void SetLayerEvent(const CScriptBlock& block, int type, bool install, bool restore);

    IEngineContext& engine;
    CModeTags& modes;
    // Key pushes (decided, and pushed or repeating), window buttons (per button, else the
    // default) and the engine's own events.
    std::map<int, CScriptBlock> pushHandlers;
    std::map<int, CScriptBlock> repeatPushHandlers;
    std::map<int, CScriptBlock> windowButtonHandlers;
    CScriptBlock windowButtonDefault;
    std::array<CScriptBlock, IEngineContext::SYSTEM_EVENT_COUNT> systemEventBlocks;
};
