/*
 * Gives a character its body on screen: a skinned model and a motion player chosen by kind, a
 * world matrix built from position and rotation, a head that eases toward the target, and
 * callbacks that draw shadow discs and a ring. CHR_LoadModel fills the model, motion player and
 * extra-pass fields of the character; CHR_UpdateModel then turns the head, rebuilds the matrix and
 * advances the motion; CHR_RegisterDraw queues the drawing. Queued entries carry the bare
 * character pointer, so CHR_ReleaseModel withdraws them before it frees anything. The shadow and
 * ring passes build their vertices in world space and bracket the draw with SetPassState and
 * RestorePassState.
 */
#include "Action/Chr/ChrModel.h"

#include <cmath>
#include <cstdio>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLSkelton.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "Utility/QZLNumFunction.h"
#include "QZS/QZS.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "IO/Resource/QZLTextureResource.h"
#include "Graphics/GLDXTimer.h"
#include "Utility/QZLMathFunction.h"
#include "d3dx9/D3DX9Effect.h"

namespace {

constexpr float kEps = 0.0001f;

}  // namespace

// Looks up the shared skin effect and hands it its two common textures on each call. A texture
// that is not loaded is skipped and leaves that effect parameter as it was; a missing effect gives
// null.
ID3DXEffect* CHR_GetSkinEffect()
{
    using namespace QZL::IO::Resource;
    ID3DXEffect* effect = static_cast<ID3DXEffect*>(ShaderResource::FindEffect("skin_model.cfx"));
    if (!effect) {
        return nullptr;
    }
    if (TextureResource* t = ResourceManager::GetResourceOf<TextureResource>("shade.dds", RESOURCE_TYPE_TEXTURE)) {
        effect->SetTexture("ShadeTexture", static_cast<IDirect3DBaseTexture9*>(t->mpTexture));
    }
    if (TextureResource* t = ResourceManager::GetResourceOf<TextureResource>("halftone.dds", RESOURCE_TYPE_TEXTURE)) {
        effect->SetTexture("HalftoneTexture", static_cast<IDirect3DBaseTexture9*>(t->mpTexture));
    }
    return effect;
}

void CHR_LoadModel(_CHR_T* chr)
{
    using namespace QZL::IO::Resource;
    ID3DXEffect* effect = CHR_GetSkinEffect();
    char name[64];
    snprintf(name, sizeof(name), "%s.mdl", CHR_GetKindName(chr->kind));
    ModelResource* res = ResourceManager::GetResourceOf<ModelResource>(name, RESOURCE_TYPE_MODEL);
    if (!res || !res->GetModelData()) {
        // No model: the character lives on without one; every model use tests for it.
        QZL::Logger::Print("CHR_LoadModel: WARNING モデルが無い (%s)\n", name);
        return;
    }
    // Both objects are built in the application memory area with placement-style new, so
    // CHR_ReleaseModel has to run the destructors by hand and free them with the same area.
    QZL::Model* model = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(res->GetModelData(), effect);
    model->BindTextures();
    chr->pModel = model;
    chr->pAnmCtrl = new (QZL::Memory::AREA_TYPE_APP) QZL::AnimationController(model);
    switch (chr->kind) {
    case 1:
        // The nodes are looked up first because a model of this kind may lack them; only nodes
        // that exist are hidden.
        for (const char* node : {"Lhand01", "Rhand01"}) {
            if (model->FindNode(node, nullptr)) model->SetNodeVisible(node, false);
        }
        break;
    case 10:
    case 11:
        model->SetScale(1.25f);
        // The callback is stored as a 32-bit number, so its address has to fit in 32 bits.
        // CHR_RegisterDraw widens it back to a function pointer; a zero there means no extra pass.
        chr->pExtraDraw = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&CHR_DrawRingEntry));
        break;
    case 13:
        model->SetScale(0.6f);
        break;
    default:
        break;
    }
}

// The order is draw entries, motion player, model: the player was constructed on the model and
// must go first. The pointers are nulled afterwards, so a second call frees nothing twice.
void CHR_ReleaseModel(_CHR_T* chr)
{
    // Entries kept for a paused group must not draw the model or the character once gone.
    QZL::Renderer::ForgetDrawEntries(chr);
    if (chr->pModel.Get()) {
        QZL::Renderer::ForgetDrawEntries(chr->pModel.Get());
    }
    if (QZL::AnimationController* anm = chr->pAnmCtrl.Get()) {
        anm->~AnimationController();
        QZL::Memory::Allocater::Free(anm, QZL::Memory::AREA_TYPE_APP);
        chr->pAnmCtrl = nullptr;
    }
    if (QZL::Model* model = chr->pModel.Get()) {
        model->~Model();
        QZL::Memory::Allocater::Free(model, QZL::Memory::AREA_TYPE_APP);
        chr->pModel = nullptr;
    }
}

// Multiplies the rotations in the order of axes 0, 1 and 2, then writes the position straight into
// the fourth row, so the position itself is not rotated. Scale is not part of this matrix;
// CHR_LoadModel gives it to the model separately.
void CHR_UpdateMatrix(_CHR_T* chr)
{
    QZL::Model* model = chr->pModel.Get();
    if (!model) {
        return;
    }
    D3DXMATRIX world;
    MTX_Identity(&world);
    D3DXMATRIX r;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(chr->rot[axis]) >= kEps) {
            MTX_RotationAxisIndex(&r, axis, chr->rot[axis]);
            MTX_Multiply(&world, &world, &r);
        }
    }
    world._41 = chr->pos[0];
    world._42 = chr->pos[1];
    world._43 = chr->pos[2];
    model->SetWorldMatrix(&world);
}

namespace {

// A character's voice-bone point: the voice table's offset at its bone ("Y" without a table).
bool VoicePoint(_CHR_T* chr, D3DXVECTOR3* out)
{
    D3DXMATRIX bone;
    if (!CHR_GetVoiceBoneMatrix(&bone, chr)) {
        return false;
    }
    const _CHRVOICETABLE_T* table = chr->pVoiceTable.Get();
    // With no voice table the offset is zero, so the point is the origin of the voice bone.
    const D3DXVECTOR3 offset = table ? D3DXVECTOR3(table->offset[0], table->offset[1], table->offset[2])
                                     : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    VEC3_Transform(out, &bone, &offset);
    return true;
}

// Head pitch toward the target's voice point, in degrees (0 when the points do not give one).
float TargetPitch(_CHR_T* chr, _CHR_T* target, QZL::Model* model)
{
    D3DXVECTOR3 own;
    D3DXVECTOR3 other;
    if (!VoicePoint(chr, &own) || !VoicePoint(target, &other)) {
        return 0.0f;
    }
    const D3DXVECTOR3 r = other - own;
    const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (len <= kEps) {
        return 0.0f;
    }
    // The second row of the head's world matrix is its own y axis in world space. The dot product
    // below is divided by the lengths of both vectors, so scale in the matrix does not change the
    // angle.
    const D3DXMATRIX head = model->GetBoneWorldMatrix("head");
    const D3DXVECTOR3 axis(head._21, head._22, head._23);
    const float axisLen = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    float pitch = 0.0f;
    if (axisLen > kEps) {
        const float c = (axis.x * r.x + axis.y * r.y + axis.z * r.z) / (axisLen * len);
        // The strict range keeps acos inside its domain when rounding pushes the cosine past 1; at
        // the ends the pitch stays 0.
        if (c > -1.0f && c < 1.0f) {
            pitch = std::acos(c) * 57.29578f;
        }
    }
    // acos gives 0 to 180 without a sign, so the heights supply it: a target whose voice point is
    // higher gives a negative pitch.
    if (other.y > own.y) {
        pitch = -pitch;
    }
    // An angle past 90 degrees turns the head back to neutral instead of being clamped. For
    // example 95 gives 0, 75 gives 40 and -75 gives -60.
    if (std::fabs(pitch) > 90.0f) {
        return 0.0f;
    }
    return pitch < -60.0f ? -60.0f : (pitch > 40.0f ? 40.0f : pitch);
}

}  // namespace

void CHR_UpdateHeadLook(_CHR_T* chr)
{
    QZL::Model* model = chr->pModel.Get();
    if ((chr->statusFlags & CHR_ST_NO_HEADTURN) || !model || !model->HasBone("head")) {
        return;
    }
    _CHR_T* target = chr->targetInfo.chr.Get();
    const bool looking = target && chr->targetInfo.dist <= 15.0f && !(chr->actionFlags & 0x1840u) &&
                         !(chr->controlFlags & CHR_CTL_NO_LOOK);
    float pitch = 0.0f;
    // A nonzero override takes the place of the computed pitch, works without a target and skips
    // the -60 to 40 limit. It drives the same third angle as the pitch.
    if (std::fabs(chr->headYawOverride) > kEps) {
        pitch = chr->headYawOverride;
    } else if (looking) {
        pitch = TargetPitch(chr, target, model);
    }
    // Covers a tenth of the remaining angle per call: from 0 toward 30 it goes 3, 5.7, 8.13. With
    // no target the same line eases the head back to 0. The step does not depend on the time
    // scale.
    chr->headLook[2] += (pitch - chr->headLook[2]) * 0.1f;
    if (QZL::SkeltonBone* bone = model->GetSkelton() ? model->GetSkelton()->FindBone("head") : nullptr) {
        bone->SetAngles(D3DXVECTOR3(chr->headLook[0], chr->headLook[1], chr->headLook[2]));
    }
}

void CHR_UpdateModel(_CHR_T* chr)
{
    if (!chr->pModel) {
        return;
    }
    CHR_UpdateHeadLook(chr);
    CHR_UpdateMatrix(chr);
    if (chr->pAnmCtrl) {
        // The frame time is multiplied by the character's own time scale, so a slowed character
        // also animates slowly.
        chr->pAnmCtrl->Update(GLDX_GetFrameTime() * chr->timeScale);
    }
}

// ---- Shadows and the ring ----

namespace {

struct ShadowDisc {
    const char* bone;  // null: under the character origin
    float radius;
};

// The count must equal the length of the disc array and stay within CHR_SHADOW_DISC_MAX, the size
// of the arrays CHR_DrawShadow passes in.
struct ShadowSet {
    const ShadowDisc* discs;
    int count;
    uint32_t colour;
};

const ShadowDisc kHeroineDiscs[] = {{"hip", 0.6f},    {"R_hand", 0.3f}, {"R_larm", 0.3f}, {"L_hand", 0.3f},
                                    {"L_larm", 0.3f}, {"R_lleg", 0.3f}, {"L_lleg", 0.3f}};
const ShadowDisc kSmallDisc[] = {{nullptr, 0.7f}};
const ShadowDisc kLargeDisc[] = {{nullptr, 1.2f}};
const ShadowDisc kKind12Discs[] = {{"hip", 2.5f},     {"L_larm", 1.0f}, {"L_hand", 1.0f},
                                   {"L_hand2", 1.6f}, {"L_hand4", 1.6f}, {"R_larm", 1.0f},
                                   {"R_hand", 1.0f},  {"R_hand2", 1.6f}, {"R_hand4", 1.6f}};
const ShadowDisc kKind13Discs[] = {{"hip", 1.4f},    {"L_larm", 0.6f}, {"L_hand2", 0.6f}, {"L_hand4", 0.8f},
                                   {"R_larm", 0.6f}, {"R_hand2", 0.6f}, {"R_hand4", 0.8f}};

}  // namespace

// Discs by kind. Kind 5 casts the disc of kinds 2-4, kind 9 that of kinds 6-8, kinds 19 and
// 20 the heroine's seven.
int CHR_GetShadowDiscs(int32_t kind, const char** bones, float* radii, uint32_t* colour)
{
    // The colours are black with the opacity in the top byte: 0x60 for the heroine's discs, 0xA0
    // for the single ones. This is the value at the centre of a disc.
    const ShadowSet heroine = {kHeroineDiscs, 7, 0x60000000u};
    const ShadowSet small = {kSmallDisc, 1, 0xA0000000u};
    const ShadowSet large = {kLargeDisc, 1, 0xA0000000u};
    ShadowSet set = {nullptr, 0, 0};
    switch (kind) {
    case 1: case 16: case 17: case 18: case 19: case 20:
        set = heroine;
        break;
    case 2: case 3: case 4: case 5: case 10: case 11:
        set = small;
        break;
    case 6: case 7: case 8: case 9:
        set = large;
        break;
    case 12:
        set = {kKind12Discs, 9, 0x80000000u};
        break;
    case 13:
        set = {kKind13Discs, 7, 0x80000000u};
        break;
    default:
        break;
    }
    // The output arrays need room for the kind's full count; the function cannot check their size.
    // An unknown kind has count 0, writes no discs and sets the colour to 0.
    for (int i = 0; i < set.count; ++i) {
        if (bones) bones[i] = set.discs[i].bone;
        if (radii) radii[i] = set.discs[i].radius;
    }
    if (colour) *colour = set.colour;
    return set.count;
}

namespace {

struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(ColourVertex) == 16);

struct RingVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(RingVertex) == 24);

// These codes describe ColourVertex and RingVertex to Direct3D, which expects position, colour and
// texture coordinates in exactly that order without gaps. A change to a struct needs the matching
// change here.
constexpr DWORD kShadowFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr DWORD kRingFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The world transform is the identity because the vertices are already in world space. Depth is
// tested but not written, so the translucent shapes do not hide what is drawn after them, and
// culling is off so both sides show.
void SetPassState(int blend)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    D3DXMATRIX identity;
    MTX_Identity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    GLDX_SetRenderState(D3DRS_ZENABLE, 1);
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 0);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
    GLDX_SetRenderState(D3DRS_LIGHTING, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    GLDX_SetBlendMode(blend);
}

// Puts back depth writes, culling and the empty texture only; blending, fog and lighting stay as
// SetPassState left them.
void RestorePassState()
{
    GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    GLDX_SetTexture(0, nullptr);
}

void DrawShadowEntry(void* user)
{
    CHR_DrawShadow(static_cast<_CHR_T*>(user));
}

}  // namespace

void CHR_DrawRingEntry(void* user)
{
    CHR_DrawRing(static_cast<_CHR_T*>(user));
}

void CHR_DrawShadow(_CHR_T* chr)
{
    const char* bones[CHR_SHADOW_DISC_MAX];
    float radii[CHR_SHADOW_DISC_MAX];
    uint32_t colour = 0;
    const int count = CHR_GetShadowDiscs(chr->kind, bones, radii, &colour);
    if (count == 0) {
        return;
    }
    SetPassState(GLDX_BLEND_HALF);
    GLDX_SetTexture(0, nullptr);
    GLDX_SetFVF(kShadowFvf);
    // A sloped floor tilts every disc about the axis across the slope by the yaw.
    const bool tilted = std::fabs(chr->floorSlope) > kEps;
    D3DXMATRIX tilt;
    MTX_Identity(&tilt);
    if (tilted) {
        const D3DXVECTOR3 axis(NUM_Sin(chr->floorSlope), NUM_Cos(chr->floorSlope), 0.0f);
        MTX_RotationAxis(&tilt, &axis, chr->rot[1]);
    }
    QZL::Model* model = chr->pModel.Get();
    for (int i = 0; i < count; ++i) {
        D3DXVECTOR3 centre(chr->pos[0], 0.0f, chr->pos[2]);
        if (bones[i]) {
            // A model without the bone casts no disc for it.
            if (!model || !model->HasBone(bones[i])) continue;
            const D3DXMATRIX m = model->GetBoneWorldMatrix(bones[i]);
            centre.x = m._41;
            centre.z = m._43;
        }
        // Uses the floor height under the character even for discs placed by a bone. The base lift
        // keeps the disc off the floor and the extra 0.001 per disc keeps overlapping discs out of
        // one plane: disc 0 lies 0.020 up, disc 8 lies 0.028 up.
        centre.y = chr->floor.height + 0.02f + 0.001f * static_cast<float>(i);
        ColourVertex fan[10];
        fan[0] = {centre.x, centre.y, centre.z, colour};
        for (int k = 0; k < 9; ++k) {
            // Nine rim points give eight triangles: k % 8 makes the ninth repeat the first at
            // angle 0, which closes the circle. The rim colour is 0, so the shadow fades out from
            // centre to edge.
            const float angle = 45.0f * static_cast<float>(k % 8);
            D3DXVECTOR3 rim(NUM_Sin(angle) * radii[i], 0.0f, NUM_Cos(angle) * radii[i]);
            if (tilted) {
                D3DXVECTOR3 turned;
                VEC3_TransformNormal(&turned, &tilt, &rim);
                rim = turned;
            }
            fan[k + 1] = {centre.x + rim.x, centre.y + rim.y, centre.z + rim.z, 0u};
        }
        GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 8, fan, sizeof(ColourVertex));
    }
    RestorePassState();
}

void CHR_DrawRing(_CHR_T* chr)
{
    using namespace QZL::IO::Resource;
    char name[64];
    snprintf(name, sizeof(name), "%s_Ring.dds", CHR_GetKindName(chr->kind));
    TextureResource* texture = ResourceManager::GetResourceOf<TextureResource>(name, RESOURCE_TYPE_TEXTURE);
    QZL::Model* model = chr->pModel.Get();
    // Leaves before SetPassState, so a missing texture, model or bone changes no render state.
    if (!texture || !model || !model->HasBone("hip")) {
        return;
    }
    SetPassState(GLDX_BLEND_ADD);
    GLDX_SetTexture(0, static_cast<IDirect3DBaseTexture9*>(texture->mpTexture));
    GLDX_SetFVF(kRingFvf);
    // The ring's frame: the hip's world matrix moved 0.2 down its own y axis.
    D3DXMATRIX frame = model->GetBoneWorldMatrix("hip");
    const D3DXVECTOR3 below(0.0f, -0.2f, 0.0f);
    D3DXVECTOR3 origin;
    VEC3_Transform(&origin, &frame, &below);
    frame._41 = origin.x;
    frame._42 = origin.y;
    frame._43 = origin.z;
    RingVertex strip[66];
    for (int i = 0; i <= 32; ++i) {
        const int step = i % 32;
        // The local time is added as degrees, so the ring turns one degree per frame at time scale
        // 1. The 32 steps of 11.25 degrees make 360, and the 33rd column repeats the first
        // position with u at 1, giving 66 vertices and 64 triangles.
        const float angle = chr->localTime + 11.25f * static_cast<float>(step);
        const float u = i == 32 ? 1.0f : static_cast<float>(i) / 32.0f;
        const float s = NUM_Sin(angle);
        const float c = NUM_Cos(angle);
        const D3DXVECTOR3 outer(0.35f * s, 0.35f * c, 0.0f);
        const D3DXVECTOR3 inner(0.2f * s, 0.2f * c, 0.0f);
        D3DXVECTOR3 p;
        VEC3_Transform(&p, &frame, &outer);
        strip[i * 2] = {p.x, p.y, p.z, 0xC0FFFF00u, u, 0.0f};
        VEC3_Transform(&p, &frame, &inner);
        strip[i * 2 + 1] = {p.x, p.y, p.z, 0xC0FFFF00u, u, 1.0f};
    }
    GLDX_GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 64, strip, sizeof(RingVertex));
    RestorePassState();
}

void CHR_RegisterDraw(_CHR_T* chr)
{
    QZL::Model* model = chr->pModel.Get();
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // Without a model nothing is queued, neither the shadow nor the extra pass.
    if (!model || !renderer) {
        return;
    }
    const QZSTSK_T* task = chr->pScriptTask.Get();
    // A character without a script task is registered under owner -1 instead of a task group.
    const int owner = task ? task->tsk.group : -1;
    GLPRIM_Model(CHR_DRAW_PRIORITY, owner, model);
    if (!(chr->controlFlags & CHR_CTL_NO_SHADOW)) {
        renderer->addDrawList(0, CHR_DRAW_PRIORITY, owner, 1, DrawShadowEntry, chr);
    }
    if (chr->pExtraDraw) {
        const auto extra = reinterpret_cast<QZL::DrawList::CALLBACK>(static_cast<uintptr_t>(chr->pExtraDraw));
        renderer->addDrawList(0, CHR_EXTRA_DRAW_PRIORITY, owner, 1, extra, chr);
    }
}
