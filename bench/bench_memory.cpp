// Area allocation against jemalloc's own default arenas (malloc and free of this program,
// which links jemalloc) and against the C library's allocator, 16 B to 64 KiB, 1 to 8
// threads. An iteration is a batch of 64 blocks (fewer above 16 KiB, so that it holds at
// most 1 MiB) taken and given back. Each allocator has a timed run of its own, so its
// iteration count follows its own time (the C library's allocator trims its heap on nearly
// every free on a second thread: it would take an hour at the area's count). The three
// runs of a size and thread count follow one another, the area's first; the peers' rows
// give ratio = area time / peer time (below 1 the area is faster), the area's time being the
// mean of its repetitions in this same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "BenchArgs.h"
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

struct AreaBlocks {
    static void* Take(size_t n) { return Allocater::Malloc(n, QZL::Memory::AREA_TYPE_STL); }
    static void Give(void* p) { Allocater::Free(p, QZL::Memory::AREA_TYPE_STL); }
};
struct JemallocBlocks {
    static void* Take(size_t n) { return malloc(n); }
    static void Give(void* p) { free(p); }
};
struct GlibcBlocks {
    static void* Take(size_t n) { return __libc_malloc(n); }
    static void Give(void* p) { __libc_free(p); }
};

// The area's nanoseconds per block by size and thread count: every thread of every
// repetition adds its own, and the peers' runs divide by their count. Only the runs with
// the most iterations count: the shorter ones before them are the library's trials of the
// iteration count, which start cold.
constexpr int kSizes = 7;  // 16 B to 64 KiB, by fours
struct AreaTime {
    benchmark::IterationCount iterations;
    double sum;
    int count;
};
AreaTime s_areaTimes[kSizes][kMaxThreads + 1];
std::mutex s_areaTimesLock;

int SizeIndex(size_t size)
{
    return (__builtin_ctzll(size) - 4) / 2;
}

template <typename Blocks>
void BM_Blocks(benchmark::State& state)
{
    constexpr bool kArea = std::is_same_v<Blocks, AreaBlocks>;
    const size_t size = static_cast<size_t>(state.range(0));
    const int count = BatchBlocks(size);
    double seconds = 0.0;
    for (auto _ : state) {
        void* blocks[kMaxBatch];
        const double t0 = bench::Now();
        for (int i = 0; i < count; ++i) {
            blocks[i] = Blocks::Take(size);
            // Touch the block as a caller would.
            *static_cast<volatile char*>(blocks[i]) = 1;
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < count; ++i) {
            Blocks::Give(blocks[i]);
        }
        const double t1 = bench::Now();
        seconds += t1 - t0;
        state.SetIterationTime(t1 - t0);
    }
    const double ns = seconds / (static_cast<double>(state.iterations()) * count) * 1e9;
    using benchmark::Counter;
    state.counters["ns"] = Counter(ns, Counter::kAvgThreads);
    std::lock_guard<std::mutex> guard(s_areaTimesLock);
    AreaTime& area = s_areaTimes[SizeIndex(size)][state.threads()];
    if (kArea) {
        if (state.iterations() > area.iterations) {
            area = AreaTime{state.iterations(), 0.0, 0};
        }
        if (state.iterations() == area.iterations) {
            area.sum += ns;
            ++area.count;
        }
    } else if (area.count > 0) {
        // The area's time over the mean of the threads' times: each thread gives its time over
        // the area's, and the library averages these and inverts the mean.
        state.counters["ratio"] = Counter(ns * area.count / area.sum, Counter::kAvgThreads | Counter::kInvert);
    }
}

void Register(const char* name, void (*run)(benchmark::State&), size_t size)
{
    benchmark::RegisterBenchmark(name, run)
        ->Arg(static_cast<int64_t>(size))
        ->ThreadRange(1, kMaxThreads)
        ->UseManualTime();
}

}  // namespace

int main(int argc, char** argv)
{
    for (size_t size = 16; size <= (64 << 10); size *= 4) {
        Register("BM_Area", BM_Blocks<AreaBlocks>, size);
        Register("BM_Jemalloc", BM_Blocks<JemallocBlocks>, size);
        Register("BM_Glibc", BM_Blocks<GlibcBlocks>, size);
    }
    return bench::RunBenchmarks(std::vector<char*>(argv, argv + argc));
}
