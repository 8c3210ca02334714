// Inside the texture loader: the decoded image its file readers fill, the refusal log line,
// and the masked-channel helpers the DDS and BMP readers share.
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

// Logs "d3dx9: <kind> refused: <why>" (the header field and its value, then the reason) and
// answers D3DXERR_INVALIDDATA.
HRESULT Refuse(const char* kind, const char* why, ...) __attribute__((format(printf, 2, 3)));

inline uint32_t Read16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// A channel mask can be read when it is empty or one run of bits inside a pixel of `bits`.
bool MaskFits(uint32_t mask, uint32_t bits);

// One channel of a masked pixel, scaled to 8 bits; fallback when the mask is empty.
uint8_t Channel(uint32_t pixel, uint32_t mask, uint8_t fallback);

// The D3D format a masked pixel layout names (R, G, B, A masks); A8R8G8B8 or X8R8G8B8 where
// no format of the list matches.
D3DFORMAT MaskedFormat(uint32_t bits, const uint32_t masks[4]);

// BMP files (the headers checked alike for the information and the pixels).
HRESULT ReadBmp(const uint8_t* data, UINT size, bool pixels, Image* image);

}  // namespace D3DX9Img
