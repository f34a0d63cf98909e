#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "context/EngineContext.h"
#include "lua/Lua.h"
#include "lua/LuaHost.h"
#include "tags/TagFamily.h"

// The Lua tags: "lua", whose block ran when its script was loaded and so does nothing here,
// and "calllua", which calls a Lua function with the tag's parameters. The family keeps the
// names of the seven Lua hooks (the global functions a script names with "setEventHandler")
// and calls them for the engine and the save data.
//
// A hook runs only when a name is set for it, so a game without hooks never enters Lua for
// them. A hook that fails (a Lua error, or no such function) is logged at level 1 with its own
// line and its name is cleared: it runs once, not once per frame.
//
// Main thread only.
class CStateSync;

class CLuaTags {
public:
    using HookNames = std::array<std::string, static_cast<size_t>(LuaHook::COUNT)>;

    // `lua` must outlive the family.
    CLuaTags(IEngineContext& engine, CLua& lua) : engine(engine), lua(lua) {}
    CLuaTags(const CLuaTags&) = delete;
    CLuaTags& operator=(const CLuaTags&) = delete;

    void AddTags(TagMap& map);

    // Calls the hook's function with the engine object, when a name is set.
    void CallHook(LuaHook hook) {
        if (!Name(hook).empty()) CallNamedHook(hook, {});
    }
    // The save data's hooks ("onSave", "onLoad") get {file = fileName} as well.
    void CallHook(LuaHook hook, const std::string& fileName) {
        if (!Name(hook).empty()) CallNamedHook(hook, {{"file", fileName}});
    }

    // "" = no hook. The save data writes and restores all seven, in the order of LuaHook.
    const std::string& HookName(LuaHook hook) const { return hooks[static_cast<size_t>(hook)]; }
    void SetHookName(LuaHook hook, std::string name) { Name(hook) = std::move(name); }
    const HookNames& Hooks() const { return hooks; }

    // --- reset step ---
    // Every hook name cleared.
    void ResetHooks();
    // Save fields: the hook names in the order of LuaHook,
    // saved and loaded alike.
    void SyncFields(CStateSync& sync);

    void TagLua(CScriptBlock& block, bool restore);
    void TagCalllua(CScriptBlock& block, bool restore);

private:
    std::string& Name(LuaHook hook) { return hooks[static_cast<size_t>(hook)]; }
    const std::string& Name(LuaHook hook) const { return hooks[static_cast<size_t>(hook)]; }
    // The call itself; empty parameters pass the engine object alone.
    void CallNamedHook(LuaHook hook, const CLua::Parameters& parameters);

    IEngineContext& engine;
    CLua& lua;
    HookNames hooks;
};
