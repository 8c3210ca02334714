// BMP files: Windows headers (BITMAPINFOHEADER and its V2 to V5 extensions) and OS/2 1.x and
// 2.x headers; 1-, 4- and 8-bit palettes, RLE8 and RLE4, 16- and 32-bit pixels with or without
// bit fields, 24-bit pixels; rows bottom-up or top-down. A colour table in a 16-, 24- or 32-bit
// file is skipped. Palette entries the file does not hold, pixels that index past the palette
// and pixels a run-length stream skips or does not reach read as opaque black. BI_RGB pixels
// have no alpha.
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

    // Compressions that name another kind of data come first: such a bitmap has no depth of its own.
    if (os2 && (h->compression == 3 || h->compression == 4)) {
        return Refuse(kKind, "biCompression %u (OS/2 %s) is not read", h->compression,
                      h->compression == 3 ? "Huffman 1D" : "RLE24");
    }
    if (!os2 && (h->compression == BI_JPEG || h->compression == BI_PNG)) {
        return Refuse(kKind, "biCompression %u: %s data inside a bitmap is not read", h->compression,
                      h->compression == BI_JPEG ? "JPEG" : "PNG");
    }
    const uint32_t bits = h->bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return Refuse(kKind, "biBitCount %u is not a bitmap depth (1, 4, 8, 16, 24 or 32)", bits);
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
        // The palette follows the headers. A count the header declares (biClrUsed) is read in
        // full as far as the file holds it, also where bfOffBits points inside it, as GDI reads
        // it; without one, the entries before the pixels, up to all the depth can index (files
        // with a short palette and no count, OS/2 ones among them, exist).
        h->entryBytes = core ? 3 : 4;
        const uint32_t most = 1u << bits;
        const uint32_t used = !core && headerSize >= 36 ? Read32(info + 32) : 0;
        const uint32_t declared = used && used < most ? used : most;
        const uint32_t end = used ? size : h->pixelsAt;
        const uint32_t held = (end - h->paletteAt) / h->entryBytes;
        h->paletteEntries = declared < held ? declared : held;
    }

    if (h->compression != BI_RLE8 && h->compression != BI_RLE4) {
        const uint64_t available = size - h->pixelsAt;
        const uint64_t stride = (static_cast<uint64_t>(h->width) * bits + 31) / 32 * 4;
        const uint64_t needed = stride * (h->height - 1) + (static_cast<uint64_t>(h->width) * bits + 7) / 8;
        if (needed > available) {
            return Refuse(kKind, "bfOffBits %u: the %u x %u pixels of %u bits need %llu bytes, the file holds %llu",
                          h->pixelsAt, h->width, h->height, bits, static_cast<unsigned long long>(needed),
                          static_cast<unsigned long long>(available));
        }
    }
    // Run-length data may draw a huge picture from a few bytes: the budget is its guard.
    return FitsBudget(kKind, h->width, h->height);
}

// The output row the file's `row` (counted from its first stored row) lands on.
uint8_t* OutRow(const Header& h, uint8_t* out, uint64_t row)
{
    const uint64_t y = h.topDown ? row : h.height - 1 - row;
    return out + y * h.width * 4;
}

// One channel of a masked pixel by table: the scaled value of every value the mask can hold.
// Masks wider than 16 bits (rare) are scaled pixel by pixel.
class ChannelTable {
public:
    ChannelTable(uint32_t mask, uint8_t fallback) : mMask(mask), mFallback(fallback)
    {
        if (!mask) {
            return;
        }
        mShift = __builtin_ctz(mask);
        const uint32_t max = mask >> mShift;
        if (max > 0xFFFF) {
            return;
        }
        mTable.resize(static_cast<size_t>(max) + 1);
        for (uint32_t v = 0; v <= max; ++v) {
            mTable[v] = static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
        }
    }

    uint32_t operator()(uint32_t p) const
    {
        if (!mMask) {
            return mFallback;
        }
        const uint32_t v = (p & mMask) >> mShift;
        return mTable.empty() ? Channel(p, mMask, mFallback) : mTable[v];
    }

private:
    uint32_t mMask;
    uint8_t mFallback;
    int mShift = 0;
    std::vector<uint8_t> mTable;
};

// 16- and 32-bit pixels through their masks; the common layouts by shifts alone.
void DecodeMasked(const Header& h, const uint8_t* data, uint8_t* out)
{
    const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    const uint32_t* m = h.masks;
    const bool plain =
        h.bits == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF && (m[3] == 0 || m[3] == 0xFF000000u);
    if (plain) {
        const uint32_t fill = m[3] ? 0 : kOpaqueBlack;
        for (uint64_t row = 0; row < h.height; ++row) {
            const uint8_t* src = data + h.pixelsAt + row * stride;
            uint8_t* dst = OutRow(h, out, row);
            for (UINT x = 0; x < h.width; ++x) {
                Store(dst + x * 4, Read32(src + x * 4) | fill);
            }
        }
        return;
    }
    // Every channel 8 bits wide on a byte boundary (or empty): shifts.
    bool bytes = h.bits == 32;
    for (uint32_t mask : h.masks) {
        bytes = bytes && (mask == 0 || (mask >> __builtin_ctz(mask)) == 0xFF);
    }
    if (bytes) {
        int shift[4];
        for (int i = 0; i < 4; ++i) {
            shift[i] = m[i] ? __builtin_ctz(m[i]) : 0;
        }
        const uint32_t fill = m[3] ? 0 : kOpaqueBlack;
        for (uint64_t row = 0; row < h.height; ++row) {
            const uint8_t* src = data + h.pixelsAt + row * stride;
            uint8_t* dst = OutRow(h, out, row);
            for (UINT x = 0; x < h.width; ++x) {
                const uint32_t p = Read32(src + x * 4);
                const uint32_t r = m[0] ? (p >> shift[0]) & 0xFF : 0;
                const uint32_t g = m[1] ? (p >> shift[1]) & 0xFF : 0;
                const uint32_t b = m[2] ? (p >> shift[2]) & 0xFF : 0;
                const uint32_t a = m[3] ? (p >> shift[3]) & 0xFF : 0;
                Store(dst + x * 4, (a << 24) | (r << 16) | (g << 8) | b | fill);
            }
        }
        return;
    }
    const ChannelTable red(m[0], 0);
    const ChannelTable green(m[1], 0);
    const ChannelTable blue(m[2], 0);
    const ChannelTable alpha(m[3], 255);
    const UINT step = h.bits / 8;
    for (uint64_t row = 0; row < h.height; ++row) {
        const uint8_t* src = data + h.pixelsAt + row * stride;
        uint8_t* dst = OutRow(h, out, row);
        for (UINT x = 0; x < h.width; ++x) {
            const uint32_t p = step == 2 ? Read16(src + x * 2) : Read32(src + x * 4);
            Store(dst + x * 4, (alpha(p) << 24) | (red(p) << 16) | (green(p) << 8) | blue(p));
        }
    }
}

void DecodeRgb24(const Header& h, const uint8_t* data, uint8_t* out)
{
    const uint64_t stride = (static_cast<uint64_t>(h.width) * 24 + 31) / 32 * 4;
    for (uint64_t row = 0; row < h.height; ++row) {
        const uint8_t* src = data + h.pixelsAt + row * stride;
        uint8_t* dst = OutRow(h, out, row);
        for (UINT x = 0; x < h.width; ++x, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0xFF;
        }
    }
}

void DecodeIndexed(const Header& h, const uint8_t* data, const uint32_t* palette, uint8_t* out)
{
    const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4;
    const uint32_t bits = h.bits;
    const uint32_t perByte = 8 / bits;
    const uint32_t low = (1u << bits) - 1;
    for (uint64_t row = 0; row < h.height; ++row) {
        const uint8_t* src = data + h.pixelsAt + row * stride;
        uint8_t* dst = OutRow(h, out, row);
        if (bits == 8) {
            for (UINT x = 0; x < h.width; ++x) {
                Store(dst + x * 4, palette[src[x]]);
            }
            continue;
        }
        // Whole bytes, then the pixels of the last one.
        const UINT whole = h.width / perByte;
        for (UINT i = 0; i < whole; ++i) {
            const uint32_t byte = src[i];
            for (uint32_t k = 0; k < perByte; ++k) {
                Store(dst, palette[(byte >> (8 - bits * (k + 1))) & low]);
                dst += 4;
            }
        }
        for (uint32_t k = 0; k < h.width - whole * perByte; ++k) {
            Store(dst, palette[(src[whole] >> (8 - bits * (k + 1))) & low]);
            dst += 4;
        }
    }
}

// Pixels a run-length stream passes over are filled black as the stream moves on: its place
// only moves forward (rows up, and right along a row).
class Gaps {
public:
    Gaps(const Header& h, uint8_t* out) : mHeader(h), mOut(out) {}

    // Everything before pixel x of the stored row `row` that was not drawn goes black.
    void FillTo(uint64_t row, uint64_t x)
    {
        const uint64_t width = mHeader.width;
        for (; mRow < row && mRow < mHeader.height; ++mRow, mX = 0) {
            Black(OutRow(mHeader, mOut, mRow), mX, width);
        }
        if (mRow == row && mRow < mHeader.height) {
            const uint64_t end = x < width ? x : width;
            if (mX < end) {
                Black(OutRow(mHeader, mOut, mRow), mX, end);
                mX = end;
            }
        }
    }

    // Pixels x up to end of the current row were drawn.
    void Drawn(uint64_t end) { mX = end < mHeader.width ? end : mHeader.width; }

private:
    static void Black(uint8_t* row, uint64_t from, uint64_t to) { FillBlack(row + from * 4, row + to * 4); }

    const Header& mHeader;
    uint8_t* mOut;
    uint64_t mRow = 0;
    uint64_t mX = 0;
};

// RLE8 and RLE4: runs of one index (two alternating ones for RLE4), escapes for the end of a
// row, the end of the image, a jump, and a literal stretch padded to 16 bits. Pixels past a
// row's end are dropped. A stream that ends early, before its end-of-bitmap escape, leaves the
// rest black with a line.
void DecodeRuns(const Header& h, const uint8_t* data, UINT size, const uint32_t* palette, uint8_t* out)
{
    const bool four = h.compression == BI_RLE4;
    Gaps gaps(h, out);
    size_t at = h.pixelsAt;
    uint64_t x = 0;
    uint64_t row = 0;
    bool ended = false;  // by the end-of-bitmap escape
    while (at + 2 <= size && row < h.height) {
        const uint32_t count = data[at];
        const uint32_t value = data[at + 1];
        at += 2;
        uint8_t* dst = OutRow(h, out, row);
        if (count > 0) {
            gaps.FillTo(row, x);
            const uint64_t end = x + count < h.width ? x + count : h.width;
            if (!four) {
                for (uint64_t i = x; i < end; ++i) {
                    Store(dst + i * 4, palette[value]);
                }
            } else {
                const uint32_t pair[2] = {palette[value >> 4], palette[value & 0xF]};
                for (uint64_t i = x; i < end; ++i) {
                    Store(dst + i * 4, pair[(i - x) & 1]);
                }
            }
            x += count;
            gaps.Drawn(x);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            ended = true;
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
            const size_t held = bytes < size - at ? bytes : size - at;
            const uint32_t drawn =
                four ? static_cast<uint32_t>(held < bytes ? held * 2 : value) : static_cast<uint32_t>(held);
            gaps.FillTo(row, x);
            for (uint32_t i = 0; i < drawn && x + i < h.width; ++i) {
                const uint32_t byte = data[at + (four ? i / 2 : i)];
                Store(dst + (x + i) * 4, palette[four ? ((i & 1) ? byte & 0xF : byte >> 4) : byte]);
            }
            x += drawn;
            gaps.Drawn(x);
            at += (bytes + 1) & ~static_cast<size_t>(1);
        }
    }
    if (x >= h.width) {  // a row drawn to its end
        x = 0;
        ++row;
    }
    if (!ended && row < h.height) {
        DamagedRows(kKind, "the run-length data ends early", h.height, h.topDown, static_cast<UINT>(row), x > 0);
    }
    gaps.FillTo(h.height, 0);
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
    std::vector<uint8_t>& out = image->levels.emplace_back(static_cast<size_t>(h.width) * h.height * 4);
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i) {
        palette[i] = kOpaqueBlack;
    }
    const uint8_t* entry = data + h.paletteAt;
    for (uint32_t i = 0; i < h.paletteEntries; ++i, entry += h.entryBytes) {
        palette[i] =
            kOpaqueBlack | (static_cast<uint32_t>(entry[2]) << 16) | (static_cast<uint32_t>(entry[1]) << 8) | entry[0];
    }
    if (h.compression == BI_RLE8 || h.compression == BI_RLE4) {
        DecodeRuns(h, data, size, palette, out.data());
    } else if (h.bits <= 8) {
        DecodeIndexed(h, data, palette, out.data());
    } else if (h.bits == 24) {
        DecodeRgb24(h, data, out.data());
    } else {
        DecodeMasked(h, data, out.data());
    }
    return D3D_OK;
}

}  // namespace D3DX9Img
