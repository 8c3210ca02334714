// Matrix references: the frame that something follows, either a matrix its owner keeps up to
// date or a named bone of a drawable model. Resolved at every use, never cached, so a reference
// follows an animated bone without holding on to the bone itself.
#pragma once

#include <cstddef>

#include "Core/QZLPtr32.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {
class Model;
}

// 32 bytes; scripts and effect parameter blocks hold it by value.
struct MTXROOT_T {
    QZL::Ptr32<const D3DXMATRIX> matrix;  // followed matrix, not owned; wins when set
    QZL::Ptr32<QZL::Model> model;         // model whose bone is followed, not owned
    char bone[24];                        // bone name, zero-terminated and zero-padded
};

static_assert(sizeof(MTXROOT_T) == 32, "MTXROOT_T layout");
static_assert(offsetof(MTXROOT_T, matrix) == 0 && offsetof(MTXROOT_T, model) == 4 &&
                  offsetof(MTXROOT_T, bone) == 8,
              "MTXROOT_T layout");

// Both pointers null; the name is left as it was.
MTXROOT_T* MTXROOT_Clear(MTXROOT_T* ref);
// Follows a caller's matrix (model cleared). A null reference is ignored (result null).
MTXROOT_T* MTXROOT_SetMatrix(MTXROOT_T* ref, const D3DXMATRIX* matrix);
// Follows a model's bone (matrix cleared); the name is cut to 23 characters and zero-padded.
// A null reference is ignored (result null).
MTXROOT_T* MTXROOT_SetBone(MTXROOT_T* ref, QZL::Model* model, const char* bone);
// Both pointers and the name; nothing when either argument is null.
void MTXROOT_Copy(MTXROOT_T* dst, const MTXROOT_T* src);
// The referenced matrix, else the world matrix of the model's bone. False, with out untouched,
// when the reference resolves to nothing.
bool MTXROOT_GetMatrix(D3DXMATRIX* out, const MTXROOT_T* ref);
// A matrix or a model is set.
bool MTXROOT_IsValid(const MTXROOT_T* ref);
