// Interleaved comparison with a peer: every benchmark iteration runs the project's work and
// the peer's same work once each, timed apart, so that both see the same machine load. The
// reported time is the project's; the counters give both times and their ratio
// (project / peer: below 1 the project is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

namespace bench {

// Monotonic seconds (<chrono> does not build under the CP932 execution character set).
inline double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Project, typename Peer>
void Interleaved(benchmark::State& state, Project&& project, Peer&& peer)
{
    double projectSeconds = 0.0;
    double peerSeconds = 0.0;
    for (auto _ : state) {
        const double t0 = Now();
        project();
        const double t1 = Now();
        peer();
        const double t2 = Now();
        projectSeconds += t1 - t0;
        peerSeconds += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["project_ms"] = projectSeconds / n * 1e3;
    state.counters["peer_ms"] = peerSeconds / n * 1e3;
    state.counters["ratio"] = peerSeconds > 0.0 ? projectSeconds / peerSeconds : 0.0;
}

}  // namespace bench
