// DDS files: uncompressed pixels of any masked layout (RGB, luminance, alpha), 8-bit palette
// indices, and DXT1 to DXT5 blocks; the levels the file holds in full, at least the first.
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9TexData.h"

namespace D3DX9Img {

namespace {

// Turns a DDS file in memory into an Image. The header's pixel-format flags choose one of three
// paths, DXT blocks, palette indices or masked pixels, and each path sets infoFormat (what the
// file holds) and storage (what the levels will hold). One loop then walks the levels from the
// largest down, copying blocks unchanged and expanding the other kinds to B, G, R, A bytes. A
// running offset ties the steps together: it starts behind the header, passes the palette if there
// is one, then each level in turn. The information call takes the same walk without storing
// pixels, so both calls report the same level count.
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
        // An empty mask passes this test, so the checks after the loop must catch layouts whose
        // needed masks are all missing.
        if (!MaskFits(masks[i], bits)) {
            return Refuse(kDds, "ddspf.%s 0x%08X is not one run of bits inside the %u-bit pixel", kNames[i], masks[i],
                          bits);
        }
    }
    if (luminance && !masks[0]) {
        return Refuse(kDds, "ddspf.dwRBitMask 0: a luminance pixel without a luminance mask");
    }
    // One colour mask is enough; a channel whose mask is empty later decodes as 0.
    if ((pfFlags & DDPF_RGB) && !luminance && !masks[0] && !masks[1] && !masks[2]) {
        return Refuse(kDds, "ddspf.dwRBitMask, dwGBitMask and dwBBitMask 0: an RGB pixel without colour masks");
    }
    if ((pfFlags & DDPF_ALPHA) && !masks[3]) {
        return Refuse(kDds, "ddspf.dwABitMask 0: an alpha pixel without an alpha mask");
    }
    return D3D_OK;
}

}  // namespace

HRESULT ReadDds(const uint8_t* data, UINT size, bool pixels, Image* image)
{
    // The fixed-offset header reads below rely on this, and so does size - offset further down,
    // which is unsigned and would wrap for a shorter file.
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
    // Runs before any size is computed, so the level arithmetic below works on edges already held
    // to the device's range.
    HRESULT hr = CheckEdges(kDds, "dwWidth", width, "dwHeight", height);
    if (FAILED(hr)) {
        return hr;
    }
    if (caps2 & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME)) {
        return Refuse(kDds, "dwCaps2 0x%08X: cube and volume textures are not read as a texture", caps2);
    }
    image->width = width;
    image->height = height;
    image->fileFormat = D3DXIFF_DDS;
    UINT levels = (flags & DDSD_MIPMAPCOUNT) && mipCount > 0 ? mipCount : 1;
    UINT full = FullChain(width, height);
    // A 256 x 64 picture has 9 levels down to 1 x 1, so a header claiming 12 is cut to 9. Without
    // the cap the loop would go on reading extra 1 x 1 levels, and a huge count would shift by
    // more than LevelEdge can.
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
        // The D3DFMT_DXTn values are the FourCC codes themselves, so the checked code converts by
        // a cast.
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
        // Without an alpha flag the mask field is ignored. Clearing it before CheckMasks keeps a
        // leftover value from refusing the file or from giving the picture alpha.
        if (!(pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA))) {
            masks[3] = 0;
        }
        hr = CheckMasks(pfFlags, bits, masks);
        if (FAILED(hr)) {
            return hr;
        }
        const bool alpha = masks[3] != 0;
        if (pfFlags & DDPF_LUMINANCE) {
            // Luminance layouts other than plain 8-bit and 16-bit with alpha are reported as the
            // 32-bit format they are expanded to.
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
    // Comes before the loop, which makes the first pixel allocations.
    hr = FitsBudget(kDds, width, height);
    if (FAILED(hr)) {
        return hr;
    }
    // Every level must be there in full; a file cut short keeps the levels it has.
    UINT present = 0;
    // Taken from the header's end, since offset has already moved past the palette to level 0.
    const uint8_t* palette = paletted ? data + kHeaderBytes : nullptr;
    for (UINT level = 0; level < levels; ++level) {
        UINT w = LevelEdge(width, level);
        UINT h = LevelEdge(height, level);
        // Uncompressed rows are packed to whole bytes with no further padding: 5 pixels of 24 bits
        // take 15 bytes.
        size_t bytes = compressed ? D3D9_LevelSize(image->storage, w, h) : static_cast<size_t>((w * bits + 7) / 8) * h;
        // Offset only advances by sizes that passed this test, so it never exceeds size and the
        // subtraction cannot wrap. A 210-byte file with a 4 x 4 picture of 32 bits has 82 bytes
        // after the header: the levels of 64 and 16 bytes fit, the last needs 4 with 2 left, and
        // two levels are kept.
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
                            // An index is one byte, so it stays inside the 256 entries; red and
                            // blue swap places on the way to the output.
                            const uint8_t* entry = palette + row[x] * 4;
                            o[0] = entry[2];
                            o[1] = entry[1];
                            o[2] = entry[0];
                            o[3] = image->storage == D3DFMT_A8R8G8B8 ? entry[3] : 255;
                            continue;
                        }
                        uint32_t p = 0;
                        // Builds the pixel low byte first, for 1 to 4 bytes: 10 20 30 in hex
                        // becomes 0x302010, from which a red mask of 0xFF0000 picks 0x30.
                        for (UINT i = 0; i < step; ++i) {
                            p |= static_cast<uint32_t>(row[x * step + i]) << (8 * i);
                        }
                        uint8_t red = Channel(p, masks[0], 0);
                        o[2] = red;
                        // Grey repeats the red-mask value; the green and blue masks were not
                        // checked for luminance files and must not be used here.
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
    // Counts the levels found in full, not the header's claim.
    image->fileLevels = present;
    return D3D_OK;
}

}  // namespace D3DX9Img
