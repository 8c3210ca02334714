#include "d3dx9/D3DX9Tex.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "d3dx9/D3DX9TexData.h"
#include "win/WinKernel.h"

namespace {

std::atomic<D3DX9_RefusalHook> s_refusalHook{nullptr};

void LogLine(const char* kind, const char* verdict, const char* why, va_list args)
{
    char reason[256];
    vsnprintf(reason, sizeof(reason), why, args);
    char line[320];
    snprintf(line, sizeof(line), "d3dx9: %s %s: %s", kind, verdict, reason);
    if (D3DX9_RefusalHook hook = s_refusalHook.load()) {
        hook(line);
    } else {
        fprintf(stderr, "%s\n", line);
    }
}

}  // namespace

void D3DX9_SetRefusalHook(D3DX9_RefusalHook hook)
{
    s_refusalHook.store(hook);
}

namespace D3DX9Img {

HRESULT Refuse(const char* kind, const char* why, ...)
{
    va_list args;
    va_start(args, why);
    LogLine(kind, "refused", why, args);
    va_end(args);
    return D3DXERR_INVALIDDATA;
}

void Damaged(const char* kind, const char* what, ...)
{
    va_list args;
    va_start(args, what);
    LogLine(kind, "damaged", what, args);
    va_end(args);
}

void DamagedRows(const char* kind, const char* why, UINT height, bool fromTop, UINT row, bool partly)
{
    const UINT at = fromTop ? row : height - 1 - row;
    const UINT first = fromTop ? at : 0;
    const UINT last = fromTop ? height - 1 : at;
    if (partly) {
        Damaged(kind, "rows %u to %u are black (row %u in part): %s", first, last, at, why);
    } else {
        Damaged(kind, "rows %u to %u are black: %s", first, last, why);
    }
}

uint64_t ChainBytes(UINT width, UINT height)
{
    uint64_t bytes = 0;
    for (UINT level = 0, levels = FullChain(width, height); level < levels; ++level) {
        bytes += static_cast<uint64_t>(LevelEdge(width, level)) * LevelEdge(height, level) * 4;
    }
    return bytes;
}

HRESULT FitsBudget(const char* kind, UINT width, UINT height, UINT chainWidth, UINT chainHeight)
{
    const uint64_t need = static_cast<uint64_t>(width) * height * 4 + ChainBytes(chainWidth, chainHeight);
    if (need <= kDecodeBudget) {
        return D3D_OK;
    }
    const unsigned long long mib = (need + (1u << 20) - 1) >> 20;
    if (chainWidth == width && chainHeight == height) {
        return Refuse(kind,
                      "width %u x height %u: the picture, its mip levels and a working copy need %llu MiB, more "
                      "than the %llu MiB a texture may take",
                      width, height, mib, static_cast<unsigned long long>(kDecodeBudget >> 20));
    }
    return Refuse(kind,
                  "width %u x height %u made %u x %u: the picture, the mip levels and a working copy need %llu "
                  "MiB, more than the %llu MiB a texture may take",
                  width, height, chainWidth, chainHeight, mib, static_cast<unsigned long long>(kDecodeBudget >> 20));
}

HRESULT CheckEdges(const char* kind, const char* widthField, uint64_t width, const char* heightField, uint64_t height)
{
    const UINT largest = D3D9_GetMaxTextureSize();
    if (width == 0 || width > largest) {
        return Refuse(kind, "%s %llu is outside 1 to %u", widthField, static_cast<unsigned long long>(width), largest);
    }
    if (height == 0 || height > largest) {
        return Refuse(kind, "%s %llu is outside 1 to %u", heightField, static_cast<unsigned long long>(height),
                      largest);
    }
    return D3D_OK;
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

namespace {

// Image formats the loader does not read, known by their first bytes, so that the refusal
// says what the file is.
struct Signature {
    const char* name;
    size_t at;
    const char* bytes;
    size_t length;
};

const Signature kOtherFormats[] = {
    {"GIF", 0, "GIF87a", 6},
    {"GIF", 0, "GIF89a", 6},
    {"PSD", 0, "8BPS", 4},
    {"HDR", 0, "#?RADIANCE", 10},
    {"HDR", 0, "#?RGBE", 6},
    {"PIC", 0, "\x53\x80\xF6\x34", 4},
    {"TIFF", 0, "II*\0", 4},
    {"TIFF", 0, "MM\0*", 4},
    {"WebP", 8, "WEBP", 4},
    {"QOI", 0, "qoif", 4},
    {"OpenEXR", 0, "\x76\x2F\x31\x01", 4},
    {"JPEG 2000", 0, "\0\0\0\x0CjP  ", 8},
    {"JPEG 2000", 0, "\xFF\x4F\xFF\x51", 4},
    {"JPEG XL", 0, "\xFF\x0A", 2},
    {"JPEG XL", 0, "\0\0\0\x0CJXL ", 8},
    {"ICO", 0, "\0\0\1\0", 4},
};

// ISO media brands and what a file of the brand is called; a brand of three characters stands
// for all four-character brands it begins (3gp4, 3gp5, ...).
struct Brand {
    const char* brand;
    const char* name;
};

// Still pictures and their sequences, named wherever the file lists them.
const Brand kImageBrands[] = {
    {"avif", "AVIF"}, {"avis", "AVIF"}, {"mif1", "HEIF"}, {"mif2", "HEIF"}, {"msf1", "HEIF"}, {"heic", "HEIF"},
    {"heix", "HEIF"}, {"heim", "HEIF"}, {"heis", "HEIF"}, {"hevc", "HEIF"}, {"hevx", "HEIF"}, {"hevm", "HEIF"},
    {"hevs", "HEIF"}, {"avci", "HEIF"}, {"avcs", "HEIF"}, {"crx ", "CR3"},
};

// Films and sound, named by the major brand, else by the first compatible brand known.
const Brand kMediaBrands[] = {
    {"qt  ", "QuickTime"}, {"3gp", "3GP"},  {"3gs", "3GP"},  {"3ge", "3GP"},  {"3gg", "3GP"},  {"3g2", "3G2"},
    {"M4A ", "M4A"},       {"M4B ", "M4B"}, {"M4P ", "M4P"}, {"M4V ", "M4V"}, {"M4VH", "M4V"}, {"M4VP", "M4V"},
    {"f4v ", "F4V"},       {"F4V ", "F4V"}, {"iso", "MP4"},  {"mp41", "MP4"}, {"mp42", "MP4"}, {"mp71", "MP4"},
    {"avc1", "MP4"},       {"dash", "MP4"}, {"msdh", "MP4"}, {"msix", "MP4"}, {"mmp4", "MP4"},
};

template <size_t N>
const char* BrandName(const Brand (&brands)[N], const uint8_t* brand)
{
    for (const Brand& b : brands) {
        if (memcmp(brand, b.brand, strlen(b.brand)) == 0) {
            return b.name;
        }
    }
    return nullptr;
}

// Compatible brands read from an ftyp box. Real boxes list a handful; one of millions of bytes
// would otherwise be compared brand by brand against every known one.
constexpr UINT kCompatibleBrandsRead = 64;

// An ISO media file: an "ftyp" box first, its brands naming what it holds (an AVIF or HEIF
// picture, a film or sound); "ISO media" when no brand is known.
const char* IsoMediaName(const uint8_t* data, UINT size)
{
    if (size < 12 || memcmp(data + 4, "ftyp", 4) != 0) {
        return nullptr;
    }
    // The major brand, then the first compatible ones (after the minor version) inside the box;
    // a box size too small for them (0 and 1 mean other things) is read to the file's end.
    const UINT box = (static_cast<UINT>(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
    const UINT end = std::min(box >= 12 && box < size ? box : size, 16 + 4 * kCompatibleBrandsRead);
    for (const Brand& image : kImageBrands) {
        for (UINT at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
            if (memcmp(data + at, image.brand, 4) == 0) {
                return image.name;
            }
        }
    }
    for (UINT at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
        if (const char* name = BrandName(kMediaBrands, data + at)) {
            return name;
        }
    }
    return "ISO media";
}

// Whether the first `length` bytes of an image inside an icon or cursor begin a bitmap header
// (of one of the sizes Windows writes) or a PNG, as far as they go.
bool BeginsIconImage(const uint8_t* image, size_t length)
{
    static const uint8_t kHeaders[][4] = {{12, 0, 0, 0}, {40, 0, 0, 0},  {52, 0, 0, 0},  {56, 0, 0, 0},
                                          {64, 0, 0, 0}, {108, 0, 0, 0}, {124, 0, 0, 0}, {0x89, 'P', 'N', 'G'}};
    const size_t n = length < 4 ? length : 4;
    for (const uint8_t* header : kHeaders) {
        if (memcmp(image, header, n) == 0) {
            return true;
        }
    }
    return false;
}

// Whether a file that begins 00 00 02 00 holds the header of a true-colour TGA picture: its 18
// bytes, a width, a height and a pixel depth TGA has.
bool ReadsAsTgaHeader(const uint8_t* data, UINT size)
{
    if (size < kTgaHeaderBytes) {
        return false;
    }
    return Read16(data + 12) != 0 && Read16(data + 14) != 0 && IsTgaColourDepth(data[16]);
}

// A Windows cursor begins 00 00 02 00 as a true-colour TGA does. It is told by its directory,
// an image count and 16-byte entries, the first pointing past them at a bitmap header or a PNG.
// Where the file is no TGA picture either, a directory that holds as far as the file goes
// makes it a cursor: one of no images (too short for a TGA header), or one cut inside its
// directory or its first image.
bool IsCursor(const uint8_t* data, UINT size)
{
    if (size < 6 || memcmp(data, "\0\0\2\0", 4) != 0) {
        return false;
    }
    const uint64_t entries = Read16(data + 4);
    const uint64_t directory = 6 + 16 * entries;
    const uint64_t at = size >= 6 + 16 ? Read32(data + 6 + 12) : 0;
    if (entries > 0 && directory <= size && at >= directory && at + 4 <= size && BeginsIconImage(data + at, 4)) {
        return true;
    }
    if (ReadsAsTgaHeader(data, size)) {
        return false;
    }
    if (entries == 0) {
        return size < kTgaHeaderBytes;
    }
    if (size >= 6 + 4 && data[6 + 3] != 0) {  // the entry's reserved byte
        return false;
    }
    if (size < 6 + 16) {
        return true;
    }
    return at >= directory && (at >= size || BeginsIconImage(data + at, size - at));
}

// Netpbm's "P1" to "P7" and "PF", "Pf" headers, a letter and a digit then white space.
const char* NetpbmName(const uint8_t* data, UINT size)
{
    if (size < 3 || data[0] != 'P' || !(data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r')) {
        return nullptr;
    }
    switch (data[1]) {
    case '1':
    case '4':
        return "PBM";
    case '2':
    case '5':
        return "PGM";
    case '3':
    case '6':
        return "PPM";
    case '7':
        return "PAM";
    case 'F':
    case 'f':
        return "PFM";
    default:
        return nullptr;
    }
}

// A PCX header: its mark, a known version, run-length coding and a known depth.
bool IsPcx(const uint8_t* data, UINT size)
{
    return size >= 4 && data[0] == 0x0A && (data[1] == 0 || (data[1] >= 2 && data[1] <= 5)) && data[2] == 1 &&
           (data[3] == 1 || data[3] == 2 || data[3] == 4 || data[3] == 8);
}

// TGA has no signature: a colour map type of 0 or 1 and an image type TGA defines make one.
bool LooksLikeTga(const uint8_t* data, UINT size)
{
    if (size < 3 || data[1] > 1) {
        return false;
    }
    const uint8_t type = data[2];
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

// The name of an image format the loader does not read, from the file's first bytes.
const char* OtherFormat(const uint8_t* data, UINT size)
{
    if (const char* name = NetpbmName(data, size)) {
        return name;
    }
    if (const char* name = IsoMediaName(data, size)) {
        return name;
    }
    if (IsCursor(data, size)) {
        return "CUR";
    }
    for (const Signature& s : kOtherFormats) {
        if (size >= s.at + s.length && memcmp(data + s.at, s.bytes, s.length) == 0) {
            return s.name;
        }
    }
    return IsPcx(data, size) ? "PCX" : nullptr;
}

const char kFormatsRead[] = "the loader reads DDS, BMP, TGA, PNG and JPEG";

}  // namespace

HRESULT ReadImage(const uint8_t* data, UINT size, bool pixels, Image* image)
{
    if (size >= 4 && memcmp(data, "DDS ", 4) == 0) {
        return ReadDds(data, size, pixels, image);
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return ReadBmp(data, size, pixels, image);
    }
    if (size >= 4 && memcmp(data, "\x89PNG", 4) == 0) {
        return ReadPng(data, size, pixels, image);
    }
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        return ReadJpeg(data, size, pixels, image);
    }
    // Every other file is refused with a line naming what it is. None of the marks below
    // begins a TGA header that could be read.
    if (const char* other = OtherFormat(data, size)) {
        return Refuse(other, "%s is not a texture format (%s)", other, kFormatsRead);
    }
    if (LooksLikeTga(data, size)) {
        return ReadTga(data, size, pixels, image);
    }
    char first[3 * 8] = "";
    for (UINT i = 0, at = 0; i < size && i < 8; ++i) {
        at += static_cast<UINT>(snprintf(first + at, sizeof(first) - at, "%s%02X", i ? " " : "", data[i]));
    }
    return Refuse("image", "the %u-byte file begins %s, the mark of no texture format (%s)", size, first, kFormatsRead);
}

}  // namespace D3DX9Img

namespace {

using D3DX9Img::FullChain;
using D3DX9Img::Image;
using D3DX9Img::LevelEdge;
using D3DX9Img::Read32;
using D3DX9Img::ReadImage;

// An empty file is an invalid call, as no data is; it gets a line.
HRESULT EmptyFile()
{
    D3DX9Img::Refuse("image", "the file is empty");
    return D3DERR_INVALIDCALL;
}

const char* KindName(D3DXIMAGE_FILEFORMAT format)
{
    switch (format) {
    case D3DXIFF_BMP:
        return "BMP";
    case D3DXIFF_JPG:
        return "JPEG";
    case D3DXIFF_TGA:
        return "TGA";
    case D3DXIFF_PNG:
        return "PNG";
    default:
        return "DDS";
    }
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
    if (!data || !info) {
        return D3DERR_INVALIDCALL;
    }
    if (size == 0) {
        return EmptyFile();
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
    if (!ReadWholeFile(path, &bytes)) {
        return D3DERR_INVALIDCALL;
    }
    if (bytes.empty()) {
        return EmptyFile();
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
    if (!device || !data || !texture) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    if (size == 0) {
        return EmptyFile();
    }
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
    if (resize) {
        if (w > D3D9_GetMaxTextureSize() || h > D3D9_GetMaxTextureSize()) {
            return D3DERR_INVALIDCALL;
        }
        hr = D3DX9Img::FitsBudget(KindName(image.fileFormat), image.width, image.height, w, h);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Reworked pixels are not compressed again: a DXT format asked by name keeps the file's blocks.
    if (!fromFile && D3D9_IsCompressed(target) && (generate || colourKey != 0)) {
        D3DX9Img::Refuse(KindName(image.fileFormat),
                         "format 0x%08X asked with %s: the loader does not compress reworked pixels",
                         static_cast<unsigned>(target),
                         resize     ? "a new size"
                         : generate ? "mip levels the file lacks"
                                    : "a colour key");
        return D3DERR_NOTAVAILABLE;
    }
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
    if (!ReadWholeFile(path, &bytes)) {
        return D3DERR_INVALIDCALL;
    }
    if (bytes.empty()) {
        return EmptyFile();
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
