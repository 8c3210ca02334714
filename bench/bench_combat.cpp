// The hit pass of one frame: 96 characters all attacking (each line crossing the whole field)
// and 64 shots flying through them, with the attack ticks, hit tests and hit processing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Action/ActionCtrl.h"
#include "Action/AtkCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Action/ChrDamage.h"
#include "Action/Shot/Shot.h"
#include "Core/QZLSystem.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZSCmd/QZSCmd.h"
#include "QzsAsm.h"
#include "Utility/QZLNumFunction.h"

#include "BenchGame.h"

namespace {

// Builds one crowd of fighters and measures a frame in which their attacks and the shots are
// ticked, tested and processed. SetUpWorld runs once, when the benchmark's static list is still
// empty, and its fighters live on between runs; Swing and Fire restart the attacks and shots each
// time the benchmark function is entered. These matrices and the three shot records sit at
// namespace scope because spheres and shots are set up with their addresses, which must outlast a
// single run.
D3DXMATRIX g_body[CHR_MAX];
_SHOTDEF_T g_def;
_SHOTMOTION_T g_motion;
_SHOTATTACK_T g_attack;

// The script only waits and jumps back to its label, so it has no end to reach however long the
// benchmark runs.
void Register(const char* path)
{
    const qzsasm::Result r = qzsasm::Assemble(".header 1, 4, 16\nloop:\n    wait 1\n    jmp loop\n");
    const std::vector<uint8_t> bytes = qzsasm::Complement(r.code);
    QZL::IO::FileManager::RegistFromMemory(QZL::Path(path), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The world once: the pool full of fighters, each with a body sphere and a line across the field.
void SetUpWorld(std::vector<_CHR_T*>* chrs)
{
    NUM_InitTables();
    TSK_Init();
    QZSCmd_Init();
    GLDX_SetTimerVSync(true);
    if (!QZL::System::getInstance()) QZL::System::Create();
    QZL::IO::FileManager::Create();
    QZL::IO::Resource::ResourceManager::Create();
    QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::QZSReadCallback());
    GCtrl::Create();
    GCtrl::GetInstance()->Init();
    ActionCtrl::Create();
    ActionCtrl::GetInstance()->Reset();
    CHR_TableInit();
    CHRRESOURCE_Init();
    Register("data/script/chr/Nivella/Nivella.qzs");
    Register("data/script/chr/Enemy00/Enemy00.qzs");
    for (int i = 0; i < CHR_MAX; ++i) {
        ActSetupChr setup;
        setup.mKind = i == 0 ? 1 : 2;
        // Neighbours alternate between groups 0 and 1, which spreads both groups over the whole
        // field.
        setup.mGroup = i % 2;
        setup.mValue = 0;
        setup.mLinkPart = 0;
        _CHR_T* c = CHR_Create(i == 0 ? 0 : -1, &setup);
        if (!c) break;
        CHR_Init(c);
        // Spaces the fighters evenly: of 96, fighter 48 stands at x = 0 and fighter 95 at 2.9375,
        // inside the attack line's span of -4 to 4. The spheres are centred at the line's height
        // of 1, so the line runs through each of them.
        const float x = -3.0f + 6.0f * static_cast<float>(i) / static_cast<float>(CHR_MAX);
        c->pos[0] = x;
        c->timeScale = 1.0f;
        c->status.hp = c->status.maxHp = 1.0e9f;
        D3DXMatrixTranslation(&g_body[i], x, 1.0f, 0.0f);
        MTXROOT_T ref;
        MTXROOT_SetMatrix(&ref, &g_body[i]);
        GLCOL_SetSphere(&c->dmgPrim[0], &ref, nullptr, 0.3f);
        chrs->push_back(c);
    }
    bench::StillShot(&g_def, &g_motion, &g_attack);
}

// Every attack line open-ended across the field, every victim hit again each frame.
void Swing(const std::vector<_CHR_T*>& chrs)
{
    for (_CHR_T* c : chrs) {
        _ATKCTRL_T* b = &c->atkCtrl;
        ATKCTRL_Begin(b, c->action, 0.0f, 0.0f, -1.0f);
        // Set after ATKCTRL_Begin, so nothing that call writes can replace it.
        b->rehitInterval = 0.0f;
        const D3DXVECTOR3 from(-4.0f, 1.0f, 0.0f), to(4.0f, 1.0f, 0.0f);
        ATKCTRL_SetPrimLine(b, nullptr, &from, nullptr, &to, 0.05f);
    }
}

void Fire(const std::vector<_CHR_T*>& chrs)
{
    for (int i = 0; i < SHOT_NUM; ++i) {
        // Owners are taken in turn; the modulo wraps only when there are fewer fighters than
        // shots, and it needs at least one fighter.
        _SHOT_T* s = SHOT_Req(&g_def, chrs[static_cast<size_t>(i) % chrs.size()]);
        if (!s) break;
        s->pMotion = &g_motion;
        s->pAttack = &g_attack;
        s->startOfs = D3DXVECTOR3(-3.0f + 0.1f * static_cast<float>(i), 1.0f, 0.0f);
        SHOT_Start(s);
    }
}

void BM_HitPass96Chr64Shots(benchmark::State& state)
{
    static std::vector<_CHR_T*> chrs;
    if (chrs.empty()) SetUpWorld(&chrs);
    Swing(chrs);
    SHOT_Clear();
    TSK_Init();
    Fire(chrs);
    // The attack's hit count runs on from its start: each frame adds what that frame hit.
    const int64_t before = chrs[1]->atkCtrl.hitCount;
    for (auto _ : state) {
        for (_CHR_T* c : chrs) {
            ATKCTRL_Update(&c->atkCtrl, 1.0f);
            ATKCTRL_UpdatePos(&c->atkCtrl);
            CHR_CheckHits(c);
        }
        for (int i = 0; i < SHOT_NUM; ++i) SHOT_Task(&SHOT_Get(i)->task, 0);
        // Drops the hit stop left by this frame's hits, so the next iteration does not start with
        // it.
        ActionCtrl::GetInstance()->ClearHitStop();
    }
    const int64_t hits = chrs[1]->atkCtrl.hitCount - before;
    state.counters["chr"] = static_cast<double>(chrs.size());
    state.counters["hits/frame"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HitPass96Chr64Shots)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
