// Pair tests per second for a full battle: 96 characters of 16 damage spheres each against
// the 8 attack lines of one attacker, every primitive bound to its own bone matrix.
#include <benchmark/benchmark.h>

#include "Collision/GLCol.h"

namespace {

constexpr int kCharacters = 96;
constexpr int kSpheres = 16;
constexpr int kLines = 8;

// Bone matrices in static storage: matrix references hold 4-byte addresses.
D3DXMATRIX gSphereBones[kCharacters * kSpheres];
D3DXMATRIX gLineBones[kLines * 2];

struct Battle {
    _GLCOL_T spheres[kCharacters * kSpheres];
    _GLCOL_T lines[kLines];

    Battle()
    {
        // Characters stand along X as on a side-view stage, spheres stacked up each body.
        for (int c = 0; c < kCharacters; ++c) {
            for (int s = 0; s < kSpheres; ++s) {
                D3DXMATRIX* bone = &gSphereBones[c * kSpheres + s];
                D3DXMatrixTranslation(bone, c * 1.5f - 20.0f, 0.1f * s, (s % 3) * 0.1f);
                MTXROOT_T root;
                MTXROOT_Clear(&root);
                MTXROOT_SetMatrix(&root, bone);
                const D3DXVECTOR3 offset(0.0f, 0.05f, 0.0f);
                GLCOL_SetSphere(&spheres[c * kSpheres + s], &root, &offset, 0.2f);
            }
        }
        // A weapon swing fanning out in front of the attacker, near a few of the characters.
        for (int l = 0; l < kLines; ++l) {
            D3DXMATRIX* hand = &gLineBones[l * 2];
            D3DXMATRIX* tip = &gLineBones[l * 2 + 1];
            D3DXMatrixTranslation(hand, -20.0f + 0.2f * l, 1.0f, 0.0f);
            D3DXMatrixTranslation(tip, -18.5f + 0.3f * l, 0.4f + 0.15f * l, 0.1f);
            MTXROOT_T r1, r2;
            MTXROOT_Clear(&r1);
            MTXROOT_Clear(&r2);
            MTXROOT_SetMatrix(&r1, hand);
            MTXROOT_SetMatrix(&r2, tip);
            GLCOL_SetLine(&lines[l], &r1, nullptr, &r2, nullptr, 0.1f);
        }
    }
};

Battle& TheBattle()
{
    static Battle battle;
    return battle;
}

// As the attack check runs: the line first, the damage sphere second, with a result.
void BM_AttackLinesVsDamageSpheres(benchmark::State& state)
{
    Battle& b = TheBattle();
    _GLCOLRES_T res;
    int64_t hits = 0;
    for (auto _ : state) {
        for (const _GLCOL_T& line : b.lines) {
            for (const _GLCOL_T& sphere : b.spheres) {
                hits += GLCOL_Check(&res, &line, &sphere);
            }
        }
        benchmark::DoNotOptimize(res);
    }
    const int64_t pairs = static_cast<int64_t>(state.iterations()) * kLines * kCharacters * kSpheres;
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
    state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AttackLinesVsDamageSpheres);

// The same pairs asking only for the answer.
void BM_AttackLinesVsDamageSpheresNoResult(benchmark::State& state)
{
    Battle& b = TheBattle();
    int64_t hits = 0;
    for (auto _ : state) {
        for (const _GLCOL_T& line : b.lines) {
            for (const _GLCOL_T& sphere : b.spheres) {
                hits += GLCOL_Check(nullptr, &line, &sphere);
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    const int64_t pairs = static_cast<int64_t>(state.iterations()) * kLines * kCharacters * kSpheres;
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AttackLinesVsDamageSpheresNoResult);

}  // namespace

BENCHMARK_MAIN();
