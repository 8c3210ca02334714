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

// Run-length TGA packets end with their row, as TGA 2.0 asks and some readers insist; asked,
// they run on across rows as older writers make them. Both read back to the picture.
TEST(TexLayouts, TgaRunLengthPacketsEndWithTheirRow)
{
    TexGen::PalettePicture picture;
    picture.width = 200;
    picture.height = 3;
    picture.palette = {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u};
    // A row of one colour that the next row goes on with, then literals, then a long run.
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const bool run = y == 0 || (y == 1 && x < 10) || (y == 2 && x >= 50);
            picture.indices.push_back(static_cast<uint8_t>(run ? (y == 2 ? 2 : 1) : x % 2 * 2));
        }
    }
    for (const bool across : {false, true}) {
        SCOPED_TRACE(across);
        const std::vector<uint8_t> file =
            TexGen::WriteTga(picture, {.bits = 24, .runLength = true, .runsAcrossRows = across});
        size_t at = 18;
        size_t placed = 0;
        bool crossed = false;
        while (at < file.size()) {
            const size_t count = (file[at] & 0x7F) + 1u;
            at += 1 + (file[at] & 0x80 ? 3 : 3 * count);
            crossed = crossed || placed / 200 != (placed + count - 1) / 200;
            placed += count;
        }
        EXPECT_EQ(at, file.size());
        EXPECT_EQ(placed, 600u);
        EXPECT_EQ(crossed, across);

        D3DX9Img::Image image;
        ASSERT_EQ(D3DX9Img::ReadImage(file.data(), static_cast<UINT>(file.size()), true, &image), D3D_OK);
        for (int i = 0; i < 600; ++i) {
            ASSERT_EQ(D3DX9Img::Read32(&image.levels[0][static_cast<size_t>(i) * 4]), picture.Argb(i % 200, i / 200))
                << i;
        }
    }
}
