/*
 * Keeps a fixed pool of reward drops and runs each from launch to fade-out under a single task.
 * JUWEL_Req splits a reward into drops and JUWEL_Spawn gives each a free record; JUWEL_Task then
 * steps the used records through Update, which moves a drop, draws it to the player and calls
 * JUWEL_Collect on touch. The same task queues Draw, which turns the pool into one vertex batch
 * per pass. A record is taken while its JUWEL_USE bit is set, and clearing its flags frees it.
 * JUWEL_Init must run first, since it links the task that drives all of this.
 */
#include "Action/Juwel.h"

#include <cmath>
#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/Stage/Stage.h"
#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "Config/SaveData.h"
#include "Debug/QZLLogger.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLMtxRoot.h"
#include "Graphics/QZLTexture.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

const float kEps = 0.0001f;
// A drop left lying starts to fade at age 1200 and is freed at 1230. A collected drop has its age
// set to 1200, so both go through the same ending of 30 units.
const float kCollectedAge = 1200.0f;
const float kEndAge = 1230.0f;

struct KindRow {
    int32_t mana;
    float size;
    float u, v;
    int32_t se;
};
const KindRow kKinds[JUWEL_KIND_NUM] = {
    {1, 0.2f, 0.6875f, 0.1875f, 9},   {5, 0.3f, 0.75f, 0.1875f, 9},  {10, 0.3f, 0.8125f, 0.1875f, 9},
    {50, 0.35f, 0.875f, 0.1875f, 9},  {0, 0.3f, 0.75f, 0.1875f, 10}, {0, 0.3f, 0.8125f, 0.1875f, 10},
    {0, 0.35f, 0.875f, 0.1875f, 10},
};
const float kCollectedU = 0.9375f;
const float kCollectedV = 0.1875f;
const float kCell = 0.0625f;

struct {
    TSK_T task;
    _JUWEL_T pool[JUWEL_NUM];
    bool initialised;
} s_juwel;

float DeltaTime()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    return action ? action->GetDeltaTime() : 1.0f;
}

int32_t State()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    return action ? action->mState : 0;
}

// The player in slot 0 when she is there and not knocked out.
_CHR_T* Player()
{
    _CHR_T* p = CHR_GetBySlot(0);
    return (p && CHR_IsPlayer(p) && !(p->statusFlags & (CHR_ST_DOWN | CHR_ST_POOLED))) ? p : nullptr;
}

// Advances one drop by dt: flight or drift first, then size, spin and alpha, then the player test,
// and the age last. The player test follows the move, so a drop that drifts into reach is
// collected in the same step.
void Update(_JUWEL_T* j, float dt)
{
    if (!(j->flags & JUWEL_COLLECTED)) {
        j->pos[0] += j->vx * dt;
        if (STAGE_GetCurrent()) j->pos[0] = NUM_ClampFloat(j->pos[0], STAGE_GetMinX(), STAGE_GetMaxX());
        if (std::fabs(j->vx) + std::fabs(j->vy) > kEps && !(j->flags & JUWEL_DRIFT)) {
            j->vy -= 0.005f * dt;
            j->pos[1] += j->vy * dt;
            // The floor is asked for only while the drop falls, so a rising drop is not snapped up
            // onto it.
            if (j->vy <= 0.0f) {
                _STAGE_FLOOR_T floor;
                const D3DXVECTOR3 at(j->pos[0], j->pos[1], j->pos[2]);
                STAGE_QueryFloor(&floor, &at, nullptr);
                const float ground = floor.height + 0.3f;
                if (j->pos[1] < ground) {
                    j->pos[1] = ground;
                    j->flags |= JUWEL_LANDED;
                    // Each bounce halves the speeds: a fall at -0.08 leaves at 0.04. Spin is
                    // halved too but kept at a magnitude of at least 1, so 1.5 becomes 1 and not
                    // 0.75, and a turning drop goes on turning.
                    j->vx *= 0.5f;
                    j->vy *= -0.5f;
                    j->spin *= 0.5f;
                    if (j->spin > kEps && j->spin < 1.0f) j->spin = 1.0f;
                    if (j->spin < -kEps && j->spin > -1.0f) j->spin = -1.0f;
                    if (std::fabs(j->vy) <= kEps) j->vx = j->vy = 0.0f;
                }
            }
        }
        // Drift takes the place of gravity, and its bit stays set until the record is freed. While
        // there is no player the drop just keeps its height.
        if (j->flags & JUWEL_DRIFT) {
            if (_CHR_T* p = Player()) {
                D3DXVECTOR3 d(p->pos[0] - j->pos[0], p->pos[1] + 0.8f - j->pos[1], p->pos[2] - j->pos[2]);
                const float len = D3DXVec3Length(&d);
                if (len > kEps) {
                    // The step is limited to the distance left, so the drop cannot overshoot: at
                    // drift 0.24 and dt 1 with 0.1 left, it moves 0.1. Drift starts at 0 and gains
                    // 0.002 a step, reaching its cap after 120 steps.
                    const float step = std::fmin(j->drift * dt, len);
                    for (int i = 0; i < 3; ++i) j->pos[i] += (&d.x)[i] / len * step;
                }
                j->drift = std::fmin(j->drift + 0.002f, 0.24f);
            }
        }
    }
    if (j->flags & JUWEL_COLLECTED) {
        // A collected drop swells as it fades: size 0.3 at age 1200, 0.6 at 1215, and towards 0.9
        // at the end.
        j->size = j->age <= kCollectedAge ? 0.3f : 0.3f * (1.0f + 2.0f * (j->age - kCollectedAge) / 30.0f);
    } else {
        // The pulse repeats every 30 units of age: the factor climbs from 0.75 at k 0 to 1.25 at k
        // 15 and is back at about 0.78 at k 29, so the wrap to 0.75 is no larger than any other
        // step.
        const int k = static_cast<int>(j->age) % 30;
        const float pulse = k < 16 ? 0.75f + static_cast<float>(k) / 15.0f * 0.5f
                                   : 1.25f - static_cast<float>(k - 15) / 15.0f * 0.5f;
        j->size = kKinds[j->kind].size * pulse;
    }
    j->rot[2] += j->spin * dt;
    j->alpha = j->age < kCollectedAge ? 1.0f : 1.0f - (j->age - kCollectedAge) / 30.0f;
    if (!(j->flags & JUWEL_COLLECTED)) {
        if (_CHR_T* p = Player()) {
            const D3DXVECTOR3 d(p->pos[0] - j->pos[0], p->pos[1] + 0.8f - j->pos[1], p->pos[2] - j->pos[2]);
            const float dist = D3DXVec3Length(&d);
            // A drop must have touched the floor once before a player within 2.5 attracts it,
            // which lets it pop out and fall first. From state 5 on neither condition is needed.
            if (((j->flags & JUWEL_LANDED) && dist < 2.5f) || State() >= 5) j->flags |= JUWEL_DRIFT;
            if (dist < 0.3f) {
                // The reward is paid once: JUWEL_COLLECTED closes this branch and the movement on
                // later steps, leaving only the fade.
                JUWEL_Collect(j->kind);
                j->age = kCollectedAge;
                j->flags |= JUWEL_COLLECTED;
                j->spin = 0.0f;
                QZL::Sound* sound = QZL::Sound::getInstance();
                if (QZL::SoundChannel* ch = sound ? sound->play(kKinds[j->kind].se, 0) : nullptr) {
                    ch->setPosition(D3DXVECTOR3(j->pos[0], j->pos[1], j->pos[2]), nullptr, 3.4028235e38f, 1.0f);
                    COMMONDATA_ApplyStageSoundFX(ch, 1.0f);
                }
            }
        }
    }
    j->age += dt;
    if (j->age >= kEndAge) j->flags = 0;
}

// The member order must match kFVF: position, diffuse colour, one texture coordinate pair.
struct JuwelVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
const DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// One pass of the drops (_JUWEL_Draw): 0 the drops themselves, 1 their glow.
void DrawPass(int pass)
{
    _GL2DOBJ_T* texture = GLTEX_Find("IF00_JP");
    if (!texture) {
        QZL::Logger::Print("_JUWEL_Draw: テクスチャ取得失敗\n");
        return;
    }
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    _GLCAM_T* camera = renderer ? renderer->getCamera(0) : nullptr;
    if (!camera) return;
    const D3DXMATRIX viewInverse = *GLCAM_GetViewInverse(camera);
    // Six vertices for each pool record, so a full pool of 256 drops fits in 1536. Both passes can
    // share the buffer because DrawPrimitiveUP is done with the data when it returns.
    static JuwelVertex quads[JUWEL_NUM * 6];
    int n = 0;
    const float scale = pass == 0 ? 1.0f : 2.0f;
    const float alphaRate = pass == 0 ? 1.0f : 0.25f;
    for (const _JUWEL_T& j : s_juwel.pool) {
        if (!(j.flags & JUWEL_USE)) continue;
        D3DXMATRIX m = viewInverse;
        const D3DXVECTOR3 angles(j.rot[0], j.rot[1], j.rot[2]);
        MTX_RotateYawPitchRoll(&m, &viewInverse, &angles);
        // The rows of the inverse view matrix, turned by the drop's own angles, give the quad's
        // right and up axes, so it faces the screen while it spins.
        const D3DXVECTOR3 x = D3DXVECTOR3(m._11, m._12, m._13) * (j.size * scale);
        const D3DXVECTOR3 y = D3DXVECTOR3(m._21, m._22, m._23) * (j.size * scale);
        const D3DXVECTOR3 c(j.pos[0], j.pos[1], j.pos[2]);
        const bool collected = (j.flags & JUWEL_COLLECTED) != 0;
        const float u = collected ? kCollectedU : kKinds[j.kind].u;
        const float v = collected ? kCollectedV : kKinds[j.kind].v;
        // With j.alpha at 0.5 and an opaque colour, the first pass gets alpha 127 and the glow, at
        // a quarter of that rate, 31.
        const float a = NUM_ClampFloat(j.alpha * alphaRate, 0.0f, 1.0f) * static_cast<float>(j.color >> 24);
        const uint32_t colour = (static_cast<uint32_t>(a) << 24) | (j.color & 0xFFFFFF);
        const D3DXVECTOR3 p[4] = {c - x + y, c + x + y, c - x - y, c + x - y};
        const float uv[4][2] = {{u, v}, {u + kCell, v}, {u, v + kCell}, {u + kCell, v + kCell}};
        const int order[6] = {0, 1, 2, 2, 1, 3};
        for (int k : order) quads[n++] = {p[k].x, p[k].y, p[k].z, colour, uv[k][0], uv[k][1]};
    }
    if (n == 0) return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GLDX_GetDevice()->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, pass == 0 ? 1 : 0);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(pass == 0 ? GLDX_BLEND_HALF : GLDX_BLEND_ADD);
    GLDX_SetFVF(kFVF);
    GLDX_SetTexture(0, texture->texture);
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(n / 3), quads, sizeof(JuwelVertex));
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    GLDX_SetTexture(0, nullptr);
}

void Draw(void*)
{
    DrawPass(0);
    DrawPass(1);
}

void FreeAll()
{
    for (_JUWEL_T& j : s_juwel.pool) j.flags = 0;
}

}  // namespace

// A repeated call returns at once; going on would wipe live drops and link the same task node
// twice.
void JUWEL_Init()
{
    if (s_juwel.initialised) return;
    memset(s_juwel.pool, 0, sizeof(s_juwel.pool));
    TSK_InsertAfter(TSK_GetMarker(JUWEL_TASK_MARKER), &s_juwel.task, JUWEL_Task);
    s_juwel.initialised = true;
}

void JUWEL_Term()
{
    if (!s_juwel.initialised) return;
    TSK_Unlink(&s_juwel.task);
    s_juwel.initialised = false;
    // The drops' entry kept for a paused group goes with them.
    QZL::Renderer::ForgetDrawEntries(nullptr, Draw);
}

_JUWEL_T* JUWEL_Get(int index)
{
    return index >= 0 && index < JUWEL_NUM ? &s_juwel.pool[index] : nullptr;
}

// From state 5 on no drops appear: the amount is credited directly and healFlags has no effect.
// Otherwise the amount is split from the largest value down, which keeps the number of records
// low: 67 becomes one 50, one 10, one 5 and two 1s.
void JUWEL_Req(int32_t amount, const float* position, uint32_t healFlags)
{
    if (State() > 4) {
        SAVEDATA_AddMana(amount);
        return;
    }
    static const int32_t kValues[4] = {50, 10, 5, 1};
    static const int32_t kKindOf[4] = {3, 2, 1, 0};
    for (int i = 0; i < 4 && amount > 0; ++i) {
        const int32_t n = amount / kValues[i];
        if (n > 0) JUWEL_Spawn(n, position, kKindOf[i]);
        amount -= n * kValues[i];
    }
    for (int i = 0; i < 3; ++i) {
        if (healFlags & (1u << i)) JUWEL_Spawn(1, position, 4 + i);
    }
}

void JUWEL_Spawn(int32_t count, const float* position, int32_t kind)
{
    if (kind < 0 || kind >= JUWEL_KIND_NUM) return;
    for (int32_t n = 0; n < count; ++n) {
        _JUWEL_T* free = nullptr;
        for (_JUWEL_T& j : s_juwel.pool) {
            if (!(j.flags & JUWEL_USE)) {
                free = &j;
                break;
            }
        }
        // Here n drops are already placed and count - n are not. With count 5, kind 1 and room for
        // two, 5 * 3 = 15 is credited.
        if (!free) {
            // A full pool: a jewel's worth goes to the wallet at once, a heal piece is dropped.
            SAVEDATA_AddMana(kKinds[kind].mana * (count - n));
            return;
        }
        memset(free, 0, sizeof(*free));
        free->flags = JUWEL_USE;
        free->kind = kind;
        for (int i = 0; i < 3; ++i) free->pos[i] = position[i];
        free->vx = NUM_RandFloat(-0.05f, 0.05f);
        free->vy = NUM_RandFloat(0.05f, 0.16f);
        free->spin = NUM_RandFloat(-30.0f, 30.0f);
        free->size = kKinds[kind].size;
        free->color = 0xFFFFFFFF;
        free->alpha = 1.0f;
    }
}

// Credits the kind's mana, then for kinds 4 to 6 heals at the rate picked by kind - 4. Difficulty
// 0 doubles the rate, so the quarter piece asks for 0.5 and the full piece for 2.0. With no player
// to heal it stops after the mana.
void JUWEL_Collect(int32_t kind)
{
    if (kind < 0 || kind >= JUWEL_KIND_NUM) return;
    SAVEDATA_AddMana(kKinds[kind].mana);
    if (kind < 4) return;
    _CHR_T* p = Player();
    if (!p) return;
    static const float kRates[3] = {0.25f, 0.5f, 1.0f};
    float rate = kRates[kind - 4];
    GCtrl* game = GCtrl::GetInstance();
    if (game && game->mDifficulty == 0) rate *= 2.0f;
    CHRSTATUS_AddHPRate(p, rate);
    CHR_StartActionEffect(p, 44, "breast");
}

// Message 0 is the frame step and 0x1 frees the pool. Message 0x100000 depends on its payload: 0
// discards the drops, 1 pays them out and then frees them, and another value leaves them in place;
// the reply is counted in each case.
int32_t JUWEL_Task(TSK_T* task, uint32_t message)
{
    if (message == 0) {
        const float dt = DeltaTime();
        bool any = false;
        for (_JUWEL_T& j : s_juwel.pool) {
            if (!(j.flags & JUWEL_USE)) continue;
            Update(&j, dt);
            // The flag is read again because Update may just have freed the drop.
            any = any || (j.flags & JUWEL_USE);
        }
        QZL::Renderer* renderer = QZL::Renderer::getInstance();
        if (any && renderer) renderer->addDrawList(0, 128, JUWEL_TASK_MARKER, 1, Draw, nullptr);
        return 0;
    }
    if (message & 0x1) {
        FreeAll();
        TSK_CountReply();
        return 0;
    }
    if (message & 0x100000) {
        TSK_CountReply();
        if (task->payload[0] == 1) {
            for (_JUWEL_T& j : s_juwel.pool) {
                // Drops in their collected fade have already paid out, so they are passed over.
                if ((j.flags & JUWEL_USE) && !(j.flags & JUWEL_COLLECTED)) JUWEL_Collect(j.kind);
            }
        }
        if (task->payload[0] == 0 || task->payload[0] == 1) FreeAll();
        return 0;
    }
    return 0;
}
