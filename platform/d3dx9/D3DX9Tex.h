// D3DX textures: image files turned into device textures (DDS, uncompressed, 8-bit palette or
// DXT1-5, BMP and TGA by our own readers; PNG through libpng, JPEG through libjpeg-turbo), and
// empty textures. A refused file answers D3DXERR_INVALIDDATA and logs which header field was
// refused and why; a file of another format is refused with a line naming it. The information
// call and the texture read the same header and agree on every file: pixel data that fails
// after it (a file cut short, a damaged chunk) leaves what was not decoded black, with a line.
// No picture may take more than 256 MiB to decode (its levels and a working copy).
//
// Sizes given as 0 or D3DX_DEFAULT are the image's own: this platform draws textures of any
// size, so images are not stretched to powers of two. Mip levels 0 or D3DX_DEFAULT make the
// full chain, filtered from level 0 (or taken from the file as far as it has them).
#pragma once

#include "d3d9/D3D9.h"

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;  // the image's own format
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

#define D3DX_DEFAULT (static_cast<UINT>(-1))
#define D3DX_DEFAULT_NONPOW2 (static_cast<UINT>(-2))
#define D3DX_FROM_FILE (static_cast<UINT>(-3))

enum : DWORD {
    D3DX_FILTER_NONE = 1,
    D3DX_FILTER_POINT = 2,
    D3DX_FILTER_LINEAR = 3,
    D3DX_FILTER_TRIANGLE = 4,
    D3DX_FILTER_BOX = 5,
};

enum : HRESULT {
    D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59),
};

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);
HRESULT D3DXGetImageInfoFromFileA(const char* path, D3DXIMAGE_INFO* info);

// An empty texture; levels 0 makes the full chain.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);

// Format D3DFMT_UNKNOWN keeps the file's (DXT stays DXT; other images become A8R8G8B8, or
// X8R8G8B8 without alpha; palette images are drawn through their palette); A8R8G8B8 and
// X8R8G8B8 may be asked for any image; a DXT format asked by name keeps a DXT file's blocks and
// is refused (D3DERR_NOTAVAILABLE, with a line) where levels must be made, the size changes or
// a colour key applies. A non-zero colour key turns pixels of exactly that ARGB colour into
// transparent black. The palette argument is not filled.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colourKey, D3DXIMAGE_INFO* info,
                                            PALETTEENTRY* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colourKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);

// Where the log lines of refused and damaged image files go (the game's log, a test's record);
// standard error while none is set.
typedef void (*D3DX9_RefusalHook)(const char* line);
void D3DX9_SetRefusalHook(D3DX9_RefusalHook hook);
