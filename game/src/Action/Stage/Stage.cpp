// The stage: table, scene parameters, platforms, environment and the stage task.
#include "Action/Stage/Stage.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Stage/StageWater.h"
#include "Camera/QZLCamera.h"
#include "CommonData/CommonData.h"
#include "Core/QZLSystem.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLLogger.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFile.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLAnimationResource.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Sound/QZLSoundFX.h"
#include "Utility/QZLGameTime.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

namespace Res = QZL::IO::Resource;
using QZL::IO::FileManager;

// Builds, runs and tears down the playfield: its models, scene parameters, sound and lighting
// setup, effects and a pool of platforms that can be stood on. STAGE_RequestFiles asks for the
// files, STAGE_Load turns the loaded bytes into a live _STAGE_T and links StageTask last, and
// STAGE_Unload undoes this. Each step the task tilts platforms, advances animation and UV
// scrolling, and queues draw callbacks that receive the stage pointer later. Gameplay code reaches
// the same stage through STAGE_GetCurrent to push platforms or query the floor. The stage index
// selects the row in each table and the special cases, so tables and switches must stay in step.
struct StageRow {
    const char* model;
    const char* pack;
    const char* disp;
    int32_t ground;
    const char* sub[STAGE_SUBMODEL_NUM];
};

// The sub list ends at the first empty or null suffix. Its first entry must not be null, because
// STAGE_Load dereferences it without a test; a stage with no sub-models therefore holds "".
const StageRow kStages[STAGE_INDEX_NUM] = {
    {"Stage01", "----", "リタの森（旧）", 0, {""}},
    {"Stage02_a", "data/0100.qzp", "リタの森（春）", 0, {""}},
    {"Stage02_b", "data/0101.qzp", "リタの森（夏）", 3, {""}},
    {"Stage02_c", "data/0102.qzp", "リタの森（秋）", 0, {""}},
    {"Stage02_d", "data/0103.qzp", "リタの森（冬）", 5, {"_Step", ""}},
    {"Stage03_a", "data/0104.qzp", "プラムの胎内", 0, {"_Step", ""}},
    {"Stage03_b", "data/0105.qzp", "プラムの胎内深部", 3, {"_Golem", ""}},
};

// maxTilt is in degrees and applies to both sides. Zero makes a fixed platform that ignores
// pushes.
struct ObstacleEntry {
    float x, y, z;
    float halfWidth;
    float maxTilt;
};

struct ObstacleLayout {
    int32_t surface;
    int32_t count;
    ObstacleEntry entries[5];
};

// Indexed by stage. The row for index 5 is empty because STAGE_SetObstacles sends that stage to
// kSteps instead. A count must not exceed the five entries a row can hold.
const ObstacleLayout kLayouts[STAGE_INDEX_NUM] = {
    {0, 4, {{-3.2f, 3, 0, 2.5f, 0}, {3.2f, 3, 0, 2.5f, 0}, {-3.2f, 6.2f, 0, 2.5f, 0}, {3.2f, 6.2f, 0, 2.5f, 0}}},
    {1, 2, {{-3.4f, 2, 0, 1.4f, 0}, {6.5f, 2, 0, 1.7f, 0}}},
    {2, 3, {{-3.4f, 2, 0, 1.4f, 0}, {6.5f, 2, 0, 1.7f, 0}, {1.25f, 4, 0, 1.7f, 0}}},
    {4, 4, {{-3, 2, 0, 1.6f, 0}, {6.5f, 2, 0, 1.7f, 0}, {-5, 3.8f, 0, 1.5f, 0}, {-0.8f, 5.6f, 0, 3.6f, 0}}},
    {6,
     5,
     {{-2.5f, 2, 0, 1.5f, 14}, {-6, 3.8f, 0, 1.5f, 16}, {0, 5.6f, 0, 3, 18}, {6.5f, 4.2f, 0, 1.5f, 16},
      {3, 2.5f, 0, 1.5f, 14}}},
    {0, 0, {}},
    {0, 5, {{-4.5f, 2, 0, 1.5f, 0}, {4.5f, 2, 0, 1.5f, 0}, {-6.5f, 3.8f, 0, 1.5f, 0}, {6.5f, 3.8f, 0, 1.5f, 0},
            {0, 5.6f, 0, 3, 0}}},
};

struct StepEntry {
    uint8_t present;
    float x, y, z;
    float angle;
};

// Absent steps stand at the end of a row. This keeps the step number equal to the obstacle slot,
// since STAGE_AddObstacle fills the first free slot and absent steps take none.
const StepEntry kSteps[STAGE_LAYOUT5_NUM][STAGE_LAYOUT5_STEPS] = {
    {{1, -6.0f, 2.5f, 0, 8}, {1, 5.0f, 2.0f, 0, 15}, {1, 6.5f, 4.4f, 0, -20}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {{1, -6.5f, 4.2f, 0, 0}, {1, -2.5f, 3.4f, 0, 0}, {1, 2.0f, 2.0f, 0, 0}, {1, 6.5f, 3.0f, 0, 0}, {0, 0, 0, 0, 0}},
    {{1, 0.0f, 2.0f, 0, 0}, {1, -2.3f, 4.0f, 0, 0}, {1, 2.3f, 4.0f, 0, 0}, {1, 0.0f, 6.0f, 0, 0}, {0, 0, 0, 0, 0}},
    {{1, 7.0f, 2.0f, 0, 10}, {1, 6.0f, 4.4f, 0, -16}, {1, -5.6f, 3.7f, 0, 12}, {1, -1.5f, 6.4f, 0, 0},
     {1, 1.2f, 5.9f, 0, 0}},
};

// Nodes whose texture scroll index 6 takes from the per-stage parameters (u id, node).
struct ScrollNode {
    // Index of the u speed in stageParam; the v speed is the element after it. The highest value
    // here is 4, so elements 0 to 5 are read.
    int32_t param;
    const char* node;
};
const ScrollNode kScrollNodes[] = {
    {0, "Fall_alpha_nozw"}, {0, "Fall2_alpha"},        {0, "Fall3_alpha_nozw"},  {2, "Wave_alpha"},
    {2, "Wave1_alpha"},     {4, "Fall_B_alpha_nozw"}, {4, "Fall_B2_alpha_nozw"},
};

const float kTiny = 0.0001f;
const float kSmallestNormal = 1.1754944e-38f;
const float kBaseScreenHeight = 720.0f;

// Characters standing on a tilted obstacle (not pooled, not airborne, no hover time left)
// follow its new slope: a floor query from 0.5 above them that finds this obstacle seats them.
void ReseatCharacters(int32_t obstacle)
{
    // Without a valid character table there is no group list to walk.
    if (!CHR_IsTableValid()) {
        return;
    }
    for (int32_t group = 0; group < 2; ++group) {
        for (_CHR_T* chr = CHR_GetGroupTop(group); chr; chr = CHR_GetNext(chr)) {
            if ((chr->statusFlags & CHR_ST_POOLED) || chr->floorId != obstacle || (chr->moveFlags & CHR_MV_AIRBORNE) ||
                fabsf(chr->dropHeight) > kTiny) {
                continue;
            }
            const D3DXVECTOR3 above(chr->pos[0], chr->pos[1] + 0.5f, chr->pos[2]);
            _STAGE_FLOOR_T floor;
            // The id test matters when platforms overlap: the query returns the highest floor, and
            // a character must not be lifted onto a different platform just because its own one
            // tilted. If the query finds the ground, the id is -1 and the character is left as it
            // was.
            if (STAGE_QueryFloor(&floor, &above, nullptr) && floor.id == obstacle) {
                chr->floor.height = floor.height;
                chr->pos[1] = floor.height;
                chr->floorSlope = floor.angle;
            }
        }
    }
}

bool ValidIndex(int32_t index)
{
    return index >= 0 && index < STAGE_INDEX_NUM;
}

// "data/models/<model>/<model><suffix>.<ext>"
void FilePath(char* out, size_t size, int32_t index, const char* suffix, const char* ext)
{
    // The index must already be valid, as it is used without a check. Index 4 with "_Step" and
    // "mdl" gives data/models/Stage02_d/Stage02_d_Step.mdl.
    const char* model = kStages[index].model;
    snprintf(out, size, "data/models/%s/%s%s.%s", model, model, suffix, ext);
}

// Resources are looked up by bare file name, without the directory that FilePath adds: the same
// example gives Stage02_d_Step.mdl. The index must be valid here too.
void ResourceName(char* out, size_t size, int32_t index, const char* suffix, const char* ext)
{
    snprintf(out, size, "%s%s.%s", kStages[index].model, suffix, ext);
}

ID3DXEffect* FindShader(const char* name)
{
    return static_cast<ID3DXEffect*>(Res::ShaderResource::FindEffect(name));
}

// The loaded file's bytes, or null.
const uint8_t* LoadedFile(const char* path, uint32_t* size)
{
    QZL::Path p(path);
    // A missing file yields null and size 0 together, which STAGE_ParseScn takes as a request for
    // the defaults.
    if (!FileManager::GetInstance() || !FileManager::IsExist(p)) {
        *size = 0;
        return nullptr;
    }
    *size = FileManager::GetSizeByName(p);
    return FileManager::GetAdressByName(p);
}

float DeltaTime()
{
    ActionCtrl* ctrl = ActionCtrl::GetInstance();
    return ctrl ? ctrl->GetDeltaTime() : 1.0f;
}

// With stateCounts set, controller state 1 also hides the stage; the no-field-draw flag and debug
// bit 2 hide it either way.
bool DrawSuppressed(bool stateCounts)
{
    ActionCtrl* ctrl = ActionCtrl::GetInstance();
    if (ctrl && ((stateCounts && ctrl->mState == 1) || (ctrl->mFlags & ACTCTRL_FLAG_NO_FIELD_DRAW))) {
        return true;
    }
    GCtrl* gctrl = GCtrl::GetInstance();
    return gctrl && (gctrl->mDebugFlags & 2);
}

bool GuardianMode()
{
    GCtrl* gctrl = GCtrl::GetInstance();
    return gctrl && gctrl->mMode == GCTRL_MODE_GUARDIAN;
}

// Steps count from 0 but bone names from 1, so n = 0 looks up "BGjoint_1". The search covers
// sub-model 0, which makes the first suffix of a stage with moving steps significant.
QZL::SkeltonBone* Joint(_STAGE_T* stage, int32_t n)
{
    QZL::Model* model = stage->pSubModel[0];
    if (!model || !model->GetSkelton()) {
        return nullptr;
    }
    char name[16];
    snprintf(name, sizeof(name), "BGjoint_%d", n + 1);
    return model->GetSkelton()->FindBone(name);
}

// Places the joint's model-space origin at the point, turned by the angles.
void PlaceJoint(QZL::SkeltonBone* bone, const D3DXVECTOR3& point, const D3DXVECTOR3& angles)
{
    D3DXMATRIX rotation;
    MTX_RotationYawPitchRoll(&rotation, &angles);
    // The bone's own local offset is turned by the new angles and later subtracted from the
    // target, so that rotating the joint does not swing it away from the requested point. The
    // transform is the normal one because an offset must be rotated without any translation.
    D3DXVECTOR3 local(bone->mLocal._41, bone->mLocal._42, bone->mLocal._43);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &local, &rotation);
    D3DXVECTOR3 target = point;
    if (bone->mpParent) {
        D3DXMATRIX inverse;
        // The translation is relative to the parent, so the point is brought into the parent's
        // space through its current world matrix, which must be up to date. If that matrix cannot
        // be inverted, the point is used unchanged.
        if (D3DXMatrixInverse(&inverse, nullptr, &bone->mpParent->mWorld)) {
            D3DXVec3TransformCoord(&target, &point, &inverse);
        }
    }
    bone->SetAngles(angles);
    bone->SetTranslation(target - turned);
}

// Rebuilds the surface direction from the angle in degrees: 0 gives (0, 1, 0), straight up, and a
// positive angle leans the normal towards +x, so the +x side sinks. GLCOL_UpdateRect follows
// because the normal was written directly into the rect.
void SetNormal(_STGOBSTACLE_T* obstacle)
{
    obstacle->prim.rect.normal = D3DXVECTOR3(NUM_Sin(obstacle->angle), NUM_Cos(obstacle->angle), 0.0f);
    GLCOL_UpdateRect(&obstacle->prim);
}

void PlayAmbience(int id, uint32_t flags, const D3DXVECTOR3& point, float distanceScaler, bool reverb)
{
    QZL::Sound* sound = QZL::Sound::getInstance();
    QZL::SoundChannel* channel = sound ? sound->play(id, flags) : nullptr;
    if (!channel) {
        return;
    }
    channel->fadeVolume(kTiny, 1.0f, 30);
    channel->setPosition(point, nullptr, distanceScaler, kSmallestNormal);
    if (reverb) {
        channel->setFX(0, 1.0f);
    }
}

void PlayStream(int id)
{
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->playStream(id, 1, 0);
    }
}

void SetReverbPreset()
{
    QZL::Sound* sound = QZL::Sound::getInstance();
    if (QZL::SoundFXParam* param = sound ? sound->getFXParam(0) : nullptr) {
        param->setPreset(9, 0.4f);
    }
}

// ---- Obstacles ----

void UpdateObstacles(_STAGE_T* stage)
{
    // One step of the seesaw motion. Amounts are degrees per task step and are not scaled by
    // timeScale. One push per step at the +x edge adds 0.015 to angVel each time, so a level
    // platform has turned 0.015 + 0.030 + ... + 0.150 = 0.825 degrees after ten steps.
    for (int32_t n = 0; n < STAGE_OBSTACLE_NUM; ++n) {
        _STGOBSTACLE_T* o = &stage->obstacle[n];
        if (!(o->prim.flags & GLCOL_FLAG_ENABLE)) {
            continue;
        }
        const float before = o->angle;
        // A platform nobody pushed since the last step drifts back to level by 0.1 degrees. The
        // clamp at zero stops it from overshooting: 0.05 - 0.1 becomes 0, not -0.05.
        if (o->maxTilt > kTiny && o->pushes < 1) {
            if (o->angle > 0.0f) {
                o->angle = NUM_ClampFloat(o->angle - 0.1f, 0.0f, 360.0f);
            } else if (o->angle < 0.0f) {
                o->angle = NUM_ClampFloat(o->angle + 0.1f, -360.0f, 0.0f);
            }
        }
        if (fabsf(o->angVel) > kTiny) {
            o->angle += o->angVel;
            // Reaching the limit also clears the velocity; otherwise the stored speed would keep
            // holding the platform against its stop after the push ended.
            if (o->angle >= o->maxTilt) {
                o->angle = o->maxTilt;
                o->angVel = 0.0f;
            } else if (o->angle <= -o->maxTilt) {
                o->angle = -o->maxTilt;
                o->angVel = 0.0f;
            }
        }
        // Collision, joint and characters are refreshed just when the angle changed in this step.
        // SetNormal must come before ReseatCharacters, whose floor query tests the updated rect.
        if (o->angle != before) {
            SetNormal(o);
            if (stage->index == 4 && n < STAGE_LAYOUT5_STEPS) {
                if (QZL::SkeltonBone* bone = Joint(stage, n)) {
                    // The sign is flipped because a positive platform angle lowers the +x side,
                    // while the joint's z rotation counts the other way. PlaceJoint is given the
                    // same negated angle.
                    bone->SetAngles(D3DXVECTOR3(0.0f, 0.0f, -o->angle));
                }
            }
            ReseatCharacters(n);
        }
        // The count covers one step; it is cleared after use so that the drift back to level
        // resumes as soon as pushes stop.
        o->pushes = 0;
    }
}

// Switches the platforms of stage index 5 to one of the kSteps rows and moves the joints to match.
// The obstacle slots must be empty beforehand, as STAGE_SetObstacles ensures, or new steps would
// land in later slots. An out-of-range layout is clamped to the nearest row.
void SetStepLayout(_STAGE_T* stage, int32_t layout)
{
    layout = NUM_ClampInt(layout, 0, STAGE_LAYOUT5_NUM - 1);
    const bool guardian = GuardianMode();
    for (int32_t n = 0; n < STAGE_LAYOUT5_STEPS; ++n) {
        const StepEntry& step = kSteps[layout][n];
        QZL::SkeltonBone* bone = Joint(stage, n);
        if (bone && guardian) {
            // The old position is read before the joint is moved, so effect 218 appears where the
            // step used to be. The distance test skips joints at the origin and those parked far
            // away as absent.
            D3DXVECTOR3 at(bone->mWorld._41, bone->mWorld._42, bone->mWorld._43);
            const float distance = D3DXVec3Length(&at);
            if (distance > kTiny && distance < 100.0f) {
                EFT_ReqCommon(218, 0, &at, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
            }
        }
        if (step.present) {
            const D3DXVECTOR3 position(step.x, step.y, step.z);
            _STGOBSTACLE_T* o = STAGE_AddObstacle(stage, 0, &position, 1.5f, step.angle);
            // The new obstacle keeps maxTilt 0, so these steps hold their table angle and do not
            // react to pushes. Null means that no slot was free, and the joint then stays where it
            // was.
            if (bone && o) {
                PlaceJoint(bone, o->prim.rect.offset, D3DXVECTOR3(0.0f, 0.0f, -step.angle));
                if (guardian) {
                    EFT_ReqCommon(217, 0, &o->prim.rect.offset, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
                }
            }
        } else if (bone) {
            // Parks an unused joint far out of the playfield. (1000, 0, 1000) is about 1414 from
            // the origin, beyond the limit of 100 above, so no effect is requested for it at the
            // next switch.
            bone->SetTranslation(D3DXVECTOR3(1000.0f, 0.0f, 1000.0f));
        }
    }
    // Refreshes the bone world matrices at once, since the next layout change reads them for its
    // effect positions and for PlaceJoint.
    if (stage->pSubModel[0] && stage->pSubModel[0]->GetSkelton()) {
        stage->pSubModel[0]->GetSkelton()->UpdateMatrix(nullptr);
    }
}

// ---- Drawing ----

void DrawModels(void* user)
{
    _STAGE_T* stage = static_cast<_STAGE_T*>(user);
    IDirect3DDevice9* device = GLDX_GetDevice();
    // The alpha reference comes from the scene parameters and is set back to 1 after the models,
    // so that later drawing does not inherit this stage's cut-off.
    GLDX_SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(stage->scn.alphaRef));
    for (QZL::Model* model : stage->pSubModel) {
        if (model) {
            model->Draw();
        }
    }
    if (stage->pModel) {
        stage->pModel->Draw();
    }
    GLDX_SetRenderState(D3DRS_ALPHAREF, 1);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Models were given their own world matrix; the device transform is reset to identity for
    // whatever draws next.
    device->SetTransform(D3DTS_WORLD, &identity);
}

// The member order must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats, then one packed colour,
// 20 bytes in all, which is the stride passed to DrawPrimitiveUP.
struct FilterVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// One filter band between two base-screen lines: base lines go to the resolution by the
// settings' vertical rate, then to the back buffer by the renderer's scale and the top of its
// draw area (letterboxing).
void DrawFilter(float top, float bottom, int32_t blend, uint32_t colourTop, uint32_t colourBottom)
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    QZL::System* system = QZL::System::getInstance();
    const float* rect = renderer ? renderer->getDrawRect() : nullptr;
    const float scale = (renderer ? renderer->getScale() : 1.0f) * (system ? system->mRateY : 1.0f);
    const float left = rect ? rect[0] : 0.0f;
    const float right = rect ? rect[2] : 0.0f;
    const float offset = QZL::Renderer::DrawTop();
    const float y0 = offset + top * scale;
    const float y1 = offset + bottom * scale;
    // Pre-transformed vertices sit on D3D pixel centres: shift by half a pixel.
    const FilterVertex quad[4] = {
        {left - 0.5f, y0 - 0.5f, 0.0f, 1.0f, colourTop},
        {right - 0.5f, y0 - 0.5f, 0.0f, 1.0f, colourTop},
        {left - 0.5f, y1 - 0.5f, 0.0f, 1.0f, colourBottom},
        {right - 0.5f, y1 - 0.5f, 0.0f, 1.0f, colourBottom},
    };
    // The blend number comes from scene data, so it is limited to the known range before use.
    GLDX_SetBlendMode(NUM_ClampInt(blend, GLDX_BLEND_HALF, GLDX_BLEND_LOGIC));
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(FilterVertex));
}

void DrawFilters(void* user)
{
    _STAGE_T* stage = static_cast<_STAGE_T*>(user);
    const _STAGE_SCN_T& scn = stage->scn;
    GLDX_SetRenderState(D3DRS_ZENABLE, 0);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    // With no texture bound and lighting off, the quad shows the interpolated vertex colours,
    // which produces the vertical fade.
    GLDX_SetTexture(0, nullptr);
    GLDX_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    if (scn.flags & STAGE_SCN_UPPER_FILTER) {
        DrawFilter(0.0f, scn.upperHeight, scn.upperBlend, scn.upperColorTop, scn.upperColorBottom);
    }
    if (scn.flags & STAGE_SCN_LOWER_FILTER) {
        QZL::System* system = QZL::System::getInstance();
        const float base = system && system->mBaseHeight ? static_cast<float>(system->mBaseHeight) : kBaseScreenHeight;
        DrawFilter(base - scn.lowerHeight, base, scn.lowerBlend, scn.lowerColorTop, scn.lowerColorBottom);
    }
    GLDX_SetBlendMode(GLDX_BLEND_HALF);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
}

void DrawDebug(_STAGE_T* stage)
{
    const int32_t frames = QZL::GameTime::GetInstance() ? QZL::GameTime::GetInstance()->GetFrameCount() : 0;
    // Triangle wave with a period of 64 frames. Frame 40 gives 320, which folds to 511 - 320 =
    // 191. The level goes into red and green while blue stays full, so the outline pulses between
    // blue and white.
    int32_t level = (frames * 8) % 512;
    if (level > 255) {
        level = 511 - level;
    }
    const uint32_t colour = 0xFF0000FFu | (static_cast<uint32_t>(level) << 16) | (static_cast<uint32_t>(level) << 8);
    const _STAGE_SCN_T& scn = stage->scn;
    const D3DXVECTOR3 corners[4] = {
        {scn.minX, scn.minY, 0.0f}, {scn.maxX, scn.minY, 0.0f}, {scn.maxX, scn.maxY, 0.0f}, {scn.minX, scn.maxY, 0.0f}};
    GLPRIM_LineQuad(0, 1, &corners[0], &corners[1], &corners[2], &corners[3], colour);
    for (const _STGOBSTACLE_T& o : stage->obstacle) {
        if (o.prim.flags & GLCOL_FLAG_ENABLE) {
            GLCOL_Draw(&o.prim);
        }
    }
    GLPRIM_Axis(0, 1, &stage->bgMatrix, 0.5f);
}

// Messages other than the step are answered with their lowest bit and do no work. During a step,
// platforms move first, then the background anchor, the models and the water, and drawing is
// queued last, so the queued frame shows this step's state.
int32_t StageTask(TSK_T* task, uint32_t message)
{
    if (message != TSK_MSG_STEP) {
        return static_cast<int32_t>(message & 1);
    }
    // The cast relies on the task being the first member of _STAGE_T, since STAGE_Load links
    // &stage->task.
    _STAGE_T* stage = reinterpret_cast<_STAGE_T*>(task);
    stage->timeScale = DeltaTime();
    if (!stage->pModel) {
        return 0;
    }
    UpdateObstacles(stage);

    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    if (_GLCAM_T* camera = renderer ? renderer->getCamera(0) : nullptr) {
        // A fixed point in camera space, taken to world space through the inverse view. Only the
        // translation row of bgMatrix is written, so effects rooted on it follow the camera's
        // position without turning with it.
        const D3DXVECTOR3 ahead(0.0f, 4.0f, -8.0f);
        D3DXVECTOR3 at;
        D3DXVec3TransformCoord(&at, &ahead, &camera->viewInverse);
        stage->bgMatrix._41 = at.x;
        stage->bgMatrix._42 = at.y;
        stage->bgMatrix._43 = at.z;
    }

    // Scaling by timeScale slows or stops scrolling and animation together with the action;
    // platform tilting does not use it.
    const float seconds = GLDX_GetFrameTime() * stage->timeScale;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    stage->pModel->SetWorldMatrix(&identity);
    stage->pModel->UpdateUVScroll(seconds);
    for (int i = 0; i < STAGE_SUBMODEL_NUM; ++i) {
        QZL::Model* model = stage->pSubModel[i];
        if (!model) {
            continue;
        }
        // An animated sub-model is advanced by its controller; one without a motion still needs
        // its bone matrices rebuilt, because UpdateObstacles may have turned its joints.
        if (stage->pSubAnm[i]) {
            stage->pSubAnm[i]->Update(seconds);
        } else if (model->GetSkelton()) {
            model->GetSkelton()->UpdateMatrix(nullptr);
        }
        model->SetWorldMatrix(&identity);
    }

    if (stage->scn.flags & STAGE_SCN_WATER) {
        STGWATER_Update(stage);
    }
    if (stage->viewFlags & STAGE_VIEW_DEBUG) {
        DrawDebug(stage);
    }
    // Suppression is tested after all updates, so a hidden stage goes on moving and its platforms
    // remain usable.
    if (DrawSuppressed(true) || !renderer) {
        return 0;
    }
    if (!(stage->viewFlags & STAGE_VIEW_NO_MODEL)) {
        renderer->addDrawList(0, STAGE_DRAW_PRIORITY, STAGE_TASK_MARKER, 1, DrawModels, stage);
    }
    if (stage->scn.flags & (STAGE_SCN_UPPER_FILTER | STAGE_SCN_LOWER_FILTER)) {
        renderer->addDrawList(0, STAGE_FILTER_PRIORITY, STAGE_TASK_MARKER, 1, DrawFilters, stage);
    }
    return 0;
}

}  // namespace

const _STAGE_SCN_T* STAGE_GetDefaultScn()
{
    // The flags are 0, so a stage running on defaults has neither water nor filter bands, although
    // the band heights and colours are filled in.
    static const _STAGE_SCN_T kDefault = {
        0, 5.0f, 50.0f, 0xFFFFFFFFu, 15, -4.5f, 8.0f, 0.0f, 15.0f,
        256.0f, 0, 0x80FFFFFFu, 0x00FFFFFFu,
        256.0f, 0, 0x00FFFFFFu, 0x80FFFFFFu,
        {}, {},
    };
    return &kDefault;
}

// Leaves out fully written in either case: data that is null or shorter than the structure gives
// the defaults and false. Extra bytes at the end are accepted and ignored.
bool STAGE_ParseScn(const void* data, size_t size, _STAGE_SCN_T* out)
{
    if (!data || size < sizeof(_STAGE_SCN_T)) {
        memcpy(out, STAGE_GetDefaultScn(), sizeof(*out));
        return false;
    }
    memcpy(out, data, sizeof(*out));
    return true;
}

// Clears the whole structure, pointers included, without deleting anything. It must therefore run
// on a fresh stage or after STAGE_Unload, or loaded models would leak.
void STAGE_Init(_STAGE_T* stage)
{
    memset(stage, 0, sizeof(*stage));
    stage->timeScale = 1.0f;
    D3DXMatrixIdentity(&stage->bgMatrix);
    memcpy(&stage->scn, STAGE_GetDefaultScn(), sizeof(stage->scn));
    STGWATER_Init();
}

// The main model and each sub-model are requested unconditionally. Motions, scene parameters and
// water data are optional, so their size is checked first and an absent file is not requested.
void STAGE_RequestFiles(int32_t index)
{
    if (!ValidIndex(index)) {
        return;
    }
    char path[256];
    FilePath(path, sizeof(path), index, "", "mdl");
    FileManager::Load(QZL::Path(path), false);
    for (const char* suffix : kStages[index].sub) {
        if (!suffix || !*suffix) {
            break;
        }
        FilePath(path, sizeof(path), index, suffix, "mdl");
        FileManager::Load(QZL::Path(path), false);
        FilePath(path, sizeof(path), index, suffix, "anm");
        if (QZL::IO::File::GetSize(QZL::Path(path)) != 0) {
            FileManager::Load(QZL::Path(path), false);
        }
    }
    for (const char* ext : {"scn", "wat"}) {
        FilePath(path, sizeof(path), index, "", ext);
        if (QZL::IO::File::GetSize(QZL::Path(path)) != 0) {
            FileManager::Load(QZL::Path(path), false);
        }
    }
}

// Mirrors STAGE_RequestFiles and must follow the same suffix and extension lists. Optional files
// are released only if the file manager holds them, because they may not have been requested.
void STAGE_ReleaseFiles(int32_t index)
{
    if (!ValidIndex(index)) {
        return;
    }
    char path[256];
    FilePath(path, sizeof(path), index, "", "mdl");
    FileManager::ReleaseByName(QZL::Path(path));
    for (const char* suffix : kStages[index].sub) {
        if (!suffix || !*suffix) {
            break;
        }
        FilePath(path, sizeof(path), index, suffix, "mdl");
        FileManager::ReleaseByName(QZL::Path(path));
        FilePath(path, sizeof(path), index, suffix, "anm");
        if (FileManager::IsExist(QZL::Path(path))) {
            FileManager::ReleaseByName(QZL::Path(path));
        }
    }
    for (const char* ext : {"scn", "wat"}) {
        FilePath(path, sizeof(path), index, "", ext);
        if (FileManager::IsExist(QZL::Path(path))) {
            FileManager::ReleaseByName(QZL::Path(path));
        }
    }
}

// Expects the files from STAGE_RequestFiles to be loaded and the stage to be initialised. On a bad
// index or a missing main model it returns before the task is linked, leaving pModel null.
void STAGE_Load(_STAGE_T* stage, int32_t index)
{
    if (!ValidIndex(index)) {
        QZL::Logger::Warning("STAGE_Load: ステージ番号が範囲外です(%d)", index);
        return;
    }
    stage->index = index;
    char name[256];
    char path[256];
    ID3DXEffect* shader = FindShader("static_model.cfx");
    ResourceName(name, sizeof(name), index, "", "mdl");
    Res::ModelResource* resource =
        Res::ResourceManager::GetResourceOf<Res::ModelResource>(name, Res::RESOURCE_TYPE_MODEL);
    if (!resource || !resource->GetModelData() || resource->GetModelData()->mMeshes.empty()) {
        // A day cannot be played without its stage: the data set is damaged.
        FilePath(path, sizeof(path), index, "", "mdl");
        QZL::Logger::Warning("ステージモデル読み込み失敗 [%s]", path);
        QZL::DataFault(path);
        return;
    }
    stage->pModel = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(resource->GetModelData(), shader);
    stage->pModel->BindTextures();

    if (*kStages[index].sub[0]) {
        ID3DXEffect* skin = FindShader("skin_model_simple.cfx");
        for (int i = 0; i < STAGE_SUBMODEL_NUM; ++i) {
            const char* suffix = kStages[index].sub[i];
            if (!suffix || !*suffix) {
                break;
            }
            ResourceName(name, sizeof(name), index, suffix, "mdl");
            Res::ModelResource* sub =
                Res::ResourceManager::GetResourceOf<Res::ModelResource>(name, Res::RESOURCE_TYPE_MODEL);
            if (!sub || !sub->GetModelData()) {
                QZL::Logger::Warning("STAGE_Load: サブモデルがありません(%s)", name);
                // A missing sub-model leaves its slot null and loading goes on; the update, draw
                // and unload loops all cope with null slots.
                continue;
            }
            QZL::Model* model = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(sub->GetModelData(), skin);
            model->BindTextures();
            stage->pSubModel[i] = model;
            // A sub-model without a motion stands still: its resource is looked up only when
            // the motion was loaded, so that no missing-resource warning is logged for it.
            FilePath(path, sizeof(path), index, suffix, "anm");
            ResourceName(name, sizeof(name), index, suffix, "anm");
            Res::AnimationResource* motion =
                FileManager::IsExist(QZL::Path(path))
                    ? Res::ResourceManager::GetResourceOf<Res::AnimationResource>(name, Res::RESOURCE_TYPE_ANIMATION)
                    : nullptr;
            if (motion && motion->GetAnimationData()) {
                QZL::AnimationController* player = new (QZL::Memory::AREA_TYPE_APP) QZL::AnimationController(model);
                player->AddMotion(0, motion->GetAnimationData());
                player->Play(0, true, true, 0.0f);
                player->SetSpeed(1.0f);
                stage->pSubAnm[i] = player;
            }
        }
    }

    uint32_t size = 0;
    FilePath(path, sizeof(path), index, "", "scn");
    const uint8_t* scn = LoadedFile(path, &size);
    // A short file is worth a warning, but an absent one is normal and silently uses the defaults.
    if (!STAGE_ParseScn(scn, size, &stage->scn) && scn) {
        QZL::Logger::Warning("STAGE_Load: ステージパラメータが不正です(%s %u byte)", path, size);
    }
    if (stage->scn.flags & STAGE_SCN_WATER) {
        FilePath(path, sizeof(path), index, "", "wat");
        const uint8_t* wat = LoadedFile(path, &size);
        STGWATER_Load(wat, size);
    }

    // The scene parameters must be parsed by now: for index 6 this call reads the scroll speeds
    // from stage->scn.
    STAGE_SetEnv(index, stage->pModel, stage);
    GLFOG_Set(stage->scn.fogNear, stage->scn.fogFar, stage->scn.fogColor, -1);
    GLFOG_Set(stage->scn.fogNear, stage->scn.fogFar, stage->scn.fogColor, 0);
    STAGE_StartEffects(stage);
    STAGE_SetObstacles(stage, 0);
    // Linked last, so the first step finds a complete stage. If the marker does not exist, the
    // stage is loaded but its task does not run.
    if (TSK_T* marker = TSK_GetMarker(STAGE_TASK_MARKER)) {
        TSK_InsertAfter(marker, &stage->task, StageTask);
    }
}

void STAGE_Unload(_STAGE_T* stage)
{
    // Entries kept for a paused group must not draw the stage once its models are gone.
    QZL::Renderer::ForgetDrawEntries(stage);
    // A null model means the load failed or the stage was already unloaded, so there is nothing
    // left to delete and a repeated call ends here.
    if (!stage->pModel) {
        return;
    }
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->stopAll(0, 0x7);
    }
    delete stage->pModel;
    stage->pModel = nullptr;
    for (int i = 0; i < STAGE_SUBMODEL_NUM; ++i) {
        // The controller goes before its model, because it was constructed on that model. Deleting
        // the null of an unused slot has no effect.
        delete stage->pSubAnm[i];
        stage->pSubAnm[i] = nullptr;
        delete stage->pSubModel[i];
        stage->pSubModel[i] = nullptr;
    }
    TSK_Unlink(&stage->task);
}

void STAGE_SetEnv(int32_t index, QZL::Model* model, _STAGE_T* stage)
{
    // The index may come from a script: one outside the table sets nothing up.
    if (index < 0 || index >= STAGE_INDEX_NUM || !model) {
        return;
    }
    // Lights are initialised first, and each case then writes only the values that differ for its
    // stage.
    GLLIGHT_Init();
    switch (index) {
    case 1:
        GLLIGHT_SetDiffuse(1, 0xFF000000u);
        model->SetNodeUVScroll("Water_alpha", 0.0f, -0.125f);
        PlayStream(13);
        PlayAmbience(268, QZL::SoundChannel::PLAY_LOOP, D3DXVECTOR3(6.0f, 0.0f, -6.0f), 8.0f, false);
        gHighlightParam = 2.9f;
        break;
    case 2:
        GLLIGHT_SetDiffuse(1, 0xFF000000u);
        PlayStream(14);
        gHighlightParam = 3.0f;
        break;
    case 3:
        GLLIGHT_SetAmbient(0, 0xB41A00u);
        GLLIGHT_SetDirectionXYZ(0, 0.06f, -0.93f, -0.37f);
        GLLIGHT_SetDiffuse(1, 0xFF000000u);
        GLLIGHT_SetAmbient(1, 0x341A00u);
        PlayStream(15);
        gHighlightParam = 3.0f;
        break;
    case 4:
        GLLIGHT_SetAmbient(0, 0x00004Du);
        GLLIGHT_SetDiffuse(0, 0xFF0000FFu);
        GLLIGHT_SetAmbient(1, 0x340000u);
        GLLIGHT_SetDiffuse(1, 0xFF000000u);
        PlayStream(16);
        gHighlightParam = 3.0f;
        break;
    case 5:
    case 6:
        // Scroll speeds live in the stage's scene parameters, so this step is left out when only a
        // model is given, as STAGE_SetEnvByModelName does.
        if (index == 6 && stage) {
            STAGE_ScrollMaterials(stage);
        }
        GLLIGHT_SetAmbient(0, 0x800050u);
        GLLIGHT_SetDiffuse(0, 0xFF000000u);
        GLLIGHT_SetAmbient(1, 0x500000u);
        GLLIGHT_SetDiffuse(1, 0xFF800050u);
        gHighlightParam = 4.0f;
        SetReverbPreset();
        PlayStream(17);
        if (index == 6) {
            const uint32_t flags = QZL::SoundChannel::PLAY_LOOP | QZL::SoundChannel::PLAY_NO_FILTER;
            PlayAmbience(269, flags, D3DXVECTOR3(8.0f, 0.0f, 2.0f), 3.0f, true);
            PlayAmbience(269, flags, D3DXVECTOR3(-8.0f, 0.0f, 2.0f), 3.0f, true);
        }
        break;
    default:
        gHighlightParam = 3.0f;
        break;
    }
}

// The comparison is exact and case-sensitive. An unknown or null name leaves -1, for which
// STAGE_SetEnv sets nothing up.
void STAGE_SetEnvByModelName(const char* modelName, QZL::Model* model)
{
    int32_t found = -1;
    for (int32_t i = 0; modelName && i < STAGE_INDEX_NUM; ++i) {
        if (strcmp(kStages[i].model, modelName) == 0) {
            found = i;
            break;
        }
    }
    STAGE_SetEnv(found, model, nullptr);
}

void STAGE_StartEffects(_STAGE_T* stage)
{
    MTXROOT_T root;
    memset(&root, 0, sizeof(root));
    // The effects for indices 3 and 4 are rooted on bgMatrix, the anchor StageTask moves with the
    // camera. Index 5 uses a fixed world position instead.
    MTXROOT_SetMatrix(&root, &stage->bgMatrix);
    switch (stage->index) {
    case 3:
        EFT_ReqCommon(214, 0, nullptr, nullptr, nullptr, &root, nullptr, nullptr, 0);
        break;
    case 4:
        EFT_ReqCommon(215, 0, nullptr, nullptr, nullptr, &root, nullptr, nullptr, 0);
        break;
    case 5: {
        const D3DXVECTOR3 at(0.0f, -5.0f, -10.0f);
        EFT_ReqCommon(216, 0, &at, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        break;
    }
    default:
        break;
    }
}

void STAGE_ScrollMaterials(_STAGE_T* stage)
{
    if (stage->index != 6 || !stage->pModel) {
        return;
    }
    for (const ScrollNode& node : kScrollNodes) {
        // Each node takes a pair of parameters: "Wave_alpha" has param 2, so u comes from
        // stageParam[2] and v from stageParam[3].
        stage->pModel->SetNodeUVScroll(node.node, stage->scn.stageParam[node.param],
                                       stage->scn.stageParam[node.param + 1]);
    }
}

// Takes the first disabled slot and returns null when all are in use. The slot number is the floor
// id that queries, pushes and characters use. Clearing the slot resets tilt limit, velocity and
// pushes, so a caller that wants a tilting platform must set maxTilt afterwards.
_STGOBSTACLE_T* STAGE_AddObstacle(_STAGE_T* stage, int32_t surface, const D3DXVECTOR3* position, float halfWidth,
                                  float angle)
{
    for (_STGOBSTACLE_T& o : stage->obstacle) {
        if (o.prim.flags & GLCOL_FLAG_ENABLE) {
            continue;
        }
        memset(&o, 0, sizeof(o));
        o.angle = angle;
        o.surface = surface;
        const D3DXVECTOR2 half(halfWidth, 0.5f);
        const D3DXVECTOR3 normal(NUM_Sin(angle), NUM_Cos(angle), 0.0f);
        GLCOL_SetRect(&o.prim, nullptr, position, &half, &normal);
        return &o;
    }
    return nullptr;
}

// Replaces all platforms. The layout number matters for index 5 alone; other stages use their
// single kLayouts row. With an invalid stage index the platforms are still cleared.
void STAGE_SetObstacles(_STAGE_T* stage, int32_t layout)
{
    STAGE_ClearObstacle(stage, -1);
    if (!ValidIndex(stage->index)) {
        return;
    }
    if (stage->index == 5) {
        SetStepLayout(stage, layout);
        return;
    }
    const ObstacleLayout& table = kLayouts[stage->index];
    for (int32_t i = 0; i < table.count; ++i) {
        const ObstacleEntry& e = table.entries[i];
        const D3DXVECTOR3 position(e.x, e.y, e.z);
        if (_STGOBSTACLE_T* o = STAGE_AddObstacle(stage, table.surface, &position, e.halfWidth, 0.0f)) {
            o->maxTilt = e.maxTilt;
        }
    }
}

// A negative n clears every slot, and an n past the end is ignored. Zeroing also drops
// GLCOL_FLAG_ENABLE, which frees the slot for STAGE_AddObstacle.
void STAGE_ClearObstacle(_STAGE_T* stage, int32_t n)
{
    if (n < 0) {
        memset(stage->obstacle, 0, sizeof(stage->obstacle));
    } else if (n < STAGE_OBSTACLE_NUM) {
        memset(&stage->obstacle[n], 0, sizeof(stage->obstacle[n]));
    }
}

// Sets the angle without regard to maxTilt and updates the collision rect alone; the joint and the
// characters standing there are not touched. A platform with a tilt limit then drifts back to
// level in UpdateObstacles while it is not pushed.
void STAGE_SetObstacleAngle(_STAGE_T* stage, int32_t n, float degrees)
{
    if (n < 0 || n >= STAGE_OBSTACLE_NUM || !(stage->obstacle[n].prim.flags & GLCOL_FLAG_ENABLE)) {
        return;
    }
    stage->obstacle[n].angle = degrees;
    SetNormal(&stage->obstacle[n]);
}

void STAGE_PushObstacle(int32_t n, const D3DXVECTOR3* position)
{
    _STAGE_T* stage = STAGE_GetCurrent();
    if (!stage || n < 0 || n >= STAGE_OBSTACLE_NUM) {
        return;
    }
    _STGOBSTACLE_T* o = &stage->obstacle[n];
    if (!(o->prim.flags & GLCOL_FLAG_ENABLE) || o->maxTilt < kTiny) {
        return;
    }
    // Offset from the centre as a fraction of the half width. On the platform at x = -2.5 with
    // half width 1.5, a push at x = -1.75 gives 0.5 and adds 0.0075 to angVel. The clamp keeps
    // positions beyond the edge from pushing harder than the edge itself.
    const float x = NUM_ClampFloat((position->x - o->prim.rect.offset.x) / o->prim.rect.halfWidth, -1.0f, 1.0f);
    // Counted even at the exact centre, where the velocity gains nothing: the weight still keeps
    // the platform from drifting back to level.
    o->pushes += 1;
    o->angVel += x * 0.015f;
}

// Reports whether the platform is tilted or able to tilt, not whether it is turning right now. A
// fixed step at 8 degrees counts, while a fixed level one does not.
bool STAGE_IsObstacleMoving(int32_t n)
{
    _STAGE_T* stage = STAGE_GetCurrent();
    if (!stage || n < 0 || n >= STAGE_OBSTACLE_NUM) {
        return false;
    }
    const _STGOBSTACLE_T* o = &stage->obstacle[n];
    return (o->prim.flags & GLCOL_FLAG_ENABLE) && (fabsf(o->angle) > kTiny || o->maxTilt > kTiny);
}

// Casts a thin line down from position and keeps the highest platform it meets, with the ground at
// height 0 as the fallback. Without lower, the line ends 1 below the stage's minY and the result
// is true whenever a stage exists. With lower, a line that meets no platform returns false.
bool STAGE_QueryFloor(_STAGE_FLOOR_T* result, const D3DXVECTOR3* position, const D3DXVECTOR3* lower)
{
    *result = {-1, 0, 0.0f, 0.0f};
    _STAGE_T* stage = STAGE_GetCurrent();
    if (!stage) {
        return false;
    }
    const D3DXVECTOR3 end = lower ? *lower : D3DXVECTOR3(position->x, stage->scn.minY - 1.0f, position->z);
    _GLCOL_T line;
    memset(&line, 0, sizeof(line));
    GLCOL_SetLine(&line, nullptr, position, nullptr, &end, kTiny);
    bool contact = false;
    for (int32_t n = 0; n < STAGE_OBSTACLE_NUM; ++n) {
        const _STGOBSTACLE_T& o = stage->obstacle[n];
        _GLCOLRES_T hit;
        if (!GLCOL_Check(&hit, &line, &o.prim)) {
            continue;
        }
        contact = true;
        // Starting from height 0, contacts at or below the ground do not replace the result. Hits
        // at 2 and 4 leave 4, and at equal heights the lower slot number wins.
        if (hit.point.y > result->height) {
            *result = {n, o.surface, hit.point.y, o.angle};
        }
    }
    if (lower && !contact) {
        return false;
    }
    // No platform above ground level was found, so the floor is reported as the ground: id -1 with
    // the stage's own surface type.
    if (result->height < kTiny) {
        result->id = -1;
        result->surface = STAGE_GetGroundSurface(stage->index);
    }
    return true;
}

// Null when there is no action controller or it holds no stage; the callers below test for this.
_STAGE_T* STAGE_GetCurrent()
{
    ActionCtrl* ctrl = ActionCtrl::GetInstance();
    return ctrl ? ctrl->mStage : nullptr;
}

// The four bounds getters return 0 without a stage, so 0 does not by itself prove that a stage is
// loaded.
float STAGE_GetMinX()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->scn.minX : 0.0f;
}

float STAGE_GetMaxX()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->scn.maxX : 0.0f;
}

float STAGE_GetMinY()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->scn.minY : 0.0f;
}

float STAGE_GetMaxY()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->scn.maxY : 0.0f;
}

QZL::Model* STAGE_GetModel()
{
    _STAGE_T* stage = STAGE_GetCurrent();
    return stage ? stage->pModel : nullptr;
}

// The name getters return an empty string for an index outside the table, so callers receive a
// valid pointer in every case.
const char* STAGE_GetModelName(int32_t index)
{
    return ValidIndex(index) ? kStages[index].model : "";
}

// Index 0 has no pack path and returns the placeholder "----", which is not empty.
const char* STAGE_GetPackName(int32_t index)
{
    return ValidIndex(index) ? kStages[index].pack : "";
}

const char* STAGE_GetDispName(int32_t index)
{
    return ValidIndex(index) ? kStages[index].disp : "";
}

// Falls back to surface 0 outside the table, the same value that several valid stages use.
int32_t STAGE_GetGroundSurface(int32_t index)
{
    return ValidIndex(index) ? kStages[index].ground : 0;
}

