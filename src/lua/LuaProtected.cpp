// The engine's calls into Lua, each inside a protected call of its own.
//
// The collector may run a finaliser at any allocation, and the engine allocates in Lua before and
// after the script's code runs: the name it looks up, the engine object, the table of the
// parameters. A finaliser's error there, or the stop raised in a finaliser that loops there, must
// fail that call as the script's own error would, not reach Lua's panic. So the whole of each
// call runs protected, as Lua's own stand-alone interpreter runs everything.
//
// The body runs in the caller's frame, with no C function of ours around it: the return of such a
// function would itself be a place where the stop check asks, and a stop raised there would fail
// a call whose script had already run to its end.

#include <lua.hpp>

#include "lua/Lua.h"
// luaD_pcall: a protected call of a C body without a Lua call frame.
#include "ldo.h"
#include "lstate.h"

namespace {

struct Work {
    void (*run)(lua_State*, void*);
    void* data;
};

void RunWork(lua_State* L, void* work) {
    const auto* body = static_cast<const Work*>(work);
    body->run(L, body->data);
}

} // namespace

bool CLua::RunProtected(void (*run)(lua_State*, void*), void* data) {
    const int top = lua_gettop(state);
    const CallScope scope(*this);
    Work work{run, data};
    const bool failed = luaD_pcall(state, RunWork, &work, savestack(state, state->top), 0) != 0;
    if (failed) TakeError();
    lua_settop(state, top);
    return failed;
}
