// Textures, their level surfaces, depth-stencil surfaces, and vertex and index buffers.
#include <cstring>
#include <memory>

#include "D3D9Internal.h"

// ---------------------------------------------------------------------------------------
// Formats.

bool D3D9_IsCompressed(D3DFORMAT format)
{
    // These five share the 4x4 block layout. The answer decides whether pitch, size and lock
    // offsets are counted in blocks or in pixels, and whether an upload is decoded first.
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

UINT D3D9_BytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return 2;
    case D3DFMT_L8:
    case D3DFMT_A8:
        return 1;
    default:
        // Zero means there is no per-pixel layout here. The block formats land here too, which is
        // why D3D9_IsTextureFormat tests for compression separately and D3D9_Pitch handles them
        // before asking.
        return 0;
    }
}

namespace {

UINT BlockBytes(D3DFORMAT format)
{
    // Meaningful only for a block format: anything other than DXT1 gives 16, so callers check
    // D3D9_IsCompressed first.
    return format == D3DFMT_DXT1 ? 8u : 16u;
}

}  // namespace

UINT D3D9_Pitch(D3DFORMAT format, UINT width)
{
    if (D3D9_IsCompressed(format)) {
        // For block formats the pitch is one row of blocks, rounded up. A DXT1 level 5 pixels wide
        // needs (5 + 3) / 4 = 2 blocks, so 16 bytes.
        return ((width + 3) / 4) * BlockBytes(format);
    }
    // Uncompressed rows have no padding: R8G8B8 at width 5 is 15 bytes. D3D9_PrepareTexture has to
    // set the unpack alignment to match.
    return width * D3D9_BytesPerPixel(format);
}

UINT D3D9_LevelSize(D3DFORMAT format, UINT width, UINT height)
{
    // A DXT5 level of 5x5 has 2 block rows of 32 bytes, 64 in all. Even a 1x1 level of a block
    // format takes one whole block.
    UINT rows = D3D9_IsCompressed(format) ? (height + 3) / 4 : height;
    return D3D9_Pitch(format, width) * rows;
}

bool D3D9_IsTextureFormat(D3DFORMAT format)
{
    return D3D9_IsCompressed(format) || D3D9_BytesPerPixel(format) != 0;
}

bool D3D9_IsRenderTargetFormat(D3DFORMAT format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8B8G8R8;
}

bool D3D9_IsDepthFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D32;
}

bool D3D9_HasNoAlpha(D3DFORMAT format)
{
    // These are the same formats that get GL_ONE as their alpha swizzle in FormatOf. The two lists
    // must stay in step, or sampling and read-back would disagree about alpha.
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5 || format == D3DFMT_L8;
}

namespace {

// 5:6:5 colour to 8-bit channels.
void Expand565(uint16_t c, uint8_t* rgb)
{
    uint32_t r = (c >> 11) & 31;
    uint32_t g = (c >> 5) & 63;
    uint32_t b = c & 31;
    // The top bits are repeated in the low ones so that full scale stays full scale: 31 gives 248
    // | 7 = 255, where a plain shift would stop at 248. A value of 16 gives 128 | 4 = 132.
    rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
    rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
    rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
}

// The colour half of a block: 16 pixels of B, G, R, A (alpha 255, or 0 for the
// transparent entry of a three-colour DXT1 block).
void DecodeColourBlock(const uint8_t* block, bool dxt1, uint8_t out[16][4])
{
    // Both end colours are little-endian words, put together byte by byte so that neither the
    // alignment of the block nor the host's byte order matters.
    uint16_t c0 = static_cast<uint16_t>(block[0] | (block[1] << 8));
    uint16_t c1 = static_cast<uint16_t>(block[2] | (block[3] << 8));
    uint8_t palette[4][4];
    uint8_t a[3];
    uint8_t b[3];
    Expand565(c0, a);
    Expand565(c1, b);
    for (int i = 0; i < 3; ++i) {
        palette[0][i] = a[i];
        palette[1][i] = b[i];
    }
    palette[0][3] = palette[1][3] = 255;
    // The order of the raw 16-bit values selects the mode in DXT1; the other formats use four
    // colours whatever the order. With channel ends 255 and 0, the two blends are 510 / 3 = 170
    // and 255 / 3 = 85.
    if (!dxt1 || c0 > c1) {
        for (int i = 0; i < 3; ++i) {
            palette[2][i] = static_cast<uint8_t>((2 * a[i] + b[i]) / 3);
            palette[3][i] = static_cast<uint8_t>((a[i] + 2 * b[i]) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        // Three-colour mode, also taken when both ends are equal. Entry 2 is the midpoint, 127 for
        // ends 255 and 0, and entry 3 is transparent black.
        for (int i = 0; i < 3; ++i) {
            palette[2][i] = static_cast<uint8_t>((a[i] + b[i]) / 2);
            palette[3][i] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    }
    uint32_t bits = static_cast<uint32_t>(block[4]) | (static_cast<uint32_t>(block[5]) << 8) |
                    (static_cast<uint32_t>(block[6]) << 16) | (static_cast<uint32_t>(block[7]) << 24);
    for (int p = 0; p < 16; ++p) {
        // Two bits per pixel, lowest bits first, row by row. Pixel 5, the second of the second
        // row, uses bits 10 and 11.
        const uint8_t* c = palette[(bits >> (2 * p)) & 3];
        // The palette is in R, G, B order and the output in B, G, R, so the first and third
        // channels change places here.
        out[p][0] = c[2];
        out[p][1] = c[1];
        out[p][2] = c[0];
        out[p][3] = c[3];
    }
}

void DecodeExplicitAlpha(const uint8_t* block, uint8_t out[16][4])
{
    for (int p = 0; p < 16; ++p) {
        // Two pixels share a byte, the even one in the low half: pixel 5 is the high nibble of
        // byte 2. Multiplying by 17 spreads 0 to 15 exactly over 0 to 255, so 8 becomes 136.
        uint32_t nibble = (block[p / 2] >> ((p & 1) * 4)) & 0xF;
        out[p][3] = static_cast<uint8_t>(nibble * 17);
    }
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t out[16][4])
{
    uint32_t a0 = block[0];
    uint32_t a1 = block[1];
    uint32_t values[8] = {a0, a1};
    // As in DXT1, the order of the end values selects the mode. With 255 and 0 there are six
    // blends between them, from 6 * 255 / 7 = 218 down to 255 / 7 = 36.
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i) {
            values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        }
    } else {
        // Only four blends here, leaving the last two codes for exact 0 and 255. Ends 0 and 255
        // give 51, 102, 153 and 204. Equal ends also come this way.
        for (uint32_t i = 1; i < 5; ++i) {
            values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        }
        values[6] = 0;
        values[7] = 255;
    }
    // The sixteen 3-bit codes fill 48 bits and cross byte boundaries: pixel 5 uses bits 15 to 17,
    // which lie in two bytes. Gathering them in one 64-bit value avoids handling the split.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) {
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    }
    for (int p = 0; p < 16; ++p) {
        out[p][3] = static_cast<uint8_t>(values[(bits >> (3 * p)) & 7]);
    }
}

}  // namespace

void D3D9_DecodeCompressed(D3DFORMAT format, const uint8_t* source, UINT width, UINT height, uint8_t* bgra)
{
    UINT blocksX = (width + 3) / 4;
    UINT blocksY = (height + 3) / 4;
    UINT blockBytes = BlockBytes(format);
    for (UINT by = 0; by < blocksY; ++by) {
        for (UINT bx = 0; bx < blocksX; ++bx) {
            // Blocks are stored row by row without gaps, matching D3D9_Pitch. The source must hold
            // D3D9_LevelSize bytes and the output width * height * 4.
            const uint8_t* block = source + (static_cast<size_t>(by) * blocksX + bx) * blockBytes;
            uint8_t pixels[16][4];
            if (format == D3DFMT_DXT1) {
                DecodeColourBlock(block, true, pixels);
            } else {
                // In the 16-byte formats the alpha half comes first and the colour half second.
                // Colour has to be decoded first all the same, because it writes 255 into every
                // alpha, which the alpha decoder then replaces.
                DecodeColourBlock(block + 8, false, pixels);
                if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
                    DecodeExplicitAlpha(block, pixels);
                } else {
                    DecodeInterpolatedAlpha(block, pixels);
                }
            }
            for (UINT p = 0; p < 16; ++p) {
                UINT x = bx * 4 + (p & 3);
                UINT y = by * 4 + (p >> 2);
                // Edge blocks reach past the level when its size is not a multiple of 4. At width
                // 6 the second block covers columns 4 to 7, and columns 6 and 7 are dropped rather
                // than written into the next row.
                if (x < width && y < height) {
                    memcpy(bgra + (static_cast<size_t>(y) * width + x) * 4, pixels[p], 4);
                }
            }
        }
    }
}

namespace {

// How one Direct3D format is stored, uploaded and sampled in GL. The swizzle supplies the channels
// that the stored texels lack.
struct GLFormat {
    GLint internal;
    GLenum format;
    GLenum type;
    GLint swizzle[4];
};

GLFormat FormatOf(D3DFORMAT format)
{
    const GLint rgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // The starting point is A8R8G8B8, whose little-endian bytes are B, G, R, A. The cases below
    // change only what differs from it, and the block formats keep it because they are decoded to
    // the same layout.
    GLFormat f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    switch (format) {
    case D3DFMT_X8R8G8B8:
        f.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_A8B8G8R8:
        f.format = GL_RGBA;
        break;
    case D3DFMT_R8G8B8:
        f = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        break;
    case D3DFMT_R5G6B5:
        f = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        break;
    case D3DFMT_A1R5G5B5:
        // The _REV types put the first component in the lowest bits. Together with GL_BGRA that
        // places blue in bits 0 to 4 and alpha in bit 15, the layout of A1R5G5B5.
        f.type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        break;
    case D3DFMT_X1R5G5B5:
        f.type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        f.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_A4R4G4B4:
        f.type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
        break;
    case D3DFMT_L8:
        // One stored channel is shown as grey by sending red to all three colours. A8 below uses
        // the same storage but sends it to alpha, with black as the colour.
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        break;
    case D3DFMT_A8:
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        break;
    default:  // 32-bit ARGB and the block formats, decoded to it
        break;
    }
    return f;
}

// The unit that uploads bind on; the draw path never caches it.
const GLenum kUploadUnit = GL_TEXTURE15;

}  // namespace

GLuint D3D9_PrepareTexture(D3D9_TextureData* data)
{
    // The lock is held through the whole upload, so a LockRect on another thread cannot set the
    // dirty flag between the reading of the pixels and the clearing of the flag below.
    std::lock_guard<std::mutex> guard(data->mutex);
    if (data->texture && !data->dirty) {
        return data->texture;
    }
    GLF.glActiveTexture(kUploadUnit);
    bool fresh = data->texture == 0;
    if (fresh) {
        GLF.glGenTextures(1, &data->texture);
    }
    GLF.glBindTexture(GL_TEXTURE_2D, data->texture);
    GLFormat f = FormatOf(data->format);
    if (fresh) {
        GLF.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // GL's default top level is 1000. Without this limit a texture with a shortened mip chain
        // would count as incomplete when sampled with a mipmap filter.
        GLF.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(data->levels) - 1);
        GLF.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, f.swizzle[0]);
        GLF.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, f.swizzle[1]);
        GLF.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, f.swizzle[2]);
        GLF.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, f.swizzle[3]);
    }
    // Rows are tightly packed. With GL's default alignment of 4, a 15-byte R8G8B8 row would be
    // read as 16 bytes and each following row would drift.
    GLF.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<uint8_t> decoded;
    // One dirty flag covers the whole texture, so a write lock on any level uploads all of them
    // again.
    for (UINT level = 0; level < data->levels; ++level) {
        GLsizei w = static_cast<GLsizei>(data->LevelWidth(level));
        GLsizei h = static_cast<GLsizei>(data->LevelHeight(level));
        const void* pixels = nullptr;
        if (!data->pixels.empty()) {
            pixels = data->pixels[level].data();
            if (D3D9_IsCompressed(data->format)) {
                // One buffer serves all levels in turn. That works because glTexImage2D has taken
                // its copy of the pixels by the time it returns.
                decoded.assign(static_cast<size_t>(w) * h * 4, 0);
                D3D9_DecodeCompressed(data->format, data->pixels[level].data(), w, h, decoded.data());
                pixels = decoded.data();
            }
        } else if (!fresh) {
            break;  // render targets are allocated once
        }
        // A new render target arrives here with null pixels, which allocates the level and leaves
        // its contents undefined until something is drawn or cleared.
        GLF.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), f.internal, w, h, 0, f.format, f.type, pixels);
    }
    GLF.glBindTexture(GL_TEXTURE_2D, 0);
    // After an upload unit 0 is the active one, whichever was active before. The early return
    // above changes no GL state at all.
    GLF.glActiveTexture(GL_TEXTURE0);
    data->dirty = false;
    return data->texture;
}

// ---------------------------------------------------------------------------------------
// Texture level surfaces.

namespace {

class TextureSurface : public IDirect3DSurface9 {
public:
    // The surface keeps its texture alive, so a caller may release the texture and go on using the
    // level. For ordinary textures the lock state lives in the texture and is shared by all
    // surfaces of a level; for render targets each surface has its own.
    TextureSurface(IDirect3DTexture9* texture, UINT level) : mTexture(texture), mLevel(level) { mTexture->AddRef(); }
    ~TextureSurface() override { mTexture->Release(); }

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override { return mTexture->GetLevelDesc(mLevel, desc); }

    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        D3D9_TextureData* data = mTexture->GetTextureData();
        // A render target has no pixels in system memory, and the texture's own LockRect would
        // refuse it. It is read back from GL into mPixels instead.
        if (!data->IsRenderTarget()) {
            return mTexture->LockRect(mLevel, locked, rect, flags);
        }
        // Render targets are read back on the device's thread.
        if (!locked || mLocked || !data->context->IsCurrent()) {
            return D3DERR_INVALIDCALL;
        }
        std::lock_guard<std::recursive_mutex> guard(data->context->lock);
        UINT w = data->LevelWidth(mLevel);
        UINT h = data->LevelHeight(mLevel);
        RECT area = rect ? *rect : RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        if (area.left < 0 || area.top < 0 || area.right > static_cast<LONG>(w) || area.bottom > static_cast<LONG>(h) ||
            area.right <= area.left || area.bottom <= area.top) {
            return D3DERR_INVALIDCALL;
        }
        // This also creates the GL texture if the target has never been used, so there is always
        // something to attach below.
        GLuint texture = D3D9_PrepareTexture(data);
        // The read framebuffer binding is saved and put back, so the draw path's binding survives
        // the temporary framebuffer used here.
        GLint previous = 0;
        GLF.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        GLuint framebuffer = 0;
        GLF.glGenFramebuffers(1, &framebuffer);
        GLF.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        GLF.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture,
                                   static_cast<GLint>(mLevel));
        GLF.glReadBuffer(GL_COLOR_ATTACHMENT0);
        GLsizei rw = area.right - area.left;
        GLsizei rh = area.bottom - area.top;
        // Only the requested area is copied, so the pitch given out is that of the area and not of
        // the full level. The pointer stays usable until the next read-back or the end of this
        // surface.
        mPixels.assign(static_cast<size_t>(rw) * rh, 0);
        GLF.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        GLF.glReadPixels(area.left, area.top, rw, rh, GL_BGRA, GL_UNSIGNED_BYTE, mPixels.data());
        GLF.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        GLF.glDeleteFramebuffers(1, &framebuffer);
        // The alpha stored in such a target carries no meaning, so the caller is given opaque
        // pixels, as sampling would give.
        if (D3D9_HasNoAlpha(data->format)) {
            for (uint32_t& p : mPixels) {
                p |= 0xFF000000u;
            }
        }
        locked->Pitch = rw * 4;
        locked->pBits = mPixels.data();
        mLocked = true;
        return D3D_OK;
    }

    HRESULT UnlockRect() override
    {
        if (!mTexture->GetTextureData()->IsRenderTarget()) {
            return mTexture->UnlockRect(mLevel);
        }
        if (!mLocked) {
            return D3DERR_INVALIDCALL;
        }
        // Nothing is uploaded on unlock: mPixels is a copy, and writes made to it do not reach the
        // render target.
        mLocked = false;
        return D3D_OK;
    }

    bool GetAttachment(D3D9_Attachment* out) override
    {
        D3D9_TextureData* data = mTexture->GetTextureData();
        if (!out || !data->IsRenderTarget()) {
            return false;
        }
        *out = D3D9_Attachment();
        out->texture = D3D9_PrepareTexture(data);
        out->level = static_cast<GLint>(mLevel);
        out->width = data->LevelWidth(mLevel);
        out->height = data->LevelHeight(mLevel);
        out->format = data->format;
        return true;
    }

private:
    IDirect3DTexture9* mTexture;
    UINT mLevel;
    bool mLocked = false;
    std::vector<uint32_t> mPixels;
};

// A depth-stencil surface of its own, a renderbuffer made on first use.
class DepthSurface : public IDirect3DSurface9 {
public:
    // No GL call is made here. The renderbuffer waits for GetAttachment, which needs the context
    // current on the calling thread.
    DepthSurface(D3D9_Context* context, UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                 DWORD quality)
        : mContext(context), mWidth(width), mHeight(height), mFormat(format), mSamples(samples), mQuality(quality)
    {
        mContext->AddRef();
    }
    ~DepthSurface() override
    {
        // The name must be handed over before the reference is dropped, since this may be the last
        // reference keeping the context alive.
        mContext->DeleteRenderbuffer(mRenderbuffer);
        mContext->Release();
    }

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        if (!desc) {
            return D3DERR_INVALIDCALL;
        }
        *desc = D3DSURFACE_DESC{mFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, mSamples, mQuality,
                                mWidth, mHeight};
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }

    bool GetAttachment(D3D9_Attachment* out) override
    {
        if (!out) {
            return false;
        }
        // From two samples upwards the enum values equal the sample counts, so the cast is enough.
        // D3DMULTISAMPLE_NONE becomes 0 and selects plain storage.
        int samples = mSamples >= D3DMULTISAMPLE_2_SAMPLES ? static_cast<int>(mSamples) : 0;
        if (!mRenderbuffer) {
            GLF.glGenRenderbuffers(1, &mRenderbuffer);
            GLF.glBindRenderbuffer(GL_RENDERBUFFER, mRenderbuffer);
            GLenum format = D3D9_DepthFormat(mFormat);
            if (samples) {
                GLF.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, static_cast<GLsizei>(mWidth),
                                                     static_cast<GLsizei>(mHeight));
            } else {
                GLF.glRenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(mWidth),
                                          static_cast<GLsizei>(mHeight));
            }
            GLF.glBindRenderbuffer(GL_RENDERBUFFER, 0);
        }
        *out = D3D9_Attachment();
        out->renderbuffer = mRenderbuffer;
        out->width = mWidth;
        out->height = mHeight;
        out->samples = samples;
        out->format = mFormat;
        out->depth = true;
        out->stencil = mFormat == D3DFMT_D24S8;
        return true;
    }

private:
    D3D9_Context* mContext;
    UINT mWidth;
    UINT mHeight;
    D3DFORMAT mFormat;
    D3DMULTISAMPLE_TYPE mSamples;
    DWORD mQuality;
    GLuint mRenderbuffer = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Textures.

IDirect3DTexture9::~IDirect3DTexture9()
{
    // The GL name goes to the context first, then the reference, then the data, because the first
    // two steps still read mData.
    mData->context->DeleteTexture(mData->texture);
    mData->context->Release();
    delete mData;
}

DWORD IDirect3DTexture9::GetLevelCount()
{
    return mData->levels;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= mData->levels) {
        return D3DERR_INVALIDCALL;
    }
    *desc = D3DSURFACE_DESC{mData->format, D3DRTYPE_SURFACE, mData->usage, mData->pool, D3DMULTISAMPLE_NONE, 0,
                            mData->LevelWidth(level), mData->LevelHeight(level)};
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface || level >= mData->levels) {
        return D3DERR_INVALIDCALL;
    }
    *surface = new TextureSurface(this, level);
    return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    std::lock_guard<std::mutex> guard(mData->mutex);
    // An empty pixel list marks a render target. Each level has its own lock bit, so different
    // levels may be locked together but the same one not twice.
    if (!locked || level >= mData->levels || mData->pixels.empty() || (mData->lockedLevels & (1u << level))) {
        return D3DERR_INVALIDCALL;
    }
    UINT w = mData->LevelWidth(level);
    UINT h = mData->LevelHeight(level);
    UINT pitch = D3D9_Pitch(mData->format, w);
    size_t offset = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(w) || rect->bottom > static_cast<LONG>(h) ||
            rect->right <= rect->left || rect->bottom <= rect->top) {
            return D3DERR_INVALIDCALL;
        }
        if (D3D9_IsCompressed(mData->format)) {
            // A block cannot be addressed in part, so the corner must lie on a multiple of 4. In a
            // DXT1 level 64 wide the pitch is 128, and a corner at (8, 4) gives 1 * 128 + 2 * 8 =
            // 144.
            if ((rect->left & 3) || (rect->top & 3)) {
                return D3DERR_INVALIDCALL;
            }
            offset = static_cast<size_t>(rect->top / 4) * pitch + static_cast<size_t>(rect->left / 4) * BlockBytes(mData->format);
        } else {
            offset = static_cast<size_t>(rect->top) * pitch + static_cast<size_t>(rect->left) * D3D9_BytesPerPixel(mData->format);
        }
    }
    mData->lockedLevels |= 1u << level;
    // The change is noted at lock time, and UnlockRect uploads nothing. The next
    // D3D9_PrepareTexture does that, so a read-only lock costs no upload.
    if (!(flags & D3DLOCK_READONLY)) {
        mData->dirty = true;
    }
    locked->Pitch = static_cast<int>(pitch);
    locked->pBits = mData->pixels[level].data() + offset;
    return D3D_OK;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
    std::lock_guard<std::mutex> guard(mData->mutex);
    if (level >= mData->levels || !(mData->lockedLevels & (1u << level))) {
        return D3DERR_INVALIDCALL;
    }
    mData->lockedLevels &= ~(1u << level);
    return D3D_OK;
}

// A texture of the device: its levels zero-filled, or taken from given (checked first).
HRESULT IDirect3DDevice9::NewTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     std::vector<std::vector<uint8_t>>* given, IDirect3DTexture9** texture)
{
    if (!texture) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    bool target = (usage & D3DUSAGE_RENDERTARGET) != 0;
    // The edge limit keeps level sizes within 32 bits: 16384 * 16384 * 4 is 2^30 bytes.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !D3D9_IsTextureFormat(format) ||
        (target && (pool != D3DPOOL_DEFAULT || !D3D9_IsRenderTargetFormat(format)))) {
        return D3DERR_INVALIDCALL;
    }
    // Length of the full mip chain, counted on the longer edge: 256x64 halves eight times and
    // gives 9. The largest edge gives 15, so the 32-bit lock mask has a bit for every level.
    UINT full = 1;
    for (UINT edge = width > height ? width : height; edge > 1; edge >>= 1) {
        ++full;
    }
    // Owned by the unique_ptr until the texture takes it, so every early return below frees it.
    std::unique_ptr<D3D9_TextureData> data(new D3D9_TextureData());
    data->width = width;
    data->height = height;
    data->levels = (levels == 0 || levels > full) ? full : levels;
    data->usage = usage;
    data->format = format;
    data->pool = pool;
    auto levelSize = [&](UINT level) {
        return size_t{D3D9_LevelSize(format, data->LevelWidth(level), data->LevelHeight(level))};
    };
    if (given) {
        // A list longer than the full chain fails here as well, because the level count was
        // already cut down to the chain's length.
        if (target || given->size() != data->levels) {
            return D3DERR_INVALIDCALL;
        }
        for (UINT level = 0; level < data->levels; ++level) {
            if ((*given)[level].size() != levelSize(level)) {
                return D3DERR_INVALIDCALL;
            }
        }
        // Moved only after every level has passed its size check, so a failed call leaves the
        // caller's vectors as they were. On success they have been emptied into the texture.
        data->pixels = std::move(*given);
    } else if (!target) {
        data->pixels.resize(data->levels);
        for (UINT level = 0; level < data->levels; ++level) {
            data->pixels[level].assign(levelSize(level), 0);
        }
    }
    // The reference is taken after the last check that can fail; the destructor of the texture
    // gives it back.
    data->context = mState->context;
    data->context->AddRef();
    *texture = new IDirect3DTexture9(data.release());
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void*)
{
    return NewTexture(width, height, levels, usage, format, pool, nullptr, texture);
}

HRESULT IDirect3DDevice9::CreateTextureFromLevels(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                  std::vector<std::vector<uint8_t>>* levels, IDirect3DTexture9** texture)
{
    // A null list has to be stopped here, since NewTexture takes a null list as a request for
    // zero-filled levels.
    if (!levels || levels->empty()) {
        if (texture) {
            *texture = nullptr;
        }
        return D3DERR_INVALIDCALL;
    }
    return NewTexture(width, height, static_cast<UINT>(levels->size()), usage, format, pool, levels, texture);
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL,
                                                    IDirect3DSurface9** surface, void*)
{
    if (!surface) {
        return D3DERR_INVALIDCALL;
    }
    *surface = nullptr;
    // The sample count must be a power of two, so 3 or 6 is refused and 0 passes as no
    // multisampling. D3DMULTISAMPLE_NONMASKABLE has the value 1, which the bit test would let
    // through, and so it is named.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !D3D9_IsDepthFormat(format) ||
        samples == D3DMULTISAMPLE_NONMASKABLE || (samples & (samples - 1)) != 0) {
        return D3DERR_INVALIDCALL;
    }
    *surface = new DepthSurface(mState->context, width, height, format, samples, quality);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Vertex and index buffers.

namespace {

// Takes a context reference that FreeBuffer gives back. The GL buffer itself is made later by
// D3D9_PrepareBuffer, so creation needs no current context.
D3D9_BufferData* NewBuffer(D3D9_Context* context, UINT length, DWORD usage, D3DPOOL pool)
{
    D3D9_BufferData* data = new D3D9_BufferData();
    data->context = context;
    context->AddRef();
    data->size = length;
    data->usage = usage;
    data->pool = pool;
    data->bytes.assign(length, 0);
    return data;
}

void FreeBuffer(D3D9_BufferData* data)
{
    data->context->DeleteBuffer(data->buffer);
    data->context->Release();
    delete data;
}

HRESULT LockBuffer(D3D9_BufferData* data, UINT offset, UINT size, void** out, DWORD flags)
{
    std::lock_guard<std::mutex> guard(data->mutex);
    // A size of 0 means no particular length. The bound is written as a subtraction because a sum
    // could wrap: in a buffer of 100 bytes, offset 80 plus size 0xFFFFFFF0 comes to 64 and would
    // pass.
    if (!out || offset > data->size || (size != 0 && size > data->size - offset)) {
        return D3DERR_INVALIDCALL;
    }
    // A flag and not a count: a second lock succeeds, and a single unlock then ends both.
    data->locked = true;
    if (!(flags & D3DLOCK_READONLY)) {
        data->dirty = true;
    }
    *out = data->bytes.data() + offset;
    return D3D_OK;
}

HRESULT UnlockBuffer(D3D9_BufferData* data)
{
    std::lock_guard<std::mutex> guard(data->mutex);
    if (!data->locked) {
        return D3DERR_INVALIDCALL;
    }
    data->locked = false;
    return D3D_OK;
}

}  // namespace

GLuint D3D9_PrepareBuffer(D3D9_BufferData* data, GLenum target)
{
    std::lock_guard<std::mutex> guard(data->mutex);
    if (!data->buffer) {
        GLF.glGenBuffers(1, &data->buffer);
        data->dirty = true;
    }
    // Unlike the texture version this binds even when nothing changed and leaves the buffer bound,
    // so callers can rely on the binding. For GL_ELEMENT_ARRAY_BUFFER it is recorded in the vertex
    // array bound at the time.
    GLF.glBindBuffer(target, data->buffer);
    if (data->dirty) {
        GLenum use = (data->usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
        // The whole buffer is specified again even if a small range was locked. Draws already
        // issued keep the old contents.
        GLF.glBufferData(target, static_cast<GLsizeiptr>(data->size), data->bytes.data(), use);
        data->dirty = false;
    }
    return data->buffer;
}

IDirect3DVertexBuffer9::~IDirect3DVertexBuffer9()
{
    FreeBuffer(mData);
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    return LockBuffer(mData, offset, size, data, flags);
}

HRESULT IDirect3DVertexBuffer9::Unlock()
{
    return UnlockBuffer(mData);
}

HRESULT IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc) {
        return D3DERR_INVALIDCALL;
    }
    *desc = D3DVERTEXBUFFER_DESC{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, mData->usage, mData->pool, mData->size, mData->fvf};
    return D3D_OK;
}

IDirect3DIndexBuffer9::~IDirect3DIndexBuffer9()
{
    FreeBuffer(mData);
}

HRESULT IDirect3DIndexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    return LockBuffer(mData, offset, size, data, flags);
}

HRESULT IDirect3DIndexBuffer9::Unlock()
{
    return UnlockBuffer(mData);
}

HRESULT IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc) {
        return D3DERR_INVALIDCALL;
    }
    *desc = D3DINDEXBUFFER_DESC{mData->format, D3DRTYPE_INDEXBUFFER, mData->usage, mData->pool, mData->size};
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void*)
{
    if (!buffer) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    if (length == 0) {
        return D3DERR_INVALIDCALL;
    }
    // Allocated after all checks, so the failing paths have nothing to undo. From here the vertex
    // buffer owns the data and frees it in its destructor.
    D3D9_BufferData* data = NewBuffer(mState->context, length, usage, pool);
    data->fvf = fvf;
    *buffer = new IDirect3DVertexBuffer9(data);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void*)
{
    if (!buffer) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    // Only the two index formats are accepted. The format is kept with the data because the bytes
    // alone do not tell whether an index is 2 or 4 bytes wide.
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
        return D3DERR_INVALIDCALL;
    }
    D3D9_BufferData* data = NewBuffer(mState->context, length, usage, pool);
    data->format = format;
    *buffer = new IDirect3DIndexBuffer9(data);
    return D3D_OK;
}
