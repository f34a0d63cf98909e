// A Lua workload (recursive calls, table churn, string building) on our interpreter, which
// carries the breakpoint extension and the stop check, against the same Lua 5.1.5 from the same
// Debian source without them (with our mended faults), in one run: the extensions must cost
// next to nothing while no halt is planted and no check is installed. A third case plants a
// halt on a line that never runs, the cost of breakpoints that wait elsewhere. Both
// interpreters define the same lua_* symbols, so each lives in a shared module of its own
// (tests/support/lua/LuaVmModule.h) that this program loads.
//
// The engine's own Lua state carries the stop check, which asks the engine's stop check every
// few thousand instructions and when a C function returns after the look alarm has ticked (in
// an engine call that runs 25 ms or more): the last cases run the workload there through the
// engine's call, with the program's alarm installed, with the check and without it, the
// engine's check doing what the window's does (the request count and the coarse clock at every
// question) and no stop asked for. Those give the check's cost, on its own and against the
// stock interpreter.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <lua.hpp>

#include "BenchCheck.h"
#include "BenchRatio.h"
#include "core/Clock.h"
#include "core/StopRequest.h"
#include "engine/Orvante.h"
#include "lua/LookAlarm.h"
#include "lua/Lua.h"
#include "platform/posix/PosixAlarm.h"
#include "platform/posix/PosixClock.h"
#include "support/lua/LuaVmModule.h"

namespace {

constexpr const char* kChunkName = "@workload.lua";

// workload(n) runs the mix n times and returns a checksum that both interpreters must agree on.
constexpr const char* kWorkload = R"lua(
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function churn(n)
  local queue, sum = {}, 0
  for i = 1, n do
    table.insert(queue, { id = i, weight = i % 7 })
    if #queue > 48 then
      local item = table.remove(queue, 1)
      sum = sum + item.id * item.weight
    end
  end
  while #queue > 0 do sum = sum + table.remove(queue).id end
  return sum
end

local function build(n)
  local parts, line = {}, ""
  for i = 1, n do
    line = line .. string.char(97 + i % 26)
    if #line > 32 then line = "" end
    parts[#parts + 1] = string.format("%d:%s=%.3f", i, line, i / 7)
  end
  return #table.concat(parts, ";")
end

function workload(n)
  local total = 0
  for _ = 1, n do
    total = total + fib(17) + churn(1500) + build(800)
  end
  return total
end

function __halt__()
  error("a halt was reached")
end

function never_called()
  local unused = 0
  unused = unused + 1 -- halt here
  return unused
end
)lua";

struct Interpreter {
    const LuaVmApi* api = nullptr;
    LuaVm* vm = nullptr;
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "lua_vm: %s\n", message.c_str());
    std::exit(1);
}

// Loads a module (every one keeps its own interpreter) and starts an interpreter on the
// workload.
Interpreter Load(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) Fail(dlerror());
    auto entry = reinterpret_cast<LuaVmEntryPoint>(dlsym(module, kLuaVmEntryPoint));
    if (!entry) Fail(std::string(path) + " has no " + kLuaVmEntryPoint);
    Interpreter lua{entry(), nullptr};
    lua.vm = lua.api->open();
    if (!lua.vm) Fail("no Lua state");
    if (const char* error = lua.api->run(lua.vm, kWorkload, kChunkName)) Fail(error);
    return lua;
}

void Check(const Interpreter& lua, const char* chunk) {
    if (const char* error = lua.api->run(lua.vm, chunk, "=check")) Fail(error);
}

double Workload(const Interpreter& lua) {
    double checksum = 0;
    if (const char* error = lua.api->call(lua.vm, "workload", 1, &checksum)) Fail(error);
    return checksum;
}

int HaltLine() {
    std::string chunk = kWorkload;
    size_t at = chunk.find("-- halt here");
    int line = 1;
    for (size_t i = 0; i < at; ++i)
        line += chunk[i] == '\n';
    return line;
}

struct Interpreters {
    Interpreter patched = Load(LUA_VM_PATCHED_MODULE);
    Interpreter stock = Load(LUA_VM_STOCK_MODULE);
    Interpreter halted = Load(LUA_VM_PATCHED_MODULE);

    Interpreters() {
        // Each module must run its own interpreter, not whichever came first in the process.
        Check(patched, "assert(debug.sethalt, 'the patched interpreter has no debug.sethalt')");
        Check(stock, "assert(debug.sethalt == nil, 'the stock interpreter has debug.sethalt')");
        const std::string plant = "assert(debug.sethalt('" + std::string(kChunkName) + "', " +
                                  std::to_string(HaltLine()) + "), 'no halt planted') " +
                                  "assert(#debug.gethalts() == 1)";
        Check(halted, plant.c_str());
        Check(patched, "assert(#debug.gethalts() == 0)");
        const double expected = Workload(stock);
        if (Workload(patched) != expected || Workload(halted) != expected)
            Fail("the interpreters disagree on the workload's checksum");
    }
};

Interpreters& Lua() {
    static Interpreters interpreters;
    return interpreters;
}

// Timed by the processor time the run took: on a shared machine the wall time mostly measures
// what else ran on the core, which is several times the difference sought here. The workload
// is single-threaded, so on an idle machine the two are the same.
void Run(benchmark::State& state, const Interpreter& lua) {
    double checksum = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        checksum = Workload(lua);
        state.SetIterationTime(double(std::clock() - start) / CLOCKS_PER_SEC);
        benchmark::DoNotOptimize(checksum);
    }
}

// The engine's interpreter (linked into this program, apart from the modules' copies), with
// the stop check that the engine puts on it, or with none.
struct EngineLua {
    COrvante engine;
    lua_StopCheck stopCheck = nullptr;

    EngineLua() {
        // As the program's clock and the window's check: the requests and the coarse clock at
        // every question, the window's messages every 100 ms.
        SetCoarseClock(PosixCoarseTimeMs);
        SetLookAlarmFactory(CreatePosixAlarm);
        engine.SetStopCheck([last = GetCoarseTimeMs()]() mutable {
            if (StopRequestCount() > 0) return true;
            const uint64_t now = GetCoarseTimeMs();
            if (now - last >= 100) last = now;
            return false;
        });
        stopCheck = lua_getstopcheck(State());
        RequireStep(stopCheck == nullptr, "the engine's Lua state carries the stop check");
        RequireStep(engine.Lua().DoString(kWorkload), "the workload runs in the engine's Lua");
        RequireStep(engine.Lua().DoString("function run_workload() checksum = workload(1) end"),
                    "the engine's call of the workload is defined");
        if (Workload(true) != Workload(false)) Fail("the check changes the workload's checksum");
    }
    lua_State* State() { return engine.Lua().State(); }
    double Workload(bool checked) {
        lua_State* L = State();
        lua_setstopcheck(L, checked ? stopCheck : nullptr, CLua::kInstructionsPerStopCheck);
        // As the engine calls Lua, which is where the check asks.
        if (engine.Lua().CallFunction("run_workload")) Fail(engine.Lua().ResultText());
        lua_getglobal(L, "checksum");
        const double checksum = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return checksum;
    }
};

EngineLua& Engine() {
    static EngineLua lua;
    return lua;
}

void RunEngine(benchmark::State& state, bool checked) {
    double checksum = 0;
    for (auto _ : state) {
        const std::clock_t start = std::clock();
        checksum = Engine().Workload(checked);
        state.SetIterationTime(double(std::clock() - start) / CLOCKS_PER_SEC);
        benchmark::DoNotOptimize(checksum);
    }
}

void BM_StockLua(benchmark::State& state) { Run(state, Lua().stock); }
void BM_PatchedLua(benchmark::State& state) { Run(state, Lua().patched); }
void BM_PatchedLuaHaltElsewhere(benchmark::State& state) { Run(state, Lua().halted); }
BENCHMARK(BM_StockLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchedLua)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchedLuaHaltElsewhere)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_EngineLuaStopCheck(benchmark::State& state) { RunEngine(state, true); }
void BM_EngineLuaNoCheck(benchmark::State& state) { RunEngine(state, false); }
BENCHMARK(BM_EngineLuaStopCheck)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLuaNoCheck)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    Lua();
    Engine();
    // A 2 % difference is within one run's noise on a shared machine: unless told otherwise,
    // the cases take turns in random order over several repetitions, and each counts with its
    // fastest (BenchRatio.h).
    std::string repetitions = "--benchmark_repetitions=12";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    bool chosen = false;
    for (int i = 1; i < argc; ++i)
        chosen = chosen || std::string(argv[i]).starts_with("--benchmark_repetitions");
    if (!chosen) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    int count = int(args.size());
    args.push_back(nullptr);
    return RunBenchmarksWithRatios(
        count, args.data(),
        {{"patched / stock Lua, no halt", "BM_PatchedLua/manual_time", "BM_StockLua/manual_time"},
         {"patched / stock Lua, a halt elsewhere", "BM_PatchedLuaHaltElsewhere/manual_time",
          "BM_StockLua/manual_time"},
         {"engine's Lua, stop check / none", "BM_EngineLuaStopCheck/manual_time",
          "BM_EngineLuaNoCheck/manual_time"},
         {"engine's Lua with its stop check / stock Lua", "BM_EngineLuaStopCheck/manual_time",
          "BM_StockLua/manual_time"}});
}
