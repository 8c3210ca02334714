/*
 * Writes one small palette picture as BMP, TGA, PNG, JPEG or DDS bytes, with the variations a
 * layout structure asks for. Each writer builds its whole file in a byte vector: header first,
 * then any palette, then the pixels, taken as raw indices or looked up as ARGB words. BMP sizes
 * and offsets are patched in afterwards with Set32, while PNG data is gathered and packed before
 * Chunk wraps it. RunRow and TgaFile hold the two run-length coders. Indices are not checked
 * against the palette, so a picture must be consistent before it gets here.
 */
#include "TexLayouts.h"

#include <cstdio>

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "GenJson.h"
#include "TexImage.h"

namespace TexGen {

namespace {

using Bytes = std::vector<uint8_t>;
using GenJson::Put16;
using GenJson::Put32;

// Overwrites four bytes that are already in the vector, low byte first; the vector must reach at
// least to at + 4.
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

// Rounds to the nearest of 32 levels, where a plain shift would cut off: 100 gives 12.16 and so
// 12, 254 gives 30.88 and so 31.
uint32_t To5(uint32_t v)
{
    return static_cast<uint32_t>(std::lround(v * 31.0 / 255.0));
}

// 1-5-5-5: the alpha bit set from half opacity up.
uint32_t Argb1555(uint32_t c)
{
    return (Alpha(c) >= 128 ? 0x8000u : 0u) | (To5(Red(c)) << 10) | (To5(Green(c)) << 5) | To5(Blue(c));
}

// ---- BMP ----

// One row of RLE8 or RLE4: runs of one index (of two alternating indices in RLE4), literal
// stretches of three or more, and jumps over opaque black when asked.
void RunRow(const PalettePicture& picture, int y, const BmpLayout& layout, Bytes& out)
{
    // In RLE4 two indices share a byte, so they must be below 16 or they spill into their
    // neighbour.
    const bool four = layout.coding == BmpLayout::RLE4;
    const int w = picture.width;
    auto at = [&](int x) { return picture.indices[static_cast<size_t>(y) * w + x]; };
    // Tests the colour, not the index, so different entries that are both opaque black are jumped
    // over together.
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
            // A jump moves 255 pixels at most.
            for (; x < end; x += std::min(end - x, 255)) {
                // The escape 0, 2 is followed by the columns and rows to move. A gap of 600 pixels
                // becomes jumps of 255, 255 and 90.
                out.insert(out.end(), {0, 2, static_cast<uint8_t>(std::min(end - x, 255)), 0});
            }
            continue;
        }
        // The count has to fit in one byte, which is why runs end at 255.
        int same = 1;
        while (x + same < w && same < 255 && at(x + same) == at(x)) {
            ++same;
        }
        // Compares with the pixel at x or x + 1 by turns. The first step compares x + 1 with
        // itself, so any two neighbours count as 2, and a plain run counts here too.
        int alternating = 1;
        if (four) {
            while (x + alternating < w && alternating < 255 && at(x + alternating) == at(x + alternating % 2)) {
                ++alternating;
            }
        }
        // Two alternating pixels prove nothing, so such a run must reach 4. Indices 1 2 1 2 become
        // the bytes 4 and 0x12, while 3 3 3 becomes 3 and 0x33.
        if (same >= 2 || alternating >= 4) {
            const int n = same >= alternating ? same : alternating;
            // On a tie the plain run wins and both halves are the same index. Otherwise
            // alternating is larger, so it is at least 4 and x + 1 lies inside the row.
            const uint8_t second = n == same ? at(x) : at(x + 1);
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(four ? static_cast<uint8_t>((at(x) << 4) | second) : at(x));
            x += n;
            continue;
        }
        // A literal stretch up to the next run (or black, when jumping).
        int n = 1;
        // Stops before a pixel that equals the one after it, since a run can start there. For 1 2
        // 4 3 3 the stretch is 1 2 4 and the two 3s are left for the next turn.
        while (x + n < w && n < 255 && !(x + n + 1 < w && at(x + n + 1) == at(x + n)) &&
               !(layout.skipBlack && black(x + n))) {
            ++n;
        }
        // After a zero byte the values 0, 1 and 2 mean end of row, end of picture and jump, so a
        // literal count starts at 3. Shorter stretches are written as runs of one.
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
                    // The left pixel goes into the high half; the next one is merged into the low
                    // half of the same byte.
                    out.push_back(static_cast<uint8_t>(at(x + i) << 4));
                } else {
                    out.back() |= at(x + i);
                }
            }
            // Literal data must fill whole 16-bit units: five RLE4 pixels take 3 bytes and get one
            // more.
            if ((out.size() - start) % 2) {
                out.push_back(0);
            }
        }
        x += n;
    }
    // Marks the end of the row. It is written even when the loop stopped early at trailing black.
    out.insert(out.end(), {0, 0});
}

}  // namespace

std::vector<uint32_t> PalettePicture::ArgbPixels() const
{
    std::vector<uint32_t> out;
    out.reserve(indices.size());
    for (uint8_t index : indices) {
        out.push_back(palette[index]);
    }
    return out;
}

std::vector<uint8_t> WriteBmp(const PalettePicture& picture, const BmpLayout& layout)
{
    const int w = picture.width;
    const int h = picture.height;
    const int bits = layout.bits;
    const bool fields = layout.coding == BmpLayout::BITFIELDS;
    // The OS/2 choice wins over the alpha mask. 124 is the V5 header, 40 the plain Windows one.
    const uint32_t headerSize = layout.os2 ? 12 : layout.alphaMask ? 124 : 40;
    const uint32_t entryBytes = layout.os2 ? 3 : 4;
    // An explicit count overrides the palette's size, and 0 writes no table even for 8 bits or
    // fewer. Deeper pixels get a table only when a count asks for one.
    const size_t entries = layout.paletteEntries >= 0 ? static_cast<size_t>(layout.paletteEntries)
                           : bits <= 8                ? picture.palette.size()
                                                      : 0;
    // Red, green, blue, alpha. At 16 bits these are the 5-bit fields that the pixel loop packs
    // below, so both must change together.
    const uint32_t masks[4] = {bits == 16 ? 0x7C00u : 0xFF0000u, bits == 16 ? 0x3E0u : 0xFF00u,
                               bits == 16 ? 0x1Fu : 0xFFu, bits == 16 ? 0x8000u : 0xFF000000u};

    Bytes out = {'B', 'M'};
    Put32(out, 0);  // file size, set below
    Put32(out, 0);
    Put32(out, 0);  // pixel offset, set below
    Put32(out, headerSize);
    if (layout.os2) {
        Put16(out, static_cast<uint16_t>(w));
        Put16(out, static_cast<uint16_t>(h));
        Put16(out, 1);
        Put16(out, static_cast<uint16_t>(bits));
    } else {
        Put32(out, static_cast<uint32_t>(w));
        // A negative height, stored in two's complement, tells readers that the top row comes
        // first. The row loop below follows the same flag.
        Put32(out, static_cast<uint32_t>(layout.topDown ? -h : h));
        Put16(out, 1);
        Put16(out, static_cast<uint16_t>(bits));
        // Indexed by the Coding enum, so the order of its values must stay in step with this list.
        const uint32_t coding[] = {0, 1, 2, 3};
        Put32(out, coding[layout.coding]);
        Put32(out, 0);  // image size (0: from the sizes)
        Put32(out, 2835);
        Put32(out, 2835);
        Put32(out, static_cast<uint32_t>(entries));
        Put32(out, 0);
        // The V5 header holds the masks itself, as zeros when bit fields are off. The resize then
        // clears the rest, up to 14 + 124 = 138 bytes.
        if (headerSize > 40) {
            for (uint32_t mask : masks) {
                Put32(out, fields ? mask : 0);
            }
            out.resize(14 + headerSize, 0);
        } else if (fields) {
            // With the 40-byte header the three colour masks follow it, ahead of the colour table,
            // and so count towards the pixel offset.
            for (int i = 0; i < 3; ++i) {
                Put32(out, masks[i]);
            }
        }
    }
    for (size_t i = 0; i < entries; ++i) {
        // Entries past the end of the palette are written as black, so a table may be larger than
        // the palette.
        const uint32_t c = i < picture.palette.size() ? picture.palette[i] : 0;
        out.push_back(static_cast<uint8_t>(Blue(c)));
        out.push_back(static_cast<uint8_t>(Green(c)));
        out.push_back(static_cast<uint8_t>(Red(c)));
        if (entryBytes == 4) {
            out.push_back(0);
        }
    }
    // Everything before the pixels is now written, so the current size is their offset: 14 + 40 =
    // 54 for a plain 24-bit file without a table.
    Set32(out, 10, static_cast<uint32_t>(out.size()));

    for (int row = 0; row < h; ++row) {
        const int y = layout.topDown ? row : h - 1 - row;
        if (layout.coding == BmpLayout::RLE8 || layout.coding == BmpLayout::RLE4) {
            // Coded rows end with their own marker and skip the 4-byte padding below.
            RunRow(picture, y, layout, out);
            continue;
        }
        const size_t start = out.size();
        uint32_t bitBuffer = 0;
        int bitCount = 0;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = picture.Argb(x, y);
            if (bits <= 8) {
                // The leftmost pixel ends up in the highest bits. Widths of 1, 4 and 8 divide a
                // byte evenly, so the count meets 8 exactly.
                bitBuffer = (bitBuffer << bits) | picture.indices[static_cast<size_t>(y) * w + x];
                bitCount += bits;
                if (bitCount == 8) {
                    out.push_back(static_cast<uint8_t>(bitBuffer));
                    bitBuffer = 0;
                    bitCount = 0;
                }
            } else if (bits == 16) {
                const uint32_t a = fields && layout.alphaMask && Alpha(c) >= 128 ? 0x8000 : 0;
                Put16(out, static_cast<uint16_t>(a | (To5(Red(c)) << 10) | (To5(Green(c)) << 5) | To5(Blue(c))));
            } else {
                out.push_back(static_cast<uint8_t>(Blue(c)));
                out.push_back(static_cast<uint8_t>(Green(c)));
                out.push_back(static_cast<uint8_t>(Red(c)));
                if (bits == 32) {
                    out.push_back(fields ? static_cast<uint8_t>(Alpha(c)) : layout.padByte);
                }
            }
        }
        // Moves a part-filled byte up to the high bits: at 1 bit and a width of 10, the second
        // byte holds two pixels and shifts by 6.
        if (bitCount) {
            out.push_back(static_cast<uint8_t>(bitBuffer << (8 - bitCount)));
        }
        // Rows are padded to a multiple of four bytes: three 24-bit pixels take 9 bytes and become
        // 12.
        while ((out.size() - start) % 4) {
            out.push_back(0);
        }
    }
    if (layout.coding == BmpLayout::RLE8 || layout.coding == BmpLayout::RLE4) {
        // The end-of-picture escape, after the last row's own end marker.
        out.insert(out.end(), {0, 1});
    }
    Set32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

// ---- TGA ----

namespace {

// The bytes of one pixel (or colour map entry) of a TGA layout, first byte lowest.
uint32_t TgaColour(uint32_t c, int bits)
{
    if (bits == 16) {
        return Argb1555(c);
    }
    return bits == 32 ? c : c & 0xFFFFFF;
}

void PutBytes(Bytes& out, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A TGA file: the header, the ID field, the colour map, then the pixels in the order the origin
// gives, stored or in run-length packets (inside rows, as TGA 2.0 asks, or across them as older
// writers make them). `pixel(x, y)` gives the bytes of one pixel, first byte lowest.
template <typename Pixel>
Bytes TgaFile(int width, int height, const TgaLayout& layout, const std::vector<uint32_t>& map, Pixel pixel)
{
    const bool mapped = layout.kind == TgaLayout::MAPPED;
    // Types 1, 2 and 3 are mapped, colour and grey; run-length coding adds 8, so coded colour is
    // type 10.
    const int type = (mapped ? 1 : layout.kind == TgaLayout::COLOUR ? 2 : 3) + (layout.runLength ? 8 : 0);
    const int alphaBits = mapped                           ? (layout.mapBits == 32   ? 8
                                                              : layout.mapBits == 16 ? 1
                                                                                     : 0)
                          : layout.kind == TgaLayout::GREY ? (layout.bits == 16 ? 8 : 0)
                          : layout.bits == 32              ? 8
                          : layout.bits == 16              ? 1
                                                           : 0;
    Bytes out = {layout.idLength, static_cast<uint8_t>(mapped ? 1 : 0), static_cast<uint8_t>(type)};
    Put16(out, 0);  // first entry
    Put16(out, static_cast<uint16_t>(mapped ? map.size() : 0));
    out.push_back(static_cast<uint8_t>(mapped ? layout.mapBits : 0));
    Put16(out, 0);  // x origin
    Put16(out, 0);  // y origin
    Put16(out, static_cast<uint16_t>(width));
    Put16(out, static_cast<uint16_t>(height));
    out.push_back(static_cast<uint8_t>(layout.bits));
    // The descriptor holds the alpha depth in its low four bits and the corner of the first pixel
    // in bits 4 and 5.
    out.push_back(static_cast<uint8_t>(layout.origin | alphaBits));
    out.insert(out.end(), layout.idLength, 'I');
    if (mapped) {
        for (uint32_t c : map) {
            PutBytes(out, TgaColour(c, layout.mapBits), (layout.mapBits + 7) / 8);
        }
    }
    const int bytes = (layout.bits + 7) / 8;
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // The pixels are put into file order before any coding, so the run search below need not
        // know the origin.
        const int y = (layout.origin & 0x20) ? row : height - 1 - row;
        for (int column = 0; column < width; ++column) {
            pixels.push_back(pixel((layout.origin & 0x10) ? width - 1 - column : column, y));
        }
    }
    // Packets end where a row does (or the picture, across rows).
    const size_t stretch = layout.runsAcrossRows ? pixels.size() : static_cast<size_t>(width);
    for (size_t i = 0; i < pixels.size();) {
        if (!layout.runLength) {
            PutBytes(out, pixels[i++], bytes);
            continue;
        }
        // The first stretch boundary after i: with rows of 10 pixels, i = 13 gives 20. Across
        // rows, the boundary is the end of the picture.
        const size_t end = (i / stretch + 1) * stretch;
        size_t same = 1;
        while (i + same < end && same < 128 && pixels[i + same] == pixels[i]) {
            ++same;
        }
        if (same >= 2) {
            // The top bit marks a run, and the low seven hold the count less one: five equal
            // pixels give 0x84. That limits a packet to 128.
            out.push_back(static_cast<uint8_t>(0x80 | (same - 1)));
            PutBytes(out, pixels[i], bytes);
            i += same;
            continue;
        }
        size_t n = 1;
        // A stored packet ends before two equal pixels, which the next turn writes as a run.
        while (i + n < end && n < 128 && !(i + n + 1 < end && pixels[i + n + 1] == pixels[i + n])) {
            ++n;
        }
        out.push_back(static_cast<uint8_t>(n - 1));
        for (size_t k = 0; k < n; ++k) {
            PutBytes(out, pixels[i + k], bytes);
        }
        i += n;
    }
    return out;
}

}  // namespace

std::vector<uint8_t> WriteTga(int width, int height, const std::vector<uint32_t>& argb, const TgaLayout& layout)
{
    return TgaFile(width, height, layout, {}, [&](int x, int y) {
        const size_t i = static_cast<size_t>(y) * width + x;
        // A list shorter than the picture is filled up with fully clear black.
        const uint32_t c = i < argb.size() ? argb[i] : 0;
        if (layout.kind == TgaLayout::GREY) {
            // Grey comes first and alpha second, since PutBytes writes the low byte first.
            return Red(c) | (layout.bits == 16 ? Alpha(c) << 8 : 0);
        }
        return TgaColour(c, layout.bits);
    });
}

std::vector<uint8_t> WriteTga(const PalettePicture& picture, const TgaLayout& layout)
{
    if (layout.kind != TgaLayout::MAPPED) {
        // Looks up the colours once and takes the other overload, so the palette itself is not
        // stored.
        return WriteTga(picture.width, picture.height, picture.ArgbPixels(), layout);
    }
    return TgaFile(picture.width, picture.height, layout, picture.palette, [&](int x, int y) {
        return static_cast<uint32_t>(picture.indices[static_cast<size_t>(y) * picture.width + x]);
    });
}

// ---- PNG ----

namespace {

void Chunk(Bytes& out, const char* type, const Bytes& data)
{
    // The length counts the data alone, while the checksum covers the type and the data. That is
    // why start is taken after the length.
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

// Adam7's passes: first column and row, then the steps between them.
struct Pass {
    int x, y, dx, dy;
};
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

}  // namespace

std::vector<uint8_t> WritePng(const PalettePicture& picture, const PngLayout& layout)
{
    const int colourType = layout.colourType;
    // Palette indices stay at 8 bits whatever the layout asks for.
    const bool sixteen = layout.sixteen && colourType != 3;
    // A sample of 8 bits, or of 16 with its byte repeated.
    auto sample = [&](Bytes& out, uint32_t v) {
        // Repeating the byte multiplies by 257, so 0x80 becomes 0x8080 and 255 reaches the full
        // 65535.
        if (sixteen) {
            out.push_back(static_cast<uint8_t>(v));
        }
        out.push_back(static_cast<uint8_t>(v));
    };
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    // Width and height are 4-byte big-endian fields. The upper half is written as 0, so sides up
    // to 65535 fit.
    PutBE16(header, 0);
    PutBE16(header, static_cast<uint32_t>(picture.width));
    PutBE16(header, 0);
    PutBE16(header, static_cast<uint32_t>(picture.height));
    header.insert(header.end(), {static_cast<uint8_t>(sixteen ? 16 : 8), static_cast<uint8_t>(colourType), 0, 0,
                                 static_cast<uint8_t>(layout.interlaced ? 1 : 0)});
    Chunk(out, "IHDR", header);
    if (colourType == 3) {
        Bytes palette;
        Bytes alpha;
        for (uint32_t c : picture.palette) {
            palette.insert(palette.end(), {static_cast<uint8_t>(Red(c)), static_cast<uint8_t>(Green(c)),
                                           static_cast<uint8_t>(Blue(c))});
            alpha.push_back(static_cast<uint8_t>(Alpha(c)));
        }
        // PLTE has to come before tRNS, and both before IDAT.
        Chunk(out, "PLTE", palette);
        if (layout.key) {
            Chunk(out, "tRNS", alpha);
        }
    } else if (layout.key && (colourType == 0 || colourType == 2)) {
        for (uint32_t c : picture.palette) {
            if (Alpha(c) == 0) {
                Bytes colour;
                // The key must equal the stored samples exactly, so it is widened by the same
                // factor: 0x12 becomes 0x1212.
                const uint32_t scale = sixteen ? 257 : 1;
                PutBE16(colour, Red(c) * scale);
                if (colourType == 2) {
                    PutBE16(colour, Green(c) * scale);
                    PutBE16(colour, Blue(c) * scale);
                }
                Chunk(out, "tRNS", colour);
                // The chunk can name only one colour, so the search ends at the first clear entry.
                break;
            }
        }
    }
    Bytes raw;
    auto putPixel = [&](int x, int y) {
        const uint32_t c = picture.Argb(x, y);
        switch (colourType) {
        case 0:
            sample(raw, Red(c));
            break;
        case 3:
            raw.push_back(picture.indices[static_cast<size_t>(y) * picture.width + x]);
            break;
        default:
            sample(raw, Red(c));
            sample(raw, Green(c));
            sample(raw, Blue(c));
            if (colourType == 6) {
                sample(raw, Alpha(c));
            }
            break;
        }
    };
    const Pass whole = {0, 0, 1, 1};
    for (int p = 0; p < (layout.interlaced ? 7 : 1); ++p) {
        const Pass& pass = layout.interlaced ? kAdam7[p] : whole;
        // A 4-pixel-wide picture has nothing in the second pass, which starts at column 4. Without
        // this check its rows would still add filter bytes and shift the data behind them.
        if (pass.x >= picture.width || pass.y >= picture.height) {
            continue;  // an empty pass has no rows
        }
        for (int y = pass.y; y < picture.height; y += pass.dy) {
            raw.push_back(0);  // no filter
            for (int x = pass.x; x < picture.width; x += pass.dx) {
                putPixel(x, y);
            }
        }
    }
    // An upper limit on the packed size. compress2 replaces it with the real size, to which the
    // buffer is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        return {};
    }
    packed.resize(packedSize);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    return out;
}

// ---- JPEG ----

std::vector<uint8_t> WriteJpeg(const PalettePicture& picture, const JpegLayout& layout)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before the compressor is created. The standard one ends
    // the program on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and updates both variables, so they must outlive the
    // compression.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = layout.grey ? 1 : layout.cmyk ? 4 : 3;
    info.in_color_space = layout.grey ? JCS_GRAYSCALE : layout.cmyk ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space and replace earlier settings, so quality and
    // progression come after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, layout.quality, TRUE);
    if (layout.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    Bytes row;
    for (int y = 0; y < picture.height; ++y) {
        row.clear();
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.Argb(x, y);
            row.push_back(static_cast<uint8_t>(Red(c)));
            if (!layout.grey) {
                row.push_back(static_cast<uint8_t>(Green(c)));
                row.push_back(static_cast<uint8_t>(Blue(c)));
                if (layout.cmyk) {
                    // Inverted inks equal the RGB values: white is 255, 255, 255 with 255 here,
                    // which means no ink at all.
                    row.push_back(255);  // inverted: no black ink
                }
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // Copied before the free below, as destroying the compressor does not release the output
    // buffer.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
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
    // Indexed by the DdsLayout value, so the rows must keep the enum's order.
    static const Format kFormats[] = {
        {DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 0},
        {DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0},
        {DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xFF, 0, 0, 0xFF00},
    };
    const Format& f = kFormats[static_cast<int>(layout)];
    DdsHeader header;
    header.width = static_cast<uint32_t>(picture.width);
    header.height = static_cast<uint32_t>(picture.height);
    // Bits to bytes: 10 pixels of A8L8 make 160 bits and so 20 bytes.
    header.pitch = header.width * f.bits / 8;
    header.formatFlags = f.flags;
    header.bits = f.bits;
    const uint32_t masks[4] = {f.r, f.g, f.b, f.a};
    memcpy(header.masks, masks, sizeof(masks));
    Bytes out;
    PutDdsHeader(out, header);
    if (layout == DdsLayout::P8) {
        // The table has 256 entries whatever the palette holds, because the pixels are expected at
        // a fixed offset; missing entries become clear black.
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
                // Grey is the low byte and alpha the high one, matching the masks 0xFF and 0xFF00
                // in the table.
                out.push_back(static_cast<uint8_t>(Red(c)));
                out.push_back(static_cast<uint8_t>(Alpha(c)));
                break;
            }
        }
    }
    return out;
}

}  // namespace TexGen
