// Images (DDS, BMP and TGA by our readers, PNG through libpng, JPEG through libjpeg-turbo, and
// other formats' refusals): the header read, then the texture built on the device stand-in,
// once as stored and once resized with a colour key (decompression, resampling and the mip
// chain). The information call and the texture must agree on every file: both succeed or both
// refuse it.
#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Tex.h"

namespace {

IDirect3DDevice9* s_device = nullptr;

// Refused inputs are the common case while fuzzing: their log lines are made, not printed.
void IgnoreRefusal(const char*)
{
}

void Agree(const char* call, HRESULT header, HRESULT made)
{
    if (SUCCEEDED(header) != SUCCEEDED(made)) {
        fprintf(stderr, "the information call answered 0x%08X, %s 0x%08X\n", static_cast<unsigned>(header), call,
                static_cast<unsigned>(made));
        abort();
    }
}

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
    const HRESULT header = D3DXGetImageInfoFromFileInMemory(data, length, &info);
    // Pictures of more than a million pixels are read only to their header: decoding one takes
    // a second under the sanitizers, and its code is that of the smaller ones.
    if (!s_device || (SUCCEEDED(header) && static_cast<uint64_t>(info.Width) * info.Height > (1u << 20))) {
        return 0;
    }
    IDirect3DTexture9* texture = nullptr;
    HRESULT made = D3DXCreateTextureFromFileInMemoryEx(s_device, data, length, 0, 0, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                       D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, &info,
                                                       nullptr, &texture);
    Agree("the texture", header, made);
    if (SUCCEEDED(made)) {
        texture->Release();
    }
    texture = nullptr;
    made =
        D3DXCreateTextureFromFileInMemoryEx(s_device, data, length, 8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                            D3DX_FILTER_POINT, D3DX_FILTER_BOX, 0xFF000000u, &info, nullptr, &texture);
    Agree("the resized texture", header, made);
    if (SUCCEEDED(made)) {
        texture->Release();
    }
    return 0;
}
