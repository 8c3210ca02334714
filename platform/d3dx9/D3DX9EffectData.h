// Inside the effect stand-in: the parsed effect file, its reader, the GLSL of a stage and
// the parameter store an effect keeps its values in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3dx9/D3DX9Effect.h"

namespace D3DX9Fx {

enum ParamKind { KIND_FLOAT, KIND_INT, KIND_BOOL, KIND_TEXTURE };

const UINT kTextureUnits = 8;

struct Param {
    std::string name;
    ParamKind kind = KIND_FLOAT;
    UINT rows = 1;      // 4 for matrices
    UINT columns = 1;   // 1 to 4
    UINT elements = 0;  // 0: not an array
    std::vector<float> values;
    IDirect3DBaseTexture9* texture = nullptr;
    uint32_t version = 1;
    // Textures: the unit and the sampler states the effect sets (0: left as they are).
    UINT unit = 0;
    DWORD minMagFilter = 0;
    DWORD mipFilter = 0;
    bool mipFilterSet = false;
    DWORD address = 0;

    UINT Count() const { return elements ? elements : 1; }
    UINT ElementSize() const { return rows * columns; }
    UINT Total() const { return Count() * ElementSize(); }
    bool IsMatrix() const { return rows == 4; }
};

enum StageKind { STAGE_VERTEX, STAGE_FRAGMENT };

struct Stage {
    std::string name;
    StageKind kind = STAGE_VERTEX;
    std::string source;
    int line = 0;  // file line of the first source line
};

struct StateSetting {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

struct Pass {
    std::string name;
    int vertex = -1;  // stage indexes
    int fragment = -1;
    std::vector<StateSetting> states;
};

struct Technique {
    std::string name;
    std::vector<Pass> passes;
};

struct EffectData {
    std::vector<Param> params;
    std::vector<Stage> stages;
    std::string common;
    int commonLine = 0;
    std::vector<Technique> techniques;
};

// Reads an effect file of size bytes; false with a message naming the line on any fault.
bool ParseEffect(const char* text, size_t size, EffectData* data, std::string* error);

// The whole GLSL source of a stage: version, macros, the device's prelude, the vertex inputs
// (vertex stages), the parameters as uniforms, the helpers, the common block and the stage.
std::string StageSource(const EffectData& data, const Stage& stage, const std::string& defines);

// The parameters of an effect: found by the handle given out (the name's own text) or by
// name; numbers are stored as floats with a version that changes when a value does, so a
// program uploads only what changed.
class ParamStore {
public:
    explicit ParamStore(std::vector<Param>& params) : mParams(params) {}

    Param* Find(D3DXHANDLE handle);
    // A parameter that holds numbers (not a texture).
    Param* FindNumber(D3DXHANDLE handle);

    HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes);
    HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes);
    HRESULT SetBool(D3DXHANDLE parameter, BOOL value);
    HRESULT GetBool(D3DXHANDLE parameter, BOOL* value);
    HRESULT SetInt(D3DXHANDLE parameter, INT value);
    HRESULT GetInt(D3DXHANDLE parameter, INT* value);
    HRESULT SetFloat(D3DXHANDLE parameter, float value);
    HRESULT GetFloat(D3DXHANDLE parameter, float* value);
    HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count);
    HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count);
    HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector);
    HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count);
    HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count);
    HRESULT GetMatrixArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count);
    HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture);

private:
    HRESULT Store(Param* p, const float* values, UINT count);

    std::vector<Param>& mParams;
};

}  // namespace D3DX9Fx
