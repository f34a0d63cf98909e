#include "tags/LuaTags.h"

#include <iterator>
#include <string_view>

#include "core/StateSync.h"
#include "script/ScriptBlock.h"

namespace {

constexpr TTagEntry<CLuaTags> kLuaTagsTable[] = {
    {"lua", &CLuaTags::TagLua},
    {"calllua", &CLuaTags::TagCalllua},
};

// How each hook names itself in its failure line, in the order of LuaHook. "onInputEvent" is
// only stored, never called; the debug skip's hook has always called itself by its function's
// name in the engine.
constexpr std::string_view kHookLabels[] = {
    "onEnterFrame", "onClickWaitIn", "onClickWaitOut",    "onSave",
    "onLoad",       "onInputEvent",  "luaOnDebugSkipOut",
};
static_assert(std::size(kHookLabels) == static_cast<size_t>(LuaHook::COUNT));

} // namespace

void CLuaTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kLuaTagsTable); }

void CLuaTags::CallNamedHook(LuaHook hook, const CLua::Parameters& parameters) {
    // A copy: the hook may name another function for itself while it runs.
    const std::string name = Name(hook);
    if (!lua.CallFunction(name, parameters)) return;
    const std::string_view label = kHookLabels[static_cast<size_t>(hook)];
    engine.Log(lua.FailureLevel(), "[Lua] %.*s %s: %s", static_cast<int>(label.size()), label.data(),
               name.c_str(), lua.ResultText().c_str());
    Name(hook).clear();
}

void CLuaTags::ResetHooks() {
    for (std::string& name : hooks)
        name.clear();
}

// The block's script ran once, when its file was loaded.
void CLuaTags::TagLua(CScriptBlock& block, bool) { block.MarkAllRead(); }

void CLuaTags::TagCalllua(CScriptBlock& block, bool) {
    if (lua.CallFunction(block.GetParam("function"), block.AllParams()))
        engine.ScriptError(lua.FailureLevel(), block, "%s", lua.ResultText().c_str());
}

// ---- save fields ----

namespace {

// The Lua hook names, in the order of LuaHook.
constexpr uint32_t kHookFields[] = {StateField::kEnterFrameHook,   StateField::kClickWaitInHook,
                                    StateField::kClickWaitOutHook, StateField::kSaveHook,
                                    StateField::kLoadHook,         StateField::kInputEventHook,
                                    StateField::kDebugSkipOutHook};
static_assert(std::size(kHookFields) == static_cast<size_t>(LuaHook::COUNT));

} // namespace

void CLuaTags::SyncFields(CStateSync& sync) {
    for (size_t i = 0; i < hooks.size(); ++i)
        sync.String(hooks[i], kHookFields[i]);
}
