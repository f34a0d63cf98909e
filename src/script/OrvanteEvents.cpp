#include <string>
#include <string_view>
#include <vector>

#include "core/TextHelpers.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"

namespace {

// The engine events in the order of SYSTEM_EVENT, as their tags name them.
constexpr std::string_view kSystemEventNames[] = {
    "automodein", "automodeout", "commandskipin", "commandskipout", "controlskipin", "controlskipout",
    "hidein",     "hideout",     "backlogin",     "backlogout",     "dirchg",
};
static_assert(std::size(kSystemEventNames) == COrvante::SYSTEM_EVENT_COUNT);

// -1 when `event` names no engine event.
int SystemEventIndex(std::string_view event) {
    for (size_t i = 0; i < std::size(kSystemEventNames); ++i)
        if (kSystemEventNames[i] == event) return static_cast<int>(i);
    return -1;
}

} // namespace

std::vector<std::string> COrvante::EngineEventTagNames() {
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

bool COrvante::FireEvent(const CScriptBlock& block) {
    if (block.name.empty()) return true;
    // The Lua event filter is asked first once the Lua binding is part of the engine.
    const bool hasFile = block.HasParam("file");
    const bool hasLabel = block.HasParam("label");
    if (!hasFile && !hasLabel) {
        if (!block.HasParam("handler")) return false;
        // The handler runs as a call of its own: the empty caret returns to the interrupted
        // place, status and waits included, once the handler is done.
        CallLabel("", "", true);
    } else if (!block.IsFlagOn("call")) {
        if (JumpTo(block.GetParam("label"), block.GetParam("file"))) return true;
    } else if (CallLabel(block.GetParam("file"), block.GetParam("label"), false)) {
        return true;
    }
    if (block.HasParam("handler")) {
        CScriptBlock handler(block.GetParam("handler"));
        handler.params = block.params;
        handler.file = block.file;
        handler.line = block.line;
        caret->insertedBlocks.push_back(std::move(handler));
    }
    return false;
}

void COrvante::TagSeton(CScriptBlock& block, bool) {
    // A label without a file belongs to the file that installed the event.
    if (!block.HasParam("file") && block.HasParam("label")) block.params["file"] = caret->file;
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

void COrvante::TagDelon(CScriptBlock& block, bool) {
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
