// Speed of the random generator, its short forms and the FNV-1 name hash.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Utility/QZLNumFunction.h"
#include "Utility/QZLRandom.h"

namespace {

void BM_RandomNext(benchmark::State& state)
{
    // Made once outside the loop, so construction is not timed and each pass goes on from the
    // state the last one left.
    QZL::Random random;
    for (auto _ : state) {
        benchmark::DoNotOptimize(random.Next());
    }
}
BENCHMARK(BM_RandomNext);

void BM_RandomNextInt(benchmark::State& state)
{
    QZL::Random random;
    for (auto _ : state) {
        benchmark::DoNotOptimize(random.NextInt(-100, 100));
    }
}
BENCHMARK(BM_RandomNextInt);

void BM_RandomNextFloat(benchmark::State& state)
{
    QZL::Random random;
    for (auto _ : state) {
        benchmark::DoNotOptimize(random.NextFloat(-1.0f, 1.0f));
    }
}
BENCHMARK(BM_RandomNextFloat);

void BM_NumRandFloat(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(NUM_RandFloat(0.0f, 360.0f));
    }
}
BENCHMARK(BM_NumRandFloat);

void BM_RandomSeed(benchmark::State& state)
{
    QZL::Random random;
    uint32_t seed = 1;
    for (auto _ : state) {
        // A new seed on each pass (1, 2, 3 and so on), so what is timed is a reseed plus one draw.
        random.Seed(seed++);
        benchmark::DoNotOptimize(random.Next());  // includes the first regeneration
    }
}
BENCHMARK(BM_RandomSeed);

// Texture-name sized keys and longer blocks.
void BM_HashFNV1(benchmark::State& state)
{
    // The length comes from the Arg values below and must not exceed the 4096 bytes of data.
    const size_t length = static_cast<size_t>(state.range(0));
    char data[4096];
    // The letters A to Z repeat, so data[26] is 'A' again.
    for (size_t i = 0; i < sizeof(data); ++i) data[i] = static_cast<char>('A' + i % 26);
    for (auto _ : state) {
        benchmark::DoNotOptimize(HashFNV1(data, length));
    }
    // Lets the library report bytes per second, which makes the three lengths comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_HashFNV1)->Arg(16)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
