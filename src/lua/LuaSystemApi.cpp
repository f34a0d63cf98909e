// The methods of surfaces, input, touch and the operating system.
//
// Each reaches one engine part through the host's context: the stage's surface manager, the
// engine's input object, the touch object. An engine without that part (a headless one) has
// nothing to do and nothing to report: the tests answer false, counts 0, lists are empty, and
// getMousePoint gives nil.

#include <cmath>
#include <lua.hpp>
#include <memory>

#include "context/OrvanteInput.h"
#include "core/PackFile.h"
#include "lua/LuaApi.h"
#include "media/Png.h"
#include "shell/InputCode.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "stage/Stage.h"

namespace orvante::lua {

namespace {

using luabind::object;

std::string StringOf(const object& value) { return luabind::object_cast<std::string>(value); }
int32_t IntOf(const object& value) { return ToInt(luabind::object_cast<double>(value)); }

CSurfaceManager* SurfaceManager(ILuaHost& host) {
    CStage* stage = host.Context().Stage();
    return stage ? stage->Surfaces().get() : nullptr;
}

// --- surfaces ---

// The surface a bind returns is dropped on purpose: the manager's reference keeps the image
// until a script unbinds it.
void BindSurface(CLua& lua, const object& name) {
    if (!lua.Host()) return;
    if (!IsString(name)) return lua.ReportScriptError(1, "bindSurfaceの引数が不正です");
    if (CSurfaceManager* manager = SurfaceManager(*lua.Host())) (void)manager->GetSurface(StringOf(name));
}

void BindSurfaceAsync(CLua& lua, const object& name) {
    if (!lua.Host()) return;
    if (!IsString(name)) return lua.ReportScriptError(1, "bindSurfaceAsyncの引数が不正です");
    if (CSurfaceManager* manager = SurfaceManager(*lua.Host()))
        (void)manager->GetSurface(StringOf(name), true);
}

void UnbindSurface(CLua& lua, const object& name) {
    if (!lua.Host()) return;
    if (!IsString(name)) return lua.ReportScriptError(1, "unbindSurfaceの引数が不正です");
    if (CSurfaceManager* manager = SurfaceManager(*lua.Host())) manager->Unbind(StringOf(name));
}

void ClearSurfaceLoadQueue(CLua& lua) {
    if (!lua.Host()) return;
    if (CSurfaceManager* manager = SurfaceManager(*lua.Host())) manager->ClearLoadQueue();
}

// Any value but a string asks about the whole queue.
object IsLoadingSurface(CLua& lua, const object& name) {
    if (!lua.Host()) return object();
    CSurfaceManager* manager = SurfaceManager(*lua.Host());
    bool loading = false;
    if (manager) loading = IsString(name) ? manager->IsLoading(StringOf(name)) : manager->IsLoading();
    return object(name.interpreter(), loading);
}

object LoadPngComments(CLua& lua, const object& name) {
    if (!lua.Host()) return object();
    if (!IsString(name)) {
        lua.ReportScriptError(1, "loadPngCommentsの引数が不正です");
        return object();
    }
    auto file = std::make_shared<COrvantePackFile>();
    file->SetNameCharset(lua.Host()->Context().Charset());
    if (file->Open(StringOf(name))) {
        lua.ReportScriptError(1, "loadPngCommentsで対象のファイルが見つかりません");
        lua.Host()->Context().ReportUnusableFile(FileUse::PICTURE, StringOf(name));
        return object();
    }
    PngComments comments;
    if (CPng().ReadComments(file, comments)) {
        lua.ReportScriptError(1, "loadPngCommentsで対象のファイルからコメントを読み込めません");
        lua.Host()->Context().ReportUnusableFile(FileUse::PICTURE, StringOf(name));
        return object();
    }
    object table = luabind::newtable(name.interpreter());
    for (const auto& [keyword, text] : comments)
        table[keyword] = text;
    return table;
}

// --- input ---

using InputTest = bool (COrvanteInput::*)(int);

object AskInput(CLua& lua, const object& code, InputTest test, const char* message) {
    if (!lua.Host()) return object();
    if (!IsNumber(code)) {
        lua.ReportScriptError(1, message);
        return object();
    }
    COrvanteInput* input = lua.Host()->Context().EngineInput();
    return object(code.interpreter(), input != nullptr && (input->*test)(IntOf(code)));
}

object IsPush(CLua& lua, const object& code) {
    return AskInput(lua, code, &COrvanteInput::IsPush, "isPushの引数が不正です");
}
object IsDown(CLua& lua, const object& code) {
    return AskInput(lua, code, &COrvanteInput::IsDown, "isDownの引数が不正です");
}
object IsDownEdge(CLua& lua, const object& code) {
    return AskInput(lua, code, &COrvanteInput::IsDownEdge, "isDownEdgeの引数が不正です");
}
object IsUpEdge(CLua& lua, const object& code) {
    return AskInput(lua, code, &COrvanteInput::IsUpEdge, "isUpEdgeの引数が不正です");
}
object IsDecide(CLua& lua, const object& code) {
    return AskInput(lua, code, &COrvanteInput::IsDecide, "isDecideの引数が不正です");
}

object GetMousePoint(CLua& lua) {
    if (!lua.Host()) return object();
    COrvanteInput* input = lua.Host()->Context().EngineInput();
    if (!input) return object();
    const TPoint<float> cursor = input->GetCursorPosition();
    object point = luabind::newtable(lua.State());
    point["x"] = static_cast<double>(cursor.x);
    point["y"] = static_cast<double>(cursor.y);
    return point;
}

// {key, status}: both default to -1, so an empty table clears every code's override.
void OverrideKey(CLua& lua, const object& entry) {
    if (!lua.Host()) return;
    if (luabind::type(entry) != LUA_TTABLE) return lua.ReportScriptError(1, "overrideKeyの引数が不正です");
    const object key = Field(entry, "key");
    const object status = Field(entry, "status");
    const int code = IsNumber(key) ? IntOf(key) : -1;
    const int32_t value = IsNumber(status) ? IntOf(status) : -1;
    // Without an input object nothing is stored, but a script still hears of a bad code.
    COrvanteInput* input = lua.Host()->Context().EngineInput();
    const bool refused = input ? input->OverrideKey(code, value) : code != -1 && !IsInputCode(code);
    if (refused) lua.ReportScriptError(1, "overrideKeyの引数が不正です");
}

// --- touch ---

object GetTouchCount(CLua& lua) {
    if (!lua.Host()) return object();
    COrvanteTouch* touch = lua.Host()->Context().Touch();
    return object(lua.State(), touch ? touch->GetTouchCount() : 0);
}

// Touches arrive in client pixels; scripts see game coordinates, mapped as the cursor is.
object GetTouchPoint(CLua& lua) {
    if (!lua.Host()) return object();
    object points = luabind::newtable(lua.State());
    COrvanteTouch* touch = lua.Host()->Context().Touch();
    if (!touch) return points;
    COrvanteInput* input = lua.Host()->Context().EngineInput();
    const float offsetX = input ? input->GetOffsetX() : 0.0f;
    const float offsetY = input ? input->GetOffsetY() : 0.0f;
    const float scale = input ? input->GetScale() : 1.0f;
    for (const auto& [id, finger] : touch->GetTouchPoints()) {
        object point = luabind::newtable(lua.State());
        point["x"] = std::floor((static_cast<float>(finger.x) - offsetX) * scale + 0.5f);
        point["y"] = std::floor((static_cast<float>(finger.y) - offsetY) * scale + 0.5f);
        points[id] = point;
    }
    return points;
}

void SetUseMultiTouch(CLua& lua, const object& count) {
    if (!lua.Host()) return;
    if (!IsNumber(count)) return lua.ReportScriptError(1, "setUseMultiTouchの引数が不正です");
    if (COrvanteTouch* touch = lua.Host()->Context().Touch()) touch->SetMaxTouches(IntOf(count));
}

void SetUseTouchHold(CLua& lua, const object& enabled) {
    if (!lua.Host()) return;
    if (luabind::type(enabled) != LUA_TBOOLEAN)
        return lua.ReportScriptError(1, "setUseTouchHoldの引数が不正です");
    if (COrvanteTouch* touch = lua.Host()->Context().Touch())
        touch->SetLongPressEnabled(luabind::object_cast<bool>(enabled));
}

void SetFlickSensitivity(CLua& lua, const object& pixels) {
    if (!lua.Host()) return;
    if (!IsNumber(pixels)) return lua.ReportScriptError(1, "setFlickSensitivityの引数が不正です");
    if (COrvanteTouch* touch = lua.Host()->Context().Touch()) touch->SetSwipeDistance(IntOf(pixels));
}

// --- the operating system ---

// {file, option, block}: the option text is split into arguments as a command line would be,
// and no command interpreter ever sees it.
object CallShellExecute(CLua& lua, const object& request) {
    if (!lua.Host()) return object();
    if (luabind::type(request) != LUA_TTABLE) {
        lua.ReportScriptError(1, "callShellExecuteの引数が不正です");
        return object();
    }
    const object file = Field(request, "file");
    const object option = Field(request, "option");
    const object block = Field(request, "block");
    const bool wait = luabind::type(block) == LUA_TBOOLEAN && luabind::object_cast<bool>(block);
    // A program that could not be started, or one not waited for, gives 0.
    int exitCode = 0;
    if (!IsString(file) ||
        ShellExecuteAndWait(StringOf(file), IsString(option) ? StringOf(option) : std::string(), wait,
                            &exitCode))
        exitCode = 0;
    return object(request.interpreter(), exitCode);
}

void WriteClipboard(CLua& lua, const object& text) {
    if (!lua.Host()) return;
    if (!IsString(text)) return lua.ReportScriptError(1, "writeClipboardの引数が不正です");
    // A clipboard that refuses (no display) loses the text; scripts have no way to react.
    (void)SetClipboardText(lua.Host()->Context().ToUtf8(StringOf(text)));
}

// Kept for scripts written for a console that reported its memory here; its result is nil.
object DumpMemoryStatus(CLua& lua) {
    if (lua.Host()) lua.ReportScriptError(2, "dumpMemoryStatusはVitaのみをサポートします");
    return object();
}

} // namespace

void RegisterSystem(LuaClass& luaClass) {
    luaClass.def("bindSurface", &BindSurface)
        .def("bindSurfaceAsync", &BindSurfaceAsync)
        .def("unbindSurface", &UnbindSurface)
        .def("clearSurfaceLoadQueue", &ClearSurfaceLoadQueue)
        .def("isLoadingSurface", &IsLoadingSurface)
        .def("loadPngComments", &LoadPngComments)
        .def("isPush", &IsPush)
        .def("isDown", &IsDown)
        .def("isDownEdge", &IsDownEdge)
        .def("isUpEdge", &IsUpEdge)
        .def("isDecide", &IsDecide)
        .def("getMousePoint", &GetMousePoint)
        .def("getTouchCount", &GetTouchCount)
        .def("getTouchPoint", &GetTouchPoint)
        .def("setUseMultiTouch", &SetUseMultiTouch)
        .def("setUseTouchHold", &SetUseTouchHold)
        .def("setFlickSensitivity", &SetFlickSensitivity)
        .def("overrideKey", &OverrideKey)
        .def("callShellExecute", &CallShellExecute)
        .def("writeClipboard", &WriteClipboard)
        .def("createEmoteLayer", &CreateEmoteLayer)
        .def("getEmoteLayer", &GetEmoteLayer)
        .def("dumpMemoryStatus", &DumpMemoryStatus);
}

} // namespace orvante::lua
