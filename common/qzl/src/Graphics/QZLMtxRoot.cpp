// Matrix references.
#include "Graphics/QZLMtxRoot.h"

#include <cstring>

#include "Graphics/Model/QZLModel.h"

namespace {

// World matrix of a model's named bone (the model's scale applied).
bool GetBoneMatrix(D3DXMATRIX* out, QZL::Model* model, const char* bone)
{
    *out = model->GetBoneWorldMatrix(bone);
    return true;
}

}  // namespace

MTXROOT_T* MTXROOT_Clear(MTXROOT_T* ref)
{
    if (!ref) {
        return nullptr;
    }
    // The bone text may stay: MTXROOT_GetMatrix reads it only when a model is set.
    ref->matrix = nullptr;
    ref->model = nullptr;
    return ref;
}

MTXROOT_T* MTXROOT_SetMatrix(MTXROOT_T* ref, const D3DXMATRIX* matrix)
{
    if (!ref) {
        return nullptr;
    }
    ref->matrix = matrix;
    ref->model = nullptr;
    return ref;
}

MTXROOT_T* MTXROOT_SetBone(MTXROOT_T* ref, QZL::Model* model, const char* bone)
{
    if (!ref) {
        return nullptr;
    }
    // Cleared because MTXROOT_GetMatrix prefers a matrix to a bone. A null bone name is stored as
    // an empty one.
    ref->matrix = nullptr;
    ref->model = model;
    std::memset(ref->bone, 0, sizeof(ref->bone));
    if (bone) {
        // Keep the terminating zero: longer names are cut to 23 characters.
        std::strncpy(ref->bone, bone, sizeof(ref->bone) - 1);
    }
    return ref;
}

void MTXROOT_Copy(MTXROOT_T* dst, const MTXROOT_T* src)
{
    if (!dst || !src) {
        return;
    }
    dst->matrix = src->matrix;
    dst->model = src->model;
    std::memcpy(dst->bone, src->bone, sizeof(dst->bone));
}

// The matrix is read at call time, so later changes to the referenced matrix show up here. On
// false, out is untouched; test the result before using it.
bool MTXROOT_GetMatrix(D3DXMATRIX* out, const MTXROOT_T* ref)
{
    if (!ref) {
        return false;
    }
    if (ref->matrix) {
        *out = *ref->matrix.Get();
        return true;
    }
    if (ref->model) {
        // One byte larger than the field, so the name is terminated even if the field is filled to
        // its last byte.
        char name[sizeof(ref->bone) + 1];
        std::memcpy(name, ref->bone, sizeof(ref->bone));
        name[sizeof(ref->bone)] = '\0';
        return GetBoneMatrix(out, ref->model, name);
    }
    return false;
}

// True means only that a source is set, not that the model has a bone of that name.
bool MTXROOT_IsValid(const MTXROOT_T* ref)
{
    return ref && (ref->matrix || ref->model);
}
