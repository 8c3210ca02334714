#include "d3dx9/D3DX9Tex.h"

#include <stb/stb_image.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "d3dx9/D3DX9TexData.h"
#include "win/WinKernel.h"

namespace {

D3DX9_RefusalHook s_refusalHook = nullptr;

}  // namespace

void D3DX9_SetRefusalHook(D3DX9_RefusalHook hook)
{
    s_refusalHook = hook;
}

namespace D3DX9Img {

HRESULT Refuse(const char* kind, const char* why, ...)
{
    char reason[256];
    va_list args;
    va_start(args, why);
    vsnprintf(reason, sizeof(reason), why, args);
    va_end(args);
    char line[320];
    snprintf(line, sizeof(line), "d3dx9: %s refused: %s", kind, reason);
    if (s_refusalHook) {
        s_refusalHook(line);
    } else {
        fprintf(stderr, "%s\n", line);
    }
    return D3DXERR_INVALIDDATA;
}

bool MaskFits(uint32_t mask, uint32_t bits)
{
    if (!mask) {
        return true;
    }
    if (bits < 32 && (mask >> bits) != 0) {
        return false;
    }
    const uint32_t run = mask >> __builtin_ctz(mask);
    return (run & (run + 1)) == 0;
}

uint8_t Channel(uint32_t pixel, uint32_t mask, uint8_t fallback)
{
    if (!mask) {
        return fallback;
    }
    const int shift = __builtin_ctz(mask);
    const uint64_t max = mask >> shift;
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

D3DFORMAT MaskedFormat(uint32_t bits, const uint32_t masks[4])
{
    const uint32_t r = masks[0];
    const uint32_t g = masks[1];
    const uint32_t b = masks[2];
    const bool alpha = masks[3] != 0;
    if (bits == 32) {
        if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF) {
            return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        }
        if (r == 0xFF && g == 0xFF00 && b == 0xFF0000 && alpha) {
            return D3DFMT_A8B8G8R8;
        }
    } else if (bits == 24) {
        return D3DFMT_R8G8B8;
    } else if (bits == 16) {
        if (r == 0xF800 && g == 0x7E0 && b == 0x1F) {
            return D3DFMT_R5G6B5;
        }
        if (r == 0x7C00 && g == 0x3E0 && b == 0x1F) {
            return alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        }
        if (r == 0xF00 && g == 0xF0 && b == 0xF && alpha) {
            return D3DFMT_A4R4G4B4;
        }
    }
    return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

}  // namespace D3DX9Img

namespace {

using D3DX9Img::Channel;
using D3DX9Img::Image;
using D3DX9Img::MaskFits;
using D3DX9Img::Read16;
using D3DX9Img::Read32;
using D3DX9Img::Refuse;

UINT LevelEdge(UINT edge, UINT level)
{
    return (edge >> level) ? (edge >> level) : 1;
}

UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT edge = width > height ? width : height; edge > 1; edge >>= 1) {
        ++levels;
    }
    return levels;
}

// ---- DDS ----

enum : uint32_t {
    DDSD_MIPMAPCOUNT = 0x20000,
    DDPF_ALPHAPIXELS = 0x1,
    DDPF_ALPHA = 0x2,
    DDPF_FOURCC = 0x4,
    DDPF_PALETTEINDEXED4 = 0x8,
    DDPF_PALETTEINDEXED8 = 0x20,
    DDPF_RGB = 0x40,
    DDPF_LUMINANCE = 0x20000,
    DDSCAPS2_CUBEMAP = 0x200,
    DDSCAPS2_VOLUME = 0x200000,
    kHeaderBytes = 128,    // magic and the 124-byte header
    kPaletteBytes = 1024,  // a P8 file's 256 entries of red, green, blue and alpha
};

const char kDds[] = "DDS";

// The pixel format of an uncompressed file: every mask it uses must lie inside the pixel, and
// the masks its flags name must read something.
HRESULT CheckMasks(uint32_t pfFlags, uint32_t bits, const uint32_t masks[4])
{
    static const char* const kNames[4] = {"dwRBitMask", "dwGBitMask", "dwBBitMask", "dwABitMask"};
    const bool luminance = (pfFlags & DDPF_LUMINANCE) != 0;
    for (int i = 0; i < 4; ++i) {
        if ((i == 1 || i == 2) && luminance) {
            continue;  // unused by luminance pixels
        }
        if (!MaskFits(masks[i], bits)) {
            return Refuse(kDds, "ddspf.%s 0x%08X is not one run of bits inside the %u-bit pixel", kNames[i], masks[i],
                          bits);
        }
    }
    if (luminance && !masks[0]) {
        return Refuse(kDds, "ddspf.dwRBitMask 0: a luminance pixel without a luminance mask");
    }
    if ((pfFlags & DDPF_RGB) && !luminance && !masks[0] && !masks[1] && !masks[2]) {
        return Refuse(kDds, "ddspf.dwRBitMask, dwGBitMask and dwBBitMask 0: an RGB pixel without colour masks");
    }
    if ((pfFlags & DDPF_ALPHA) && !masks[3]) {
        return Refuse(kDds, "ddspf.dwABitMask 0: an alpha pixel without an alpha mask");
    }
    return D3D_OK;
}

HRESULT ReadDDS(const uint8_t* data, UINT size, bool pixels, Image* image)
{
    if (size < kHeaderBytes) {
        return Refuse(kDds, "file of %u bytes is shorter than its 128-byte header", size);
    }
    if (Read32(data + 4) != 124) {
        return Refuse(kDds, "dwSize %u is not 124", Read32(data + 4));
    }
    uint32_t flags = Read32(data + 8);
    UINT height = Read32(data + 12);
    UINT width = Read32(data + 16);
    uint32_t mipCount = Read32(data + 28);
    uint32_t pfFlags = Read32(data + 80);
    uint32_t fourCC = Read32(data + 84);
    uint32_t bits = Read32(data + 88);
    uint32_t masks[4] = {Read32(data + 92), Read32(data + 96), Read32(data + 100), Read32(data + 104)};
    uint32_t caps2 = Read32(data + 112);
    const UINT largest = D3D9_GetMaxTextureSize();
    if (width == 0 || width > largest) {
        return Refuse(kDds, "dwWidth %u is outside 1 to %u", width, largest);
    }
    if (height == 0 || height > largest) {
        return Refuse(kDds, "dwHeight %u is outside 1 to %u", height, largest);
    }
    if (caps2 & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME)) {
        return Refuse(kDds, "dwCaps2 0x%08X: cube and volume textures are not read as a texture", caps2);
    }
    image->width = width;
    image->height = height;
    image->fileFormat = D3DXIFF_DDS;
    UINT levels = (flags & DDSD_MIPMAPCOUNT) && mipCount > 0 ? mipCount : 1;
    UINT full = FullChain(width, height);
    if (levels > full) {
        levels = full;
    }
    bool compressed = false;
    bool paletted = false;
    size_t offset = kHeaderBytes;
    if (pfFlags & DDPF_FOURCC) {
        if (fourCC != D3DFMT_DXT1 && fourCC != D3DFMT_DXT2 && fourCC != D3DFMT_DXT3 && fourCC != D3DFMT_DXT4 &&
            fourCC != D3DFMT_DXT5) {
            return Refuse(kDds, "ddspf.dwFourCC 0x%08X is not DXT1 to DXT5", fourCC);
        }
        compressed = true;
        image->infoFormat = static_cast<D3DFORMAT>(fourCC);
        image->storage = image->infoFormat;
    } else if (pfFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4)) {
        // 8-bit indices into the palette after the header; its fourth bytes are alpha, unless
        // all of them are 0 (a palette that carries no alpha).
        if ((pfFlags & DDPF_PALETTEINDEXED4) || bits != 8 || (pfFlags & DDPF_ALPHAPIXELS)) {
            return Refuse(kDds, "ddspf.dwFlags 0x%08X with dwRGBBitCount %u: only 8-bit palette indices are read",
                          pfFlags, bits);
        }
        if (size - offset < kPaletteBytes) {
            return Refuse(kDds, "ddspf.dwFlags 0x%08X: the 1024-byte palette runs past the end of the %u-byte file",
                          pfFlags, size);
        }
        paletted = true;
        bool alpha = false;
        for (size_t i = 0; i < 256; ++i) {
            alpha = alpha || data[offset + i * 4 + 3] != 0;
        }
        offset += kPaletteBytes;
        image->infoFormat = D3DFMT_P8;
        image->storage = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    } else {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            return Refuse(kDds, "ddspf.dwRGBBitCount %u is not 8, 16, 24 or 32", bits);
        }
        if (!(pfFlags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA))) {
            return Refuse(kDds, "ddspf.dwFlags 0x%08X names no pixel layout", pfFlags);
        }
        if (!(pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA))) {
            masks[3] = 0;
        }
        const HRESULT checked = CheckMasks(pfFlags, bits, masks);
        if (FAILED(checked)) {
            return checked;
        }
        const bool alpha = masks[3] != 0;
        if (pfFlags & DDPF_LUMINANCE) {
            image->infoFormat = bits == 8 && !alpha   ? D3DFMT_L8
                                : bits == 16 && alpha ? D3DFMT_A8L8
                                : alpha               ? D3DFMT_A8R8G8B8
                                                      : D3DFMT_X8R8G8B8;
        } else if (!(pfFlags & DDPF_RGB)) {
            image->infoFormat = bits == 8 ? D3DFMT_A8 : D3DFMT_A8R8G8B8;
        } else {
            image->infoFormat = D3DX9Img::MaskedFormat(bits, masks);
        }
        image->storage = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    }
    // Every level must be there in full; a file cut short keeps the levels it has.
    UINT present = 0;
    const uint8_t* palette = paletted ? data + kHeaderBytes : nullptr;
    for (UINT level = 0; level < levels; ++level) {
        UINT w = LevelEdge(width, level);
        UINT h = LevelEdge(height, level);
        size_t bytes = compressed ? D3D9_LevelSize(image->storage, w, h) : static_cast<size_t>((w * bits + 7) / 8) * h;
        if (bytes > size - offset) {
            break;
        }
        if (pixels) {
            std::vector<uint8_t> out;
            if (compressed) {
                out.assign(data + offset, data + offset + bytes);
            } else {
                out.resize(static_cast<size_t>(w) * h * 4);
                UINT step = bits / 8;
                UINT pitch = (w * bits + 7) / 8;
                bool luminance = (pfFlags & DDPF_LUMINANCE) != 0;
                for (UINT y = 0; y < h; ++y) {
                    const uint8_t* row = data + offset + static_cast<size_t>(y) * pitch;
                    for (UINT x = 0; x < w; ++x) {
                        uint8_t* o = &out[(static_cast<size_t>(y) * w + x) * 4];
                        if (palette) {
                            const uint8_t* entry = palette + row[x] * 4;
                            o[0] = entry[2];
                            o[1] = entry[1];
                            o[2] = entry[0];
                            o[3] = image->storage == D3DFMT_A8R8G8B8 ? entry[3] : 255;
                            continue;
                        }
                        uint32_t p = 0;
                        for (UINT i = 0; i < step; ++i) {
                            p |= static_cast<uint32_t>(row[x * step + i]) << (8 * i);
                        }
                        uint8_t red = Channel(p, masks[0], 0);
                        o[2] = red;
                        o[1] = luminance ? red : Channel(p, masks[1], 0);
                        o[0] = luminance ? red : Channel(p, masks[2], 0);
                        o[3] = Channel(p, masks[3], 255);
                    }
                }
            }
            image->levels.push_back(std::move(out));
        }
        offset += bytes;
        ++present;
    }
    if (present == 0) {
        return Refuse(kDds, "dwWidth %u x dwHeight %u: the first level runs past the end of the %u-byte file", width,
                      height, size);
    }
    image->fileLevels = present;
    return D3D_OK;
}

// ---- PNG, TGA and JPEG, through stb_image ----

D3DXIMAGE_FILEFORMAT FileFormat(const uint8_t* data, UINT size)
{
    if (size >= 8 && memcmp(data, "\x89PNG", 4) == 0) {
        return D3DXIFF_PNG;
    }
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        return D3DXIFF_JPG;
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return D3DXIFF_BMP;
    }
    return D3DXIFF_TGA;
}

const char* KindName(D3DXIMAGE_FILEFORMAT format)
{
    return format == D3DXIFF_PNG ? "PNG" : format == D3DXIFF_JPG ? "JPEG" : "TGA";
}

// A TGA header as stb_image reads one: a colour map type of 0 or 1 and a known image type.
bool IsTga(const uint8_t* data, UINT size)
{
    if (size < 18 || data[1] > 1) {
        return false;
    }
    const uint8_t type = data[2];
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

// The smallest file that can hold a TGA of the size its header declares: the whole pixel
// array uncompressed, one run packet per 128 pixels run-length coded. A short file that
// declares a huge image is refused before anything is decoded.
bool DeclaredSizeFits(const uint8_t* data, UINT size, int w, int h)
{
    if (size < 18) {
        return false;
    }
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    const uint32_t type = data[2];
    const uint32_t bits = data[16];
    if (type >= 9) {
        return pixels <= static_cast<uint64_t>(size) * 128;
    }
    return 18 + pixels * ((bits + 7) / 8) <= size;
}

// A grey or RGB PNG whose tRNS chunk names a transparent colour: stb_image's header read
// does not look that far, its decoder gives the colour alpha 0.
bool PngKeyedTransparency(const uint8_t* data, UINT size)
{
    if (size < 33 || memcmp(data + 12, "IHDR", 4) != 0) {
        return false;
    }
    const uint8_t colourType = data[25];
    if (colourType != 0 && colourType != 2) {
        return false;
    }
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = (static_cast<uint32_t>(data[at]) << 24) | (static_cast<uint32_t>(data[at + 1]) << 16) |
                                (static_cast<uint32_t>(data[at + 2]) << 8) | data[at + 3];
        const uint8_t* type = data + at + 4;
        if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0) {
            return false;
        }
        if (memcmp(type, "tRNS", 4) == 0) {
            return length == (colourType == 0 ? 2u : 6u);
        }
        if (length > size - at - 12) {
            return false;
        }
        at += 12 + static_cast<size_t>(length);
    }
    return false;
}

HRESULT ReadImage(const uint8_t* data, UINT size, bool pixels, Image* image)
{
    if (size >= 4 && memcmp(data, "DDS ", 4) == 0) {
        return ReadDDS(data, size, pixels, image);
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return D3DX9Img::ReadBmp(data, size, pixels, image);
    }
    image->fileFormat = FileFormat(data, size);
    const char* kind = KindName(image->fileFormat);
    if (size > 0x7FFFFFFF) {
        return Refuse(kind, "file of %u bytes is larger than 2 GiB", size);
    }
    int w = 0;
    int h = 0;
    int channels = 0;
    const UINT largest = D3D9_GetMaxTextureSize();
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels)) {
        return Refuse(kind, "header: stb_image says \"%s\"", stbi_failure_reason());
    }
    if (w <= 0 || h <= 0 || static_cast<UINT>(w) > largest || static_cast<UINT>(h) > largest) {
        return Refuse(kind, "width %d x height %d is outside 1 to %u", w, h, largest);
    }
    image->width = static_cast<UINT>(w);
    image->height = static_cast<UINT>(h);
    if (image->fileFormat == D3DXIFF_TGA && !DeclaredSizeFits(data, size, w, h)) {
        return Refuse(kind, "width %d x height %d: the %u-byte file cannot hold them", w, h, size);
    }
    const bool alpha =
        channels == 2 || channels == 4 || (image->fileFormat == D3DXIFF_PNG && PngKeyedTransparency(data, size));
    image->infoFormat = alpha                              ? D3DFMT_A8R8G8B8
                        : channels == 1                    ? D3DFMT_L8
                        : image->fileFormat == D3DXIFF_JPG ? D3DFMT_X8R8G8B8
                                                           : D3DFMT_R8G8B8;
    image->storage = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (!pixels) {
        return D3D_OK;
    }
    stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
    if (!rgba) {
        return Refuse(kind, "pixels: stb_image says \"%s\"", stbi_failure_reason());
    }
    // A TGA whose descriptor puts the origin on the right (bit 4) stores its rows right to
    // left; stb_image reads them left to right.
    const bool mirrored = IsTga(data, size) && (data[17] & 0x10) != 0;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(w); ++x) {
            const stbi_uc* in = rgba + (y * w + (mirrored ? w - 1 - x : x)) * 4;
            uint8_t* o = &out[(y * w + x) * 4];
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            o[3] = in[3];
        }
    }
    stbi_image_free(rgba);
    image->levels.push_back(std::move(out));
    return D3D_OK;
}

// ---- Conversions over B, G, R, A pixels ----

void Decompress(Image* image)
{
    if (!D3D9_IsCompressed(image->storage)) {
        return;
    }
    for (size_t level = 0; level < image->levels.size(); ++level) {
        UINT w = LevelEdge(image->width, static_cast<UINT>(level));
        UINT h = LevelEdge(image->height, static_cast<UINT>(level));
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
        D3D9_DecodeCompressed(image->storage, image->levels[level].data(), w, h, out.data());
        image->levels[level] = std::move(out);
    }
    image->storage = D3DFMT_A8R8G8B8;
}

std::vector<uint8_t> Resample(const std::vector<uint8_t>& source, UINT sw, UINT sh, UINT dw, UINT dh, bool point)
{
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4);
    for (UINT y = 0; y < dh; ++y) {
        for (UINT x = 0; x < dw; ++x) {
            uint8_t* o = &out[(static_cast<size_t>(y) * dw + x) * 4];
            float fx = (x + 0.5f) * sw / dw - 0.5f;
            float fy = (y + 0.5f) * sh / dh - 0.5f;
            if (point) {
                UINT px = static_cast<UINT>(static_cast<float>(x) * sw / dw);
                UINT py = static_cast<UINT>(static_cast<float>(y) * sh / dh);
                memcpy(o, &source[(static_cast<size_t>(py) * sw + px) * 4], 4);
                continue;
            }
            int x0 = fx < 0 ? 0 : static_cast<int>(fx);
            int y0 = fy < 0 ? 0 : static_cast<int>(fy);
            int x1 = x0 + 1 < static_cast<int>(sw) ? x0 + 1 : x0;
            int y1 = y0 + 1 < static_cast<int>(sh) ? y0 + 1 : y0;
            float tx = fx < 0 ? 0.0f : fx - x0;
            float ty = fy < 0 ? 0.0f : fy - y0;
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int px, int py) { return static_cast<float>(source[(static_cast<size_t>(py) * sw + px) * 4 + c]); };
                float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * tx;
                float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * tx;
                o[c] = static_cast<uint8_t>(top + (bottom - top) * ty + 0.5f);
            }
        }
    }
    return out;
}

// The next level down: 2 x 2 averages, or the top-left pixel of each for point filtering.
std::vector<uint8_t> HalfLevel(const std::vector<uint8_t>& source, UINT sw, UINT sh, bool point)
{
    UINT dw = sw > 1 ? sw / 2 : 1;
    UINT dh = sh > 1 ? sh / 2 : 1;
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4);
    for (UINT y = 0; y < dh; ++y) {
        for (UINT x = 0; x < dw; ++x) {
            UINT x0 = x * 2 < sw ? x * 2 : sw - 1;
            UINT y0 = y * 2 < sh ? y * 2 : sh - 1;
            UINT x1 = x0 + 1 < sw ? x0 + 1 : x0;
            UINT y1 = y0 + 1 < sh ? y0 + 1 : y0;
            for (int c = 0; c < 4; ++c) {
                auto at = [&](UINT px, UINT py) { return static_cast<UINT>(source[(static_cast<size_t>(py) * sw + px) * 4 + c]); };
                out[(static_cast<size_t>(y) * dw + x) * 4 + c] =
                    point ? static_cast<uint8_t>(at(x0, y0))
                          : static_cast<uint8_t>((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
            }
        }
    }
    return out;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info)
{
    if (!data || size == 0 || !info) {
        return D3DERR_INVALIDCALL;
    }
    Image image;
    HRESULT hr = ReadImage(static_cast<const uint8_t*>(data), size, false, &image);
    if (FAILED(hr)) {
        return hr;
    }
    *info = D3DXIMAGE_INFO{image.width, image.height, 1, image.fileLevels, image.infoFormat, D3DRTYPE_TEXTURE,
                           image.fileFormat};
    return D3D_OK;
}

namespace {

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes)
{
    if (!path) {
        return false;
    }
    FILE* file = fopen(Win_Cp932ToUtf8(path).c_str(), "rb");
    if (!file) {
        return false;
    }
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    fclose(file);
    return true;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileA(const char* path, D3DXIMAGE_INFO* info)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.empty()) {
        return D3DERR_INVALIDCALL;
    }
    return D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), info);
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (!device || !texture) {
        return D3DERR_INVALIDCALL;
    }
    if (width == 0 || width == D3DX_DEFAULT) {
        width = 256;
    }
    if (height == 0 || height == D3DX_DEFAULT) {
        height = 256;
    }
    if (levels == D3DX_DEFAULT) {
        levels = 0;
    }
    return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colourKey, D3DXIMAGE_INFO* info,
                                            PALETTEENTRY*, IDirect3DTexture9** texture)
{
    if (!device || !data || size == 0 || !texture) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    Image image;
    HRESULT hr = ReadImage(static_cast<const uint8_t*>(data), size, true, &image);
    if (FAILED(hr)) {
        return hr;
    }
    if (info) {
        *info = D3DXIMAGE_INFO{image.width, image.height, 1, image.fileLevels, image.infoFormat, D3DRTYPE_TEXTURE,
                               image.fileFormat};
    }
    bool keepSize = width == 0 || width == D3DX_DEFAULT || width == D3DX_DEFAULT_NONPOW2 || width == D3DX_FROM_FILE;
    UINT w = keepSize ? image.width : width;
    keepSize = height == 0 || height == D3DX_DEFAULT || height == D3DX_DEFAULT_NONPOW2 || height == D3DX_FROM_FILE;
    UINT h = keepSize ? image.height : height;
    UINT full = FullChain(w, h);
    UINT levels = mipLevels == 0 || mipLevels == D3DX_DEFAULT ? full
                  : mipLevels == D3DX_FROM_FILE               ? image.fileLevels
                                                              : mipLevels;
    if (levels > full) {
        levels = full;
    }
    bool fromFile = format == D3DFMT_UNKNOWN || format == static_cast<D3DFORMAT>(D3DX_FROM_FILE);
    D3DFORMAT target = fromFile ? image.storage : format;
    if (target != image.storage && target != D3DFMT_A8R8G8B8 && target != D3DFMT_X8R8G8B8) {
        return D3DERR_NOTAVAILABLE;
    }

    // Pixels are reworked as B, G, R, A; a DXT image stays as it is when nothing changes.
    bool resize = w != image.width || h != image.height;
    bool generate = levels > image.fileLevels || resize;
    if (resize || generate || colourKey != 0 || target != image.storage) {
        Decompress(&image);
        if (fromFile) {
            target = image.storage;
        }
    }
    if (resize) {
        bool point = (filter & 0xFF) == D3DX_FILTER_POINT || (filter & 0xFF) == D3DX_FILTER_NONE;
        image.levels.resize(1);
        image.levels[0] = Resample(image.levels[0], image.width, image.height, w, h, point);
        image.width = w;
        image.height = h;
    }
    if (colourKey != 0) {
        for (std::vector<uint8_t>& level : image.levels) {
            for (size_t i = 0; i + 3 < level.size(); i += 4) {
                if (Read32(&level[i]) == colourKey) {
                    memset(&level[i], 0, 4);
                }
            }
        }
    }
    bool pointMips = (mipFilter & 0xFF) == D3DX_FILTER_POINT || (mipFilter & 0xFF) == D3DX_FILTER_NONE;
    image.levels.resize(image.levels.size() < levels ? image.levels.size() : levels);
    while (image.levels.size() < levels) {
        UINT level = static_cast<UINT>(image.levels.size()) - 1;
        image.levels.push_back(HalfLevel(image.levels.back(), LevelEdge(w, level), LevelEdge(h, level), pointMips));
    }
    if (target == D3DFMT_X8R8G8B8 && image.storage == D3DFMT_A8R8G8B8) {
        for (std::vector<uint8_t>& level : image.levels) {
            for (size_t i = 3; i < level.size(); i += 4) {
                level[i] = 0xFF;
            }
        }
    }

    // The decoded levels become the texture's own when they have its layout; otherwise (levels
    // a file gave larger than they need, or a texture kind that keeps no pixels) they are copied.
    IDirect3DTexture9* created = nullptr;
    if (SUCCEEDED(device->CreateTextureFromLevels(w, h, usage, target, pool, &image.levels, &created))) {
        *texture = created;
        return D3D_OK;
    }
    hr = device->CreateTexture(w, h, levels, usage, target, pool, &created, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    for (UINT level = 0; level < levels; ++level) {
        D3DLOCKED_RECT locked;
        hr = created->LockRect(level, &locked, nullptr, 0);
        if (FAILED(hr)) {
            created->Release();
            return hr;
        }
        UINT lw = LevelEdge(w, level);
        UINT lh = LevelEdge(h, level);
        UINT rowBytes = D3D9_Pitch(target, lw);
        UINT rows = D3D9_IsCompressed(target) ? (lh + 3) / 4 : lh;
        for (UINT row = 0; row < rows; ++row) {
            memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
                   image.levels[level].data() + static_cast<size_t>(row) * rowBytes, rowBytes);
        }
        created->UnlockRect(level);
    }
    *texture = created;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture)
{
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0,
                                               nullptr, nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* path, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colourKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.empty()) {
        return D3DERR_INVALIDCALL;
    }
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), width, height,
                                               mipLevels, usage, format, pool, filter, mipFilter, colourKey, info,
                                               palette, texture);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** texture)
{
    return D3DXCreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, nullptr, nullptr, texture);
}
