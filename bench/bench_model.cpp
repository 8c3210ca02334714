// Skeleton and skinning work of a full battle: 96 characters of 60 bones each, every one
// posed by a motion each frame (keys evaluated, bones recomputed) and its skinning palette
// built for the effect.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"

namespace {

constexpr int kCharacters = 96;
constexpr int kBones = 60;
constexpr float kStep = 1.0f / 60.0f;

// One shared model: a spine of 12 bones with four limbs of 12 hanging off it; one mesh whose
// 60 skin records name every bone.
QZL::ModelData* MakeModel()
{
    QZL::ModelData* data = new (QZL::Memory::AREA_TYPE_SYS) QZL::ModelData();
    char name[16];
    char parent[16];
    for (int i = 0; i < kBones; ++i) {
        QZL::ModelData::BoneEntry entry;
        snprintf(name, sizeof(name), "bone%02d", i);
        int p = i == 0 ? -1 : (i % 12 == 0 ? (i / 12) * 2 : i - 1);
        snprintf(parent, sizeof(parent), "bone%02d", p);
        entry.name = name;
        entry.parent = p < 0 ? "RootNode" : parent;
        entry.kind = 1 + (i & 1);
        D3DXMatrixTranslation(&entry.matrix, 0.0f, 0.1f, 0.01f * (i % 5));
        data->mBones.push_back(entry);
    }
    QZL::ModelData::Mesh* mesh = new (QZL::Memory::AREA_TYPE_SYS) QZL::ModelData::Mesh("body", 0);
    for (int i = 0; i < kBones; ++i) {
        QZL::ModelData::SkinWeight* weight = new (QZL::Memory::AREA_TYPE_SYS) QZL::ModelData::SkinWeight();
        weight->boneName = data->mBones[i].name;
        weight->weights[i] = 1.0f;
        mesh->skinWeights.push_back(weight);
    }
    data->mMeshes.push_back(mesh);
    return data;
}

// A looping motion with three Euler keys and two translation keys on every bone.
QZL::AnimationData* MakeMotion(float amplitude)
{
    QZL::AnimationData* motion = new (QZL::Memory::AREA_TYPE_SYS) QZL::AnimationData();
    motion->mFps = 30.0f;
    motion->mLength = 2.0f;
    char name[16];
    for (int i = 0; i < kBones; ++i) {
        snprintf(name, sizeof(name), "bone%02d", i);
        QZL::AnimationData::Node* node = new (QZL::Memory::AREA_TYPE_SYS) QZL::AnimationData::Node(name);
        for (int axis = 0; axis < 3; ++axis) {
            node->keys[QZL::AnimationData::ROT_X + axis] = {
                {0.0f, 0.0f, ""}, {1.0f, amplitude * (axis + 1), ""}, {2.0f, 0.0f, ""}};
        }
        node->keys[QZL::AnimationData::TRANS_Y] = {{0.0f, 0.1f, ""}, {2.0f, 0.2f, ""}};
        motion->mNodes.push_back(node);
    }
    return motion;
}

struct Battle {
    QZL::ModelData* data;
    QZL::AnimationData* walk;
    QZL::AnimationData* run;
    std::vector<QZL::Model*> models;
    std::vector<QZL::AnimationController*> controllers;

    Battle() : data(MakeModel()), walk(MakeMotion(0.3f)), run(MakeMotion(0.6f))
    {
        for (int c = 0; c < kCharacters; ++c) {
            QZL::Model* model = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(data, nullptr);
            QZL::AnimationController* controller = new (QZL::Memory::AREA_TYPE_APP) QZL::AnimationController(model);
            controller->AddMotion(0, walk);
            controller->AddMotion(1, run);
            controller->Play(0, true, true, 0.01f * c);
            D3DXMATRIX world;
            D3DXMatrixTranslation(&world, c * 1.5f - 70.0f, 0.0f, 0.0f);
            model->SetWorldMatrix(&world);
            models.push_back(model);
            controllers.push_back(controller);
        }
    }
    ~Battle()
    {
        for (int c = 0; c < kCharacters; ++c) {
            delete controllers[c];
            delete models[c];
        }
        delete walk;
        delete run;
        delete data;
    }
};

Battle& GetBattle()
{
    static Battle* battle = new Battle();
    return *battle;
}

// World and skin matrices of every bone, as after game code moved a bone.
void BM_SkeletonUpdate(benchmark::State& state)
{
    Battle& battle = GetBattle();
    for (auto _ : state) {
        for (QZL::Model* model : battle.models) {
            model->GetSkelton()->UpdateMatrix(nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_SkeletonUpdate)->Unit(benchmark::kMicrosecond);

// One frame of motion playback: keys evaluated for every bone, then the skeleton.
void BM_MotionUpdate(benchmark::State& state)
{
    Battle& battle = GetBattle();
    for (auto _ : state) {
        for (QZL::AnimationController* controller : battle.controllers) {
            controller->Update(kStep);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_MotionUpdate)->Unit(benchmark::kMicrosecond);

// The same while every character cross-fades between two motions: each iteration is one
// frame, and every character starts a new fade (0.2 s, 12 frames) every 12 frames. The plain
// update of a second battle runs interleaved as the peer: ratio = fade frame / plain frame.
void BM_MotionUpdateCrossFade(benchmark::State& state)
{
    constexpr int kFadeFrames = 12;
    Battle& battle = GetBattle();
    static Battle* plain = new Battle();
    int frame = 0;
    bench::Interleaved(
        state,
        [&] {
            const bool start = frame++ % kFadeFrames == 0;
            for (QZL::AnimationController* controller : battle.controllers) {
                if (start) {
                    controller->Play(controller->GetMotionId() == 0 ? 1 : 0, true, true, 0.0f);
                }
                controller->Update(kStep);
            }
        },
        [&] {
            for (QZL::AnimationController* controller : plain->controllers) {
                controller->Update(kStep);
            }
        });
    state.SetItemsProcessed(state.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_MotionUpdateCrossFade)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The same switches with the fade turned off as the peer: both battles play the same motions
// and pay the same switches, so the ratio is what the fade alone costs.
void BM_MotionUpdateCrossFadeSameSwitches(benchmark::State& state)
{
    constexpr int kFadeFrames = 12;
    static Battle* fading = new Battle();
    static Battle* cutting = [] {
        Battle* battle = new Battle();
        for (QZL::AnimationController* controller : battle->controllers) {
            controller->SetBlend(false, 0.2f);
        }
        return battle;
    }();
    int frame = 0;
    const auto run = [](Battle* battle, bool start) {
        for (QZL::AnimationController* controller : battle->controllers) {
            if (start) {
                controller->Play(controller->GetMotionId() == 0 ? 1 : 0, true, true, 0.0f);
            }
            controller->Update(kStep);
        }
    };
    bool start = false;
    bench::Interleaved(
        state,
        [&] {
            start = frame++ % kFadeFrames == 0;
            run(fading, start);
        },
        [&] { run(cutting, start); });
    state.SetItemsProcessed(state.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_MotionUpdateCrossFadeSameSwitches)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Skinning palettes handed to the effect: one matrix per skin record of each mesh.
void BM_SkinningPalette(benchmark::State& state)
{
    Battle& battle = GetBattle();
    D3DXMATRIX palette[QZL::Model::PALETTE_MAX];
    for (auto _ : state) {
        for (QZL::Model* model : battle.models) {
            benchmark::DoNotOptimize(model->BuildPalette(0, palette));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_SkinningPalette)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
