// BMP files: Windows headers (BITMAPINFOHEADER and its V2 to V5 extensions) and OS/2 1.x and
// 2.x headers; 1-, 4- and 8-bit palettes, RLE8 and RLE4, 16- and 32-bit pixels with or without
// bit fields, 24-bit pixels; rows bottom-up or top-down. A colour table in a 16-, 24- or 32-bit
// file is skipped. Palette entries the file does not hold, pixels that index past the palette
// and pixels a run-length stream skips read as opaque black. BI_RGB pixels have no alpha.
#include <cstring>

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9TexData.h"

namespace D3DX9Img {

namespace {

enum : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6,
    kFileHeader = 14,
    kCoreHeader = 12,  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
};

const char kKind[] = "BMP";

struct Header {
    UINT width = 0;
    UINT height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = BI_RGB;
    uint32_t masks[4] = {};
    uint32_t pixelsAt = 0;
    uint32_t paletteAt = 0;
    uint32_t paletteEntries = 0;  // entries the file holds
    uint32_t entryBytes = 4;
};

bool KnownHeaderSize(uint32_t size)
{
    switch (size) {
    case kCoreHeader:
    case 16:  // OS/2 2.x, shortest form
    case 40:
    case 52:
    case 56:
    case 64:  // OS/2 2.x, full form
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

HRESULT ReadHeader(const uint8_t* data, UINT size, Header* h)
{
    if (size < kFileHeader + 4) {
        return Refuse(kKind, "file of %u bytes is shorter than its headers", size);
    }
    const uint32_t headerSize = Read32(data + kFileHeader);
    if (!KnownHeaderSize(headerSize)) {
        return Refuse(kKind, "biSize %u is not the size of a bitmap header", headerSize);
    }
    if (kFileHeader + headerSize > size) {
        return Refuse(kKind, "biSize %u runs past the end of the %u-byte file", headerSize, size);
    }
    const uint8_t* info = data + kFileHeader;
    const bool core = headerSize == kCoreHeader;
    const bool os2 = core || headerSize == 16 || headerSize == 64;
    int64_t width = 0;
    int64_t height = 0;
    if (core) {
        width = Read16(info + 4);
        height = Read16(info + 6);
        h->bits = Read16(info + 10);
    } else {
        width = static_cast<int32_t>(Read32(info + 4));
        height = static_cast<int32_t>(Read32(info + 8));
        h->bits = Read16(info + 14);
        h->compression = headerSize >= 20 ? Read32(info + 16) : BI_RGB;
    }
    const UINT largest = D3D9_GetMaxTextureSize();
    if (width <= 0 || width > largest) {
        return Refuse(kKind, "biWidth %lld is outside 1 to %u", static_cast<long long>(width), largest);
    }
    h->topDown = height < 0;
    if (height == 0 || (height < 0 ? -height : height) > largest) {
        return Refuse(kKind, "biHeight %lld is outside 1 to %u either way up", static_cast<long long>(height), largest);
    }
    h->width = static_cast<UINT>(width);
    h->height = static_cast<UINT>(height < 0 ? -height : height);

    const uint32_t bits = h->bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return Refuse(kKind, "biBitCount %u is not a bitmap depth (1, 4, 8, 16, 24 or 32)", bits);
    }
    if (os2 && (h->compression == 3 || h->compression == 4)) {
        return Refuse(kKind, "biCompression %u (OS/2 %s) is not read", h->compression,
                      h->compression == 3 ? "Huffman 1D" : "RLE24");
    }
    uint32_t maskBytes = 0;  // masks stored after a 40-byte header
    switch (h->compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
    case BI_RLE4: {
        const uint32_t needs = h->compression == BI_RLE8 ? 8 : 4;
        if (bits != needs) {
            return Refuse(kKind, "biCompression %u (RLE%u) with biBitCount %u: run-length data needs %u bits",
                          h->compression, needs, bits, needs);
        }
        if (h->topDown) {
            return Refuse(kKind, "biHeight %lld: a top-down bitmap cannot be run-length coded",
                          static_cast<long long>(height));
        }
        break;
    }
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (bits != 16 && bits != 32) {
            return Refuse(kKind, "biCompression %u (bit fields) with biBitCount %u: bit fields need 16 or 32 bits",
                          h->compression, bits);
        }
        if (headerSize == 40) {
            maskBytes = h->compression == BI_ALPHABITFIELDS ? 16 : 12;
        }
        break;
    case BI_JPEG:
    case BI_PNG:
        return Refuse(kKind, "biCompression %u: %s data inside a bitmap is not read", h->compression,
                      h->compression == BI_JPEG ? "JPEG" : "PNG");
    default:
        return Refuse(kKind, "biCompression %u is not a bitmap compression", h->compression);
    }

    // Channel masks: the fixed layouts of BI_RGB (no alpha), or the file's bit fields.
    if (h->compression == BI_BITFIELDS || h->compression == BI_ALPHABITFIELDS) {
        // After a 40-byte header, or inside the longer ones (alpha from the 56-byte one on).
        if (kFileHeader + headerSize + maskBytes > size) {
            return Refuse(kKind, "bit-field masks run past the end of the %u-byte file", size);
        }
        const bool alpha = maskBytes == 16 || headerSize >= 56;
        for (int i = 0; i < (alpha ? 4 : 3); ++i) {
            h->masks[i] = Read32(info + 40 + 4 * i);
        }
        static const char* const kNames[4] = {"red", "green", "blue", "alpha"};
        for (int i = 0; i < 4; ++i) {
            if (!MaskFits(h->masks[i], bits)) {
                return Refuse(kKind, "%s mask 0x%08X is not one run of bits inside the %u-bit pixel", kNames[i],
                              h->masks[i], bits);
            }
        }
        if (!h->masks[0] && !h->masks[1] && !h->masks[2]) {
            return Refuse(kKind, "bit-field masks: red, green and blue are all empty");
        }
    } else if (bits == 16) {
        h->masks[0] = 0x7C00;
        h->masks[1] = 0x3E0;
        h->masks[2] = 0x1F;
    } else if (bits > 16) {
        h->masks[0] = 0xFF0000;
        h->masks[1] = 0xFF00;
        h->masks[2] = 0xFF;
    }

    h->paletteAt = kFileHeader + headerSize + maskBytes;
    h->pixelsAt = Read32(data + 10);
    if (h->pixelsAt < h->paletteAt) {
        return Refuse(kKind, "bfOffBits %u points into the headers, which end at byte %u", h->pixelsAt, h->paletteAt);
    }
    if (h->pixelsAt > size) {
        return Refuse(kKind, "bfOffBits %u lies past the end of the %u-byte file", h->pixelsAt, size);
    }
    if (bits <= 8) {
        // The palette: biClrUsed entries (or all the depth can index), as far as the file holds
        // them before the pixels.
        h->entryBytes = core ? 3 : 4;
        const uint32_t most = 1u << bits;
        const uint32_t used = !core && headerSize >= 36 ? Read32(info + 32) : 0;
        const uint32_t declared = used && used < most ? used : most;
        const uint32_t held = (h->pixelsAt - h->paletteAt) / h->entryBytes;
        h->paletteEntries = declared < held ? declared : held;
    }

    const uint64_t available = size - h->pixelsAt;
    const uint64_t area = static_cast<uint64_t>(h->width) * h->height;
    if (h->compression == BI_RLE8 || h->compression == BI_RLE4) {
        // Two bytes draw 255 pixels at most: a short stream that declares a huge image is refused
        // before anything is decoded.
        if (area > available * 128) {
            return Refuse(kKind, "biWidth %u x biHeight %u: %llu bytes of run-length data cannot draw them", h->width,
                          h->height, static_cast<unsigned long long>(available));
        }
    } else {
        const uint64_t stride = (static_cast<uint64_t>(h->width) * bits + 31) / 32 * 4;
        const uint64_t needed = stride * (h->height - 1) + (static_cast<uint64_t>(h->width) * bits + 7) / 8;
        if (needed > available) {
            return Refuse(kKind, "bfOffBits %u: the %u x %u pixels of %u bits need %llu bytes, the file holds %llu",
                          h->pixelsAt, h->width, h->height, bits, static_cast<unsigned long long>(needed),
                          static_cast<unsigned long long>(available));
        }
    }
    return D3D_OK;
}

// Decodes into B, G, R, A rows top first, already filled with opaque black.
class Pixels {
public:
    Pixels(const Header& header, const uint8_t* data, std::vector<uint8_t>* out) : h(header), out(*out)
    {
        const uint8_t* p = data + h.paletteAt;
        for (uint32_t i = 0; i < h.paletteEntries; ++i, p += h.entryBytes) {
            palette[i][0] = p[0];
            palette[i][1] = p[1];
            palette[i][2] = p[2];
        }
    }

    // Pixel x of the row the file stores as `row` (counted from its first stored row).
    uint8_t* At(uint64_t x, uint64_t row)
    {
        if (x >= h.width || row >= h.height) {
            return nullptr;
        }
        const uint64_t y = h.topDown ? row : h.height - 1 - row;
        return &out[(y * h.width + x) * 4];
    }

    void PutIndex(uint64_t x, uint64_t row, uint32_t index)
    {
        uint8_t* o = At(x, row);
        if (o && index < h.paletteEntries) {
            memcpy(o, palette[index], 3);
        }
    }

    void PutMasked(uint64_t x, uint64_t row, uint32_t p)
    {
        uint8_t* o = At(x, row);
        if (o) {
            o[0] = Channel(p, h.masks[2], 0);
            o[1] = Channel(p, h.masks[1], 0);
            o[2] = Channel(p, h.masks[0], 0);
            o[3] = Channel(p, h.masks[3], 255);
        }
    }

private:
    const Header& h;
    std::vector<uint8_t>& out;
    uint8_t palette[256][3] = {};
};

void DecodeRows(const Header& h, const uint8_t* data, Pixels* pixels)
{
    const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    for (uint64_t row = 0; row < h.height; ++row) {
        const uint8_t* src = data + h.pixelsAt + row * stride;
        for (uint64_t x = 0; x < h.width; ++x) {
            if (h.bits <= 8) {
                const uint64_t bit = x * h.bits;
                const uint32_t shift = 8 - h.bits - static_cast<uint32_t>(bit % 8);
                pixels->PutIndex(x, row, (src[bit / 8] >> shift) & ((1u << h.bits) - 1));
                continue;
            }
            const uint8_t* p = src + x * (h.bits / 8);
            const uint32_t value = h.bits == 16   ? Read16(p)
                                   : h.bits == 24 ? Read16(p) | (static_cast<uint32_t>(p[2]) << 16)
                                                  : Read32(p);
            pixels->PutMasked(x, row, value);
        }
    }
}

// RLE8 and RLE4: runs of one index (two alternating ones for RLE4), escapes for the end of a
// row, the end of the image, a jump, and a literal stretch padded to 16 bits. A stream that
// ends early leaves the rest black.
void DecodeRuns(const Header& h, const uint8_t* data, UINT size, Pixels* pixels)
{
    const bool four = h.compression == BI_RLE4;
    size_t at = h.pixelsAt;
    uint64_t x = 0;
    uint64_t row = 0;
    while (at + 2 <= size && row < h.height) {
        const uint32_t count = data[at];
        const uint32_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i, ++x) {
                pixels->PutIndex(x, row, four ? ((i & 1) ? value & 0xF : value >> 4) : value);
            }
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (at + 2 > size) {
                break;
            }
            x += data[at];
            row += data[at + 1];
            at += 2;
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            for (uint32_t i = 0; i < value && at + (four ? i / 2 : i) < size; ++i, ++x) {
                const uint32_t byte = data[at + (four ? i / 2 : i)];
                pixels->PutIndex(x, row, four ? ((i & 1) ? byte & 0xF : byte >> 4) : byte);
            }
            at += (bytes + 1) & ~static_cast<size_t>(1);
        }
    }
}

}  // namespace

HRESULT ReadBmp(const uint8_t* data, UINT size, bool pixels, Image* image)
{
    Header h;
    const HRESULT hr = ReadHeader(data, size, &h);
    if (FAILED(hr)) {
        return hr;
    }
    image->width = h.width;
    image->height = h.height;
    image->fileFormat = D3DXIFF_BMP;
    image->infoFormat = h.bits <= 8 ? D3DFMT_P8 : MaskedFormat(h.bits, h.masks);
    image->storage = h.masks[3] ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (!pixels) {
        return D3D_OK;
    }
    std::vector<uint8_t> out(static_cast<size_t>(h.width) * h.height * 4, 0);
    for (size_t i = 3; i < out.size(); i += 4) {
        out[i] = 0xFF;
    }
    Pixels decoder(h, data, &out);
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        DecodeRuns(h, data, size, &decoder);
    } else {
        DecodeRows(h, data, &decoder);
    }
    image->levels.push_back(std::move(out));
    return D3D_OK;
}

}  // namespace D3DX9Img
