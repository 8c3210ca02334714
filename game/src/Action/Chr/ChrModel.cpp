#include "Action/Chr/ChrModel.h"

#include <cmath>
#include <cstdio>

#include "Action/Chr/Chr.h"
#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "IO/Resource/QZLTextureResource.h"
#include "Graphics/GLDXTimer.h"
#include "Utility/QZLMathFunction.h"
#include "d3dx9/D3DX9Effect.h"

namespace {

constexpr float kEps = 0.0001f;

template <typename T>
T* FindResource(const char* name, int type)
{
    QZL::IO::Resource::IResource* res = QZL::IO::Resource::ResourceManager::GetResource(name);
    return (res && res->GetType() == type) ? static_cast<T*>(res) : nullptr;
}

}  // namespace

ID3DXEffect* CHR_GetSkinEffect()
{
    using namespace QZL::IO::Resource;
    ShaderResource* shader = FindResource<ShaderResource>("skin_model.cfx", RESOURCE_TYPE_SHADER);
    ID3DXEffect* effect = shader ? static_cast<ID3DXEffect*>(shader->mpEffect) : nullptr;
    if (!effect) {
        return nullptr;
    }
    if (TextureResource* t = FindResource<TextureResource>("shade.dds", RESOURCE_TYPE_TEXTURE)) {
        effect->SetTexture("ShadeTexture", static_cast<IDirect3DBaseTexture9*>(t->mpTexture));
    }
    if (TextureResource* t = FindResource<TextureResource>("halftone.dds", RESOURCE_TYPE_TEXTURE)) {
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
    ModelResource* res = FindResource<ModelResource>(name, RESOURCE_TYPE_MODEL);
    if (!res || !res->GetModelData()) {
        // No model: the character lives on without one; every model use tests for it.
        QZL::Logger::Print("CHR_LoadModel: WARNING モデルが無い (%s)\n", name);
        return;
    }
    QZL::Model* model = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(res->GetModelData(), effect);
    model->BindTextures();
    chr->pModel = model;
    chr->pAnmCtrl = new (QZL::Memory::AREA_TYPE_APP) QZL::AnimationController(model);
    switch (chr->kind) {
    case 1:
        for (const char* node : {"Lhand01", "Rhand01"}) {
            if (model->FindNode(node, nullptr)) model->SetNodeVisible(node, false);
        }
        break;
    case 10:
    case 11:
        model->SetScale(1.25f);
        // The ring pass is installed by the drawing code.
        break;
    case 13:
        model->SetScale(0.6f);
        break;
    default:
        break;
    }
}

void CHR_ReleaseModel(_CHR_T* chr)
{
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

void CHR_UpdateHeadLook(_CHR_T* chr)
{
    QZL::Model* model = chr->pModel.Get();
    if ((chr->statusFlags & CHR_ST_NO_HEADTURN) || !model || !model->HasBone("head")) {
        return;
    }
    float target = 0.0f;
    if (std::fabs(chr->headYawOverride) > kEps) {
        target = chr->headYawOverride;
    }
    // Looking at the target eases the head pitch toward it (head bone's extra rotation).
    chr->headLook[2] += (target - chr->headLook[2]) * 0.1f;
}

void CHR_UpdateModel(_CHR_T* chr)
{
    if (!chr->pModel) {
        return;
    }
    CHR_UpdateHeadLook(chr);
    CHR_UpdateMatrix(chr);
    if (chr->pAnmCtrl) {
        chr->pAnmCtrl->Update(GLDX_GetFrameTime() * chr->timeScale);
    }
}
