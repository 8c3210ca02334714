// Effect texts (".fx", ".cfx": parameters, sampler stages, techniques, passes and render states
// around GLSL), read and built on the device stand-in.
#include "FuzzSupport.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Effect.h"

namespace {

IDirect3DDevice9* s_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    s_device = Fuzz::Device();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (SUCCEEDED(D3DXCreateEffect(s_device, data, static_cast<UINT>(size), nullptr, nullptr, 0, nullptr, &effect,
                                   &errors))) {
        effect->Release();
    }
    if (errors) {
        errors->Release();
    }
    return 0;
}
