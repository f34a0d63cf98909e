#include "lua/LuaScriptStack.h"

#include <lua.hpp>
#include <string>

#include "context/Caret.h"
#include "lua/LuaApi.h"
#include "script/ScriptLibrary.h"

namespace orvante::lua {

namespace {

using STATUS = IEngineContext::STATUS;

// A number field of a table as an int; `absent` when it is missing or not a number.
int32_t IntField(const luabind::object& table, const char* key, int32_t absent) {
    const luabind::object field = luabind::rawget(table, key);
    return IsNumber(field) ? ToInt(luabind::object_cast<double>(field)) : absent;
}

// A string field of a table; "" when it is missing or not a string.
std::string StringField(const luabind::object& table, const char* key) {
    const luabind::object field = luabind::rawget(table, key);
    return IsString(field) ? luabind::object_cast<std::string>(field) : std::string();
}

// The index of the first block of `file` on `line`; -1 when none is.
int32_t FindLine(const CScriptLibrary& scripts, const std::string& file, int32_t line) {
    const auto blocks = scripts.scripts.find(file);
    if (blocks == scripts.scripts.end()) return -1;
    const CScriptLibrary::BlockList& list = blocks->second;
    for (size_t i = 0; i < list.size(); ++i) {
        // The line is known without building the block.
        if (list.LineAt(i) == line && (!list.IsBuilt(i) || list[i])) return static_cast<int32_t>(i);
    }
    return -1;
}

// The block index of `label` in `file`; -1 when the file has no such label.
int32_t FindLabel(const CScriptLibrary& scripts, const std::string& file, const std::string& label) {
    const auto labels = scripts.labelTables.find(file);
    if (labels == scripts.labelTables.end()) return -1;
    const auto found = labels->second.find(label);
    return found == labels->second.end() ? -1 : found->second;
}

// {file = , index = , reservedCommands = {block, ...}} of one frame of the call stack.
luabind::object PushFrame(lua_State* L, const CCaret& frame) {
    luabind::object entry = luabind::newtable(L);
    entry["file"] = frame.file;
    entry["index"] = frame.index;
    luabind::object queue = luabind::newtable(L);
    int position = 1;
    for (const CScriptBlock& block : frame.insertedBlocks)
        queue[position++] = PushScriptBlock(L, block);
    entry["reservedCommands"] = queue;
    return entry;
}

} // namespace

void DebugSkip(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    if (!host) return;
    if (!IsTable(value)) return lua.ReportScriptError(1, "debugSkipの引数が不正です");
    // Negative numbers name no block and no line: they count as absent.
    const int32_t index = IntField(value, "index", -1);
    if (index >= 0) return host->SetRunToIndex(index);
    IEngineContext& engine = host->Context();
    const std::string& file = engine.Caret().file;
    const int32_t line = IntField(value, "line", -1);
    int32_t target = line >= 0 ? FindLine(engine.Scripts(), file, line) : -1;
    const std::string label = StringField(value, "label");
    if (target < 0 && !label.empty()) target = FindLabel(engine.Scripts(), file, label);
    if (target < 0) {
        return lua.ReportScriptError(1, "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはl"
                                        "abelパラメータを確認してください");
    }
    host->SetRunToIndex(target);
}

void EnqueueTag(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    if (!host) return;
    CScriptBlock block;
    if (MakeScriptBlock(lua, value, block)) return lua.ReportScriptError(1, "tagの引数が不正です");
    host->Context().Caret().insertedBlocks.push_back(std::move(block));
}

luabind::object GetScriptStatus(CLua& lua) {
    ILuaHost* host = lua.Host();
    if (!host) return {};
    return luabind::object(lua.State(), static_cast<int32_t>(host->Context().Caret().status));
}

void SetScriptStatus(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    if (!host) return;
    if (!IsNumber(value)) return lua.ReportScriptError(1, "setScriptStatusの引数が不正です");
    // The caret alone: none of the engine's status side effects (hooks, events, autosave),
    // and a restoring engine is not protected. Any number goes, also those no tag sets.
    host->Context().Caret().SetStatus(static_cast<STATUS>(ToInt(luabind::object_cast<double>(value))));
}

luabind::object GetScriptWaitReason(CLua& lua) {
    ILuaHost* host = lua.Host();
    if (!host) return {};
    const CCaret& caret = host->Context().Caret();
    luabind::object reasons = luabind::newtable(lua.State());
    // The end of a timed wait on the clock that "now" shows: its low 31 bits.
    if (caret.waitTime) reasons["time"] = static_cast<lua_Number>(caret.waitUntil & 0x7FFFFFFFu);
    if (caret.waitCharTweens) reasons["textTween"] = 1;
    if (caret.waitSceneTweens) reasons["textClearTween"] = 1;
    if (caret.waitSe) reasons["sound"] = caret.waitSeName;
    if (caret.waitVideo) reasons["video"] = caret.waitVideoName;
    return reasons;
}

luabind::object GetScriptStack(CLua& lua) {
    ILuaHost* host = lua.Host();
    if (!host) return {};
    lua_State* L = lua.State();
    luabind::object stack = luabind::newtable(L);
    int position = 1;
    for (const CCaret& frame : host->CallStack())
        stack[position++] = PushFrame(L, frame);
    stack[position] = PushFrame(L, host->Context().Caret());
    return stack;
}

void SetScriptStack(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    if (!host) return;
    if (!IsTable(value)) return lua.ReportScriptError(1, "setScriptStackの引数が不正です");
    // Unchecked: a file that is not loaded, or an index outside it, is the interpreter's to
    // meet when it next runs a block.
    CCaret& caret = host->Context().Caret();
    const luabind::object file = luabind::rawget(value, "file");
    if (IsString(file)) caret.file = luabind::object_cast<std::string>(file);
    const luabind::object index = luabind::rawget(value, "index");
    if (IsNumber(index)) caret.index = ToInt(luabind::object_cast<double>(index));
}

luabind::object GetScriptBlock(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    if (!host) return {};
    lua_State* L = lua.State();
    if (!IsTable(value)) {
        lua.ReportScriptError(1, "getScriptBlockの引数が不正です");
        return luabind::newtable(L);
    }
    const CScriptLibrary& scripts = host->Context().Scripts();
    const auto blocks = scripts.scripts.find(StringField(value, "file"));
    const int32_t index = IntField(value, "index", -1);
    if (blocks == scripts.scripts.end() || index < 0 || static_cast<size_t>(index) >= blocks->second.size() ||
        !blocks->second[static_cast<size_t>(index)]) {
        lua.ReportScriptError(1, "getScriptBlockの引数が不正です。指定されたブロックは見つかりません");
        return luabind::newtable(L);
    }
    return PushScriptBlock(L, *blocks->second[static_cast<size_t>(index)]);
}

} // namespace orvante::lua
