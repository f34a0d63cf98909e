// The coroutine part of unpersist. A thread's record gives its stack values, its call frames and
// its open upvalues as numbers; the interpreter would follow any of them blindly when the thread
// is resumed or inspected, so they are checked against the rebuilt stack and the functions in it
// before a single one is installed:
//
// - every frame: 0 <= func < base <= top, frames in stack order, func inside the stored values
//   and a function there; a C frame has base = func + 1; a Lua frame has the base its prototype's
//   parameters give and a saved position inside its code; the first frame is the thread's own;
// - the thread: top = the number of values, the current frame's base <= base <= top, the error
//   handler 0 or a stored slot, slot 0 nil, a known status;
// - a suspended (yielded) thread additionally exactly the shape that resuming relies on: Lua
//   frames each stopped at a call (a real instruction, not the data word of a SETLIST) whose
//   callee sits at the call's register and expects the call's result count, registers of the
//   prototype's size, and a C function (the yield) on top; a thread suspended inside a hook is
//   refused. A thread that has not started may only hold its function and arguments;
// - open upvalues: distinct, closed so far (not open in another thread), in distinct slots
//   below the top.
//
// Threads of any other status (dead by an error, or one that was resuming another) cannot be
// resumed; their frames only serve the debug library, which the checks above keep in bounds.
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "PlutoReader.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lopcodes.h"

namespace orvante::lua::pluto {
namespace {

struct Frame {
    int32_t base;
    int32_t func;
    int32_t top;
    int32_t nresults;
    int32_t pc;
};

struct OpenUpval {
    UpVal* uv;
    int32_t slot;
};

struct ThreadRecord {
    int32_t values = 0;
    std::vector<Frame> frames;
    int status = 0;
    int32_t base = 0;
    int32_t top = 0;
    int32_t errfunc = 0;
    std::vector<OpenUpval> open;
};

// Grows the thread's stack to hold slots 0..size, allocating through the reading thread (an
// allocation failure must raise its error there, where it is caught) and clearing the new slots.
void GrowStack(lua_State* L, lua_State* thread, int32_t size) {
    if (thread->stack_last - thread->stack >= size) return;
    const ptrdiff_t top = thread->top - thread->stack;
    const ptrdiff_t base = thread->base - thread->stack;
    std::vector<std::pair<ptrdiff_t, ptrdiff_t>> frames;
    std::vector<ptrdiff_t> frameTops;
    for (CallInfo* ci = thread->base_ci; ci <= thread->ci; ci++) {
        frames.emplace_back(ci->func - thread->stack, ci->base - thread->stack);
        frameTops.push_back(ci->top - thread->stack);
    }
    std::vector<ptrdiff_t> upvals;
    for (GCObject* o = thread->openupval; o != nullptr; o = ngcotouv(o)->next)
        upvals.push_back(ngcotouv(o)->v - thread->stack);
    const int oldSize = thread->stacksize;
    const int newSize = size + 1 + EXTRA_STACK;
    luaM_reallocvector(L, thread->stack, thread->stacksize, newSize, TValue);
    thread->stacksize = newSize;
    thread->stack_last = thread->stack + size;
    for (int i = oldSize; i < newSize; i++)
        setnilvalue(thread->stack + i);
    thread->top = thread->stack + top;
    thread->base = thread->stack + base;
    size_t i = 0;
    for (CallInfo* ci = thread->base_ci; ci <= thread->ci; ci++, i++) {
        ci->func = thread->stack + frames[i].first;
        ci->base = thread->stack + frames[i].second;
        ci->top = thread->stack + frameTops[i];
    }
    i = 0;
    for (GCObject* o = thread->openupval; o != nullptr; o = ngcotouv(o)->next)
        ngcotouv(o)->v = thread->stack + upvals[i++];
}

void GrowFrames(lua_State* L, lua_State* thread, int32_t count) {
    if (thread->size_ci > count) return;
    const ptrdiff_t current = thread->ci - thread->base_ci;
    luaM_reallocvector(L, thread->base_ci, thread->size_ci, count + 1, CallInfo);
    thread->size_ci = count + 1;
    thread->ci = thread->base_ci + current;
    thread->end_ci = thread->base_ci + thread->size_ci - 1;
}

// Script code (a restore function) may have reached the thread while its record was read.
void CheckUntouched(Reader& r, lua_State* thread, int32_t top) {
    if (thread->status != 0 || thread->ci != thread->base_ci || thread->openupval != nullptr ||
        thread->base != thread->stack + 1 || thread->top != thread->stack + top)
        Fail(r, "thread changed while it was read");
}

// Whether code[pc] is an instruction rather than the block number that follows a SETLIST.
bool IsInstruction(const Proto* p, int pc) {
    for (int i = 0; i < pc; i++) {
        const Instruction in = luaF_instruction(p, i);
        if (GET_OPCODE(in) == OP_SETLIST && GETARG_C(in) == 0 && ++i == pc) return false;
    }
    return true;
}

const Proto* LuaProto(const lua_State* thread, const Frame& f) {
    const Closure* cl = clvalue(thread->stack + f.func);
    return cl->c.isC ? nullptr : cl->l.p;
}

const char* CheckFrames(const lua_State* thread, const ThreadRecord& t, const Proto* placeholder) {
    const int64_t values = t.values;
    const int64_t topLimit = values + LUAI_MAXCSTACK + LUA_MINSTACK;
    const std::vector<Frame>& f = t.frames;
    if (f[0].func != 0 || f[0].base != 1 || f[0].pc != 0) return "bad call frame";
    if (!ttisnil(thread->stack)) return "bad thread stack";
    for (size_t i = 0; i < f.size(); i++) {
        const Frame& fr = f[i];
        if (fr.func < 0 || fr.func >= values || fr.base <= fr.func || fr.top < fr.base || fr.top > topLimit)
            return "bad call frame";
        if (i == 0) continue; // its result count means nothing
        if (fr.nresults < LUA_MULTRET || fr.nresults > LUAI_MAXCSTACK) return "bad call frame";
        if (fr.func < f[i - 1].base) return "bad call frame";
        const TValue* fn = thread->stack + fr.func;
        if (!ttisfunction(fn)) return "bad call frame";
        const Proto* p = LuaProto(thread, fr);
        if (p == nullptr) {
            if (fr.base != fr.func + 1 || fr.pc != 0) return "bad call frame";
            continue;
        }
        if (p == placeholder || p->sizecode == 0) return "bad call frame";
        const int64_t fixed = int64_t{fr.func} + 1;
        if ((p->is_vararg & VARARG_ISVARARG) ? fr.base < fixed + p->numparams : fr.base != fixed)
            return "bad call frame";
        if (fr.pc < 1 || fr.pc > p->sizecode) return "bad call frame";
    }
    const Frame& current = f.back();
    if (t.top != t.values || t.base < current.base || t.base > t.top) return "bad thread stack";
    if (t.errfunc != 0 && (t.errfunc < 1 || t.errfunc >= values)) return "bad thread stack";
    if (t.status == 0 && f.size() == 1) {
        // Not started (function and arguments) or finished.
        if (t.base != 1 || t.errfunc != 0) return "bad thread stack";
    } else if (t.status == LUA_YIELD) {
        const size_t n = f.size();
        if (n < 3 || t.errfunc != 0 || f[1].nresults != LUA_MULTRET) return "bad suspended thread";
        if (LuaProto(thread, current) != nullptr) return "thread suspended inside a hook";
        for (size_t i = 1; i + 1 < n; i++) {
            const Proto* p = LuaProto(thread, f[i]);
            if (p == nullptr || f[i].top != f[i].base + p->maxstacksize) return "bad suspended thread";
            const int at = f[i].pc - 1;
            if (!IsInstruction(p, at)) return "bad suspended thread";
            const Instruction call = luaF_instruction(p, at);
            const Frame& callee = f[i + 1];
            if (GET_OPCODE(call) == OP_CALL) {
                if (callee.nresults != GETARG_C(call) - 1) return "bad suspended thread";
            } else if (GET_OPCODE(call) == OP_TAILCALL && i + 2 == n) {
                if (callee.nresults != LUA_MULTRET) return "bad suspended thread";
            } else {
                return "bad suspended thread";
            }
            if (callee.func != f[i].base + GETARG_A(call)) return "bad suspended thread";
        }
    } else if (t.status != 0 && (t.status < LUA_ERRRUN || t.status > LUA_ERRERR)) {
        return "bad thread status";
    }
    return nullptr;
}

GCObject** RootLink(global_State* g, GCObject* o) {
    for (GCObject** link = &g->rootgc; *link != nullptr; link = &(*link)->gch.next)
        if (*link == o) return link;
    return nullptr;
}

const char* CheckOpenUpvals(lua_State* L, std::vector<OpenUpval>& open, int32_t values) {
    std::sort(open.begin(), open.end(),
              [](const OpenUpval& a, const OpenUpval& b) { return a.slot > b.slot; });
    for (size_t i = 0; i < open.size(); i++) {
        const OpenUpval& u = open[i];
        if (u.slot < 0 || u.slot >= values || (i > 0 && open[i - 1].slot == u.slot))
            return "bad open upvalue";
        if (u.uv->v != &u.uv->u.value || RootLink(G(L), obj2gco(u.uv)) == nullptr) return "bad open upvalue";
    }
    std::vector<UpVal*> distinct;
    for (const OpenUpval& u : open)
        distinct.push_back(u.uv);
    std::sort(distinct.begin(), distinct.end());
    if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end()) return "bad open upvalue";
    return nullptr;
}

// Nothing below can fail: everything was checked and allocated before.
void Install(lua_State* L, lua_State* thread, const ThreadRecord& t) {
    const std::vector<Frame>& f = t.frames;
    for (size_t i = 0; i < f.size(); i++) {
        CallInfo* ci = thread->base_ci + i;
        ci->func = thread->stack + f[i].func;
        ci->base = thread->stack + f[i].base;
        ci->top = thread->stack + f[i].top;
        ci->nresults = f[i].nresults;
        ci->tailcalls = 0;
        const Proto* p = i == 0 ? nullptr : LuaProto(thread, f[i]);
        ci->savedpc = p == nullptr ? nullptr : p->code + f[i].pc;
    }
    thread->ci = thread->base_ci + (f.size() - 1);
    thread->base = thread->stack + t.base;
    // The position of the running Lua frame lives in the thread; resuming a yield takes the
    // caller's from its frame.
    thread->savedpc = thread->ci->savedpc;
    thread->status = static_cast<lu_byte>(t.status);
    thread->errfunc = static_cast<ptrdiff_t>(t.errfunc) * static_cast<ptrdiff_t>(sizeof(TValue));

    // Reopen the upvalues: out of the collector's list of closed objects, into the thread's list
    // (highest slot first) and the list of all open upvalues, as the interpreter makes them.
    global_State* g = G(L);
    GCObject** tail = &thread->openupval;
    for (const OpenUpval& u : t.open) {
        GCObject* o = obj2gco(u.uv);
        GCObject** link = RootLink(g, o);
        *link = o->gch.next;
        if (g->sweepgc == &o->gch.next) g->sweepgc = link;
        u.uv->v = thread->stack + u.slot;
        u.uv->next = nullptr;
        *tail = o;
        tail = &u.uv->next;
        u.uv->u.l.prev = &g->uvhead;
        u.uv->u.l.next = g->uvhead.u.l.next;
        u.uv->u.l.next->u.l.prev = u.uv;
        g->uvhead.u.l.next = u.uv;
    }
}

} // namespace

void ReadThread(Reader& r, int32_t ref) {
    lua_State* L = r.L;
    lua_State* thread = lua_newthread(L);
    Register(r, ref);
    ThreadRecord t;
    t.values = ReadCount(r, kMinRecord, INT_MAX / 4);
    if (t.values < 1) Fail(r, "bad thread stack");
    GrowStack(L, thread, t.values);
    // Slot 0 belongs to the thread's own frame, whose base is slot 1: the thread's top stays at
    // or above that base, as the interpreter expects of a thread that may be resumed.
    for (int32_t i = 0; i < t.values; i++) {
        ReadObject(r, Want::kValue);
        CheckUntouched(r, thread, std::max(i, 1));
        GrowStack(L, thread, t.values);
        setobj2s(L, thread->stack + i, L->top - 1);
        if (i >= 1) thread->top = thread->stack + i + 1;
        lua_pop(L, 1);
    }
    const int32_t frames = ReadCount(r, 5 * sizeof(int32_t), LUAI_MAXCALLS);
    if (frames < 1) Fail(r, "bad call frame");
    t.frames.resize(static_cast<size_t>(frames));
    for (Frame& f : t.frames) {
        f.base = ReadInt(r);
        f.func = ReadInt(r);
        f.top = ReadInt(r);
        f.nresults = ReadInt(r);
        f.pc = ReadInt(r);
    }
    t.status = ReadByte(r);
    t.base = ReadInt(r);
    t.top = ReadInt(r);
    t.errfunc = ReadInt(r);
    // The upvalues stay anchored in the reference table.
    while (!ReadObject(r, Want::kUpval, true)) {
        UpVal* uv = gco2uv(gcvalue(L->top - 1));
        lua_pop(L, 1);
        t.open.push_back({uv, ReadInt(r)});
    }
    lua_pop(L, 1);

    CheckUntouched(r, thread, t.values);
    if (const char* problem = CheckFrames(thread, t, r.placeholder)) Fail(r, problem);
    if (const char* problem = CheckOpenUpvals(L, t.open, t.values)) Fail(r, problem);
    int32_t top = t.values;
    for (const Frame& f : t.frames)
        top = std::max(top, f.top);
    GrowStack(L, thread, top);
    GrowFrames(L, thread, frames);
    // Registers above the stored values start as nil (the interpreter's own stack is not cleared).
    for (int i = t.values; i < thread->stacksize; i++)
        setnilvalue(thread->stack + i);
    Install(L, thread, t);
}

} // namespace orvante::lua::pluto
