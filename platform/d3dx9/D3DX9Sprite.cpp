// Sprites: quads batched per texture and drawn as indexed triangle lists of pre-transformed
// vertices through the fixed pipeline.
#include "d3dx9/D3DX9Sprite.h"

#include <vector>

namespace {

// Field order and size must match kSpriteFvf: position with rhw, then diffuse colour, then one
// texture coordinate pair. That makes 16 + 4 + 8 = 28 bytes with no padding, which is the stride
// handed to the draw call.
struct SpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
const DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Upper limit of quads per draw call. 1024 quads use 4096 vertices, so the highest index is 4095
// and fits the 16-bit index format.
const size_t kBatchQuads = 1024;

// States that Save reads and Restore writes back. A render state newly changed in SetStates must
// be added here too, or it leaks into the caller's rendering after End; the stage and sampler
// tables below follow the same rule.
const D3DRENDERSTATETYPE kRenderStates[] = {
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,     D3DRS_DESTBLEND,     D3DRS_BLENDOP,
    D3DRS_ALPHATESTENABLE,  D3DRS_ALPHAREF,     D3DRS_ALPHAFUNC,     D3DRS_ZENABLE,
    D3DRS_ZWRITEENABLE,     D3DRS_CULLMODE,     D3DRS_LIGHTING,      D3DRS_FILLMODE,
    D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_COLORWRITEENABLE, D3DRS_SCISSORTESTENABLE, D3DRS_STENCILENABLE,
};
const D3DTEXTURESTAGESTATETYPE kStageStates[] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS,
};
const D3DSAMPLERSTATETYPE kSamplerStates[] = {
    D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV,
};
const int kRenderCount = sizeof(kRenderStates) / sizeof(kRenderStates[0]);
const int kStageCount = sizeof(kStageStates) / sizeof(kStageStates[0]);
const int kSamplerCount = sizeof(kSamplerStates) / sizeof(kSamplerStates[0]);

class Sprite : public ID3DXSprite {
public:
    // Holds a reference on the device for the sprite's whole life, released in the destructor.
    explicit Sprite(IDirect3DDevice9* device) : mDevice(device) { mDevice->AddRef(); }
    ~Sprite() override
    {
        // Closing an open batch draws what is still queued and puts saved state back, which needs
        // the device, so it comes before the release.
        if (mBegun) {
            End();
        }
        mDevice->Release();
    }

    HRESULT Begin(DWORD flags) override
    {
        if (mBegun) {
            return D3DERR_INVALIDCALL;
        }
        mBegun = true;
        mFlags = flags;
        // Remembered because End gets no flags and must restore only when a save took place.
        mSaved = !(flags & D3DXSPRITE_DONOTSAVESTATE);
        // Saving has to precede SetStates, otherwise the sprite's own settings would be captured
        // as the caller's.
        if (mSaved) {
            Save();
        }
        // With this flag the caller's states stay in force and D3DXSPRITE_ALPHABLEND has no
        // effect, since only SetStates looks at it.
        if (!(flags & D3DXSPRITE_DONOTMODIFY_RENDERSTATE)) {
            SetStates();
        }
        return D3D_OK;
    }

    // Queues one quad and draws nothing itself unless the texture changes or the batch is full.
    // The texture pointer is kept without adding a reference, so the caller must keep the texture
    // alive until the batch is flushed.
    HRESULT Draw(IDirect3DTexture9* texture, const RECT* source, const D3DXVECTOR3* centre,
                 const D3DXVECTOR3* position, D3DCOLOR colour) override
    {
        if (!mBegun || !texture) {
            return D3DERR_INVALIDCALL;
        }
        D3DSURFACE_DESC desc;
        if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0) {
            return D3DERR_INVALIDCALL;
        }
        RECT area = source ? *source : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        // Flush binds mTexture, so the queued quads must go out before the pointer is replaced. On
        // the first draw after Begin the queue is empty and the flush does nothing.
        if (texture != mTexture || mQuads.size() >= kBatchQuads) {
            Flush();
            mTexture = texture;
        }
        // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels
        // up with pixels. Position 100 with centre 16 gives a left edge of 83.5.
        float x = (position ? position->x : 0.0f) - (centre ? centre->x : 0.0f) - 0.5f;
        float y = (position ? position->y : 0.0f) - (centre ? centre->y : 0.0f) - 0.5f;
        float z = position ? position->z : 0.0f;
        float w = static_cast<float>(area.right - area.left);
        float h = static_cast<float>(area.bottom - area.top);
        // Texel edges become fractions of the full texture size. In a 256-wide texture, a source
        // from 64 to 128 gives u0 = 0.25, u1 = 0.5 and a quad 64 pixels wide.
        float u0 = static_cast<float>(area.left) / static_cast<float>(desc.Width);
        float v0 = static_cast<float>(area.top) / static_cast<float>(desc.Height);
        float u1 = static_cast<float>(area.right) / static_cast<float>(desc.Width);
        float v1 = static_cast<float>(area.bottom) / static_cast<float>(desc.Height);
        // Corner order is top left, top right, bottom left, bottom right; the index pattern in
        // Flush depends on it. An rhw of 1 leaves the coordinates as plain screen pixels.
        Quad quad = {{{x, y, z, 1.0f, colour, u0, v0},
                      {x + w, y, z, 1.0f, colour, u1, v0},
                      {x, y + h, z, 1.0f, colour, u0, v1},
                      {x + w, y + h, z, 1.0f, colour, u1, v1}}};
        mQuads.push_back(quad);
        return D3D_OK;
    }

    HRESULT Flush() override
    {
        if (!mBegun) {
            return D3DERR_INVALIDCALL;
        }
        if (mQuads.empty() || !mTexture) {
            mQuads.clear();
            return D3D_OK;
        }
        mIndices.clear();
        for (size_t q = 0; q < mQuads.size(); ++q) {
            // Each quad owns four consecutive vertices: quad 0 yields 0,1,2,2,1,3 and quad 1
            // yields 4,5,6,6,5,7. The two triangles share the diagonal from top right to bottom
            // left.
            uint16_t base = static_cast<uint16_t>(q * 4);
            const uint16_t corners[6] = {0, 1, 2, 2, 1, 3};
            for (uint16_t c : corners) {
                mIndices.push_back(static_cast<uint16_t>(base + c));
            }
        }
        mDevice->SetTexture(0, mTexture);
        mDevice->SetFVF(kSpriteFvf);
        // Quads lie back to back in the vector, so it reads as one flat vertex array. The call is
        // done with this memory when it returns, which lets the queue be cleared straight after,
        // even if drawing failed.
        HRESULT hr = mDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(mQuads.size() * 4),
                                                     static_cast<UINT>(mQuads.size() * 2), mIndices.data(),
                                                     D3DFMT_INDEX16, mQuads.data(), sizeof(SpriteVertex));
        mQuads.clear();
        return hr;
    }

    HRESULT End() override
    {
        if (!mBegun) {
            return D3DERR_INVALIDCALL;
        }
        // Must run while mBegun is still true, because Flush rejects calls outside a batch, and
        // before Restore, because it changes the texture and vertex format.
        Flush();
        mTexture = nullptr;
        if (mSaved) {
            Restore();
        }
        mBegun = false;
        return D3D_OK;
    }

    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device) {
            return D3DERR_INVALIDCALL;
        }
        // The caller receives its own reference and has to release it.
        mDevice->AddRef();
        *device = mDevice;
        return D3D_OK;
    }

private:
    struct Quad {
        SpriteVertex v[4];
    };

    void Save()
    {
        for (int i = 0; i < kRenderCount; ++i) {
            mDevice->GetRenderState(kRenderStates[i], &mRender[i]);
        }
        for (int stage = 0; stage < 2; ++stage) {
            for (int i = 0; i < kStageCount; ++i) {
                mDevice->GetTextureStageState(static_cast<DWORD>(stage), kStageStates[i], &mStage[stage][i]);
            }
        }
        for (int i = 0; i < kSamplerCount; ++i) {
            mDevice->GetSamplerState(0, kSamplerStates[i], &mSampler[i]);
        }
        // GetTexture adds a reference, which Restore gives up.
        mDevice->GetTexture(0, &mSavedTexture);
        mDevice->GetFVF(&mFvf);
    }

    void Restore()
    {
        for (int i = 0; i < kRenderCount; ++i) {
            mDevice->SetRenderState(kRenderStates[i], mRender[i]);
        }
        for (int stage = 0; stage < 2; ++stage) {
            for (int i = 0; i < kStageCount; ++i) {
                mDevice->SetTextureStageState(static_cast<DWORD>(stage), kStageStates[i], mStage[stage][i]);
            }
        }
        for (int i = 0; i < kSamplerCount; ++i) {
            mDevice->SetSamplerState(0, kSamplerStates[i], mSampler[i]);
        }
        // Bind first, release second: the device then holds its own reference before the saved one
        // goes.
        mDevice->SetTexture(0, mSavedTexture);
        if (mSavedTexture) {
            mSavedTexture->Release();
            mSavedTexture = nullptr;
        }
        mDevice->SetFVF(mFvf);
    }

    void SetStates()
    {
        bool blend = (mFlags & D3DXSPRITE_ALPHABLEND) != 0;
        mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
        mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        mDevice->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        mDevice->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
        // With reference 0 and GREATER, fully transparent pixels are dropped while blending is on.
        mDevice->SetRenderState(D3DRS_ALPHATESTENABLE, blend ? 1 : 0);
        mDevice->SetRenderState(D3DRS_ALPHAREF, 0);
        mDevice->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        mDevice->SetRenderState(D3DRS_ZENABLE, 0);
        mDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        mDevice->SetRenderState(D3DRS_LIGHTING, 0);
        mDevice->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        mDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        mDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
        mDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
        mDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        mDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        mDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        mDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        mDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        mDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        mDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        // Disabling stage 1 ends the texture cascade, so only stage 0 shapes the result.
        mDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        mDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        mDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        mDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        mDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        // Clamping stops linear filtering at the borders from blending in texels from the opposite
        // edge.
        mDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        mDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }

    IDirect3DDevice9* mDevice;
    bool mBegun = false;
    bool mSaved = false;
    DWORD mFlags = 0;
    IDirect3DTexture9* mTexture = nullptr;
    std::vector<Quad> mQuads;
    std::vector<uint16_t> mIndices;
    DWORD mRender[kRenderCount] = {};
    DWORD mStage[2][kStageCount] = {};
    DWORD mSampler[kSamplerCount] = {};
    IDirect3DBaseTexture9* mSavedTexture = nullptr;
    DWORD mFvf = 0;
};

}  // namespace

// On success the caller owns the new sprite; with a null argument nothing is created or written.
HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite)
{
    if (!device || !sprite) {
        return D3DERR_INVALIDCALL;
    }
    *sprite = new Sprite(device);
    return D3D_OK;
}
