#include "TexLayouts.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

namespace TexGen {

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Set32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t Red(uint32_t argb)
{
    return (argb >> 16) & 0xFF;
}

uint32_t Green(uint32_t argb)
{
    return (argb >> 8) & 0xFF;
}

uint32_t Blue(uint32_t argb)
{
    return argb & 0xFF;
}

uint32_t Alpha(uint32_t argb)
{
    return argb >> 24;
}

uint32_t To5(uint32_t v)
{
    return static_cast<uint32_t>(std::lround(v * 31.0 / 255.0));
}

// ---- BMP ----

// One row of RLE8 or RLE4: runs of one index (of two alternating indices in RLE4), literal
// stretches of three or more, and jumps over opaque black when asked.
void RunRow(const PalettePicture& picture, int y, const BmpLayout& layout, Bytes& out)
{
    const bool four = layout.coding == BmpLayout::RLE4;
    const int w = picture.width;
    auto at = [&](int x) { return picture.indices[static_cast<size_t>(y) * w + x]; };
    auto black = [&](int x) { return picture.palette[at(x)] == 0xFF000000u; };
    int x = 0;
    while (x < w) {
        if (layout.skipBlack && black(x)) {
            int end = x;
            while (end < w && black(end)) {
                ++end;
            }
            if (end == w) {
                break;  // the end of the row leaves the rest as it is
            }
            out.insert(out.end(), {0, 2, static_cast<uint8_t>(end - x), 0});
            x = end;
            continue;
        }
        int same = 1;
        while (x + same < w && same < 255 && at(x + same) == at(x)) {
            ++same;
        }
        int alternating = 1;
        if (four) {
            while (x + alternating < w && alternating < 255 && at(x + alternating) == at(x + alternating % 2)) {
                ++alternating;
            }
        }
        if (same >= 2 || alternating >= 4) {
            const int n = same >= alternating ? same : alternating;
            const uint8_t second = n == same ? at(x) : at(x + 1);
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(four ? static_cast<uint8_t>((at(x) << 4) | second) : at(x));
            x += n;
            continue;
        }
        // A literal stretch up to the next run (or black, when jumping).
        int n = 1;
        while (x + n < w && n < 255 && !(x + n + 1 < w && at(x + n + 1) == at(x + n)) &&
               !(layout.skipBlack && black(x + n))) {
            ++n;
        }
        if (n < 3) {
            for (int i = 0; i < n; ++i) {
                out.push_back(1);
                out.push_back(four ? static_cast<uint8_t>(at(x + i) << 4) : at(x + i));
            }
        } else {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(n));
            const size_t start = out.size();
            for (int i = 0; i < n; ++i) {
                if (!four) {
                    out.push_back(at(x + i));
                } else if (i % 2 == 0) {
                    out.push_back(static_cast<uint8_t>(at(x + i) << 4));
                } else {
                    out.back() |= at(x + i);
                }
            }
            if ((out.size() - start) % 2) {
                out.push_back(0);
            }
        }
        x += n;
    }
    out.insert(out.end(), {0, 0});
}

}  // namespace

std::vector<uint8_t> WriteBmp(const PalettePicture& picture, const BmpLayout& layout)
{
    const int w = picture.width;
    const int h = picture.height;
    const int bits = layout.bits;
    const bool fields = layout.coding == BmpLayout::BITFIELDS;
    const uint32_t headerSize = layout.os2 ? 12 : layout.alphaMask ? 124 : 40;
    const uint32_t entryBytes = layout.os2 ? 3 : 4;
    const size_t entries = layout.paletteEntries >= 0 ? static_cast<size_t>(layout.paletteEntries)
                           : bits <= 8                ? picture.palette.size()
                                                      : 0;
    const uint32_t masks[4] = {bits == 16 ? 0x7C00u : 0xFF0000u, bits == 16 ? 0x3E0u : 0xFF00u,
                               bits == 16 ? 0x1Fu : 0xFFu, bits == 16 ? 0x8000u : 0xFF000000u};

    Bytes out = {'B', 'M'};
    Put32(out, 0);  // file size, set below
    Put32(out, 0);
    Put32(out, 0);  // pixel offset, set below
    Put32(out, headerSize);
    if (layout.os2) {
        Put16(out, static_cast<uint32_t>(w));
        Put16(out, static_cast<uint32_t>(h));
        Put16(out, 1);
        Put16(out, static_cast<uint32_t>(bits));
    } else {
        Put32(out, static_cast<uint32_t>(w));
        Put32(out, static_cast<uint32_t>(layout.topDown ? -h : h));
        Put16(out, 1);
        Put16(out, static_cast<uint32_t>(bits));
        const uint32_t coding[] = {0, 1, 2, 3};
        Put32(out, coding[layout.coding]);
        Put32(out, 0);  // image size (0: from the sizes)
        Put32(out, 2835);
        Put32(out, 2835);
        Put32(out, static_cast<uint32_t>(entries));
        Put32(out, 0);
        if (headerSize > 40) {
            for (uint32_t mask : masks) {
                Put32(out, fields ? mask : 0);
            }
            out.resize(14 + headerSize, 0);
        } else if (fields) {
            for (int i = 0; i < 3; ++i) {
                Put32(out, masks[i]);
            }
        }
    }
    for (size_t i = 0; i < entries; ++i) {
        const uint32_t c = i < picture.palette.size() ? picture.palette[i] : 0;
        out.push_back(static_cast<uint8_t>(Blue(c)));
        out.push_back(static_cast<uint8_t>(Green(c)));
        out.push_back(static_cast<uint8_t>(Red(c)));
        if (entryBytes == 4) {
            out.push_back(0);
        }
    }
    Set32(out, 10, static_cast<uint32_t>(out.size()));

    for (int row = 0; row < h; ++row) {
        const int y = layout.topDown ? row : h - 1 - row;
        if (layout.coding == BmpLayout::RLE8 || layout.coding == BmpLayout::RLE4) {
            RunRow(picture, y, layout, out);
            continue;
        }
        const size_t start = out.size();
        uint32_t bitBuffer = 0;
        int bitCount = 0;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = picture.Argb(x, y);
            if (bits <= 8) {
                bitBuffer = (bitBuffer << bits) | picture.indices[static_cast<size_t>(y) * w + x];
                bitCount += bits;
                if (bitCount == 8) {
                    out.push_back(static_cast<uint8_t>(bitBuffer));
                    bitBuffer = 0;
                    bitCount = 0;
                }
            } else if (bits == 16) {
                const uint32_t a = fields && layout.alphaMask && Alpha(c) >= 128 ? 0x8000 : 0;
                Put16(out, a | (To5(Red(c)) << 10) | (To5(Green(c)) << 5) | To5(Blue(c)));
            } else {
                out.push_back(static_cast<uint8_t>(Blue(c)));
                out.push_back(static_cast<uint8_t>(Green(c)));
                out.push_back(static_cast<uint8_t>(Red(c)));
                if (bits == 32) {
                    out.push_back(fields ? static_cast<uint8_t>(Alpha(c)) : layout.padByte);
                }
            }
        }
        if (bitCount) {
            out.push_back(static_cast<uint8_t>(bitBuffer << (8 - bitCount)));
        }
        while ((out.size() - start) % 4) {
            out.push_back(0);
        }
    }
    if (layout.coding == BmpLayout::RLE8 || layout.coding == BmpLayout::RLE4) {
        out.insert(out.end(), {0, 1});
    }
    Set32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> WriteTga(const PalettePicture& picture, int bits, uint8_t origin)
{
    Bytes out(18, 0);
    out[2] = 2;  // uncompressed true colour
    out[12] = static_cast<uint8_t>(picture.width);
    out[13] = static_cast<uint8_t>(picture.width >> 8);
    out[14] = static_cast<uint8_t>(picture.height);
    out[15] = static_cast<uint8_t>(picture.height >> 8);
    out[16] = static_cast<uint8_t>(bits);
    out[17] = static_cast<uint8_t>(origin | (bits == 32 ? 8 : 0));
    for (int row = 0; row < picture.height; ++row) {
        const int y = (origin & 0x20) ? row : picture.height - 1 - row;
        for (int column = 0; column < picture.width; ++column) {
            const int x = (origin & 0x10) ? picture.width - 1 - column : column;
            const uint32_t c = picture.Argb(x, y);
            out.push_back(static_cast<uint8_t>(Blue(c)));
            out.push_back(static_cast<uint8_t>(Green(c)));
            out.push_back(static_cast<uint8_t>(Red(c)));
            if (bits == 32) {
                out.push_back(static_cast<uint8_t>(Alpha(c)));
            }
        }
    }
    return out;
}

// ---- PNG ----

namespace {

void Chunk(Bytes& out, const char* type, const Bytes& data)
{
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(length >> shift));
    }
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(crc >> shift));
    }
}

void PutBE16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

std::vector<uint8_t> WritePng(const PalettePicture& picture, int colourType, bool key)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBE16(header, 0);
    PutBE16(header, static_cast<uint32_t>(picture.width));
    PutBE16(header, 0);
    PutBE16(header, static_cast<uint32_t>(picture.height));
    header.insert(header.end(), {8, static_cast<uint8_t>(colourType), 0, 0, 0});
    Chunk(out, "IHDR", header);
    if (colourType == 3) {
        Bytes palette;
        Bytes alpha;
        for (uint32_t c : picture.palette) {
            palette.insert(palette.end(), {static_cast<uint8_t>(Red(c)), static_cast<uint8_t>(Green(c)),
                                           static_cast<uint8_t>(Blue(c))});
            alpha.push_back(static_cast<uint8_t>(Alpha(c)));
        }
        Chunk(out, "PLTE", palette);
        if (key) {
            Chunk(out, "tRNS", alpha);
        }
    } else if (key && (colourType == 0 || colourType == 2)) {
        for (uint32_t c : picture.palette) {
            if (Alpha(c) == 0) {
                Bytes colour;
                PutBE16(colour, Red(c));
                if (colourType == 2) {
                    PutBE16(colour, Green(c));
                    PutBE16(colour, Blue(c));
                }
                Chunk(out, "tRNS", colour);
                break;
            }
        }
    }
    Bytes raw;
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.Argb(x, y);
            switch (colourType) {
            case 0:
                raw.push_back(static_cast<uint8_t>(Red(c)));
                break;
            case 3:
                raw.push_back(picture.indices[static_cast<size_t>(y) * picture.width + x]);
                break;
            default:
                raw.insert(raw.end(), {static_cast<uint8_t>(Red(c)), static_cast<uint8_t>(Green(c)),
                                       static_cast<uint8_t>(Blue(c))});
                if (colourType == 6) {
                    raw.push_back(static_cast<uint8_t>(Alpha(c)));
                }
                break;
            }
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    return out;
}

// ---- DDS ----

std::vector<uint8_t> WriteDds(const PalettePicture& picture, DdsLayout layout)
{
    enum : uint32_t {
        DDPF_ALPHAPIXELS = 0x1,
        DDPF_PALETTEINDEXED8 = 0x20,
        DDPF_RGB = 0x40,
        DDPF_LUMINANCE = 0x20000,
    };
    struct Format {
        uint32_t flags, bits, r, g, b, a;
    };
    static const Format kFormats[] = {
        {DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0},
        {DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
        {DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    };
    const Format& f = kFormats[static_cast<int>(layout)];
    const uint32_t w = static_cast<uint32_t>(picture.width);
    Bytes out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    Put32(out, 0x100F);  // caps, height, width, pitch, pixel format
    Put32(out, static_cast<uint32_t>(picture.height));
    Put32(out, w);
    Put32(out, w * f.bits / 8);
    Put32(out, 0);
    Put32(out, 0);
    for (int i = 0; i < 11; ++i) {
        Put32(out, 0);
    }
    Put32(out, 32);
    Put32(out, f.flags);
    Put32(out, 0);
    Put32(out, f.bits);
    Put32(out, f.r);
    Put32(out, f.g);
    Put32(out, f.b);
    Put32(out, f.a);
    Put32(out, 0x1000);  // a texture
    for (int i = 0; i < 4; ++i) {
        Put32(out, 0);
    }
    if (layout == DdsLayout::P8) {
        for (size_t i = 0; i < 256; ++i) {
            const uint32_t c = i < picture.palette.size() ? picture.palette[i] : 0;
            out.insert(out.end(), {static_cast<uint8_t>(Red(c)), static_cast<uint8_t>(Green(c)),
                                   static_cast<uint8_t>(Blue(c)), static_cast<uint8_t>(Alpha(c))});
        }
    }
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.Argb(x, y);
            switch (layout) {
            case DdsLayout::A8R8G8B8:
                Put32(out, c);
                break;
            case DdsLayout::P8:
                out.push_back(picture.indices[static_cast<size_t>(y) * picture.width + x]);
                break;
            case DdsLayout::L8:
                out.push_back(static_cast<uint8_t>(Red(c)));
                break;
            case DdsLayout::A8L8:
                out.push_back(static_cast<uint8_t>(Red(c)));
                out.push_back(static_cast<uint8_t>(Alpha(c)));
                break;
            }
        }
    }
    return out;
}

}  // namespace TexGen
