// persist: writes the graph depth-first, numbering objects as it meets them so that a second
// meeting (a cycle, a shared upvalue, a repeated string) becomes a reference.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "PlutoFormat.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lstring.h"

namespace orvante::lua::pluto {
namespace {

struct Writer {
    lua_State* L;
    std::string out;
    int32_t count = 0;
    int depth = 0;
};

void Append(Writer& w, const void* data, size_t size) {
    if (size > w.out.max_size() - w.out.size()) luaM_toobig(w.L);
    bool failed = false;
    try {
        w.out.append(static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    // A Lua error is an exception of its own: raise it outside the handler.
    if (failed) luaD_throw(w.L, LUA_ERRMEM);
}

void WriteInt(Writer& w, int32_t value) { Append(w, &value, sizeof value); }
void WriteByte(Writer& w, lu_byte value) { Append(w, &value, sizeof value); }

// Sizes and counts that the stream keeps in 32 bits.
void WriteSize(Writer& w, size_t value) {
    if (value > UINT32_MAX) luaM_toobig(w.L);
    const uint32_t size = static_cast<uint32_t>(value);
    Append(w, &size, sizeof size);
}

void WriteNilRecord(Writer& w) {
    WriteInt(w, 0);
    WriteInt(w, 0);
}

void WriteObject(Writer& w);

// Pushes a string of a prototype (null for none) and writes it.
void WriteString(Writer& w, TString* s) {
    if (s == nullptr) {
        WriteNilRecord(w);
        return;
    }
    setsvalue2s(w.L, w.L->top, s);
    w.L->top++;
    WriteObject(w);
    lua_pop(w.L, 1);
}

// A table's or userdata's "__persist" decides how it goes out. Returns true when it went out
// through a restore function; otherwise the flag for literal contents is written.
bool WriteSpecial(Writer& w, bool isUserdata) {
    lua_State* L = w.L;
    if (!lua_getmetatable(L, -1)) {
        if (isUserdata) Raise(L, "Type not literally persistable by default");
        WriteInt(w, 0);
        return false;
    }
    lua_pushliteral(L, "__persist");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_isnil(L, -1)) {
        if (isUserdata) Raise(L, "Type not literally persistable by default");
    } else if (lua_isboolean(L, -1)) {
        if (!lua_toboolean(L, -1)) Raise(L, "Metatable forbade persistence");
    } else if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        if (!lua_isfunction(L, -1)) Raise(L, "__persist function did not return a function");
        WriteInt(w, 1);
        WriteObject(w);
        lua_pop(w.L, 1);
        return true;
    } else {
        Raise(L, "__persist not nil, boolean, or function");
    }
    lua_pop(L, 1);
    WriteInt(w, 0);
    return false;
}

void WriteTable(Writer& w) {
    lua_State* L = w.L;
    if (WriteSpecial(w, false)) return;
    if (!lua_getmetatable(L, -1)) lua_pushnil(L);
    WriteObject(w);
    lua_pop(L, 1);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pushvalue(L, -2);
        WriteObject(w);
        lua_pop(L, 1);
        WriteObject(w);
        lua_pop(L, 1);
    }
    WriteNilRecord(w);
}

void WriteUserdata(Writer& w) {
    lua_State* L = w.L;
    if (WriteSpecial(w, true)) return;
    const size_t size = uvalue(L->top - 1)->len;
    WriteSize(w, size);
    Append(w, lua_touserdata(L, -1), size);
    if (!lua_getmetatable(L, -1)) lua_pushnil(L);
    WriteObject(w);
    lua_pop(L, 1);
}

void WriteFunction(Writer& w) {
    lua_State* L = w.L;
    Closure* closure = clvalue(L->top - 1);
    if (closure->c.isC) Raise(L, "Attempt to persist a C function");
    WriteByte(w, closure->l.nupvalues);
    PushObject(L, obj2gco(closure->l.p), LUA_TPROTO);
    WriteObject(w);
    lua_pop(L, 1);
    for (int i = 0; i < closure->l.nupvalues; i++) {
        PushObject(L, obj2gco(closure->l.upvals[i]), LUA_TUPVAL);
        WriteObject(w);
        lua_pop(L, 1);
    }
    // The reading state gives a function its own globals.
    if (closure->l.env == hvalue(gt(L))) {
        WriteNilRecord(w);
    } else {
        sethvalue(L, L->top, closure->l.env);
        L->top++;
        WriteObject(w);
        lua_pop(L, 1);
    }
}

void WriteProto(Writer& w) {
    lua_State* L = w.L;
    Proto* p = gco2p(gcvalue(L->top - 1));
    WriteInt(w, p->sizek);
    for (int i = 0; i < p->sizek; i++) {
        setobj2s(L, L->top, &p->k[i]);
        L->top++;
        WriteObject(w);
        lua_pop(L, 1);
    }
    WriteInt(w, p->sizep);
    for (int i = 0; i < p->sizep; i++) {
        PushObject(L, obj2gco(p->p[i]), LUA_TPROTO);
        WriteObject(w);
        lua_pop(L, 1);
    }
    // Halts belong to this process: the code goes out as compiled.
    WriteInt(w, p->sizecode);
    for (int i = 0; i < p->sizecode; i++) {
        const Instruction instruction = luaF_instruction(p, i);
        Append(w, &instruction, sizeof instruction);
    }
    WriteInt(w, p->sizeupvalues);
    for (int i = 0; i < p->sizeupvalues; i++)
        WriteString(w, p->upvalues[i]);
    WriteInt(w, p->sizelocvars);
    for (int i = 0; i < p->sizelocvars; i++) {
        WriteString(w, p->locvars[i].varname);
        WriteInt(w, p->locvars[i].startpc);
        WriteInt(w, p->locvars[i].endpc);
    }
    WriteString(w, p->source);
    WriteInt(w, p->sizelineinfo);
    if (p->sizelineinfo > 0) Append(w, p->lineinfo, sizeof(int) * static_cast<size_t>(p->sizelineinfo));
    WriteInt(w, p->linedefined);
    WriteInt(w, p->lastlinedefined);
    WriteByte(w, p->nups);
    WriteByte(w, p->numparams);
    WriteByte(w, p->is_vararg);
    WriteByte(w, p->maxstacksize);
}

void WriteUpval(Writer& w) {
    lua_State* L = w.L;
    UpVal* uv = gco2uv(gcvalue(L->top - 1));
    setobj2s(L, L->top, uv->v);
    L->top++;
    WriteObject(w);
    lua_pop(L, 1);
}

int32_t Slot(lua_State* thread, const TValue* at) { return static_cast<int32_t>(at - thread->stack); }

// A __persist function run while the thread is written could resume it: whatever changed its
// stack or frames under the writer stops the write.
void CheckUnchanged(Writer& w, lua_State* thread, int32_t values, int32_t frames) {
    if (Slot(thread, thread->top) != values || thread->ci - thread->base_ci + 1 != frames)
        Raise(w.L, "Thread changed while it was being persisted");
}

void WriteThread(Writer& w) {
    lua_State* L = w.L;
    lua_State* thread = thvalue(L->top - 1);
    if (thread == L) Raise(L, "Can't persist currently running thread");
    const int32_t values = Slot(thread, thread->top);
    const int32_t frames = static_cast<int32_t>(thread->ci - thread->base_ci) + 1;
    WriteInt(w, values);
    for (int32_t i = 0; i < values; i++) {
        CheckUnchanged(w, thread, values, frames);
        setobj2s(L, L->top, thread->stack + i);
        L->top++;
        WriteObject(w);
        lua_pop(L, 1);
    }
    CheckUnchanged(w, thread, values, frames);
    WriteInt(w, frames);
    for (CallInfo* ci = thread->base_ci; ci <= thread->ci; ci++) {
        WriteInt(w, Slot(thread, ci->base));
        WriteInt(w, Slot(thread, ci->func));
        WriteInt(w, Slot(thread, ci->top));
        // The thread's own frame never returns: its count is not even set.
        WriteInt(w, ci == thread->base_ci ? 0 : ci->nresults);
        int32_t pc = 0;
        if (ci != thread->base_ci && isLua(ci)) {
            // The running frame keeps its position in the thread, the others in their frames.
            const Instruction* saved = ci == thread->ci ? thread->savedpc : ci->savedpc;
            pc = static_cast<int32_t>(saved - ci_func(ci)->l.p->code);
        }
        WriteInt(w, pc);
    }
    WriteByte(w, thread->status);
    WriteInt(w, Slot(thread, thread->base));
    WriteInt(w, Slot(thread, thread->top));
    WriteInt(w, static_cast<int32_t>(thread->errfunc / static_cast<ptrdiff_t>(sizeof(TValue))));
    for (GCObject* o = thread->openupval; o != nullptr;) {
        UpVal* uv = ngcotouv(o);
        PushObject(L, o, LUA_TUPVAL);
        WriteObject(w);
        // Still anchored on the stack; still open unless the thread moved under the writer.
        if (uv->v == &uv->u.value) Raise(L, "Thread changed while it was being persisted");
        WriteInt(w, Slot(thread, uv->v));
        o = uv->next;
        lua_pop(L, 1);
    }
    WriteNilRecord(w);
    CheckUnchanged(w, thread, values, frames);
}

// Writes the object on top of the stack, leaving it there.
void WriteObject(Writer& w) {
    lua_State* L = w.L;
    if (++w.depth > kMaxDepth) Raise(L, "Object graph nested too deeply to persist");
    luaL_checkstack(L, 4, "persist");
    lua_pushvalue(L, -1);
    lua_rawget(L, kReferences);
    if (!lua_isnil(L, -1)) {
        WriteInt(w, 0);
        WriteInt(w, static_cast<int32_t>(lua_tointeger(L, -1)));
        lua_pop(L, 1);
        w.depth--;
        return;
    }
    lua_pop(L, 1);
    const int type = ttype(L->top - 1);
    if (type == LUA_TNIL) {
        WriteNilRecord(w);
        w.depth--;
        return;
    }
    WriteInt(w, 1);
    if (w.count == INT32_MAX) luaM_toobig(L);
    const int32_t ref = ++w.count;
    // Numbered before the contents go out, so that a cycle comes back as a reference. NaN
    // cannot be a key: each NaN goes out as a number of its own.
    if (type != LUA_TNUMBER || !std::isnan(lua_tonumber(L, -1))) {
        lua_pushvalue(L, -1);
        lua_pushinteger(L, ref);
        lua_rawset(L, kReferences);
    }
    WriteInt(w, ref);
    // Scripts cannot name prototypes or upvalues, so only values can be permanents.
    if (type != LUA_TPROTO && type != LUA_TUPVAL) {
        lua_pushvalue(L, -1);
        lua_rawget(L, kPermanents);
        if (!lua_isnil(L, -1)) {
            WriteInt(w, kPermanent);
            WriteObject(w);
            lua_pop(L, 1);
            w.depth--;
            return;
        }
        lua_pop(L, 1);
    }
    WriteInt(w, type);
    switch (type) {
    case LUA_TBOOLEAN: WriteInt(w, lua_toboolean(L, -1)); break;
    case LUA_TLIGHTUSERDATA: {
        const void* pointer = lua_touserdata(L, -1);
        Append(w, &pointer, sizeof pointer);
        break;
    }
    case LUA_TNUMBER: {
        const lua_Number number = lua_tonumber(L, -1);
        Append(w, &number, sizeof number);
        break;
    }
    case LUA_TSTRING: {
        size_t size = 0;
        const char* bytes = lua_tolstring(L, -1, &size);
        WriteSize(w, size);
        Append(w, bytes, size);
        break;
    }
    case LUA_TTABLE: WriteTable(w); break;
    case LUA_TFUNCTION: WriteFunction(w); break;
    case LUA_TUSERDATA: WriteUserdata(w); break;
    case LUA_TTHREAD: WriteThread(w); break;
    case LUA_TPROTO: WriteProto(w); break;
    case LUA_TUPVAL: WriteUpval(w); break;
    default: Raise(L, "Attempt to persist a value of unknown type");
    }
    w.depth--;
}

} // namespace

int Persist(lua_State* L) {
    lua_settop(L, 2);
    luaL_checktype(L, kPermanents, LUA_TTABLE);
    // The reference table: weak keys, so the objects written stay the script's own.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, kReferences);
    Writer w{L, {}};
    lua_pushvalue(L, 2);
    WriteObject(w);
    lua_pushlstring(L, w.out.data(), w.out.size());
    return 1;
}

} // namespace orvante::lua::pluto
