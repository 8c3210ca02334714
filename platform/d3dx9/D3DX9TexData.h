// Inside the texture loader: the decoded image its file readers fill, the log lines of refused
// and damaged files, the memory budget of a decode, and the helpers the readers share.
#pragma once

#include <cstdint>
#include <vector>

#include "d3dx9/D3DX9Tex.h"

namespace D3DX9Img {

// A decoded image: its levels in the storage format (A8R8G8B8 or X8R8G8B8 as B, G, R, A
// bytes, or DXTn blocks).
struct Image {
    UINT width = 0;
    UINT height = 0;
    UINT fileLevels = 1;
    D3DFORMAT infoFormat = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    D3DFORMAT storage = D3DFMT_A8R8G8B8;
    std::vector<std::vector<uint8_t>> levels;
};

// Reads a file of any kind the loader knows: the header alone (pixels false: the information
// call) or the header and level 0 (or the file's levels for DDS). Both read the same header,
// so the two calls agree on every file.
HRESULT ReadImage(const uint8_t* data, UINT size, bool pixels, Image* image);

// Logs "d3dx9: <kind> refused: <why>" (the header field and its value, then the reason) and
// answers D3DXERR_INVALIDDATA.
HRESULT Refuse(const char* kind, const char* why, ...) __attribute__((format(printf, 2, 3)));

// Logs "d3dx9: <kind> damaged: <what>" for a file whose header was read and whose pixel data
// failed part way: the picture keeps what was decoded, the rest is black.
void Damaged(const char* kind, const char* what, ...) __attribute__((format(printf, 2, 3)));

// Logs "d3dx9: <kind> damaged: rows <first> to <last> are black: <why>" for pixel data that ends
// in `row` of a picture `height` rows high, counted in the file's order (from the top when
// `fromTop`, else from the bottom): that row (keeping what was drawn of it when `partly`) and
// the rows the file would have given after it.
void DamagedRows(const char* kind, const char* why, UINT height, bool fromTop, UINT row, bool partly);

// The most memory one decode may take: the decoded picture, all its mip levels and a working
// copy of level 0 (a decoder's own, a resize or a decompression), at 4 bytes a pixel. Far
// inside the 1 GiB area the program's own allocations come from (also holding the GL driver's
// compiler); the largest textures of the data set need a small part of it.
constexpr uint64_t kDecodeBudget = 256ull << 20;

// The edge of a mip level (at least 1), and the levels of a full chain down to 1 x 1.
inline UINT LevelEdge(UINT edge, UINT level)
{
    return (edge >> level) ? (edge >> level) : 1;
}

inline UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT edge = width > height ? width : height; edge > 1; edge >>= 1) {
        ++levels;
    }
    return levels;
}

// Bytes of a full mip chain of 4-byte pixels from width x height down to 1 x 1.
uint64_t ChainBytes(UINT width, UINT height);

// Refuses a picture whose decode would pass the budget: the working copy of `width` x `height`
// (as the file holds it) and the chain of `chainWidth` x `chainHeight` (as it is made).
HRESULT FitsBudget(const char* kind, UINT width, UINT height, UINT chainWidth, UINT chainHeight);
inline HRESULT FitsBudget(const char* kind, UINT width, UINT height)
{
    return FitsBudget(kind, width, height, width, height);
}

// A width and a height the device takes (1 to its largest edge), or a refusal naming them.
HRESULT CheckEdges(const char* kind, const char* widthField, uint64_t width, const char* heightField, uint64_t height);

inline uint32_t Read16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A B, G, R, A pixel as one little-endian word (0xAARRGGBB) into the output.
inline void Store(uint8_t* out, uint32_t argb)
{
    __builtin_memcpy(out, &argb, 4);
}

// What pixels a file does not give (rows of a damaged file, run-length gaps) read as.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Pixels from `from` up to `end` opaque black.
inline void FillBlack(uint8_t* from, uint8_t* end)
{
    for (; from < end; from += 4) {
        Store(from, kOpaqueBlack);
    }
}

// A channel mask can be read when it is empty or one run of bits inside a pixel of `bits`.
bool MaskFits(uint32_t mask, uint32_t bits);

// One channel of a masked pixel, scaled to 8 bits; fallback when the mask is empty.
uint8_t Channel(uint32_t pixel, uint32_t mask, uint8_t fallback);

// The D3D format a masked pixel layout names (R, G, B, A masks); A8R8G8B8 or X8R8G8B8 where
// no format of the list matches.
D3DFORMAT MaskedFormat(uint32_t bits, const uint32_t masks[4]);

// TGA's header, and the pixel depths of its true-colour pictures (shared with the test that tells
// a cursor from a TGA, which both begin 00 00 02 00).
constexpr uint32_t kTgaHeaderBytes = 18;

inline bool IsTgaColourDepth(uint32_t bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The file readers (the headers checked alike for the information and the pixels).
HRESULT ReadDds(const uint8_t* data, UINT size, bool pixels, Image* image);
HRESULT ReadBmp(const uint8_t* data, UINT size, bool pixels, Image* image);
HRESULT ReadTga(const uint8_t* data, UINT size, bool pixels, Image* image);
HRESULT ReadPng(const uint8_t* data, UINT size, bool pixels, Image* image);
HRESULT ReadJpeg(const uint8_t* data, UINT size, bool pixels, Image* image);

}  // namespace D3DX9Img
