// Image files in the layouts other programs write (BMP, TGA, PNG, JPEG and DDS variants), made
// from a small palette picture, so that a loader can be shown the same picture in every layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TexGen {

// Palette indices, rows top first, and the palette as ARGB words (at most 256 entries).
struct PalettePicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;

    uint32_t Argb(int x, int y) const { return palette[indices[static_cast<size_t>(y) * width + x]]; }
    // Every pixel as an ARGB word, rows top first.
    std::vector<uint32_t> ArgbPixels() const;
};

struct BmpLayout {
    enum Coding { RGB, RLE8, RLE4, BITFIELDS };
    int bits = 24;  // 1, 4 or 8 with a palette; 16, 24 or 32
    Coding coding = RGB;
    bool topDown = false;     // negative height, rows top first
    bool os2 = false;         // OS/2 1.x header: 16-bit sizes, 3-byte palette entries, no entry count
    int paletteEntries = -1;  // entries written (-1: the whole palette); a colour table from 16 bits up
    uint8_t padByte = 0;      // the fourth byte of 32-bit BI_RGB pixels
    bool alphaMask = false;   // bit fields in a V5 header with an alpha mask
    bool skipBlack = false;   // run-length coding jumps over opaque black instead of drawing it
};
std::vector<uint8_t> WriteBmp(const PalettePicture& picture, const BmpLayout& layout);

struct TgaLayout {
    enum Kind { COLOUR, MAPPED, GREY };
    Kind kind = COLOUR;
    int bits = 32;          // COLOUR 16 (1-5-5-5) or 24 or 32; GREY 8, or 16 with alpha; MAPPED 8-bit indices
    int mapBits = 32;       // MAPPED: colour map entries of 16, 24 or 32 bits
    uint8_t origin = 0x20;  // descriptor bits 4 and 5: 0x00 bottom-left, 0x10 bottom-right,
                            // 0x20 top-left, 0x30 top-right
    bool runLength = false;
    bool runsAcrossRows = false;  // run-length packets run on into the next row, as older writers make them
    uint8_t idLength = 0;         // bytes of the ID field (filled with 'I')
};
// TGA of ARGB pixels, rows top first (COLOUR or GREY, grey from the red channel).
std::vector<uint8_t> WriteTga(int width, int height, const std::vector<uint32_t>& argb, const TgaLayout& layout = {});
// TGA of the picture; MAPPED layouts store its indices and palette.
std::vector<uint8_t> WriteTga(const PalettePicture& picture, const TgaLayout& layout);

struct PngLayout {
    int colourType = 6;  // 0 (grey, from the red channel), 2 (RGB), 3 (palette) or 6 (RGBA)
    // Grey and RGB images carry a tRNS chunk naming the colour of the first fully transparent
    // palette entry; palette images carry the palette's alpha in tRNS.
    bool key = false;
    bool interlaced = false;  // Adam7
    bool sixteen = false;     // 16-bit samples (each byte repeated) for colour types 0, 2 and 6
};
// PNG; empty when zlib fails.
std::vector<uint8_t> WritePng(const PalettePicture& picture, const PngLayout& layout);

struct JpegLayout {
    int quality = 95;
    bool progressive = false;
    bool grey = false;  // one component, from the red channel
    bool cmyk = false;  // Adobe's inverted CMYK (inks from the colours, no black ink)
};
std::vector<uint8_t> WriteJpeg(const PalettePicture& picture, const JpegLayout& layout);

// DDS, one level: A8R8G8B8, P8 (the 256-entry palette after the header, alpha in the fourth
// byte of each entry), L8 and A8L8 (grey from the red channel).
enum class DdsLayout { A8R8G8B8, P8, L8, A8L8 };
std::vector<uint8_t> WriteDds(const PalettePicture& picture, DdsLayout layout);

}  // namespace TexGen
