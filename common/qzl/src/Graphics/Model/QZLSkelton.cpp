/*
 * Turns a model's flat bone list into a tree and computes the matrices that pose and skin it. The
 * constructor links bones by name, then ResetHierarchy puts them in the bind pose and stores the
 * inverses of their bind world matrices. From then on the bone setters just record a value and
 * raise a dirty flag; UpdateMatrix folds those changes in from parent to child. A bind matrix
 * changed by ReloadBindPose reaches the pose with the next ResetHierarchy.
 */
#include "Graphics/Model/QZLSkelton.h"

#include <cstring>

#include "Debug/QZLLogger.h"
#include "Utility/QZLMathFunction.h"

namespace QZL {

// Matched by exact name when a model entry carries kind 0. An unlisted name gets 1, so a new bone
// of kind 2 needs a row here.
const Skelton::BoneKind Skelton::BoneKindTable[Skelton::BONE_KIND_COUNT] = {
    {1, "Y"},        {1, "X"},        {1, "Z"},        {1, "hip"},      {1, "waist"},    {1, "breast"},
    {1, "neck"},     {1, "head"},     {2, "L_collar"}, {2, "L_harm"},   {2, "L_harmEX"}, {2, "L_larm"},
    {2, "L_hand"},   {2, "R_collar"}, {2, "R_harm"},   {2, "R_harmEX"}, {2, "R_larm"},   {2, "R_hand"},
    {2, "L_hleg"},   {2, "L_lleg"},   {2, "L_foot"},   {2, "R_hleg"},   {2, "R_lleg"},   {2, "R_foot"},
    {2, "L_kata"},   {2, "R_kata"},   {2, "L_siri"},   {2, "R_siri"},   {2, "L_toe"},    {2, "R_toe"},
};

namespace {

// Row 3, the translation, stays as it is. With row vectors the scale acts before the matrix's own
// rotation: (2, 1, 1) doubles row 0 and leaves the other axes.
void ScaleRows(D3DXMATRIX& m, const D3DXVECTOR3& scale)
{
    const float factors[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            m.m[row][col] *= factors[row];
        }
    }
}

}  // namespace

// The flags start raised beside a scale of zero. The Skelton constructor ends in ResetHierarchy,
// which clears them before the first update, so that zero never reaches the local matrix.
SkeltonBone::SkeltonBone()
    : mDirty(DIRTY_TRANSLATION | DIRTY_ANGLES | DIRTY_SCALE | DIRTY_KEEP_SCALE),
      mpParent(nullptr),
      mInverseValid(0),
      mKind(1),
      mTranslation(0, 0, 0),
      mAngles(0, 0, 0),
      mScale(0, 0, 0)
{
    D3DXMatrixIdentity(&mLocal);
    D3DXMatrixIdentity(&mAdjust);
    D3DXMatrixIdentity(&mWorld);
    D3DXMatrixIdentity(&mSkin);
    D3DXMatrixIdentity(&mBind);
    D3DXMatrixIdentity(&mBindWorld);
    D3DXMatrixIdentity(&mBindWorldInverse);
}

void SkeltonBone::SetScale(float x, float y, float z)
{
    mScale = D3DXVECTOR3(x, y, z);
    mDirty |= DIRTY_SCALE | DIRTY_KEEP_SCALE;
}

void SkeltonBone::SetTranslation(const D3DXVECTOR3& translation)
{
    mTranslation = translation;
    mDirty |= DIRTY_TRANSLATION;
}

void SkeltonBone::SetAngles(const D3DXVECTOR3& degrees)
{
    mAngles = degrees;
    mDirty |= DIRTY_ANGLES;
}

Skelton::Skelton(ModelData* data) : mpModelData(data)
{
    if (data) {
        mBones.reserve(data->mBones.size());
        for (const ModelData::BoneEntry& entry : data->mBones) {
            SkeltonBone* bone = new (Memory::AREA_TYPE_SYS) SkeltonBone();
            bone->mName = entry.name;
            // Only a bone listed earlier can be the parent, so the hierarchy has no cycle.
            for (SkeltonBone* candidate : mBones) {
                // The first earlier bone of that name wins. An entry whose parent is absent or
                // listed later becomes a root.
                if (candidate->mName == entry.parent) {
                    bone->mpParent = candidate;
                    candidate->mChildren.push_back(bone);
                    break;
                }
            }
            bone->mBind = entry.matrix;
            bone->mKind = entry.kind;
            if (bone->mKind == 0) {
                bone->mKind = LookUpBoneKind(bone);
            }
            mBones.push_back(bone);
        }
    }
    ResetHierarchy();
}

// The skeleton owns its bones. Parent and child links are plain pointers, so the flat list frees
// each bone once; the model data is left alone.
Skelton::~Skelton()
{
    for (SkeltonBone* bone : mBones) {
        delete bone;
    }
}

SkeltonBone* Skelton::FindBone(const char* name) const
{
    if (!name) {
        return nullptr;
    }
    for (SkeltonBone* bone : mBones) {
        if (bone->mName == name) {
            return bone;
        }
    }
    return nullptr;
}

uint32_t Skelton::GetBoneIndex(const char* name) const
{
    if (name) {
        for (size_t i = 0; i < mBones.size(); ++i) {
            if (mBones[i]->mName == name) {
                return static_cast<uint32_t>(i);
            }
        }
    }
    // A miss gives the count with its low byte cleared: 40 bones give 0, 300 give 256. GetBone
    // keeps just the low byte, so both lead to bone 0. Use FindBone where a miss must be told
    // apart.
    return static_cast<uint32_t>(mBones.size()) & ~0xFFu;
}

SkeltonBone* Skelton::GetBone(uint32_t index) const
{
    uint32_t i = index & 0xFFu;
    return i < mBones.size() ? mBones[i] : nullptr;
}

void Skelton::UpdateTree(SkeltonBone* bone)
{
    if (bone->mDirty & SkeltonBone::DIRTY_ANGLES) {
        bone->mDirty &= ~SkeltonBone::DIRTY_ANGLES;
        MTX_RotationYawPitchRoll(&bone->mAdjust, &bone->mAngles);
        // A change of angles rebuilds this matrix and clears its offset, so the translation step
        // has to come after it.
        bone->mAdjust._41 = bone->mAdjust._42 = bone->mAdjust._43 = 0.0f;
        if (bone->mDirty & SkeltonBone::DIRTY_KEEP_SCALE) {
            ScaleRows(bone->mLocal, bone->mScale);
        }
    }
    if (bone->mDirty & SkeltonBone::DIRTY_SCALE) {
        bone->mDirty &= ~SkeltonBone::DIRTY_SCALE;
        ScaleRows(bone->mLocal, bone->mScale);
    }
    if (bone->mDirty & SkeltonBone::DIRTY_TRANSLATION) {
        bone->mDirty &= ~SkeltonBone::DIRTY_TRANSLATION;
        bone->mAdjust._41 = bone->mTranslation.x;
        bone->mAdjust._42 = bone->mTranslation.y;
        bone->mAdjust._43 = bone->mTranslation.z;
    }
    // Row vectors apply the left matrix first: local, then the pose adjustment, then the parent.
    // The parent's world matrix must already be current, which is why children are visited last.
    D3DXMatrixMultiply(&bone->mWorld, &bone->mLocal, &bone->mAdjust);
    if (bone->mpParent) {
        D3DXMatrixMultiply(&bone->mWorld, &bone->mWorld, &bone->mpParent->mWorld);
    }
    // Takes a vertex from bind space to bone space and on to the posed world. In an unchanged bind
    // pose the two cancel out to the identity.
    D3DXMatrixMultiply(&bone->mSkin, &bone->mBindWorldInverse, &bone->mWorld);
    for (SkeltonBone* child : bone->mChildren) {
        UpdateTree(child);
    }
}

void Skelton::UpdateMatrix(SkeltonBone* bone)
{
    // Null starts at bone 0: a further root and its descendants are not reached.
    if (!bone) {
        if (mBones.empty()) {
            return;
        }
        bone = mBones[0];
    }
    UpdateTree(bone);
}

void Skelton::ResetHierarchy()
{
    if (mBones.empty()) {
        Logger::Warning("Skelton::ResetHierarchy 骨がないモデル");
        return;
    }
    for (SkeltonBone* bone : mBones) {
        // Pending changes are dropped, so the pass below yields the pure bind pose, from which the
        // inverses are taken.
        bone->mDirty = 0;
        bone->mLocal = bone->mBind;
        D3DXMatrixIdentity(&bone->mAdjust);
    }
    UpdateMatrix(nullptr);
    for (SkeltonBone* bone : mBones) {
        // A motion switch resets an unchanged bind pose: its inverse is still the one held.
        if (bone->mInverseValid && std::memcmp(&bone->mBindWorld, &bone->mWorld, sizeof(D3DXMATRIX)) == 0) {
            continue;
        }
        bone->mBindWorld = bone->mWorld;
        bone->mInverseValid = 1;
        if (!D3DXMatrixInverse(&bone->mBindWorldInverse, nullptr, &bone->mBindWorld)) {
            // A singular bind pose (a bone of zero scale) keeps the skin at its world matrix.
            D3DXMatrixIdentity(&bone->mBindWorldInverse);
        }
    }
}

// Pairs bones by position, not by name. A differing name or kind is logged and the matrix is still
// taken; surplus bones or entries are ignored.
void Skelton::ReloadBindPose(const stl::sys::vector<ModelData::BoneEntry>& entries)
{
    for (size_t j = 0; j < mBones.size() && j < entries.size(); ++j) {
        SkeltonBone* bone = mBones[j];
        const ModelData::BoneEntry& entry = entries[j];
        if (bone->mName != entry.name) {
            Logger::Error("モデルと骨並び違うぞ(追加された？)%s ≒ %s", bone->mName.c_str(), entry.name.c_str());
        }
        if (bone->mKind != entry.kind) {
            Logger::Error("モデルと骨かけ順違うぞ%d ≒ %d", bone->mKind, entry.kind);
        }
        // The new rotation and scale are taken, while the bone keeps its own offset and so its
        // length.
        D3DXMATRIX bind = entry.matrix;
        bind._41 = bone->mBind._41;
        bind._42 = bone->mBind._42;
        bind._43 = bone->mBind._43;
        bind._44 = bone->mBind._44;
        bone->mBind = bind;
    }
}

int32_t Skelton::LookUpBoneKind(const SkeltonBone* bone)
{
    for (const BoneKind& row : BoneKindTable) {
        if (bone->mName == row.name) {
            return row.kind;
        }
    }
    return 1;
}

}  // namespace QZL
