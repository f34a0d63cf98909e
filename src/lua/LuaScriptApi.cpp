// The methods of script control: Lua files, the log, the clock and the random generator, text
// encodings, files and aliases, tags, the variables, the filters, the glyph cache and the hooks.
// Those that read or move the interpreter's position are in LuaScriptStack.cpp.

#include <lua.hpp>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/File.h"
#include "core/FileDiagnosis.h"
#include "core/FileSystem.h"
#include "core/Memory.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "lua/LuaApi.h"
#include "lua/LuaScriptStack.h"
#include "script/OrvanteVariables.h"
#include "stage/Stage.h"
#include "text/GlyphCache.h"

namespace orvante::lua {

namespace {

// The error value at the top of the stack as text, popped.
std::string PopErrorText(lua_State* L) {
    std::string text = ErrorText(L, -1);
    lua_pop(L, 1);
    return text;
}

std::string AsString(const luabind::object& value) { return luabind::object_cast<std::string>(value); }

// A file's path as the system resolves it, in the engine's encoding, so that log lines name
// the file a player can find.
std::string FullPath(const std::string& name, CharsetKind kind) {
    const std::string native = GetFileSystem()->ToNativePath(name, kind);
    return native.empty() ? name : FromUtf8(native, kind);
}

// Loads and runs a chunk in protected mode; true with the Lua error text in `error` when it
// fails to load or to run.
bool RunChunk(lua_State* L, const char* data, size_t size, const std::string& chunkName, std::string& error) {
    const int top = lua_gettop(L);
    const bool failed = luaL_loadbuffer(L, data, size, chunkName.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0;
    if (failed) error = PopErrorText(L);
    lua_settop(L, top);
    return failed;
}

void Include(CLua& lua, const luabind::object& name) {
    if (!lua.Host()) return;
    if (!IsString(name)) return lua.ReportScriptError(1, "includeの引数が不正です");
    const std::string fileName = AsString(name);
    lua_State* L = name.interpreter();
    std::string error;

    CFile plain;
    if (!plain.Open(fileName)) {
        if (const MemoryPtr bytes = ReadWholeFile(plain, kMaxTextFileSize)) {
            // As Lua's own file loader: named "@" + path, and a first line starting with "#"
            // is blanked (its line feed stays, so line numbers hold).
            const char* data = reinterpret_cast<const char*>(bytes->GetData());
            size_t size = bytes->GetSize();
            std::string text;
            if (size > 0 && data[0] == '#') {
                text.assign(data, size);
                const size_t lineEnd = text.find('\n');
                text.erase(0, lineEnd == std::string::npos ? text.size() : lineEnd);
                data = text.data();
                size = text.size();
            }
            // A file that opened is not taken again from the pack layer, whatever became of
            // it: the pack layer would find this same file first and fail the same way, and a
            // chunk that failed while running has already done what came before its error,
            // which running it again would do twice.
            if (RunChunk(L, data, size, "@" + FullPath(fileName, plain.GetNameCharset()), error))
                lua.WriteLog(1, error);
            return;
        }
    }

    COrvantePackFile packed;
    const MemoryPtr bytes = packed.Open(fileName) ? nullptr : ReadWholeFile(packed, kMaxTextFileSize);
    if (!bytes) {
        lua.ReportScriptError(1, "includeで対象のファイルが見つかりません");
        // What stands under the name instead (no regular file, a file too large), at level 2.
        return lua.Host()->Context().ReportUnusableFile(FileUse::SCRIPT, fileName);
    }
    // Named as the script named it; the error is written as Lua gave it.
    if (RunChunk(L, reinterpret_cast<const char*>(bytes->GetData()), bytes->GetSize(), fileName, error))
        lua.WriteLog(1, error);
}

void Debug(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    // Without a debug mode not even a wrong argument is reported.
    if (!host || host->DebugMode() == 0) return;
    if (IsString(value)) return lua.WriteLog(0, AsString(value));
    if (!IsTable(value)) return lua.ReportScriptError(1, "debugの引数が不正です");
    int level = 0;
    std::string data;
    bool raw = false;
    for (luabind::iterator it(value), end; it != end; ++it) {
        const luabind::object key = it.key();
        const luabind::object field = *it;
        const std::string name = IsString(key) ? AsString(key) : std::string();
        if (name == "level" && IsNumber(field)) {
            level = ToInt(luabind::object_cast<double>(field));
        } else if (name == "data" && IsString(field)) {
            data = AsString(field);
        } else if (name == "raw" && luabind::type(field) == LUA_TBOOLEAN) {
            raw = luabind::object_cast<bool>(field);
        } else {
            return lua.ReportScriptError(1, "debugの引数が不正です");
        }
    }
    lua.WriteLog(level, data, raw);
}

void SetHttpResponse(CLua& lua, const luabind::object& value) {
    if (!lua.Host()) return;
    if (!IsString(value)) return lua.ReportScriptError(1, "setHttpResponseの引数が不正です");
    // The reply is text: it ends at its first NUL.
    lua.SetResultText(AsString(value).c_str());
}

luabind::object Now(CLua& lua) {
    if (!lua.Host()) return {};
    // The low 31 bits, so the number is never negative however long the system has run.
    return luabind::object(lua.State(), static_cast<lua_Number>(GetTimeMs() & 0x7FFFFFFFu));
}

luabind::object Random(CLua& lua) {
    ILuaHost* host = lua.Host();
    if (!host) return {};
    return luabind::object(lua.State(), static_cast<lua_Number>(host->NextRandom() % 65536u));
}

luabind::object ConvertEncoding(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    if (!host) return {};
    TextEncoding to;
    if (!IsTable(value) || !IsString(luabind::rawget(value, "to")) ||
        EncodingByScriptName(AsString(luabind::rawget(value, "to")), to)) {
        lua.ReportScriptError(1, "convertEncodingの引数が不正です");
        return {};
    }
    const luabind::object field = luabind::rawget(value, "source");
    const std::string source = IsString(field) ? AsString(field) : std::string();
    const luabind::object fromField = luabind::rawget(value, "from");
    TextEncoding from;
    if (!IsString(fromField) || EncodingByScriptName(AsString(fromField), from))
        from = DetectEncoding(source, host->Context().Charset());
    return luabind::object(lua.State(), from == to ? source : ConvertTextLenient(source, from, to));
}

luabind::object File(CLua& lua, const luabind::object& name) {
    if (!lua.Host()) return {};
    if (!IsString(name)) {
        lua.ReportScriptError(1, "fileの引数が不正です");
        return {};
    }
    COrvantePackFile file;
    const MemoryPtr bytes = file.Open(AsString(name)) ? nullptr : ReadWholeFile(file, kMaxTextFileSize);
    if (!bytes) {
        lua.ReportScriptError(1, "指定されたファイルが見つかりません");
        // Why not (missing, no regular file, too large), at level 2.
        lua.Host()->Context().ReportUnusableFile(FileUse::DATA, AsString(name));
        return {};
    }
    return luabind::object(lua.State(),
                           std::string(reinterpret_cast<const char*>(bytes->GetData()), bytes->GetSize()));
}

luabind::object IsFileExists(CLua& lua, const luabind::object& name) {
    if (!lua.Host()) return {};
    if (!IsString(name)) {
        lua.ReportScriptError(1, "isFileExistsの引数が不正です");
        return {};
    }
    COrvantePackFile file;
    return luabind::object(lua.State(), !file.Open(AsString(name)));
}

void SetMagicPathMethod(CLua& lua, const luabind::object& value) {
    if (!lua.Host()) return;
    if (!IsTable(value) || !IsString(luabind::rawget(value, 1)))
        return lua.ReportScriptError(1, "setMagicPathの引数が不正です");
    const luabind::object alias = luabind::rawget(value, 1);
    // A missing path, or one that is not text, removes the alias as an empty one does.
    const luabind::object path = luabind::rawget(value, 2);
    SetMagicPath(AsString(alias), IsString(path) ? AsString(path) : std::string());
}

void Tag(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    if (!host) return;
    CScriptBlock block;
    if (MakeScriptBlock(lua, value, block)) return lua.ReportScriptError(1, "tagの引数が不正です");
    host->Context().ExecuteTag(false, std::move(block));
}

luabind::object Var(CLua& lua, const luabind::object& expression) {
    ILuaHost* host = lua.Host();
    if (!host) return {};
    if (!IsString(expression)) {
        lua.ReportScriptError(1, "varの引数が不正です");
        return {};
    }
    const std::string text = AsString(expression);
    std::string value;
    if (host->Context().Variables().Evaluate(text, value)) {
        // The script gets the empty text, as it always has; the game maker sees why.
        IEngineContext& context = host->Context();
        lua.WriteLog(2, context.FromUtf8("varの式を計算できないため、値は空になります (") + text + ")");
    }
    return luabind::object(lua.State(), value);
}

// The filters keep the very value the script gave.
void SetFilter(CLua& lua, const luabind::object& value, int luaType, CLua::Filter filter,
               const char* message) {
    if (!lua.Host()) return;
    if (luabind::type(value) != luaType) return lua.ReportScriptError(1, message);
    value.push(lua.State());
    lua.SetFilterFromStack(filter);
}

void SetTagFilter(CLua& lua, const luabind::object& value) {
    SetFilter(lua, value, LUA_TTABLE, CLua::Filter::TAG, "setTagFilterの引数が不正です");
}

void SetEventFilter(CLua& lua, const luabind::object& value) {
    SetFilter(lua, value, LUA_TFUNCTION, CLua::Filter::EVENT, "setEventFilterの引数が不正です");
}

void SetLogFilter(CLua& lua, const luabind::object& value) {
    SetFilter(lua, value, LUA_TFUNCTION, CLua::Filter::LOG, "setLogFilterの引数が不正です");
}

void RestoreFonts(CLua& lua, const luabind::object& folder) {
    ILuaHost* host = lua.Host();
    if (!host) return;
    if (!IsString(folder)) return lua.ReportScriptError(1, "loadFontCacheの引数が不正です");
    CStage* stage = host->Context().Stage();
    if (!stage) return; // a headless engine draws no glyphs
    // A folder without a cache adds nothing, and that is all a script is told.
    (void)RestoreFontCache(std::make_shared<COrvantePackFile>(), stage->Renderer(), stage->ImageLoaders(),
                           AsString(folder));
}

void SetEventHandler(CLua& lua, const luabind::object& value) {
    ILuaHost* host = lua.Host();
    if (!host) return;
    if (!IsTable(value)) return lua.ReportScriptError(1, "setEventHandlerの引数が不正です");
    static const std::pair<const char*, LuaHook> kKeys[] = {
        {"onEnterFrame", LuaHook::ON_ENTER_FRAME},
        {"onClickWait", LuaHook::ON_CLICK_WAIT_IN},
        {"onClickWaitIn", LuaHook::ON_CLICK_WAIT_IN},
        {"onClickWaitOut", LuaHook::ON_CLICK_WAIT_OUT},
        {"onSave", LuaHook::ON_SAVE},
        {"onLoad", LuaHook::ON_LOAD},
        {"onInputEvent", LuaHook::ON_INPUT_EVENT},
        {"onDebugSkipOut", LuaHook::ON_DEBUG_SKIP_OUT},
    };
    for (luabind::iterator it(value), end; it != end; ++it) {
        const luabind::object key = it.key();
        const luabind::object name = *it;
        if (!IsString(key) || !IsString(name)) continue;
        const std::string keyText = AsString(key);
        for (const auto& [known, hook] : kKeys) {
            if (keyText == known) host->SetHook(hook, AsString(name));
        }
    }
}

} // namespace

void RegisterScriptControl(LuaClass& luaClass) {
    luaClass.def("include", &Include)
        .def("debug", &Debug)
        .def("debugSkip", &DebugSkip)
        .def("setHttpResponse", &SetHttpResponse)
        .def("now", &Now)
        .def("random", &Random)
        .def("convertEncoding", &ConvertEncoding)
        .def("file", &File)
        .def("isFileExists", &IsFileExists)
        .def("setMagicPath", &SetMagicPathMethod)
        .def("tag", &Tag)
        .def("enqueueTag", &EnqueueTag)
        .def("var", &Var)
        .def("setTagFilter", &SetTagFilter)
        .def("setEventFilter", &SetEventFilter)
        .def("setLogFilter", &SetLogFilter)
        .def("getScriptStatus", &GetScriptStatus)
        .def("setScriptStatus", &SetScriptStatus)
        .def("getScriptWaitReason", &GetScriptWaitReason)
        .def("getScriptStack", &GetScriptStack)
        .def("setScriptStack", &SetScriptStack)
        .def("getScriptBlock", &GetScriptBlock)
        .def("restoreFontCache", &RestoreFonts)
        .def("setEventHandler", &SetEventHandler);
}

} // namespace orvante::lua
