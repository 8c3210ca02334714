// TGA files: colour-mapped (image types 1 and 9), true-colour (2 and 10) and grey (3 and 11)
// images, stored or run-length coded; 8- or 16-bit indices into a colour map of 15-, 16-, 24-
// or 32-bit entries, 15-, 16-, 24- and 32-bit pixels, 8-bit grey and 16-bit grey with alpha;
// the origin in any corner. The ID field, and a colour map beside true-colour or grey pixels,
// are skipped. Run-length packets may run on into the next row, as older writers make them.
// Indices outside the colour map read as opaque black (with a line when every index is), and so
// do the pixels a run-length stream that ends early does not reach, with a line.
// Alpha: 32-bit pixels and entries carry it, 16-bit ones when the descriptor gives one attribute
// bit, grey pixels of 16 bits; a picture whose alpha is 0 everywhere is drawn opaque, as
// writers that leave the attribute bits unused make them.
#include <cstdio>
#include <cstring>

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9TexData.h"

namespace D3DX9Img {

namespace {

const char kKind[] = "TGA";

enum class Pixels { Indexed, Colour, Grey };

struct Header {
    UINT width = 0;
    UINT height = 0;
    Pixels kind = Pixels::Colour;
    bool runLength = false;
    uint32_t bits = 0;       // per pixel
    bool alpha = false;      // pixels (or entries) carry alpha
    bool fromTop = false;    // descriptor bit 5: the first row is the top one
    bool fromRight = false;  // descriptor bit 4: rows run right to left
    uint32_t mapFirst = 0;   // the index of the first colour map entry
    uint32_t mapLength = 0;  // entries the file holds
    uint32_t mapBits = 0;
    size_t mapAt = 0;
    size_t pixelsAt = 0;
};

// 5 bits to 8, rounded.
uint32_t Five(uint32_t v)
{
    return (v * 255 + 15) / 31;
}

// One 15-, 16-, 24- or 32-bit colour as a B, G, R, A word.
uint32_t Colour(const uint8_t* p, uint32_t bits, bool alpha)
{
    if (bits <= 16) {
        const uint32_t v = Read16(p);
        const uint32_t a = !alpha || (v & 0x8000) ? 0xFFu : 0u;
        return (a << 24) | (Five((v >> 10) & 0x1F) << 16) | (Five((v >> 5) & 0x1F) << 8) | Five(v & 0x1F);
    }
    const uint32_t a = bits == 32 ? p[3] : 0xFFu;
    return (a << 24) | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

HRESULT ReadHeader(const uint8_t* data, UINT size, Header* h)
{
    if (size < kTgaHeaderBytes) {
        return Refuse(kKind, "file of %u bytes is shorter than its 18-byte header", size);
    }
    const uint32_t idLength = data[0];
    const uint32_t mapType = data[1];
    const uint32_t type = data[2];
    h->mapFirst = Read16(data + 3);
    h->mapLength = Read16(data + 5);
    h->mapBits = data[7];
    const uint32_t width = Read16(data + 12);
    const uint32_t height = Read16(data + 14);
    h->bits = data[16];
    const uint32_t descriptor = data[17];
    h->kind = type == 1 || type == 9 ? Pixels::Indexed : type == 2 || type == 10 ? Pixels::Colour : Pixels::Grey;
    h->runLength = type >= 9;
    h->fromTop = (descriptor & 0x20) != 0;
    h->fromRight = (descriptor & 0x10) != 0;
    const uint32_t attributeBits = descriptor & 0xF;

    HRESULT hr = CheckEdges(kKind, "width", width, "height", height);
    if (FAILED(hr)) {
        return hr;
    }
    h->width = width;
    h->height = height;
    if (mapType == 1 && h->mapBits != 15 && h->mapBits != 16 && h->mapBits != 24 && h->mapBits != 32) {
        return Refuse(kKind, "colour map entry size %u is not 15, 16, 24 or 32 bits", h->mapBits);
    }
    switch (h->kind) {
    case Pixels::Indexed:
        if (mapType != 1) {
            return Refuse(kKind, "image type %u with colour map type %u: a colour-mapped image without a colour map",
                          type, mapType);
        }
        if (h->bits != 8 && h->bits != 16) {
            return Refuse(kKind, "pixel depth %u: colour map indices are 8 or 16 bits", h->bits);
        }
        h->alpha = h->mapBits == 32 || (h->mapBits == 16 && attributeBits == 1);
        break;
    case Pixels::Colour:
        if (!IsTgaColourDepth(h->bits)) {
            return Refuse(kKind, "pixel depth %u: true-colour pixels are 15, 16, 24 or 32 bits", h->bits);
        }
        h->alpha = h->bits == 32 || (h->bits == 16 && attributeBits == 1);
        break;
    case Pixels::Grey:
        if (h->bits != 8 && h->bits != 16) {
            return Refuse(kKind, "pixel depth %u: grey pixels are 8 or 16 bits", h->bits);
        }
        h->alpha = h->bits == 16;
        break;
    }

    // The ID field, the colour map and the pixels, each inside the file.
    h->mapAt = kTgaHeaderBytes + idLength;
    if (h->mapAt > size) {
        return Refuse(kKind, "ID field of %u bytes runs past the end of the %u-byte file", idLength, size);
    }
    const size_t mapBytes = mapType == 1 ? static_cast<size_t>(h->mapLength) * ((h->mapBits + 7) / 8) : 0;
    if (mapBytes > size - h->mapAt) {
        return Refuse(kKind, "colour map of %u entries of %u bits runs past the end of the %u-byte file", h->mapLength,
                      h->mapBits, size);
    }
    h->pixelsAt = h->mapAt + mapBytes;
    if (!h->runLength) {
        const uint64_t needed = static_cast<uint64_t>(width) * height * ((h->bits + 7) / 8);
        if (needed > size - h->pixelsAt) {
            return Refuse(kKind, "width %u x height %u of %u bits need %llu bytes of pixels, the file holds %llu",
                          width, height, h->bits, static_cast<unsigned long long>(needed),
                          static_cast<unsigned long long>(size - h->pixelsAt));
        }
    }
    // Run-length data may draw a huge picture from a few bytes: the budget is its guard.
    return FitsBudget(kKind, width, height);
}

// Places the pixels in the order the file stores them: rows from the bottom or the top, each
// from the left or the right.
class Placer {
public:
    Placer(const Header& h, uint8_t* out) : mHeader(h), mOut(out), mTotal(static_cast<uint64_t>(h.width) * h.height)
    {
        StartRow();
    }

    bool Done() const { return mCount >= mTotal; }
    uint64_t Left() const { return mTotal - mCount; }
    // The row being placed, in the file's order, and the pixels placed in it.
    UINT Row() const { return static_cast<UINT>(mRow); }
    UINT Column() const { return static_cast<UINT>(mColumn); }

    // Writes `n` copies of a pixel (at most the pixels left).
    void Repeat(uint32_t argb, uint64_t n)
    {
        while (n > 0 && !Done()) {
            const uint64_t inRow = mHeader.width - mColumn;
            const uint64_t k = n < inRow ? n : inRow;
            for (uint64_t i = 0; i < k; ++i, mAt += mStep) {
                Store(mAt, argb);
            }
            Advance(k);
            n -= k;
        }
    }

    // Writes pixels read one after another by `read(i)`, `n` of them at most.
    template <typename Read>
    void Sequence(uint64_t n, Read read)
    {
        uint64_t i = 0;
        while (i < n && !Done()) {
            const uint64_t inRow = mHeader.width - mColumn;
            const uint64_t k = n - i < inRow ? n - i : inRow;
            for (uint64_t j = 0; j < k; ++j, mAt += mStep) {
                Store(mAt, read(i + j));
            }
            Advance(k);
            i += k;
        }
    }

private:
    void StartRow()
    {
        const uint64_t y = mHeader.fromTop ? mRow : mHeader.height - 1 - mRow;
        mAt = mOut + (y * mHeader.width + (mHeader.fromRight ? mHeader.width - 1 : 0)) * 4;
        mStep = mHeader.fromRight ? -4 : 4;
    }

    void Advance(uint64_t k)
    {
        mCount += k;
        mColumn += k;
        if (mColumn == mHeader.width) {
            mColumn = 0;
            ++mRow;
            if (mRow < mHeader.height) {
                StartRow();
            }
        }
    }

    const Header& mHeader;
    uint8_t* mOut;
    uint64_t mTotal;
    uint64_t mCount = 0;
    uint64_t mRow = 0;
    uint64_t mColumn = 0;
    uint8_t* mAt = nullptr;
    ptrdiff_t mStep = 4;
};

// The colour map as B, G, R, A words for every index the depth can hold.
std::vector<uint32_t> ColourMap(const Header& h, const uint8_t* data)
{
    std::vector<uint32_t> map(h.bits == 8 ? 256 : 65536, kOpaqueBlack);
    const uint32_t entryBytes = (h.mapBits + 7) / 8;
    for (uint32_t i = 0; i < h.mapLength && h.mapFirst + i < map.size(); ++i) {
        map[h.mapFirst + i] = Colour(data + h.mapAt + static_cast<size_t>(i) * entryBytes, h.mapBits, h.alpha);
    }
    return map;
}

// Calls `decode` with the reader of one stored pixel of the file's kind and depth. Indices
// read inside the colour map's entries set `inMap`.
template <typename Decode>
void WithReader(const Header& h, const std::vector<uint32_t>& map, bool* inMap, Decode decode)
{
    const uint32_t* m = map.data();
    const uint32_t first = h.mapFirst;
    const uint32_t length = h.mapLength;
    switch (h.kind) {
    case Pixels::Indexed:
        if (h.bits == 8) {
            decode([=](const uint8_t* p) {
                *inMap |= p[0] - first < length;
                return m[p[0]];
            });
        } else {
            decode([=](const uint8_t* p) {
                const uint32_t index = Read16(p);
                *inMap |= index - first < length;
                return m[index];
            });
        }
        return;
    case Pixels::Grey:
        if (h.bits == 8) {
            decode([](const uint8_t* p) { return kOpaqueBlack | (p[0] * 0x010101u); });
        } else {
            decode([](const uint8_t* p) { return (static_cast<uint32_t>(p[1]) << 24) | (p[0] * 0x010101u); });
        }
        return;
    case Pixels::Colour:
        if (h.bits == 24) {
            decode([](const uint8_t* p) {
                return kOpaqueBlack | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
            });
        } else if (h.bits == 32) {
            decode([](const uint8_t* p) { return Read32(p); });
        } else if (h.alpha) {
            decode([](const uint8_t* p) { return Colour(p, 16, true); });
        } else {
            decode([](const uint8_t* p) { return Colour(p, 16, false); });
        }
        return;
    }
}

template <typename Read>
void DecodeStored(const uint8_t* src, uint32_t bytes, Read read, Placer* placer)
{
    placer->Sequence(placer->Left(), [&](uint64_t i) { return read(src + i * bytes); });
}

// Packets: a header byte, then one pixel repeated (high bit set) or that many pixels stored,
// 1 to 128 of them. A stream that ends early stops the placing.
template <typename Read>
void DecodeRuns(const uint8_t* data, UINT size, size_t at, uint32_t bytes, Read read, Placer* placer)
{
    while (at < size && !placer->Done()) {
        const uint32_t packet = data[at++];
        const uint32_t count = (packet & 0x7F) + 1;
        if (packet & 0x80) {
            if (bytes > size - at) {
                break;
            }
            placer->Repeat(read(data + at), count);
            at += bytes;
        } else {
            const uint64_t held = (size - at) / bytes;
            const uint64_t n = count < held ? count : held;
            const uint8_t* src = data + at;
            placer->Sequence(n, [&](uint64_t i) { return read(src + i * bytes); });
            if (n < count) {
                break;
            }
            at += static_cast<size_t>(count) * bytes;
        }
    }
}

}  // namespace

HRESULT ReadTga(const uint8_t* data, UINT size, bool pixels, Image* image)
{
    Header h;
    const HRESULT hr = ReadHeader(data, size, &h);
    if (FAILED(hr)) {
        return hr;
    }
    image->width = h.width;
    image->height = h.height;
    image->fileFormat = D3DXIFF_TGA;
    switch (h.kind) {
    case Pixels::Indexed:
        image->infoFormat = D3DFMT_P8;
        break;
    case Pixels::Grey:
        image->infoFormat = h.alpha ? D3DFMT_A8L8 : D3DFMT_L8;
        break;
    case Pixels::Colour:
        image->infoFormat = h.bits == 32   ? D3DFMT_A8R8G8B8
                            : h.bits == 24 ? D3DFMT_R8G8B8
                            : h.alpha      ? D3DFMT_A1R5G5B5
                                           : D3DFMT_X1R5G5B5;
        break;
    }
    image->storage = h.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (!pixels) {
        return D3D_OK;
    }
    std::vector<uint8_t>& out = image->levels.emplace_back(static_cast<size_t>(h.width) * h.height * 4);
    Placer placer(h, out.data());
    const std::vector<uint32_t> map = h.kind == Pixels::Indexed ? ColourMap(h, data) : std::vector<uint32_t>();
    const uint32_t bytes = (h.bits + 7) / 8;
    bool inMap = false;
    WithReader(h, map, &inMap, [&](auto read) {
        if (h.runLength) {
            DecodeRuns(data, size, h.pixelsAt, bytes, read, &placer);
        } else {
            DecodeStored(data + h.pixelsAt, bytes, read, &placer);
        }
    });
    // A picture that is black only for its indices says so: a map at other entries than its
    // pixels use, or none.
    if (h.kind == Pixels::Indexed && !inMap && placer.Left() < static_cast<uint64_t>(h.width) * h.height) {
        char why[80];
        if (h.mapLength == 0) {
            snprintf(why, sizeof(why), "the colour map holds no entries");
        } else {
            snprintf(why, sizeof(why), "every index is outside the colour map's entries %u to %u", h.mapFirst,
                     h.mapFirst + h.mapLength - 1);
        }
        DamagedRows(kKind, why, h.height, true, 0, false);
    }
    if (!placer.Done()) {
        DamagedRows(kKind, "the run-length data ends early", h.height, h.fromTop, placer.Row(), placer.Column() > 0);
    }
    // Alpha 0 everywhere is no alpha; then the pixels a short stream did not reach go black.
    if (h.alpha) {
        bool seen = false;
        for (size_t i = 3; i < out.size() && !seen; i += 4) {
            seen = out[i] != 0;
        }
        for (size_t i = 3; i < out.size() && !seen; i += 4) {
            out[i] = 0xFF;
        }
    }
    placer.Repeat(kOpaqueBlack, placer.Left());
    return D3D_OK;
}

}  // namespace D3DX9Img
