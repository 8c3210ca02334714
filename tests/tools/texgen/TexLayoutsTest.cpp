// The writers of image files in other programs' layouts, read back by the texture loader.
#include <gtest/gtest.h>

#include <vector>

#include "TexLayouts.h"
#include "d3dx9/D3DX9TexData.h"

// Run-length jumps move 255 pixels at most: a longer stretch of black is jumped in pieces,
// and the pixel after it lands where it belongs.
TEST(TexLayouts, LongRunLengthJumpsLandOnTheirPixel)
{
    for (const TexGen::BmpLayout::Coding coding : {TexGen::BmpLayout::RLE8, TexGen::BmpLayout::RLE4}) {
        for (const int width : {300, 600}) {
            SCOPED_TRACE(width);
            TexGen::PalettePicture picture;
            picture.width = width;
            picture.height = 1;
            picture.palette = {0xFF000000u, 0xFFFF0000u};
            picture.indices.assign(static_cast<size_t>(width), 0);
            picture.indices[static_cast<size_t>(width) - 1] = 1;
            const std::vector<uint8_t> file = TexGen::WriteBmp(
                picture, {.bits = coding == TexGen::BmpLayout::RLE8 ? 8 : 4, .coding = coding, .skipBlack = true});
            D3DX9Img::Image image;
            ASSERT_EQ(D3DX9Img::ReadImage(file.data(), static_cast<UINT>(file.size()), true, &image), D3D_OK);
            const std::vector<uint8_t>& pixels = image.levels[0];
            for (int x = 0; x < width; ++x) {
                const uint32_t expected = x == width - 1 ? 0xFFFF0000u : 0xFF000000u;
                const uint32_t got = static_cast<uint32_t>(pixels[x * 4]) | (pixels[x * 4 + 1] << 8) |
                                     (pixels[x * 4 + 2] << 16) | (static_cast<uint32_t>(pixels[x * 4 + 3]) << 24);
                ASSERT_EQ(got, expected) << "x " << x;
            }
        }
    }
}
