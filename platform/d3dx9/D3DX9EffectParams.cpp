// The parameter store of an effect: values by handle or name, as D3DX keeps them.
#include <cstring>
#include <vector>

#include "d3dx9/D3DX9EffectData.h"

namespace D3DX9Fx {

// A handle is the address of a parameter's own name text, so the first loop settles it by
// comparing pointers alone. Only when that fails is the handle read as a NUL-terminated name,
// which also makes a plain string literal work. Handles stay good only while the parameters are
// not moved or renamed.
Param* ParamStore::Find(D3DXHANDLE handle)
{
    if (!handle) {
        return nullptr;
    }
    for (Param& p : mParams) {
        if (p.name.c_str() == handle) {
            return &p;
        }
    }
    for (Param& p : mParams) {
        if (p.name == handle) {
            return &p;
        }
    }
    return nullptr;
}

Param* ParamStore::FindNumber(D3DXHANDLE handle)
{
    Param* p = Find(handle);
    return p && p->kind != KIND_TEXTURE ? p : nullptr;
}

// The common end of the number setters. It takes a null parameter, so callers can pass the result
// of FindNumber straight in. The version goes up only when the bytes differ, which spares an
// upload for a repeated value; a count of 0 succeeds before values is touched, so values may then
// be null.
HRESULT ParamStore::Store(Param* p, const float* values, UINT count)
{
    if (!p || count > p->Total()) {
        return D3DERR_INVALIDCALL;
    }
    if (count == 0 || memcmp(p->values.data(), values, count * sizeof(float)) == 0) {
        return D3D_OK;
    }
    memcpy(p->values.data(), values, count * sizeof(float));
    ++p->version;
    return D3D_OK;
}

HRESULT ParamStore::SetValue(D3DXHANDLE parameter, const void* data, UINT bytes)
{
    Param* p = FindNumber(parameter);
    if (!p || !data || bytes % 4 != 0) {
        return D3DERR_INVALIDCALL;
    }
    if (p->kind != KIND_FLOAT) {
        // Whole 32-bit integers, as D3DX stores INT and BOOL values.
        std::vector<float> values(bytes / 4);
        // Integers are converted one by one because the store holds floats; whole numbers up to
        // 2^24 in size survive this exactly. Copying the bytes would store the integer 1 as a tiny
        // fraction.
        const int32_t* ints = static_cast<const int32_t*>(data);
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<float>(ints[i]);
        }
        return Store(p, values.data(), bytes / 4);
    }
    return Store(p, static_cast<const float*>(data), bytes / 4);
}

HRESULT ParamStore::GetValue(D3DXHANDLE parameter, void* data, UINT bytes)
{
    Param* p = FindNumber(parameter);
    if (!p || !data || bytes % 4 != 0 || bytes / 4 > p->Total()) {
        return D3DERR_INVALIDCALL;
    }
    // The reverse of SetValue: the caller gets 32-bit integers for INT and BOOL parameters, with
    // any fraction cut off towards zero, so a stored 2.7 reads as 2.
    if (p->kind != KIND_FLOAT) {
        int32_t* ints = static_cast<int32_t*>(data);
        for (UINT i = 0; i < bytes / 4; ++i) {
            ints[i] = static_cast<int32_t>(p->values[i]);
        }
        return D3D_OK;
    }
    memcpy(data, p->values.data(), bytes);
    return D3D_OK;
}

HRESULT ParamStore::SetBool(D3DXHANDLE parameter, BOOL value)
{
    // Any nonzero BOOL is stored as exactly 1, so setting 1 and then 5 counts as no change.
    float v = value ? 1.0f : 0.0f;
    return Store(FindNumber(parameter), &v, 1);
}

HRESULT ParamStore::GetBool(D3DXHANDLE parameter, BOOL* value)
{
    Param* p = FindNumber(parameter);
    if (!p || !value) {
        return D3DERR_INVALIDCALL;
    }
    *value = p->values[0] != 0.0f ? 1 : 0;
    return D3D_OK;
}

HRESULT ParamStore::SetInt(D3DXHANDLE parameter, INT value)
{
    float v = static_cast<float>(value);
    return Store(FindNumber(parameter), &v, 1);
}

HRESULT ParamStore::GetInt(D3DXHANDLE parameter, INT* value)
{
    Param* p = FindNumber(parameter);
    if (!p || !value) {
        return D3DERR_INVALIDCALL;
    }
    *value = static_cast<INT>(p->values[0]);
    return D3D_OK;
}

HRESULT ParamStore::SetFloat(D3DXHANDLE parameter, float value)
{
    return Store(FindNumber(parameter), &value, 1);
}

HRESULT ParamStore::GetFloat(D3DXHANDLE parameter, float* value)
{
    Param* p = FindNumber(parameter);
    if (!p || !value) {
        return D3DERR_INVALIDCALL;
    }
    *value = p->values[0];
    return D3D_OK;
}

HRESULT ParamStore::SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count)
{
    // A null pointer is accepted only with a count of 0; an unknown parameter or too large a count
    // is left for Store to refuse.
    if (!values && count) {
        return D3DERR_INVALIDCALL;
    }
    return Store(FindNumber(parameter), values, count);
}

HRESULT ParamStore::GetFloatArray(D3DXHANDLE parameter, float* values, UINT count)
{
    Param* p = FindNumber(parameter);
    if (!p || (!values && count) || count > p->Total()) {
        return D3DERR_INVALIDCALL;
    }
    if (count) {
        memcpy(values, p->values.data(), count * sizeof(float));
    }
    return D3D_OK;
}

HRESULT ParamStore::GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector)
{
    Param* p = FindNumber(parameter);
    if (!p || !vector || p->IsMatrix()) {
        return D3DERR_INVALIDCALL;
    }
    // Components the parameter does not have come back as 0: a float2 holding 3, 4 gives 3, 4, 0,
    // 0. For an array this reads the first element.
    float out[4] = {0, 0, 0, 0};
    for (UINT c = 0; c < p->columns; ++c) {
        out[c] = p->values[c];
    }
    *vector = D3DXVECTOR4(out[0], out[1], out[2], out[3]);
    return D3D_OK;
}

HRESULT ParamStore::SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count)
{
    Param* p = FindNumber(parameter);
    if (!p || !vectors || p->IsMatrix() || count > p->Count()) {
        return D3DERR_INVALIDCALL;
    }
    // The store packs elements without padding, so the unused components are dropped here. For a
    // float3 array, element 1 takes x, y, z of the second vector and goes to values 3, 4 and 5.
    std::vector<float> values(count * p->columns);
    for (UINT e = 0; e < count; ++e) {
        const float* v = &vectors[e].x;
        for (UINT c = 0; c < p->columns; ++c) {
            values[e * p->columns + c] = v[c];
        }
    }
    return Store(p, values.data(), static_cast<UINT>(values.size()));
}

HRESULT ParamStore::SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count)
{
    Param* p = FindNumber(parameter);
    if (!p || (!matrices && count) || !p->IsMatrix() || count > p->Count()) {
        return D3DERR_INVALIDCALL;
    }
    static_assert(sizeof(D3DXMATRIX) == 64, "matrices are 16 floats");
    // Matrices are stored in the caller's own layout, 16 floats in row order, so the array can be
    // passed on as plain floats.
    return Store(p, reinterpret_cast<const float*>(matrices), count * 16);
}

HRESULT ParamStore::GetMatrixArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count)
{
    Param* p = FindNumber(parameter);
    if (!p || (!matrices && count) || !p->IsMatrix() || count > p->Count()) {
        return D3DERR_INVALIDCALL;
    }
    if (count) {
        memcpy(reinterpret_cast<void*>(matrices), p->values.data(), count * 64);
    }
    return D3D_OK;
}

HRESULT ParamStore::SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix)
{
    if (!matrix) {
        return D3DERR_INVALIDCALL;
    }
    float t[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Rows and columns swap on the way in: t[1], row 0 column 1, comes from m[1][0].
            t[r * 4 + c] = matrix->m[c][r];
        }
    }
    Param* p = FindNumber(parameter);
    if (!p || !p->IsMatrix()) {
        return D3DERR_INVALIDCALL;
    }
    return Store(p, t, 16);
}

HRESULT ParamStore::SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture)
{
    Param* p = Find(parameter);
    if (!p || p->kind != KIND_TEXTURE) {
        return D3DERR_INVALIDCALL;
    }
    // The new reference is taken before the old one is dropped. Setting the texture that is
    // already held could otherwise destroy it between the two calls.
    if (texture) {
        texture->AddRef();
    }
    if (p->texture) {
        p->texture->Release();
    }
    p->texture = texture;
    // Unlike numbers, a texture counts as changed even when the same one is set again.
    ++p->version;
    return D3D_OK;
}

HRESULT ParamStore::GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture)
{
    Param* p = Find(parameter);
    if (!p || p->kind != KIND_TEXTURE || !texture) {
        return D3DERR_INVALIDCALL;
    }
    // The caller receives a reference of its own and has to release it. With no texture set the
    // call still succeeds and gives null.
    if (p->texture) {
        p->texture->AddRef();
    }
    *texture = p->texture;
    return D3D_OK;
}

}  // namespace D3DX9Fx
