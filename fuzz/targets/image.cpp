// Images (DDS and BMP by our readers; TGA, PNG, JPEG and the other stb formats): the header
// read, then the texture built on the device stand-in, once as stored and once resized with a
// colour key (decompression, resampling and the mip chain).
#include "FuzzSupport.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Tex.h"

namespace {

IDirect3DDevice9* s_device = nullptr;

// Refused inputs are the common case while fuzzing: their log lines are made, not printed.
void IgnoreRefusal(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::Init();
    D3DX9_SetRefusalHook(IgnoreRefusal);
    s_device = Fuzz::Device();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const UINT length = static_cast<UINT>(size);
    D3DXIMAGE_INFO info;
    D3DXGetImageInfoFromFileInMemory(data, length, &info);
    if (!s_device) {
        return 0;
    }
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(s_device, data, length, 0, 0, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                      D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, &info,
                                                      nullptr, &texture))) {
        texture->Release();
    }
    texture = nullptr;
    if (SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(s_device, data, length, 8, 8, 2, 0, D3DFMT_A8R8G8B8,
                                                      D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_FILTER_BOX, 0xFF000000u,
                                                      &info, nullptr, &texture))) {
        texture->Release();
    }
    return 0;
}
