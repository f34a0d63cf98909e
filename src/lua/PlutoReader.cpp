// unpersist: rebuilds the graph that persist wrote, checking the stream as it goes.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "PlutoReader.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lopcodes.h"
#include "lstring.h"

namespace orvante::lua::pluto {

void Fail(Reader& r, const char* what) { Raise(r.L, "unpersist: %s", what); }

namespace {

void Need(Reader& r, size_t bytes) {
    if (bytes > r.size - r.pos) Fail(r, "data truncated");
}

void ReadBytes(Reader& r, void* out, size_t bytes) {
    Need(r, bytes);
    if (bytes > 0) std::memcpy(out, r.data + r.pos, bytes);
    r.pos += bytes;
}

} // namespace

int32_t ReadInt(Reader& r) {
    int32_t value = 0;
    ReadBytes(r, &value, sizeof value);
    return value;
}

lu_byte ReadByte(Reader& r) {
    lu_byte value = 0;
    ReadBytes(r, &value, sizeof value);
    return value;
}

int32_t ReadCount(Reader& r, size_t itemBytes, int32_t max) {
    const int32_t count = ReadInt(r);
    if (count < 0 || count > max || static_cast<size_t>(count) > (r.size - r.pos) / itemBytes)
        Fail(r, "bad count");
    return count;
}

void Register(Reader& r, int32_t ref) {
    lua_pushvalue(r.L, -1);
    lua_rawseti(r.L, kReferences, ref);
}

void StopCollector(Reader& r) { G(r.L)->GCthreshold = MAX_LUMEM; }

namespace {

// The value on top of the stack as a string of a prototype: a name or source that a stripped
// chunk left out reads as the text given.
TString* TakeString(Reader& r, const char* absent) {
    TString* s = nullptr;
    if (lua_isnil(r.L, -1)) {
        s = luaS_new(r.L, absent);
    } else if (ttisstring(r.L->top - 1)) {
        s = rawtsvalue(r.L->top - 1);
    } else {
        Fail(r, "string expected in a prototype");
    }
    lua_pop(r.L, 1);
    return s;
}

TString* ReadString(Reader& r, Proto* p, const char* absent) {
    ReadObject(r, Want::kValue);
    TString* s = TakeString(r, absent);
    luaC_objbarrier(r.L, p, s);
    return s;
}

void ReadProto(Reader& r, int32_t ref) {
    lua_State* L = r.L;
    Proto* p = luaF_newproto(L);
    PushObject(L, obj2gco(p), LUA_TPROTO);
    Register(r, ref);

    // Each array is allocated and cleared before its size is set, so the collector never sees a
    // size without the entries behind it.
    const int32_t sizek = ReadCount(r, kMinRecord, MAXARG_Bx + 1);
    p->k = luaM_newvector(L, sizek, TValue);
    for (int32_t i = 0; i < sizek; i++)
        setnilvalue(&p->k[i]);
    p->sizek = sizek;
    for (int32_t i = 0; i < sizek; i++) {
        ReadObject(r, Want::kValue);
        const TValue* k = L->top - 1;
        if (!ttisnil(k) && !ttisboolean(k) && !ttisnumber(k) && !ttisstring(k)) Fail(r, "bad constant");
        setobj(L, &p->k[i], k);
        luaC_barrier(L, p, k);
        lua_pop(L, 1);
    }

    const int32_t sizep = ReadCount(r, kMinRecord, MAXARG_Bx + 1);
    p->p = luaM_newvector(L, sizep, Proto*);
    for (int32_t i = 0; i < sizep; i++)
        p->p[i] = nullptr;
    p->sizep = sizep;
    for (int32_t i = 0; i < sizep; i++) {
        ReadObject(r, Want::kProto);
        p->p[i] = gco2p(gcvalue(L->top - 1));
        luaC_objbarrier(L, p, p->p[i]);
        lua_pop(L, 1);
    }

    // The code goes in last, once checked: until then the prototype has none, which is how a
    // prototype still being read is told from a finished one (see CheckWant).
    const int32_t sizecode = ReadCount(r, sizeof(Instruction), INT_MAX);
    std::vector<Instruction> code(static_cast<size_t>(sizecode));
    ReadBytes(r, code.data(), code.size() * sizeof(Instruction));

    const int32_t sizeupvalues = ReadCount(r, kMinRecord, UCHAR_MAX);
    p->upvalues = luaM_newvector(L, sizeupvalues, TString*);
    for (int32_t i = 0; i < sizeupvalues; i++)
        p->upvalues[i] = nullptr;
    p->sizeupvalues = sizeupvalues;
    for (int32_t i = 0; i < sizeupvalues; i++)
        p->upvalues[i] = ReadString(r, p, "");

    const int32_t sizelocvars = ReadCount(r, kMinRecord + 2 * sizeof(int32_t), INT_MAX);
    p->locvars = luaM_newvector(L, sizelocvars, LocVar);
    for (int32_t i = 0; i < sizelocvars; i++)
        p->locvars[i] = LocVar{nullptr, 0, 0};
    p->sizelocvars = sizelocvars;
    for (int32_t i = 0; i < sizelocvars; i++) {
        p->locvars[i].varname = ReadString(r, p, "");
        p->locvars[i].startpc = ReadInt(r);
        p->locvars[i].endpc = ReadInt(r);
    }

    p->source = ReadString(r, p, "=?");

    const int32_t sizelineinfo = ReadCount(r, sizeof(int32_t), INT_MAX);
    std::vector<int> lineinfo(static_cast<size_t>(sizelineinfo));
    ReadBytes(r, lineinfo.data(), lineinfo.size() * sizeof(int));
    p->linedefined = ReadInt(r);
    p->lastlinedefined = ReadInt(r);
    p->nups = ReadByte(r);
    p->numparams = ReadByte(r);
    p->is_vararg = ReadByte(r);
    p->maxstacksize = ReadByte(r);

    p->lineinfo = luaM_newvector(L, sizelineinfo, int);
    if (sizelineinfo > 0) std::memcpy(p->lineinfo, lineinfo.data(), lineinfo.size() * sizeof(int));
    p->sizelineinfo = sizelineinfo;
    p->code = luaM_newvector(L, sizecode, Instruction);
    if (sizecode > 0) std::memcpy(p->code, code.data(), code.size() * sizeof(Instruction));
    p->sizecode = sizecode;
    // The interpreter's own checker (which refuses a HALT: a read prototype has no halt table).
    if (sizecode == 0 || !luaG_checkcode(p)) {
        luaM_freearray(L, p->code, p->sizecode, Instruction);
        p->code = nullptr;
        p->sizecode = 0;
        Fail(r, "bad bytecode");
    }
    p->loading = 0; // complete: halts may go in now
}

void ReadUpval(Reader& r, int32_t ref) {
    lua_State* L = r.L;
    UpVal* uv = luaF_newupval(L);
    PushObject(L, obj2gco(uv), LUA_TUPVAL);
    Register(r, ref);
    ReadObject(r, Want::kValue);
    // A thread read inside the value may have reopened the upvalue: its slot then holds the value
    // already (the writer wrote the slot's own), and that slot may be one that the thread's
    // frames rely on, such as a frame's function.
    if (uv->v == &uv->u.value) {
        setobj(L, uv->v, L->top - 1);
        luaC_barrier(L, uv, L->top - 1);
    }
    lua_pop(L, 1);
}

// The prototype that a function has until its own is read: it returns at once, so calling the
// function meanwhile (from a restore function) does nothing.
Proto* Placeholder(Reader& r) {
    if (r.placeholder != nullptr) return r.placeholder;
    lua_State* L = r.L;
    Proto* p = luaF_newproto(L);
    PushObject(L, obj2gco(p), LUA_TPROTO);
    lua_replace(L, 4); // anchored for the whole read
    p->source = luaS_newliteral(L, "=?");
    p->maxstacksize = 2;
    p->code = luaM_newvector(L, 1, Instruction);
    p->code[0] = CREATE_ABC(OP_RETURN, 0, 1, 0);
    p->sizecode = 1;
    r.placeholder = p;
    return p;
}

void ReadClosure(Reader& r, int32_t ref) {
    lua_State* L = r.L;
    const int nups = ReadByte(r);
    Proto* placeholder = Placeholder(r);
    // The upvalues come first, so that the function is whole from the moment it exists.
    UpVal* upvals[UCHAR_MAX];
    for (int i = 0; i < nups; i++)
        upvals[i] = luaF_newupval(L);
    Closure* cl = luaF_newLclosure(L, nups, hvalue(gt(L)));
    cl->l.p = placeholder;
    for (int i = 0; i < nups; i++)
        cl->l.upvals[i] = upvals[i];
    setclvalue(L, L->top, cl);
    L->top++;
    Register(r, ref);

    ReadObject(r, Want::kProto);
    Proto* p = gco2p(gcvalue(L->top - 1));
    if (p->nups != nups) Fail(r, "upvalue count does not match the prototype");
    cl->l.p = p;
    luaC_objbarrier(L, cl, p);
    lua_pop(L, 1);
    for (int i = 0; i < nups; i++) {
        ReadObject(r, Want::kUpval);
        cl->l.upvals[i] = gco2uv(gcvalue(L->top - 1));
        luaC_objbarrier(L, cl, cl->l.upvals[i]);
        lua_pop(L, 1);
    }
    ReadObject(r, Want::kValue);
    if (lua_istable(L, -1)) {
        cl->l.env = hvalue(L->top - 1);
        luaC_objbarrier(L, cl, cl->l.env);
    } else if (!lua_isnil(L, -1)) {
        Fail(r, "bad function environment");
    }
    lua_pop(L, 1);
}

// The metatable record of a table or userdata on the stack below it.
void ReadMetatable(Reader& r) {
    lua_State* L = r.L;
    ReadObject(r, Want::kValue);
    if (lua_istable(L, -1)) {
        lua_setmetatable(L, -2);
    } else if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
    } else {
        Fail(r, "bad metatable");
    }
}

// Flag 1: the object is what its restore function returns.
void ReadSpecial(Reader& r, int32_t ref) {
    lua_State* L = r.L;
    ReadObject(r, Want::kValue);
    if (!lua_isfunction(L, -1)) Fail(r, "restore function expected");
    lua_call(L, 0, 1);
    StopCollector(r);
    Register(r, ref);
}

int32_t ReadFlag(Reader& r) {
    const int32_t flag = ReadInt(r);
    if (flag != 0 && flag != 1) Fail(r, "bad persistence flag");
    return flag;
}

void ReadTable(Reader& r, int32_t ref) {
    lua_State* L = r.L;
    if (ReadFlag(r) == 1) {
        ReadSpecial(r, ref);
        return;
    }
    lua_newtable(L);
    Register(r, ref);
    ReadMetatable(r);
    for (;;) {
        if (ReadObject(r, Want::kValue, true)) {
            lua_pop(L, 1);
            break;
        }
        if (lua_isnil(L, -1) || (lua_isnumber(L, -1) && std::isnan(lua_tonumber(L, -1))))
            Fail(r, "bad table key");
        ReadObject(r, Want::kValue);
        lua_rawset(L, -3);
    }
}

void ReadUserdata(Reader& r, int32_t ref) {
    lua_State* L = r.L;
    if (ReadFlag(r) == 1) {
        ReadSpecial(r, ref);
        return;
    }
    uint32_t size = 0;
    ReadBytes(r, &size, sizeof size);
    Need(r, size);
    void* block = lua_newuserdata(L, size);
    ReadBytes(r, block, size);
    Register(r, ref);
    ReadMetatable(r);
}

// The object on top of the stack, found through a reference, must be what the place wants.
void CheckWant(Reader& r, Want want) {
    const TValue* o = r.L->top - 1;
    switch (want) {
    case Want::kValue:
        if (ttype(o) > LUA_TTHREAD) Fail(r, "reference to a value expected");
        break;
    case Want::kProto:
        // A prototype still being read has no code yet and cannot be used.
        if (ttype(o) != LUA_TPROTO || gco2p(gcvalue(o))->sizecode == 0)
            Fail(r, "reference to a prototype expected");
        break;
    case Want::kUpval:
        if (ttype(o) != LUA_TUPVAL) Fail(r, "reference to an upvalue expected");
        break;
    }
}

bool TypeFits(int32_t type, Want want) {
    switch (want) {
    case Want::kValue: return (type >= LUA_TBOOLEAN && type <= LUA_TTHREAD) || type == kPermanent;
    case Want::kProto: return type == LUA_TPROTO;
    case Want::kUpval: return type == LUA_TUPVAL;
    }
    return false;
}

} // namespace

bool ReadObject(Reader& r, Want want, bool nilEnds) {
    lua_State* L = r.L;
    if (++r.depth > kMaxDepth) Fail(r, "object nested too deeply");
    luaL_checkstack(L, 4, "unpersist");
    const int32_t first = ReadInt(r);
    const int32_t ref = ReadInt(r);
    if (first == 0) {
        if (ref == 0) {
            if (want != Want::kValue && !nilEnds) Fail(r, "nil where an object is needed");
            lua_pushnil(L);
            r.depth--;
            return true;
        }
        if (ref < 0 || ref > r.count) Fail(r, "bad reference number");
        // nil for an object whose restore function has not returned yet
        lua_rawgeti(L, kReferences, ref);
        CheckWant(r, want);
        r.depth--;
        return false;
    }
    if (first != 1) Fail(r, "bad record");
    if (ref != static_cast<int64_t>(r.count) + 1) Fail(r, "bad reference number");
    r.count = ref;
    const int32_t type = ReadInt(r);
    if (!TypeFits(type, want)) Fail(r, "bad type");
    switch (type) {
    case LUA_TBOOLEAN: {
        const int32_t value = ReadInt(r);
        if (value != 0 && value != 1) Fail(r, "bad boolean");
        lua_pushboolean(L, value);
        Register(r, ref);
        break;
    }
    case LUA_TLIGHTUSERDATA: {
        void* pointer = nullptr;
        ReadBytes(r, &pointer, sizeof pointer);
        lua_pushlightuserdata(L, pointer);
        Register(r, ref);
        break;
    }
    case LUA_TNUMBER: {
        lua_Number number = 0;
        ReadBytes(r, &number, sizeof number);
        lua_pushnumber(L, number);
        Register(r, ref);
        break;
    }
    case LUA_TSTRING: {
        uint32_t size = 0;
        ReadBytes(r, &size, sizeof size);
        Need(r, size);
        lua_pushlstring(L, r.data + r.pos, size);
        r.pos += size;
        Register(r, ref);
        break;
    }
    case LUA_TTABLE: ReadTable(r, ref); break;
    case LUA_TFUNCTION: ReadClosure(r, ref); break;
    case LUA_TUSERDATA: ReadUserdata(r, ref); break;
    case LUA_TTHREAD: ReadThread(r, ref); break;
    case LUA_TPROTO: ReadProto(r, ref); break;
    case LUA_TUPVAL: ReadUpval(r, ref); break;
    case kPermanent:
        ReadObject(r, Want::kValue);
        lua_rawget(L, kPermanents);
        Register(r, ref);
        break;
    default: Fail(r, "bad type");
    }
    r.depth--;
    return false;
}

namespace {

// The collector stays stopped while objects are half built, and runs again afterwards (unless
// the script had stopped it), on an error too.
class CollectorPause {
public:
    explicit CollectorPause(lua_State* L) : g_(G(L)), wasRunning_(g_->GCthreshold != MAX_LUMEM) {
        g_->GCthreshold = MAX_LUMEM;
    }
    ~CollectorPause() {
        if (wasRunning_) g_->GCthreshold = g_->totalbytes;
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    global_State* g_;
    bool wasRunning_;
};

} // namespace

int Unpersist(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING) Raise(L, "%s expected, got %s", "string", luaL_typename(L, 2));
    luaL_checktype(L, kPermanents, LUA_TTABLE);
    lua_settop(L, 2);
    size_t size = 0;
    // The data string stays in its slot, so the bytes stay where they are for the whole read.
    const char* data = lua_tolstring(L, 2, &size);
    lua_newtable(L); // kReferences: number -> object
    lua_pushnil(L);  // the placeholder prototype, made when first needed
    CollectorPause pause(L);
    Reader r{L, data, size};
    ReadObject(r, Want::kValue);
    if (r.pos != r.size) Fail(r, "data after the root object");
    return 1;
}

} // namespace orvante::lua::pluto
