// E-mote characters for scripts: the engine object's createEmoteLayer and getEmoteLayer, and
// the class "IEmotePlayer" whose methods forward to the character's player.
//
// A script object holds the handle its surface shares (media/EmoteRuntime.h), never a counted
// player: once the surface lets the player go (layer deleted, character loaded again) or a
// script releases it for good, every method does nothing and answers as a missing player does
// (nil for texts, 0, false). Collecting a script object touches no player.

#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/PackFile.h"
#include "display/OrvanteLayer.h"
#include "lua/LuaApi.h"
#include "render/gl/EmoteSurface.h"
#include "stage/Stage.h"

#include <luabind/out_value_policy.hpp>

namespace orvante::lua {

namespace {

using luabind::object;

// The Lua value of the class "IEmotePlayer".
struct EmoteScriptPlayer {
    EmotePlayerHandlePtr handle;
};

std::string EmotePlayerText(const EmoteScriptPlayer&) { return "E-mote Player"; }

IEmotePlayer* PlayerOf(const EmoteScriptPlayer& self) { return self.handle ? self.handle->player : nullptr; }

// One player operation as a method: the same parameters after the object, the default result
// without a player.
template <auto Method, typename Signature = decltype(Method)> struct Forward;

template <auto Method, typename R, typename... A> struct Forward<Method, R (IEmotePlayer::*)(A...)> {
    static R Call(const EmoteScriptPlayer& self, A... arguments) {
        IEmotePlayer* player = PlayerOf(self);
        if (player == nullptr) return R();
        return (player->*Method)(arguments...);
    }
};

template <auto Method, typename R, typename... A> struct Forward<Method, R (IEmotePlayer::*)(A...) const> {
    static R Call(const EmoteScriptPlayer& self, A... arguments) {
        const IEmotePlayer* player = PlayerOf(self);
        if (player == nullptr) return R();
        return (player->*Method)(arguments...);
    }
};

// The last count a script gives up ends the player: its handle forgets it, so that neither the
// script nor the owning surface reaches it again.
uint32_t Release(const EmoteScriptPlayer& self) {
    IEmotePlayer* player = PlayerOf(self);
    if (player == nullptr) return 0;
    const uint32_t left = player->release();
    if (left == 0) self.handle->player = nullptr;
    return left;
}

// The clone is the script's, with the one count it was made with.
EmoteScriptPlayer Clone(const EmoteScriptPlayer& self) {
    auto handle = std::make_shared<EmotePlayerHandle>();
    if (IEmotePlayer* player = PlayerOf(self)) handle->player = player->clone();
    return EmoteScriptPlayer{handle};
}

void AssignState(const EmoteScriptPlayer& self, const EmoteScriptPlayer& other) {
    IEmotePlayer* player = PlayerOf(self);
    IEmotePlayer* source = PlayerOf(other);
    if (player != nullptr && source != nullptr) player->assignState(source);
}

// The two reference results reach Lua as two numbers.
void GetCoord(const EmoteScriptPlayer& self, float& x, float& y) {
    x = y = 0.0f;
    if (const IEmotePlayer* player = PlayerOf(self)) player->getCoord(x, y);
}

void GetOuterForce(const EmoteScriptPlayer& self, const char* label, float& x, float& y) {
    x = y = 0.0f;
    if (const IEmotePlayer* player = PlayerOf(self)) player->getOuterForce(label, x, y);
}

#define EMOTE_METHOD(name) def(#name, &Forward<&IEmotePlayer::name>::Call)

void RegisterPlayerClass(lua_State* L) {
    using luabind::pure_out_value;
    luabind::class_<EmoteScriptPlayer> player("IEmotePlayer");
    player.EMOTE_METHOD(addRef)
        .def("release", &Release)
        .EMOTE_METHOD(refCount)
        .def("clone", &Clone)
        .def("assignState", &AssignState)
        .EMOTE_METHOD(show)
        .EMOTE_METHOD(hide)
        .EMOTE_METHOD(isHidden)
        .EMOTE_METHOD(setSmoothing)
        .EMOTE_METHOD(getSmoothing)
        .EMOTE_METHOD(setMeshDivisionRatio)
        .EMOTE_METHOD(getMeshDivisionRatio)
        .EMOTE_METHOD(setQueuing)
        .EMOTE_METHOD(getQueuing)
        .EMOTE_METHOD(setHairScale)
        .EMOTE_METHOD(getHairScale)
        .EMOTE_METHOD(setPartsScale)
        .EMOTE_METHOD(getPartsScale)
        .EMOTE_METHOD(setBustScale)
        .EMOTE_METHOD(getBustScale)
        .EMOTE_METHOD(setCoord)
        .def("getCoord", &GetCoord, pure_out_value(_2) + pure_out_value(_3))
        .EMOTE_METHOD(setScale)
        .EMOTE_METHOD(getScale)
        .EMOTE_METHOD(setRot)
        .EMOTE_METHOD(getRot)
        .EMOTE_METHOD(setColor)
        .EMOTE_METHOD(getColor)
        .EMOTE_METHOD(setGrayscale)
        .EMOTE_METHOD(getGrayscale)
        .EMOTE_METHOD(setAsOriginalScale)
        .EMOTE_METHOD(isAsOriginalScale)
        .EMOTE_METHOD(getState)
        .EMOTE_METHOD(countVariables)
        .EMOTE_METHOD(getVariableLabelAt)
        .EMOTE_METHOD(countVariableFrameAt)
        .EMOTE_METHOD(getVariableFrameLabelAt)
        .EMOTE_METHOD(getVariableFrameValueAt)
        .EMOTE_METHOD(addUserDefinedVariable)
        .EMOTE_METHOD(setVariable)
        .EMOTE_METHOD(getVariable)
        .EMOTE_METHOD(setVariableDiff)
        .EMOTE_METHOD(getVariableDiff)
        .EMOTE_METHOD(setOuterForce)
        .def("getOuterForce", &GetOuterForce, pure_out_value(_3) + pure_out_value(_4))
        .EMOTE_METHOD(startWind)
        .EMOTE_METHOD(stopWind)
        .EMOTE_METHOD(countMainTimelines)
        .EMOTE_METHOD(getMainTimelineLabelAt)
        .EMOTE_METHOD(countDiffTimelines)
        .EMOTE_METHOD(getDiffTimelineLabelAt)
        .EMOTE_METHOD(countPlayingTimelines)
        .EMOTE_METHOD(getPlayingTimelineLabelAt)
        .EMOTE_METHOD(getPlayingTimelineFlagsAt)
        .EMOTE_METHOD(isLoopTimeline)
        .EMOTE_METHOD(getTimelineTotalFrameCount)
        .EMOTE_METHOD(playTimeline)
        .EMOTE_METHOD(isTimelinePlaying)
        .EMOTE_METHOD(stopTimeline)
        .EMOTE_METHOD(setTimelineBlendRatio)
        .EMOTE_METHOD(getTimelineBlendRatio)
        .EMOTE_METHOD(fadeInTimeline)
        .EMOTE_METHOD(fadeOutTimeline)
        .EMOTE_METHOD(isAnimating)
        .EMOTE_METHOD(skip)
        .EMOTE_METHOD(pass)
        .EMOTE_METHOD(step)
        .EMOTE_METHOD(progress)
        .EMOTE_METHOD(isModified)
        .EMOTE_METHOD(render)
        .EMOTE_METHOD(setStereovisionEnabled)
        .EMOTE_METHOD(getStereovisionEnabled)
        .EMOTE_METHOD(setStereovisionVolume)
        .EMOTE_METHOD(getStereovisionVolume)
        .EMOTE_METHOD(setStereovisionParallaxRatio)
        .EMOTE_METHOD(getStereovisionParallaxRatio)
        .EMOTE_METHOD(setStereovisionRenderScreen)
        .EMOTE_METHOD(getStereovisionRenderScreen)
        .EMOTE_METHOD(isCharaProfileAvailable)
        .EMOTE_METHOD(getCharaHeight)
        .EMOTE_METHOD(countCharaProfiles)
        .EMOTE_METHOD(getCharaProfileLabelAt)
        .EMOTE_METHOD(getCharaProfile)
        .EMOTE_METHOD(setOuterRot)
        .EMOTE_METHOD(getOuterRot)
        .def("__tostring", &EmotePlayerText);
    luabind::module(L)[player];
}

#undef EMOTE_METHOD

// The player as a script value; nil without one.
object PlayerObject(lua_State* L, const EmotePlayerHandlePtr& handle) {
    if (handle == nullptr || handle->player == nullptr) return object();
    return object(L, EmoteScriptPlayer{handle});
}

} // namespace

void RegisterEmotePlayer(lua_State* L) { RegisterPlayerClass(L); }

// {id, files, width, height, progress}. Without a stage there is nothing to place the layer in.
// A renderer without shaders (the software one) cannot draw characters: the layer is an empty
// image layer there and the result is nil, as after a load that failed.
object CreateEmoteLayer(CLua& lua, const object& request) {
    if (!lua.Host()) return object();
    lua_State* L = lua.State();
    if (luabind::type(request) != LUA_TTABLE) {
        lua.ReportScriptError(1, "createEmoteLayerの引数が不正です");
        return object();
    }
    const object id = Field(request, "id");
    const object list = Field(request, "files");
    const object width = Field(request, "width");
    const object height = Field(request, "height");
    const object progress = Field(request, "progress");
    const std::string path = luabind::type(id) == LUA_TSTRING ? luabind::object_cast<std::string>(id) : "";
    std::vector<FilePtr> files;
    if (luabind::type(list) == LUA_TTABLE) {
        for (luabind::iterator it(list), end; it != end; ++it) {
            const object name = *it;
            auto file = std::make_shared<COrvantePackFile>();
            file->SetNameCharset(lua.Host()->Context().Charset());
            if (luabind::type(name) != LUA_TSTRING || file->Open(luabind::object_cast<std::string>(name))) {
                lua.ReportScriptError(1, "createEmoteLayerで対象のファイルが見つかりません");
                return object();
            }
            files.push_back(file);
        }
    }
    CStage* stage = lua.Host()->Context().Stage();
    if (stage == nullptr) return object();
    // The game's runtime library loads at its first character whichever renderer draws, so
    // that a library the engine refuses is logged on machines without OpenGL as well.
    GetEmoteRuntime();
    const auto number = [](const object& value) {
        return luabind::type(value) == LUA_TNUMBER ? ToInt(luabind::object_cast<double>(value)) : 0;
    };
    const bool advance = luabind::type(progress) != LUA_TBOOLEAN || luabind::object_cast<bool>(progress);
    // A failed load still gives the layer; the script sees it by the nil result.
    const EmoteCharacter character =
        stage->Renderer()->CreateEmoteLayer(files, number(width), number(height), advance);
    if (!character.layer) {
        // Said once a run, at the script's place, after whatever the runtime's loading said.
        if (const std::string line = lua.Host()->Context().TakeGpuOnlyAsk(GpuOnlyAsk::EMOTE); !line.empty())
            lua.ReportScriptError(2, line.c_str());
        stage->RootLayer()->SetLayer(path, stage->NewNode(stage->Renderer()->CreateLayer()));
        return object();
    }
    stage->RootLayer()->SetLayer(path, stage->NewNode(character.layer));
    return PlayerObject(L, character.player);
}

// {id, next}: the player of the layer at the path, or of its back page with next.
object GetEmoteLayer(CLua& lua, const object& request) {
    if (!lua.Host()) return object();
    if (luabind::type(request) != LUA_TTABLE) {
        lua.ReportScriptError(1, "createEmoteLayerの引数が不正です");
        return object();
    }
    const object id = Field(request, "id");
    const object next = Field(request, "next");
    const std::string path = luabind::type(id) == LUA_TSTRING ? luabind::object_cast<std::string>(id) : "";
    const bool back = luabind::type(next) == LUA_TBOOLEAN && luabind::object_cast<bool>(next);
    CStage* stage = lua.Host()->Context().Stage();
    LayerSetPtr node = stage ? stage->RootLayer()->FindLayer(path) : nullptr;
    if (node == nullptr) {
        lua.ReportScriptError(1, "指定されたレイヤーが見つかりません");
        return object();
    }
    // A container's page only holds its properties: it has no back page of its own to show.
    LayerPtr page = back ? node->GetBackPage() : node->GetForePage();
    if (back && (page == nullptr || !node->IsLeaf())) {
        lua.ReportScriptError(1, "指定されたレイヤーは通常のレイヤーまたはE-moteレイヤーではありません");
        return object();
    }
    auto surface = page ? std::dynamic_pointer_cast<CEmoteSurface>(page->GetSurface()) : nullptr;
    if (surface == nullptr) {
        lua.ReportScriptError(1, "指定されたレイヤーはE-moteレイヤーではありません");
        return object();
    }
    return PlayerObject(lua.State(), surface->GetPlayerHandle());
}

} // namespace orvante::lua
