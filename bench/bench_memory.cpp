// Area allocation against the C library's allocator, small blocks, one and two threads.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Core/QZLMemory.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* p);

using QZL::Memory::Allocater;

namespace {

constexpr int kBatch = 64;

void AreaMallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = Allocater::Malloc(size, QZL::Memory::AREA_TYPE_STL);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) {
            Allocater::Free(blocks[i], QZL::Memory::AREA_TYPE_STL);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void LibcMallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            blocks[i] = __libc_malloc(size);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) {
            __libc_free(blocks[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

BENCHMARK(AreaMallocFree)->Arg(16)->Arg(64)->Arg(256)->Threads(1)->Threads(2);
BENCHMARK(LibcMallocFree)->Arg(16)->Arg(64)->Arg(256)->Threads(1)->Threads(2);

BENCHMARK_MAIN();
