// Pair tests per second for a full battle: 96 characters of 16 damage spheres each against
// the 8 attack lines of one attacker, every primitive bound to its own bone matrix.
// Then spheres against spheres with a result, against Bullet's sphere-sphere collision
// algorithm on the same pairs in the same program (ratio = project time / Bullet time).
// The "resolved once" forms place every primitive once per pass and reuse it for each pair.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <memory>
#include <vector>

#include "BenchRatio.h"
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

// World forms resolved once for the pass: every primitive's points, then every pair.
template <size_t N, size_t M>
int64_t ResolvedPass(_GLCOLRES_T* res, const _GLCOL_T (&left)[N], const _GLCOL_T (&right)[M])
{
    static _GLCOLWORLD_T l[N], r[M];
    for (size_t i = 0; i < N; ++i) {
        GLCOL_ResolveWorld(&l[i], &left[i]);
    }
    for (size_t i = 0; i < M; ++i) {
        GLCOL_ResolveWorld(&r[i], &right[i]);
    }
    int64_t hits = 0;
    for (const _GLCOLWORLD_T& a : l) {
        for (const _GLCOLWORLD_T& b : r) {
            hits += GLCOL_CheckWorld(res, &a, &b);
        }
    }
    return hits;
}

void BM_AttackLinesVsDamageSpheresResolvedOnce(benchmark::State& state)
{
    Battle& b = TheBattle();
    _GLCOLRES_T res;
    int64_t hits = 0;
    for (auto _ : state) {
        hits += ResolvedPass(&res, b.lines, b.spheres);
        benchmark::DoNotOptimize(res);
    }
    const int64_t pairs = static_cast<int64_t>(state.iterations()) * kLines * kCharacters * kSpheres;
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
    state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AttackLinesVsDamageSpheresResolvedOnce);

// ---- Spheres against spheres, with Bullet as the peer ----

D3DXMATRIX gAttackBones[kLines];

// Eight attack spheres (a fist and weapon swing) against every damage sphere of the battle.
struct SphereBattle {
    _GLCOL_T attacks[kLines];

    SphereBattle()
    {
        for (int l = 0; l < kLines; ++l) {
            D3DXMatrixTranslation(&gAttackBones[l], -20.0f + 0.4f * l, 0.2f * l, 0.05f * l);
            MTXROOT_T root;
            MTXROOT_Clear(&root);
            MTXROOT_SetMatrix(&root, &gAttackBones[l]);
            const D3DXVECTOR3 offset(0.1f, 0.0f, 0.0f);
            GLCOL_SetSphere(&attacks[l], &root, &offset, 0.3f);
        }
    }
};

SphereBattle& TheSphereBattle()
{
    static SphereBattle battle;
    return battle;
}

// The same spheres as Bullet collision objects at the primitives' world places, one
// sphere-sphere algorithm (with its contact manifold) per attack sphere.
struct BulletPeer {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDispatcherInfo info;
    std::vector<std::unique_ptr<btSphereShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> attacks;
    std::vector<std::unique_ptr<btCollisionObject>> targets;
    std::vector<btCollisionAlgorithm*> algorithms;

    btCollisionObject* Add(std::vector<std::unique_ptr<btCollisionObject>>& list, const _GLCOL_T& prim)
    {
        D3DXVECTOR3 c;
        GLCOL_GetSphereWorldPos(&c, &prim);
        shapes.push_back(std::make_unique<btSphereShape>(prim.sphere.radius));
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shapes.back().get());
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(c.x, c.y, c.z));
        object->setWorldTransform(t);
        list.push_back(std::move(object));
        return list.back().get();
    }

    BulletPeer(const SphereBattle& s, const Battle& b)
    {
        for (const _GLCOL_T& prim : b.spheres) {
            Add(targets, prim);
        }
        for (const _GLCOL_T& prim : s.attacks) {
            btCollisionObject* attack = Add(attacks, prim);
            btCollisionObjectWrapper w0(nullptr, attack->getCollisionShape(), attack, attack->getWorldTransform(), -1, -1);
            btCollisionObjectWrapper w1(nullptr, targets[0]->getCollisionShape(), targets[0].get(),
                                        targets[0]->getWorldTransform(), -1, -1);
            algorithms.push_back(dispatcher.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS));
        }
    }
    ~BulletPeer()
    {
        for (btCollisionAlgorithm* algorithm : algorithms) {
            algorithm->~btCollisionAlgorithm();
            dispatcher.freeCollisionAlgorithm(algorithm);
        }
    }

    int64_t Pass()
    {
        int64_t contacts = 0;
        for (size_t a = 0; a < attacks.size(); ++a) {
            const btCollisionObject* attack = attacks[a].get();
            btCollisionObjectWrapper w0(nullptr, attack->getCollisionShape(), attack, attack->getWorldTransform(), -1, -1);
            for (const auto& target : targets) {
                btCollisionObjectWrapper w1(nullptr, target->getCollisionShape(), target.get(),
                                            target->getWorldTransform(), -1, -1);
                btManifoldResult result(&w0, &w1);
                algorithms[a]->processCollision(&w0, &w1, info, &result);
                contacts += result.getPersistentManifold()->getNumContacts();
            }
        }
        return contacts;
    }
};

// As a frame's attack check runs: every attack sphere against every damage sphere, each
// pair with its result; the world forms resolved once for the pass (resolving included in
// the time), Bullet's objects already at their places.
void BM_SpheresVsSpheresWithResultVsBullet(benchmark::State& state)
{
    SphereBattle& s = TheSphereBattle();
    Battle& b = TheBattle();
    BulletPeer peer(s, b);
    int64_t hits = 0;
    int64_t contacts = 0;
    _GLCOLRES_T res;
    bench::Interleaved(
        state,
        [&] {
            hits += ResolvedPass(&res, s.attacks, b.spheres);
            benchmark::DoNotOptimize(res);
        },
        [&] { contacts += peer.Pass(); });
    const int64_t pairs = static_cast<int64_t>(state.iterations()) * kLines * kCharacters * kSpheres;
    state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
    state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(contacts);
}
BENCHMARK(BM_SpheresVsSpheresWithResultVsBullet)->UseManualTime()->Repetitions(3);

// The same pairs through the per-pair check, which resolves both primitives every time.
void BM_SpheresVsSpheresPerPairCheckVsBullet(benchmark::State& state)
{
    SphereBattle& s = TheSphereBattle();
    Battle& b = TheBattle();
    BulletPeer peer(s, b);
    int64_t hits = 0;
    int64_t contacts = 0;
    _GLCOLRES_T res;
    bench::Interleaved(
        state,
        [&] {
            for (const _GLCOL_T& attack : s.attacks) {
                for (const _GLCOL_T& sphere : b.spheres) {
                    hits += GLCOL_Check(&res, &attack, &sphere);
                }
            }
            benchmark::DoNotOptimize(res);
        },
        [&] { contacts += peer.Pass(); });
    state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(contacts);
}
BENCHMARK(BM_SpheresVsSpheresPerPairCheckVsBullet)->UseManualTime()->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
