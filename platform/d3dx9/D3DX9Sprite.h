// D3DX sprites: textured screen rectangles batched between Begin and End. Positions are
// render-target pixels; texels land on pixels one to one (the half-pixel offset of Direct3D
// 9 is taken care of). Begin remembers the states it changes and End puts them back, unless
// D3DXSPRITE_DONOTSAVESTATE is given.
#pragma once

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Math.h"

enum : DWORD {
    D3DXSPRITE_DONOTSAVESTATE = 0x1,
    D3DXSPRITE_DONOTMODIFY_RENDERSTATE = 0x2,
    D3DXSPRITE_OBJECTSPACE = 0x4,  // not supported: positions are always screen pixels
    D3DXSPRITE_BILLBOARD = 0x8,
    D3DXSPRITE_ALPHABLEND = 0x10,
    D3DXSPRITE_SORT_TEXTURE = 0x20,
    D3DXSPRITE_SORT_DEPTH_FRONTTOBACK = 0x40,
    D3DXSPRITE_SORT_DEPTH_BACKTOFRONT = 0x80,
};

class ID3DXSprite : public IUnknownStandIn {
public:
    virtual HRESULT Begin(DWORD flags) = 0;
    // The source rectangle of the texture (null: all of it), drawn with its top-left at
    // position - centre (null: the origin), its colour modulated by colour.
    virtual HRESULT Draw(IDirect3DTexture9* texture, const RECT* source, const D3DXVECTOR3* centre,
                         const D3DXVECTOR3* position, D3DCOLOR colour) = 0;
    // Draws what is batched.
    virtual HRESULT Flush() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
};

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
