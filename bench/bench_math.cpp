// Matrix and vector function throughput.
#include <benchmark/benchmark.h>

#include "Utility/QZLMathFunction.h"

namespace {

// Every input matrix comes from here: a rotation from three radian angles plus a translation, with
// no scale, so it can be inverted. Seed 1 gives yaw 0.3, pitch 1.2, roll -0.7 and translation (1,
// 2, -1); another seed gives another matrix.
D3DXMATRIX SampleMatrix(float seed) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, 0.3f * seed, 0.2f + seed, -0.7f * seed);
    // These must follow the rotation call, which writes the whole matrix and would clear the
    // translation row.
    m._41 = seed;
    m._42 = 2.0f * seed;
    m._43 = -seed;
    return m;
}

void BM_D3DXMatrixMultiply(benchmark::State& state) {
    D3DXMATRIX a = SampleMatrix(1.0f), b = SampleMatrix(2.0f), out;
    for (auto _ : state) {
        D3DXMatrixMultiply(&out, &a, &b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3DXMatrixMultiply);

void BM_D3DXMatrixInverse(benchmark::State& state) {
    D3DXMATRIX a = SampleMatrix(1.5f), out;
    for (auto _ : state) {
        D3DXMatrixInverse(&out, nullptr, &a);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3DXMatrixInverse);

void BM_VEC3_Transform(benchmark::State& state) {
    D3DXMATRIX m = SampleMatrix(1.0f);
    D3DXVECTOR3 v(1.0f, 2.0f, 3.0f), out;
    for (auto _ : state) {
        VEC3_Transform(&out, &m, &v);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_VEC3_Transform);

void BM_VEC3_DirectionTo(benchmark::State& state) {
    D3DXVECTOR3 from(1.0f, 2.0f, 3.0f), to(-4.0f, 5.0f, 0.5f), out;
    for (auto _ : state) {
        // Both the return value and the output vector count as used, so neither can be dropped as
        // dead work.
        benchmark::DoNotOptimize(VEC3_DirectionTo(&out, &from, &to));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_VEC3_DirectionTo);

void BM_VEC3_FromAngles(benchmark::State& state) {
    // Runs once, ahead of the loop, so its cost stays out of the timing.
    NUM_InitTables();
    D3DXVECTOR3 out;
    float a = 0.0f;
    for (auto _ : state) {
        VEC3_FromAngles(&out, 0, a, 37.0f);
        benchmark::DoNotOptimize(out);
        // The angle goes 0, 1.5, 3 and so on, so a result cannot be carried over from the pass
        // before.
        a += 1.5f;
    }
}
BENCHMARK(BM_VEC3_FromAngles);

void BM_VEC3_ToAngles(benchmark::State& state) {
    D3DXVECTOR3 v(0.3f, -0.5f, 0.8f), out;
    for (auto _ : state) {
        VEC3_ToAngles(&out, &v);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_VEC3_ToAngles);

void BM_MTX_RotationYawPitchRoll(benchmark::State& state) {
    D3DXVECTOR3 angles(10.0f, 20.0f, 30.0f);
    D3DXMATRIX out;
    for (auto _ : state) {
        MTX_RotationYawPitchRoll(&out, &angles);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MTX_RotationYawPitchRoll);

void BM_MTX_RotateLocal(benchmark::State& state) {
    D3DXMATRIX m = SampleMatrix(1.0f);
    for (auto _ : state) {
        // The matrix is passed in place and not reset, so each pass starts from what the last one
        // left.
        MTX_RotateLocal(&m, 1, 1.0f);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_MTX_RotateLocal);

void BM_MTX_Slerp(benchmark::State& state) {
    D3DXMATRIX a = SampleMatrix(1.0f), b = SampleMatrix(2.0f), out;
    for (auto _ : state) {
        MTX_Slerp(&out, &a, &b, 0.3f);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MTX_Slerp);

void BM_MTX_FromDirection(benchmark::State& state) {
    // The length is sqrt(0.98), about 0.99, so the input is not exactly a unit vector.
    D3DXVECTOR3 dir(0.3f, 0.5f, 0.8f);
    D3DXMATRIX m;
    for (auto _ : state) {
        MTX_FromDirection(&m, 1, &dir, true);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_MTX_FromDirection);

void BM_MTX_Decompose(benchmark::State& state) {
    D3DXMATRIX m = SampleMatrix(1.0f);
    D3DXVECTOR3 pos, angles, scale;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MTX_Decompose(&m, &pos, &angles, &scale));
        benchmark::DoNotOptimize(angles);
    }
}
BENCHMARK(BM_MTX_Decompose);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
