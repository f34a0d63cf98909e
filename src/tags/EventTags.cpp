#include "tags/EventTags.h"

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "context/Caret.h"
#include "core/TextHelpers.h"
#include "save/SaveData.h"
#include "save/StateEncoding.h"
#include "shell/InputBase.h"
#include "tags/LayerTarget.h"
#include "tags/ModeTags.h"
#include "tags/TagMessages.h"

namespace {

using tag_messages::kLayerNotFound;

// The pointer events of a layer in the order of ILayer::EVENT_TYPE, as the tags name them.
constexpr std::string_view kLayerEventNames[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};
static_assert(std::size(kLayerEventNames) == ILayer::EVENT_COUNT);

// -1 when `event` names no layer event.
int LayerEventIndex(std::string_view event) {
    for (size_t i = 0; i < std::size(kLayerEventNames); ++i)
        if (kLayerEventNames[i] == event) return static_cast<int>(i);
    return -1;
}

// Only a click or a roll-over can keep the event from the layers below; the rest always pass.
bool LetsThrough(int type, const CScriptBlock& block) {
    return type > ILayer::ROLLOVER || block.IsFlagOn("penetration");
}

// Every entry that installs or removes the event's handler with a seton or delon tag. Such an
// entry sets the handler and nothing else, so a later entry that sets it supersedes it.
void DropSetonEntries(CSaveData& saveData, const std::string& id, std::string_view event) {
    saveData.RemoveRecordedTag(id, "seton" + std::string(event), {}, true);
    saveData.RemoveRecordedTag(id, "delon" + std::string(event), {}, true);
}

// `id` and the path of every node below the node at `id`.
std::vector<std::string> PathsFrom(const COrvanteLayer& node, const std::string& id) {
    OrvanteLayerMap below;
    node.CollectDescendantsOf(std::string(), below);
    std::vector<std::string> paths{id};
    for (const auto& [relative, child] : below)
        paths.push_back(id + "." + relative);
    return paths;
}

// The engine events in the order of SYSTEM_EVENT, as their tags name them.
constexpr std::string_view kSystemEventNames[] = {
    "automodein", "automodeout", "commandskipin", "commandskipout", "controlskipin", "controlskipout",
    "hidein",     "hideout",     "backlogin",     "backlogout",     "dirchg",
};
static_assert(std::size(kSystemEventNames) == IEngineContext::SYSTEM_EVENT_COUNT);

// -1 when `event` names no engine event.
int SystemEventIndex(std::string_view event) {
    for (size_t i = 0; i < std::size(kSystemEventNames); ++i)
        if (kSystemEventNames[i] == event) return static_cast<int>(i);
    return -1;
}

} // namespace

std::vector<std::string> CEventTags::TagNames() {
    std::vector<std::string> names;
    for (std::string_view event : kLayerEventNames) {
        names.push_back("seton" + std::string(event));
        names.push_back("delon" + std::string(event));
    }
    for (std::string_view event : {std::string_view("push"), std::string_view("windowbutton")}) {
        names.push_back("seton" + std::string(event));
        names.push_back("delon" + std::string(event));
    }
    for (std::string_view event : kSystemEventNames) {
        names.push_back("seton" + std::string(event));
        names.push_back("delon" + std::string(event));
    }
    return names;
}

void CEventTags::AddTags(TagMap& map) {
    for (const std::string& name : TagNames()) {
        if (name.compare(0, 5, "seton") == 0) {
            map.emplace(name, [this](CScriptBlock& block, bool restore) { TagSeton(block, restore); });
        } else {
            map.emplace(name, [this](CScriptBlock& block, bool restore) { TagDelon(block, restore); });
        }
    }
    map.emplace("lyevent", [this](CScriptBlock& block, bool restore) { TagLyevent(block, restore); });
    map.emplace("lydrag", [this](CScriptBlock& block, bool restore) { TagLydrag(block, restore); });
}

bool CEventTags::FireSystemEvent(SYSTEM_EVENT event) { return engine.FireEvent(systemEventBlocks[event]); }

bool CEventTags::FirePushEvents(CInputBase& input) {
    for (int pass = 0; pass < 2; ++pass) {
        const auto& handlers = pass == 0 ? pushHandlers : repeatPushHandlers;
        for (auto entry = handlers.begin(); entry != handlers.end();) {
            const int code = entry->first;
            const bool pressed = pass == 0 ? input.IsDecide(code) : input.IsPush(code);
            if (pressed) {
                // A copy, and the next entry found again by its code: loading the place may
                // change the maps.
                const CScriptBlock block = entry->second;
                if (!engine.FireEvent(block)) return true;
                entry = handlers.upper_bound(code);
            } else {
                ++entry;
            }
        }
    }
    return false;
}

const CScriptBlock* CEventTags::WindowButtonBlock(int button) const {
    const auto entry = windowButtonHandlers.find(button);
    if (entry != windowButtonHandlers.end()) return &entry->second;
    return windowButtonDefault.name.empty() ? nullptr : &windowButtonDefault;
}

void CEventTags::Reset() {
    pushHandlers.clear();
    repeatPushHandlers.clear();
    for (CScriptBlock& block : systemEventBlocks)
        block = CScriptBlock();
}

void GiveEventBlockItsFile(IEngineContext& engine, CScriptBlock& block) {
    MarkEventParamsRead(block);
    if (!block.HasParam("file") && block.HasParam("label")) block.params["file"] = engine.Caret().file;
}

void MarkEventParamsRead(const CScriptBlock& block) {
    for (const char* key : {"file", "label", "call"})
        block.MarkRead(key);
    if (block.HasParam("handler")) block.MarkAllRead();
}

void CEventTags::TagSeton(CScriptBlock& block, bool restore) {
    GiveEventBlockItsFile(engine, block);
    const std::string_view event = std::string_view(block.name).substr(5);
    if (const int type = LayerEventIndex(event); type >= 0) {
        SetLayerEvent(block, type, true, restore);
    } else if (event == "push") {
        const int code = static_cast<int>(ParseDecimalInt(block.GetParam("key")));
        (block.IsFlagOn("keyrepeat") ? repeatPushHandlers : pushHandlers)[code] = block;
    } else if (event == "windowbutton") {
        if (block.HasParam("button")) {
            windowButtonHandlers[static_cast<int>(ParseDecimalInt(block.GetParam("button")))] = block;
        } else {
            windowButtonDefault = block;
        }
    } else if (const int index = SystemEventIndex(event); index >= 0) {
        systemEventBlocks[static_cast<size_t>(index)] = block;
    }
}

void CEventTags::TagDelon(CScriptBlock& block, bool restore) {
    const std::string_view event = std::string_view(block.name).substr(5);
    if (const int type = LayerEventIndex(event); type >= 0) {
        SetLayerEvent(block, type, false, restore);
    } else if (event == "push") {
        const int code = static_cast<int>(ParseDecimalInt(block.GetParam("key")));
        pushHandlers.erase(code);
        repeatPushHandlers.erase(code);
    } else if (event == "windowbutton") {
        if (block.HasParam("button")) {
            windowButtonHandlers.erase(static_cast<int>(ParseDecimalInt(block.GetParam("button"))));
        } else {
            windowButtonDefault = CScriptBlock();
        }
    } else if (const int index = SystemEventIndex(event); index >= 0) {
        systemEventBlocks[static_cast<size_t>(index)] = CScriptBlock();
    }
}

LayerEventHandler CEventTags::BindLayerEvent(int type, bool letThrough, const CScriptBlock& block) {
    return [&gate = modes, type, letThrough, block] { gate.OnLayerEvent(type, letThrough, block); };
}

void CEventTags::SetLayerEvent(const CScriptBlock& block, int type, bool install, bool restore) {
    // Read before the layer is looked up: whether it is there is the game's state.
    const bool letThrough = install && LetsThrough(type, block);
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), block.GetParam("id"));
    if (!node) return;
    // The enable flag stays as it is: only "lyevent" changes it.
    node->SetEventHandler(type, install ? BindLayerEvent(type, letThrough, block) : LayerEventHandler());
    if (restore) return;
    // Only the newest seton or delon entry of the event counts on a replay; keeping the older
    // ones would let the history grow with every call.
    CSaveData& saveData = engine.SaveData();
    DropSetonEntries(saveData, block.GetParam("id"), kLayerEventNames[type]);
    saveData.AppendToHistory(block);
}

void CEventTags::TagLyevent(CScriptBlock& block, bool restore) {
    const std::string& id = block.GetParam("id");
    const std::string& typeName = block.GetParam("type");
    const int type = LayerEventIndex(typeName);
    if (type < 0) return;
    const std::string& mode = block.GetParam("mode");
    // What "init" keeps is read before the layer is looked up: whether it is there is the
    // game's state.
    const bool init = mode == "init";
    if (init) MarkEventParamsRead(block);
    const bool letThrough = init && LetsThrough(type, block);
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), id);
    if (!node) return;
    CSaveData& saveData = engine.SaveData();
    if (init || mode == "reset") {
        node->SetEventHandler(type, init ? BindLayerEvent(type, letThrough, block) : LayerEventHandler());
        if (node->IsLeaf()) node->SetEventEnabled(type, true);
        if (restore) return;
        // Both set the handler, so the event's earlier entries of every kind are superseded;
        // a seton entry left behind a "reset" would bring its handler back on a replay.
        saveData.RemoveRecordedTag(id, "lyevent", {{"type", typeName}}, true);
        DropSetonEntries(saveData, id, typeName);
        if (init) saveData.AppendToHistory(block);
    } else if (mode == "enable") {
        // On a group this reaches every node below, and so do the histories.
        node->SetEventEnabled(type, true);
        if (restore) return;
        for (const std::string& path : PathsFrom(*node, id))
            saveData.RemoveRecordedTag(path, "lyevent", {{"mode", "disable"}, {"type", typeName}}, true);
    } else if (mode == "disable") {
        node->SetEventEnabled(type, false);
        if (restore) return;
        // Each history keeps one "disable" entry per event.
        CScriptBlock entry = block;
        for (const std::string& path : PathsFrom(*node, id)) {
            entry.params["id"] = path;
            saveData.RecordTag(entry, {"mode", "type"}, true);
        }
    }
}

void CEventTags::TagLydrag(CScriptBlock& block, bool) {
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), block.GetParam("id"));
    if (!node) {
        engine.ReportError(block, kLayerNotFound);
        return;
    }
    // A layer that is not draggable ignores it.
    node->BeginDrag();
}

// ---- save fields ----

namespace {

// The fields of the engine-event blocks, in the order of SYSTEM_EVENT.
constexpr uint32_t kEventFields[] = {
    StateField::kAutoModeInEvent,     StateField::kAutoModeOutEvent,   StateField::kCommandSkipInEvent,
    StateField::kCommandSkipOutEvent, StateField::kControlSkipInEvent, StateField::kControlSkipOutEvent,
    StateField::kHideInEvent,         StateField::kHideOutEvent,       StateField::kBacklogInEvent,
    StateField::kBacklogOutEvent,     StateField::kDirectionEvent};
static_assert(std::size(kEventFields) == IEngineContext::SYSTEM_EVENT_COUNT);

} // namespace

void CEventTags::SyncFields(CStateSync& sync) {
    using state_encoding::SyncFreshObject;
    state_encoding::SyncObjectMap(sync, pushHandlers, StateField::kPushHandlers);
    state_encoding::SyncObjectMap(sync, repeatPushHandlers, StateField::kRepeatPushHandlers);
    for (uint32_t i = 0; i < IEngineContext::EVENT_DIRCHG; ++i)
        (void)SyncFreshObject(sync, systemEventBlocks[i], kEventFields[i]);
    state_encoding::SyncObjectMap(sync, windowButtonHandlers, StateField::kWindowButtonHandlers);
    (void)SyncFreshObject(sync, windowButtonDefault, StateField::kWindowButtonDefault);
    (void)SyncFreshObject(sync, systemEventBlocks[IEngineContext::EVENT_DIRCHG],
                          kEventFields[IEngineContext::EVENT_DIRCHG]);
}
