/*
 * Wraps an offscreen Direct3D 9 colour texture with an optional depth surface, and draws the
 * texture as a quad, either plainly or through an effect. The texture is created and owned, or
 * borrowed from outside; both ways lead through attachTexture, which replaces the former colour
 * and refreshes the surface, texture record and viewport. The stored width and height feed the
 * record, the viewport and the depth surface, so the colour target is to be created before the
 * depth one. Rendering goes in through bind and comes out through draw or drawToScreen.
 */
#include "Graphics/QZLRenderTarget.h"

#include <cstring>

#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "d3d9/DXErr.h"
#include "d3dx9/D3DX9Tex.h"

namespace QZL {

// Creates nothing on the device; the 32 x 32 size is a placeholder until CreateColorTarget runs.
RenderTarget::RenderTarget(const char* name)
    : mpEffect(nullptr), mTechnique(), mName(name ? name : ""), mWidth(32), mHeight(32), mpTexture(nullptr),
      mFormat(D3DFMT_UNKNOWN), mpSurface(nullptr), mpDepthSurface(nullptr), mDepthFormat(D3DFMT_UNKNOWN),
      mViewport{0, 0, 32, 32, 0.0f, 1.0f}, mBorrowed(0), mTextureRecord()
{
}

RenderTarget::~RenderTarget()
{
    releaseColour();
    if (mpDepthSurface) {
        mpDepthSurface->Release();
        mpDepthSurface = nullptr;
    }
}

void RenderTarget::releaseColour()
{
    // GetSurfaceLevel added a reference of its own, so the surface is released even when the
    // texture is borrowed. A borrowed texture is only forgotten, as its owner releases it.
    if (mpSurface) {
        mpSurface->Release();
        mpSurface = nullptr;
    }
    if (mpTexture && !mBorrowed) {
        mpTexture->Release();
    }
    mpTexture = nullptr;
}

HRESULT RenderTarget::CreateColorTarget(UINT width, UINT height, D3DFORMAT format)
{
    // Stored before attachTexture runs, because that ignores its size arguments and reads these
    // fields.
    mWidth = width;
    mHeight = height;
    mFormat = format;
    IDirect3DTexture9* texture = nullptr;
    // A single mip level in the default pool. Direct3D 9 requires such resources to be released
    // before the device can be reset.
    HRESULT hr = D3DXCreateTexture(GLDX_GetDevice(), width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                   &texture);
    QZL_ASSERT_MSG(SUCCEEDED(hr), "DirectX Error : D3DXCreateTexture is %s\n", DXGetErrorStringA(hr));
    if (SUCCEEDED(hr)) {
        attachTexture(texture, width, height, format);
    }
    return hr;
}

HRESULT RenderTarget::CreateDepthTarget(D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality)
{
    mDepthFormat = format;
    IDirect3DDevice9* device = GLDX_GetDevice();
    // The old surface goes first, since the create call below overwrites the pointer and its
    // reference would be lost.
    if (mpDepthSurface) {
        mpDepthSurface->Release();
        mpDepthSurface = nullptr;
    }
    HRESULT hr = device->CreateDepthStencilSurface(mWidth, mHeight, format, samples, quality, 1, &mpDepthSurface,
                                                   nullptr);
    QZL_ASSERT_MSG(SUCCEEDED(hr), "DirectX Error : CreateDepthStencilSurface is %s\n", DXGetErrorStringA(hr));
    if (mpDepthSurface) {
        device->ColorFill(mpDepthSurface, nullptr, 0);
    }
    return hr;
}

// The texture's size is not taken over: the record and the viewport keep the target's stored
// size (32 x 32 until a colour texture is created, else the created one's).
void RenderTarget::attachTexture(IDirect3DTexture9* texture, UINT, UINT, D3DFORMAT format)
{
    releaseColour();
    // Cleared only after releaseColour, which needs the old flag to decide whether the former
    // texture is ours to release.
    mBorrowed = 0;
    mpTexture = texture;
    mFormat = format;
    if (mpTexture && SUCCEEDED(mpTexture->GetSurfaceLevel(0, &mpSurface))) {
        GLDX_GetDevice()->ColorFill(mpSurface, nullptr, 0);
    }
    mTextureRecord.width = static_cast<float>(mWidth);
    mTextureRecord.height = static_cast<float>(mHeight);
    mTextureRecord.format = mFormat;
    mTextureRecord.texture = mpTexture;
    mTextureRecord.id = -1;
    mViewport = D3DVIEWPORT9{0, 0, mWidth, mHeight, 0.0f, 1.0f};
}

void RenderTarget::attachExternalTexture(IDirect3DTexture9* texture, UINT width, UINT height, D3DFORMAT format)
{
    attachTexture(texture, width, height, format);
    // Set after attachTexture, which clears the flag. In the other order the target would release
    // a texture it does not own.
    mBorrowed = 1;
}

void RenderTarget::bind(DWORD index)
{
    // Direct3D also resets the viewport to the whole new target. The former target is not
    // remembered here, so a caller who needs it back must fetch it beforehand.
    GLDX_GetDevice()->SetRenderTarget(index, mpSurface);
}

void RenderTarget::unbind(DWORD index)
{
    // Direct3D 9 refuses a null target at index 0, so this suits the additional targets from index
    // 1 up.
    GLDX_GetDevice()->SetRenderTarget(index, nullptr);
}

void RenderTarget::clear()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    if (mpSurface) {
        device->ColorFill(mpSurface, nullptr, 0);
    }
    if (mpDepthSurface) {
        device->ColorFill(mpDepthSurface, nullptr, 0);
    }
}

HRESULT RenderTarget::copyBackBuffer()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    IDirect3DSurface9* backBuffer = nullptr;
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (SUCCEEDED(hr)) {
        hr = device->StretchRect(backBuffer, nullptr, mpSurface, nullptr, D3DTEXF_NONE);
        // GetBackBuffer adds a reference, which has to be given back whether or not the copy
        // worked.
        backBuffer->Release();
    }
    if (FAILED(hr)) {
        Logger::Error("StretchRect : %s\n", DXGetErrorStringA(hr));
    }
    return hr;
}

// Copies from the depth surface currently bound to the device into this target's own, so
// CreateDepthTarget must have succeeded first.
HRESULT RenderTarget::ResolveDepthBuffer()
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    IDirect3DSurface9* depth = nullptr;
    HRESULT hr = device->GetDepthStencilSurface(&depth);
    if (SUCCEEDED(hr)) {
        hr = device->StretchRect(depth, nullptr, mpDepthSurface, nullptr, D3DTEXF_NONE);
        depth->Release();
    }
    QZL_ASSERT_MSG(SUCCEEDED(hr), "DirectX Error : StretchRect is %s\n", DXGetErrorStringA(hr));
    return hr;
}

void RenderTarget::getRect(float* out) const
{
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = static_cast<float>(mWidth);
    out[3] = static_cast<float>(mHeight);
}

void RenderTarget::setShader(ID3DXEffect* effect, const char* technique)
{
    // No reference is taken here, so the effect must outlive its use by this target. A null effect
    // makes draw take the plain textured path.
    mpEffect = effect;
    mTechnique = technique ? technique : "";
}

void RenderTarget::drawQuad(const float* rect, const float* uv, D3DCOLOR colour)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    float x = rect[0];
    float y = rect[1];
    float w = rect[2];
    float h = rect[3];
    // Both rect and uv hold an origin and a size, not two corners. With uv {0.25, 0, 0.5, 1} the
    // right edge samples at u = 0.75.
    GLTEX_VERTEX_T v[4] = {
        {x, y, 0.0f, 1.0f, colour, uv[0], uv[1]},
        {x + w, y, 0.0f, 1.0f, colour, uv[0] + uv[2], uv[1]},
        {x, y + h, 0.0f, 1.0f, colour, uv[0], uv[1] + uv[3]},
        {x + w, y + h, 0.0f, 1.0f, colour, uv[0] + uv[2], uv[1] + uv[3]},
    };
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(GLTEX_VERTEX_T));
}

void RenderTarget::draw(const float* rect, D3DCOLOR colour, const float* uv)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    DWORD filter = static_cast<DWORD>(System::getInstance()->getTextureFilter());
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    static const float kWhole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float* area = uv ? uv : kWhole;
    if (mpEffect) {
        mpEffect->SetTexture("PostFilterTexture", mpTexture);
        mpEffect->CommitChanges();
        mpEffect->SetTechnique(mpEffect->GetTechniqueByName(mTechnique.c_str()));
        UINT passes = 0;
        mpEffect->Begin(&passes, 0);
        // An effect may need several passes, and the whole quad is drawn again in each one.
        for (UINT pass = 0; pass < passes; ++pass) {
            mpEffect->BeginPass(pass);
            drawQuad(rect, area, colour);
            mpEffect->EndPass();
        }
        mpEffect->End();
    } else {
        GLDX_SetTexture(0, mpTexture);
        drawQuad(rect, area, colour);
    }
    // Both filters end at point sampling, not at what was set before the call.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
}

void RenderTarget::drawToScreen(const float* rect, D3DCOLOR colour, const float* uv)
{
    Renderer* renderer = Renderer::getInstance();
    float scale = renderer ? renderer->getScale() : 1.0f;
    float left = Renderer::DrawLeft();
    float top = Renderer::DrawTop();
    // Only the origin is shifted. With scale 2, left 5 and top 0, {10, 20, 100, 50} becomes {25,
    // 40, 200, 100}. The uv area is relative to the texture and needs no scaling.
    float fitted[4] = {rect[0] * scale + left, rect[1] * scale + top, rect[2] * scale, rect[3] * scale};
    draw(fitted, colour, uv);
}

}  // namespace QZL
