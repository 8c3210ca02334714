// D3DX effects over GLSL: an effect file holds named parameters, GLSL stages and techniques
// of passes; a pass names its vertex and fragment stages and the render and sampler states
// it sets. The engine draws through the ID3DXEffect interface as with D3DX:
//
//   effect->SetTechnique(effect->GetTechniqueByName("StaticShader"));
//   effect->SetMatrix("MatrixWVP", &wvp);           // a name or a handle
//   UINT passes = 0;
//   effect->Begin(&passes, 0);                      // remembers what the passes change
//   for (UINT i = 0; i < passes; ++i) {
//       effect->BeginPass(i);                       // program, textures, states, values
//       ... set more values, effect->CommitChanges(), draw ...
//       effect->EndPass();
//   }
//   effect->End();                                  // puts every changed state back
//
// The file format (text, lines; "//" starts a comment outside GLSL blocks):
//
//   qzfx 1
//   param float HighlightParam = 3.0
//   param float2 FogCoord = 1 0
//   param float4 LightDirection = 0 -1 0 0
//   param float4x4 MatrixWVP                  // matrices default to the identity
//   param float4x4 MatrixOffset[64]           // arrays of floats, vectors and matrices
//   param int Mode = 0                        // int and bool are stored as floats
//   param texture MeshTexture filter=linear address=wrap   // sampler states are optional
//   glsl common                               // put before every stage of this file
//   ... GLSL ...
//   end
//   glsl vertex StaticVS
//   void main() { ... }
//   end
//   glsl fragment StaticPS
//   ...
//   end
//   technique StaticShader
//   pass P0 vertex=StaticVS fragment=StaticPS
//   state ALPHABLENDENABLE FALSE              // D3DRS_ names without the prefix, values by
//   state SRCBLEND SRCALPHA                   //   number or by the D3D name's tail
//   end
//
// Each stage is compiled as "#version 330 core", the device prelude (D3D9_GetShaderPrelude),
// the macros given at creation, one uniform per parameter (float -> float, floatN -> vecN,
// float4x4 -> mat4, texture -> sampler2D, arrays keep their length), the effect helpers below
// and the file's common block, then the stage. Matrices are uploaded as D3DX stores them, so
// in GLSL `M * v` is D3DX's row-vector v x M. Vertex inputs use the device's fixed attribute
// locations (fx_Position 0, fx_BlendWeight 1, fx_BlendIndices 2 as 0..255, fx_Normal 3,
// fx_Diffuse 4, fx_Specular 5, fx_TexCoord0 6, fx_TexCoord1 7, fx_PSize 8), declared for vertex
// stages.
// Helpers: fx_ScreenPosition(vec4 p) places a pre-transformed vertex (pixels, z, rhw) in the
// current viewport as the device does; the uniforms fx_Viewport (x, y, width, height) and
// fx_DepthRange (min z, max z) hold the viewport of the last BeginPass or CommitChanges.
// Fragment stages end with d3d_AlphaTest to honour the alpha test of the render states.
//
// Threads: effects may be created on any thread. The GLSL is compiled on the device's thread:
// at creation when the effect is made there, otherwise at the first BeginPass. Device loss
// (OnLostDevice) drops the programs; they are compiled again on the first use after
// OnResetDevice.
#pragma once

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Math.h"

typedef const char* D3DXHANDLE;

enum D3DXPARAMETER_CLASS : DWORD {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : DWORD {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE2D = 7,
};

struct D3DXPARAMETER_DESC {
    const char* Name;
    const char* Semantic;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;  // 0 when not an array
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;     // the whole value (all elements)
};

struct D3DXTECHNIQUE_DESC {
    const char* Name;
    UINT Passes;
    UINT Annotations;
};

struct D3DXPASS_DESC {
    const char* Name;
    UINT Annotations;
    const DWORD* pVertexShaderFunction;
    const DWORD* pPixelShaderFunction;
};

struct D3DXEFFECT_DESC {
    const char* Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};

// Begin flags.
enum : DWORD {
    D3DXFX_DONOTSAVESTATE = 0x1,         // render states, sampler states and textures stay
    D3DXFX_DONOTSAVESHADERSTATE = 0x2,   // accepted; the program is always put back
    D3DXFX_DONOTSAVESAMPLERSTATE = 0x4,  // sampler states stay
};

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};

// Not supported by this platform: pass null.
class ID3DXInclude;
class ID3DXEffectPool;

// A block of bytes (compilation messages, NUL-terminated text).
class ID3DXBuffer : public IUnknownStandIn {
public:
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

class ID3DXEffect : public IUnknownStandIn {
public:
    // Handles: the value GetParameterByName / GetTechniqueByName give, or the name itself.
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    // The texture is held (AddRef) until another is set or the effect goes.
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
    // Sends the values changed since BeginPass (or the last commit) to the pass's program.
    virtual HRESULT CommitChanges() = 0;
    // Begin gives the number of passes of the technique.
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;

    // Descriptions and handles (null for an unknown name or index).
    virtual HRESULT GetDesc(D3DXEFFECT_DESC* desc);
    virtual HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc);
    virtual HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc);
    virtual HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc);
    // Parent must be null (no structures).
    virtual D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index);
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name);
    virtual D3DXHANDLE GetTechnique(UINT index);
    virtual D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index);
    virtual D3DXHANDLE GetCurrentTechnique();
    // D3D_OK when every pass of the technique compiles and links.
    virtual HRESULT ValidateTechnique(D3DXHANDLE technique);
    virtual HRESULT GetDevice(IDirect3DDevice9** device);

    // Values. Setting fewer values than the parameter holds changes the first ones; more is
    // an error (D3DERR_INVALIDCALL), as is a wrong kind (a float on a texture).
    virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes);
    virtual HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes);
    virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value);
    virtual HRESULT GetBool(D3DXHANDLE parameter, BOOL* value);
    virtual HRESULT SetInt(D3DXHANDLE parameter, INT value);
    virtual HRESULT GetInt(D3DXHANDLE parameter, INT* value);
    virtual HRESULT GetFloat(D3DXHANDLE parameter, float* value);
    virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count);
    virtual HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count);
    // Vectors fill the parameter's columns (x, y, z of a float3), one element each.
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector);
    virtual HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector);
    virtual HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count);
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
    virtual HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix);
    virtual HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count);
    virtual HRESULT GetMatrixArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count);
    virtual HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix);
    // The texture set last (a new reference), or null.
    virtual HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture);
};

// Builds an effect from the text of an effect file. defines: name / definition pairs ending
// with a null name, turned into #define lines of every stage; include and pool must be null;
// flags are ignored. On failure *effect is null and, when errors is given, it receives the
// messages (the line of a format error, or the GLSL compiler's log).
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
                         ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors);
HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, const char* path, const D3DXMACRO* defines,
                                  ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors);
