// The bone hierarchy of a drawable model. Each update turns every bone's local transform
// (the bind pose, or the pose a motion wrote) with its adjustment (angles and translation
// written by game code) into a model-space world matrix and a skin matrix that moves a
// vertex from the bind pose to the present pose.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "Graphics/Model/QZLModelData.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {

class SkeltonBone {
public:
    enum {
        DIRTY_TRANSLATION = 0x1,
        DIRTY_ANGLES = 0x2,
        DIRTY_SCALE = 0x4,
        DIRTY_KEEP_SCALE = 0x8,  // scale again whenever the angles change
    };

    SkeltonBone();

    void SetScale(float x, float y, float z);
    const D3DXVECTOR3& GetScale() const { return mScale; }
    // Game code writes these and sets the matching dirty bit.
    void SetTranslation(const D3DXVECTOR3& translation);
    void SetAngles(const D3DXVECTOR3& degrees);

    stl::sys::string mName;
    uint32_t mDirty;
    SkeltonBone* mpParent;
    stl::sys::vector<SkeltonBone*> mChildren;
    D3DXMATRIX mLocal;      // relative to the parent, before the adjustment
    D3DXMATRIX mAdjust;     // rotation from the angles, translation row from the translation
    D3DXMATRIX mWorld;      // local x adjust x parent's world (model space)
    D3DXMATRIX mSkin;       // inverse bind world x world
    D3DXMATRIX mBind;       // the bone entry's matrix
    D3DXMATRIX mBindWorld;  // world matrix of the bind pose at the last reset
    D3DXMATRIX mBindWorldInverse;
    uint8_t mInverseValid;  // mBindWorldInverse was computed from mBindWorld
    int32_t mKind;          // 1: Rx x Ry x Rz, 2: Rz x Rx x Ry
    D3DXVECTOR3 mTranslation;
    D3DXVECTOR3 mAngles;  // degrees: x pitch, y yaw, z roll
    D3DXVECTOR3 mScale;
};

class Skelton {
public:
    struct BoneKind {
        int32_t kind;
        const char* name;
    };
    enum { BONE_KIND_COUNT = 30 };
    static const BoneKind BoneKindTable[BONE_KIND_COUNT];

    explicit Skelton(ModelData* data);
    virtual ~Skelton();

    SkeltonBone* FindBone(const char* name) const;
    // Index of the first bone of that name; for an unknown name the bone count with its
    // low eight bits cleared (so that a palette index taken from its low byte is bone 0).
    uint32_t GetBoneIndex(const char* name) const;
    // The bone at the index's low eight bits; null past the last bone.
    SkeltonBone* GetBone(uint32_t index) const;
    uint32_t GetBoneCount() const { return static_cast<uint32_t>(mBones.size()); }
    const stl::sys::vector<SkeltonBone*>& GetBones() const { return mBones; }
    ModelData* GetModelData() const { return mpModelData; }

    // Recomputes the bone and its descendants; null means bone 0 (a further root is not reached).
    void UpdateMatrix(SkeltonBone* bone);
    // Every bone back to the bind pose; the bind world matrices are taken again.
    void ResetHierarchy();
    // Takes the bind matrices again from bone entries that list the same bones (the old
    // translations are kept).
    void ReloadBindPose(const stl::sys::vector<ModelData::BoneEntry>& entries);
    static int32_t LookUpBoneKind(const SkeltonBone* bone);

private:
    Skelton(const Skelton&) = delete;
    Skelton& operator=(const Skelton&) = delete;

    void UpdateTree(SkeltonBone* bone);

    stl::sys::vector<SkeltonBone*> mBones;
    ModelData* mpModelData;
};

}  // namespace QZL
