// A benchmark program's own flags (--name=N), taken out of the command line before Google
// Benchmark reads the rest, and the run on what is left.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

// Every "<prefix>N" of the command line goes to *value (the last one holds); returns the rest.
inline std::vector<char*> TakeFlag(int argc, char** argv, const char* prefix, int* value)
{
    const size_t length = strlen(prefix);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], prefix, length) == 0) {
            *value = atoi(argv[i] + length);
        } else {
            rest.push_back(argv[i]);
        }
    }
    return rest;
}

// Runs the registered benchmarks with the given command line; 1 when it holds a flag that
// Google Benchmark does not know.
inline int RunBenchmarks(std::vector<char*> args)
{
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
