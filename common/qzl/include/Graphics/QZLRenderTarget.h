// An off-screen colour texture that can be drawn into and then drawn onto the screen or into
// another target, plainly or through an effect technique.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "Graphics/QZLTexture.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Effect.h"

namespace QZL {

class RenderTarget {
public:
    explicit RenderTarget(const char* name);
    virtual ~RenderTarget();

    HRESULT CreateColorTarget(UINT width, UINT height, D3DFORMAT format);
    HRESULT CreateDepthTarget(D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality);
    // Takes the texture (released with the target) or borrows it.
    void attachTexture(IDirect3DTexture9* texture, UINT width, UINT height, D3DFORMAT format);
    void attachExternalTexture(IDirect3DTexture9* texture, UINT width, UINT height, D3DFORMAT format);
    void bind(DWORD index);
    void unbind(DWORD index);
    // Fills the colour surface and, when there is one, the depth surface with 0.
    void clear();
    HRESULT copyBackBuffer();
    HRESULT ResolveDepthBuffer();
    // 0, 0, width, height.
    void getRect(float* out) const;
    void setShader(ID3DXEffect* effect, const char* technique);
    // Rectangles are x, y, width, height in pixels; texture rectangles u, v, width, height.
    void drawQuad(const float* rect, const float* uv, D3DCOLOR colour);
    // Draws the target's texture (through the effect when one is set); null uv is the whole.
    void draw(const float* rect, D3DCOLOR colour, const float* uv);
    // draw with the rectangle fitted to the renderer's draw area.
    void drawToScreen(const float* rect, D3DCOLOR colour, const float* uv);

    const char* getName() const { return mName.c_str(); }
    UINT getWidth() const { return mWidth; }
    UINT getHeight() const { return mHeight; }
    IDirect3DTexture9* getTexture() const { return mpTexture; }
    IDirect3DSurface9* getSurface() const { return mpSurface; }
    IDirect3DSurface9* getDepthSurface() const { return mpDepthSurface; }
    const D3DVIEWPORT9& getViewport() const { return mViewport; }
    _GL2DOBJ_T* getTextureRecord() { return &mTextureRecord; }

    // The renderer sets these directly too.
    ID3DXEffect* mpEffect;
    stl::sys::string mTechnique;

private:
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    void releaseColour();

    stl::sys::string mName;
    UINT mWidth;
    UINT mHeight;
    IDirect3DTexture9* mpTexture;
    D3DFORMAT mFormat;
    IDirect3DSurface9* mpSurface;
    IDirect3DSurface9* mpDepthSurface;
    D3DFORMAT mDepthFormat;
    D3DVIEWPORT9 mViewport;
    uint8_t mBorrowed;
    _GL2DOBJ_T mTextureRecord;
};

}  // namespace QZL
