// Area allocation against jemalloc's own default arenas (malloc and free of this program,
// which links jemalloc) and against the C library's allocator, 16 B to 64 KiB, 1 to 8
// threads. Every iteration runs a batch (64 blocks, fewer above 16 KiB so that it holds at
// most 1 MiB) of the three allocators one after another, timed
// apart, so all see the same machine load; ratio = area time / jemalloc time, glibc_ratio =
// area time / glibc time (below 1 the area is faster).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "BenchRatio.h"
#include "Core/QZLMemory.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* p);

using QZL::Memory::Allocater;

namespace {

// A batch is 64 blocks, or fewer so that it holds at most 1 MiB: eight threads' batches
// then fit the area (18 MB) with room to spare.
constexpr int kMaxBatch = 64;
constexpr size_t kMaxBatchBytes = 1 << 20;
constexpr int kMaxThreads = 8;
static_assert(kMaxBatchBytes * kMaxThreads <= 0x1200000 / 2, "every thread's batch at once fits the area");

int BatchBlocks(size_t size)
{
    const size_t fit = kMaxBatchBytes / size;
    return fit < kMaxBatch ? static_cast<int>(fit) : kMaxBatch;
}

template <typename Alloc, typename Release>
void Batch(size_t size, int count, Alloc&& alloc, Release&& release)
{
    void* blocks[kMaxBatch];
    for (int i = 0; i < count; ++i) {
        blocks[i] = alloc(size);
        // Touch the block as a caller would.
        *static_cast<volatile char*>(blocks[i]) = 1;
    }
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < count; ++i) {
        release(blocks[i]);
    }
}

void BM_AreaVsJemallocVsGlibc(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const int count = BatchBlocks(size);
    double area = 0.0;
    double jem = 0.0;
    double glibc = 0.0;
    for (auto _ : state) {
        const double t0 = bench::Now();
        Batch(
            size, count, [](size_t n) { return Allocater::Malloc(n, QZL::Memory::AREA_TYPE_STL); },
            [](void* p) { Allocater::Free(p, QZL::Memory::AREA_TYPE_STL); });
        const double t1 = bench::Now();
        Batch(
            size, count, [](size_t n) { return malloc(n); }, [](void* p) { free(p); });
        const double t2 = bench::Now();
        Batch(
            size, count, [](size_t n) { return __libc_malloc(n); }, [](void* p) { __libc_free(p); });
        const double t3 = bench::Now();
        area += t1 - t0;
        jem += t2 - t1;
        glibc += t3 - t2;
        state.SetIterationTime(t1 - t0);
    }
    const double pairs = static_cast<double>(state.iterations()) * count;
    using benchmark::Counter;
    state.counters["area_ns"] = Counter(area / pairs * 1e9, Counter::kAvgThreads);
    state.counters["jemalloc_ns"] = Counter(jem / pairs * 1e9, Counter::kAvgThreads);
    state.counters["glibc_ns"] = Counter(glibc / pairs * 1e9, Counter::kAvgThreads);
    state.counters["ratio"] = Counter(jem > 0.0 ? area / jem : 0.0, Counter::kAvgThreads);
    state.counters["glibc_ratio"] = Counter(glibc > 0.0 ? area / glibc : 0.0, Counter::kAvgThreads);
}
BENCHMARK(BM_AreaVsJemallocVsGlibc)
    ->RangeMultiplier(4)
    ->Range(16, 64 << 10)
    ->ThreadRange(1, kMaxThreads)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
