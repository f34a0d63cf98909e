#include "tags/EventTags.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/TextHelpers.h"
#include "engine/Caret.h"
#include "shell/InputBase.h"

namespace {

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

void CEventTags::TagSeton(CScriptBlock& block, bool) {
    // A label without a file belongs to the file that installed the event.
    if (!block.HasParam("file") && block.HasParam("label")) block.params["file"] = engine.Caret().file;
    const std::string_view event = std::string_view(block.name).substr(5);
    if (event == "push") {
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

void CEventTags::TagDelon(CScriptBlock& block, bool) {
    const std::string_view event = std::string_view(block.name).substr(5);
    if (event == "push") {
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
