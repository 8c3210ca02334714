// Script machine speed: a tight arithmetic loop as a script, against the same loop in
// plain C++. Items are executed script instructions (three per loop pass, the same count
// for the C++ loop), so items_per_second compares instruction rates directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/QZLMemory.h"
#include "QZS/QZS.h"
#include "QZSCmd/QZSCmd.h"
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
        int32_t count = kPasses;
        benchmark::DoNotOptimize(count);
        do {
            r7 += 3;
            r8 ^= r7;
        } while (--count != 0);
        benchmark::DoNotOptimize(r8);
    }
    state.SetItemsProcessed(state.iterations() * (3 * static_cast<int64_t>(kPasses) + 3));
}
BENCHMARK(BM_NativeArithmeticLoop);

}  // namespace

BENCHMARK_MAIN();
