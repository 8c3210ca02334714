// Script machine speed: a tight arithmetic loop as a script, against the same loop in
// plain C++. Items are executed script instructions (three per loop pass, the same count
// for the C++ loop), so items_per_second compares instruction rates directly.
// Then four workloads run as scripts and as Lua 5.4 in the same program, interleaved: the
// ratio counter is script time / Lua time.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/QZLMemory.h"
#include "QZS/QZS.h"
#include "QZSCmd/QZSCmd.h"
#include "BenchRatio.h"
#include "QzsAsm.h"

namespace {

constexpr int kPasses = 100000;

// Loop body: add, xor, counted jump; then the end.
const char* const kLoop =
    ".header 1, 4, 16\n"
    "    mov cnt, #100000\n"
    "top: i.add r7, r7, #3\n"
    "    i.xor r8, r8, r7\n"
    "    djnz top\n"
    "    mov [work], r8\n"
    "    end\n";

unsigned int* BuildImage(const char* source)
{
    qzsasm::Result result = qzsasm::Assemble(source);
    if (!result.ok) {
        fprintf(stderr, "%s", result.ErrorText().c_str());
        abort();
    }
    void* image = QZL::Memory::Allocater::Malloc(result.code.size(), QZL::Memory::AREA_TYPE_SYS);
    memcpy(image, result.code.data(), result.code.size());
    return static_cast<unsigned int*>(image);
}

void BM_ScriptArithmeticLoop(benchmark::State& state)
{
    QZSCmd_Init();
    unsigned int* image = BuildImage(kLoop);
    QZS_T qzs = {};
    QZS_Setup(&qzs, image, 0, nullptr, "bench");
    SREG_T* thread = &qzs.pReg.Get()[1];
    const uint32_t entry = thread->r[SREG_PC];
    for (auto _ : state) {
        thread->r[SREG_PC] = entry;
        thread->r[7] = 0;
        thread->r[8] = 0;
        QZS_Exec(&qzs);
        benchmark::DoNotOptimize(qzs.pWork.Get()[0]);
    }
    state.SetItemsProcessed(state.iterations() * (3 * static_cast<int64_t>(kPasses) + 3));
    QZS_Release(&qzs);
    QZL::Memory::Allocater::Free(image, QZL::Memory::AREA_TYPE_SYS);
}
BENCHMARK(BM_ScriptArithmeticLoop);

// The same loop in C++: the counter, the sum and the running xor are kept in registers.
void BM_NativeArithmeticLoop(benchmark::State& state)
{
    for (auto _ : state) {
        uint32_t r7 = 0;
        uint32_t r8 = 0;
        // Read through a volatile: the compiler cannot fold the trip count. (DoNotOptimize on
        // the counter left it 0 in the sanitizer build: four billion passes, then an overflow.)
        const volatile int32_t passes = kPasses;
        int32_t count = passes;
        do {
            r7 += 3;
            r8 ^= r7;
        } while (--count != 0);
        benchmark::DoNotOptimize(r8);
    }
    state.SetItemsProcessed(state.iterations() * (3 * static_cast<int64_t>(kPasses) + 3));
}
BENCHMARK(BM_NativeArithmeticLoop);

// ---- The same work as a script and in Lua ----

struct Workload {
    const char* script;  // thread 1 leaves its answer in work word 0
    const char* lua;     // defines run(), which returns the answer
    bool integer;        // both answers are the same integer
};

const Workload kIntLoop = {
    ".header 1, 4, 16\n"
    "    mov cnt, #1000000\n"
    "top: i.add r7, r7, #3\n"
    "    i.xor r8, r8, r7\n"
    "    djnz top\n"
    "    mov [work], r8\n"
    "    end\n",
    "function run() local r7, r8 = 0, 0\n"
    "  for i = 1, 1000000 do r7 = r7 + 3; r8 = r8 ~ r7 end\n"
    "  return r8 end\n",
    true};

const Workload kFloatLoop = {
    ".header 1, 4, 16\n"
    "    mov cnt, #1000000\n"
    "    f.mov r8, #0.5\n"
    "    f.mov r9, #1.0\n"
    "top: f.mul r7, r7, r8\n"
    "    f.add r7, r7, r9\n"
    "    djnz top\n"
    "    mov [work], r7\n"
    "    end\n",
    "function run() local x, a, b = 0.0, 0.5, 1.0\n"
    "  for i = 1, 1000000 do x = x * a + b end\n"
    "  return x end\n",
    false};

const Workload kCallLoop = {
    ".header 1, 4, 16\n"
    "    mov cnt, #1000000\n"
    "top: call f\n"
    "    djnz top\n"
    "    end\n"
    "f:  ret\n",
    "local function f() end\n"
    "function run() for i = 1, 1000000 do f() end return 0 end\n",
    true};

// fib(n) with n in r1, the answer in r2; r1 is kept on the stack across the first call.
const Workload kFibRec = {
    ".header 1, 4, 512\n"
    "    mov r1, #32\n"
    "    call fib\n"
    "    mov [work], r2\n"
    "    end\n"
    "fib: i.cmp r1, #2\n"
    "    jge rec\n"
    "    mov r2, r1\n"
    "    ret\n"
    "rec: push r1\n"
    "    i.sub r1, r1, #1\n"
    "    call fib\n"
    "    pop r1\n"
    "    push r2\n"
    "    i.sub r1, r1, #2\n"
    "    call fib\n"
    "    pop r10\n"
    "    i.add r2, r2, r10\n"
    "    ret\n",
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
    "function run() return fib(32) end\n",
    true};

class LuaPeer {
public:
    explicit LuaPeer(const char* source) : mL(luaL_newstate())
    {
        luaL_openlibs(mL);
        if (luaL_dostring(mL, source) != LUA_OK) {
            fprintf(stderr, "lua: %s\n", lua_tostring(mL, -1));
            abort();
        }
    }
    ~LuaPeer() { lua_close(mL); }
    double Run()
    {
        lua_getglobal(mL, "run");
        if (lua_pcall(mL, 0, 1, 0) != LUA_OK) {
            fprintf(stderr, "lua: %s\n", lua_tostring(mL, -1));
            abort();
        }
        const double v = lua_tonumber(mL, -1);
        lua_pop(mL, 1);
        return v;
    }

private:
    lua_State* mL;
};

void RunAgainstLua(benchmark::State& state, const Workload& w)
{
    QZSCmd_Init();
    unsigned int* image = BuildImage(w.script);
    QZS_T qzs = {};
    QZS_Setup(&qzs, image, 0, nullptr, "bench");
    SREG_T* thread = &qzs.pReg.Get()[1];
    const SREG_T start = *thread;
    LuaPeer lua(w.lua);
    // Both sides must compute the same thing before their times mean anything.
    QZS_Exec(&qzs);
    const double luaAnswer = lua.Run();
    if (w.integer && static_cast<double>(qzs.pWork.Get()[0]) != luaAnswer) {
        fprintf(stderr, "script answer %u, Lua answer %.0f\n", qzs.pWork.Get()[0], luaAnswer);
        abort();
    }
    bench::Interleaved(
        state,
        [&] {
            *thread = start;
            QZS_Exec(&qzs);
            benchmark::DoNotOptimize(qzs.pWork.Get()[0]);
        },
        [&] { benchmark::DoNotOptimize(lua.Run()); });
    QZS_Release(&qzs);
    QZL::Memory::Allocater::Free(image, QZL::Memory::AREA_TYPE_SYS);
}

void BM_VsLua_IntAddXorCountedJump(benchmark::State& state)
{
    RunAgainstLua(state, kIntLoop);
}
void BM_VsLua_FloatMulAdd(benchmark::State& state)
{
    RunAgainstLua(state, kFloatLoop);
}
void BM_VsLua_CallReturn(benchmark::State& state)
{
    RunAgainstLua(state, kCallLoop);
}
void BM_VsLua_RecursiveFib32(benchmark::State& state)
{
    RunAgainstLua(state, kFibRec);
}
BENCHMARK(BM_VsLua_IntAddXorCountedJump)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_VsLua_FloatMulAdd)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_VsLua_CallReturn)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_VsLua_RecursiveFib32)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
