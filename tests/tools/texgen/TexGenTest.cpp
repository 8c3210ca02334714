// Texture generator: exact DDS bytes of a tiny recipe, PNG read back through the texture
// reader, the drawing operations on a few pixels, and recipe errors.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstring>
#include <string>
#include <vector>

#include "GenJson.h"
#include "TexRecipe.h"
#include "d3dx9/D3DX9Tex.h"

namespace {

// A syntax error is recorded as a test failure but does not end the caller, which goes on with the
// value as the parser left it.
picojson::value Json(const char* text)
{
    picojson::value v;
    std::string error;
    EXPECT_TRUE(GenJson::Parse(text, v, &error)) << error;
    return v;
}

// Parses and draws a single texture entry. As in Json, a refusal is recorded and the image is
// returned anyway, so look for the first failure when a later pixel check fails too.
TexGen::Image Draw(const char* texture)
{
    TexGen::Image image;
    std::string error;
    EXPECT_TRUE(TexGen::BuildTexture(Json(texture), image, &error)) << error;
    return image;
}

// Packs the R, G, B, A bytes of one pixel as 0xAARRGGBB: bytes 10 20 30 40 give 0x40102030. The
// whole image is converted on each call and x and y are not checked, so they must lie inside the
// image.
uint32_t Argb(const TexGen::Image& image, int x, int y)
{
    const std::vector<uint8_t> rgba = TexGen::ToRGBA8(image);
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * image.width + x) * 4];
    return (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

TEST(TexGen, DdsOfATinyRecipeIsExactAndReadsBack)
{
    const TexGen::Image image = Draw(R"({"width": 2, "height": 2, "ops": [
        {"op": "fill", "color": "#10203040"},
        {"op": "rect", "x": 1, "y": 0, "w": 1, "h": 1, "color": "#FF0000FF", "blend": "replace"}]})");
    const std::vector<uint8_t> dds = TexGen::EncodeDDS(image, true);

    std::vector<uint8_t> expected(128, 0);
    // The magic "DDS ", then header size, flags, height, width, the pitch (2 texels x 4 bytes =
    // 8), depth and the mip count of 2. The words are copied as they lie in memory, which matches
    // the file on a little-endian machine.
    const uint32_t header[] = {0x20534444, 124, 0x2100F, 2, 2, 8, 0, 2};
    memcpy(expected.data(), header, sizeof(header));
    // The pixel format starts at byte 76: 4 bytes of magic and 72 bytes into the header. It
    // describes 32-bit colour with alpha and its four channel masks; the last word is the caps
    // field, which follows the format directly at byte 108.
    const uint32_t format[] = {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x401008};
    memcpy(expected.data() + 76, format, sizeof(format));
    // B, G, R, A per texel; the 1x1 level averages colour by alpha.
    const uint8_t texels[] = {0x30, 0x20, 0x10, 0x40, 0x00, 0x00, 0xFF, 0xFF, 0x30, 0x20, 0x10, 0x40,
                              0x30, 0x20, 0x10, 0x40, 0x15, 0x0E, 0x98, 0x70};
    // The last texel, worked out: alpha is (3 x 64 + 255) / 4 = 111.75, so 0x70. Red is (3 x 64 x
    // 16 + 255 x 255) / 447 = 152.3, so 0x98. A plain average would let the nearly transparent
    // texels weigh as much as the opaque one.
    expected.insert(expected.end(), texels, texels + sizeof(texels));
    EXPECT_EQ(dds, expected);

    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), static_cast<UINT>(dds.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.MipLevels, 2u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    // Without mips: one level, no mip-count flag.
    const std::vector<uint8_t> single = TexGen::EncodeDDS(image, false);
    // 128 bytes up to the end of the header, then 2 x 2 texels of 4 bytes.
    EXPECT_EQ(single.size(), 128u + 16u);
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(single.data(), static_cast<UINT>(single.size()), &info), D3D_OK);
    EXPECT_EQ(info.MipLevels, 1u);
}

TEST(TexGen, RecipeWritesPngsThatReadBackWithTheirPixels)
{
    const std::string root = ::testing::TempDir() + "texgen_out";
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(TexGen::BuildRecipe(Json(R"({"textures": [{"name": "texture/effect/T.png", "width": 4, "height": 3,
        "ops": [{"op": "fill", "color": "#00000000"}, {"op": "rect", "x": 0, "y": 0, "w": 2, "h": 3,
                 "color": "#40FF80"}]}]})"),
                                    root, &written, &error))
        << error;
    // The list holds names as the recipe gives them, without the output root.
    ASSERT_EQ(written, std::vector<std::string>{"texture/effect/T.png"});
    std::vector<uint8_t> png;
    ASSERT_TRUE(GenJson::ReadFile(root + "/texture/effect/T.png", png));
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(png.data(), static_cast<UINT>(png.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 3u);
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
    ASSERT_NE(pixels, nullptr);
    // The colour "#40FF80" has no alpha digits and must come out opaque.
    EXPECT_EQ(memcmp(pixels, "\x40\xFF\x80\xFF", 4), 0);
    // Pixel (3, 0) lies right of the rectangle, which covers columns 0 and 1, so it keeps the
    // transparent fill.
    EXPECT_EQ(memcmp(pixels + 3 * 4, "\0\0\0\0", 4), 0);
    stbi_image_free(pixels);
}

TEST(TexGen, OperationsCoverTheirPixels)
{
    // One operation, the pixel to look at and the colour expected there once the operation has
    // been drawn over opaque black.
    struct Case {
        const char* op;
        int x, y;
        uint32_t argb;
    };
    // Shapes are measured at pixel centres: the gradient at x 15 is 15.5 / 16 x 255 = 247, hence
    // 0xF7. Several shapes appear twice, once for a pixel they cover and once for a pixel they
    // must leave alone. The glow's corner pixel is about 10.6 from the centre, outside its radius
    // of 8.
    const Case cases[] = {
        {R"({"op": "circle", "x": 8, "y": 8, "r": 4, "color": "#FF0000FF"})", 8, 8, 0xFFFF0000},
        {R"({"op": "circle", "x": 8, "y": 8, "r": 4, "color": "#FF0000FF"})", 1, 1, 0xFF000000},
        {R"({"op": "ring", "x": 8, "y": 8, "r": 6, "t": 2, "color": "#FF0000FF"})", 8, 8, 0xFF000000},
        {R"({"op": "ring", "x": 8, "y": 8, "r": 6, "t": 2, "color": "#FF0000FF"})", 8, 3, 0xFFFF0000},
        {R"({"op": "line", "x": 0, "y": 4.5, "x1": 16, "y1": 4.5, "width": 1, "color": "#00FF00FF"})", 9, 4,
         0xFF00FF00},
        {R"({"op": "frame", "x": 0, "y": 0, "w": 16, "h": 16, "t": 1, "color": "#0000FFFF"})", 0, 7, 0xFF0000FF},
        {R"({"op": "frame", "x": 0, "y": 0, "w": 16, "h": 16, "t": 1, "color": "#0000FFFF"})", 1, 7, 0xFF000000},
        {R"({"op": "poly", "points": [[0, 0], [16, 0], [0, 16]], "color": "#FFFFFFFF"})", 2, 2, 0xFFFFFFFF},
        {R"({"op": "poly", "points": [[0, 0], [16, 0], [0, 16]], "color": "#FFFFFFFF"})", 13, 13, 0xFF000000},
        {R"({"op": "gradient", "from": "#000000FF", "to": "#FF0000FF", "x0": 0, "x1": 16})", 15, 3, 0xFFF70000},
        {R"({"op": "glow", "x": 8, "y": 8, "r": 8, "power": 1, "color": "#FFFFFFFF", "blend": "add"})", 0, 0,
         0xFF000000},
        {R"({"op": "fade", "x": 0, "y": 0, "r": 4})", 8, 8, 0x00000000},
        {R"({"op": "fade", "x": 8, "y": 8, "r": 40, "power": 0})", 8, 8, 0xFF000000},
        {R"({"op": "cell", "x": 4, "y": 4, "w": 2, "h": 2, "ops": [{"op": "fill", "color": "#FFFF00FF"}]})", 5, 5,
         0xFFFFFF00},
        {R"({"op": "cell", "x": 4, "y": 4, "w": 2, "h": 2, "ops": [{"op": "fill", "color": "#FFFF00FF"}]})", 6, 5,
         0xFF000000},
    };
    for (const Case& c : cases) {
        // The operation is appended after an opaque black fill, so an untouched pixel reads
        // 0xFF000000 and a faded one shows by its lost alpha.
        const std::string texture =
            std::string(R"({"width": 16, "height": 16, "ops": [{"op": "fill", "color": "#000000FF"}, )") + c.op + "]}";
        EXPECT_EQ(Argb(Draw(texture.c_str()), c.x, c.y), c.argb) << c.op;
    }
    // A glow is strongest at its centre.
    const TexGen::Image glow = Draw(R"({"width": 16, "height": 16, "ops": [
        {"op": "glow", "x": 8, "y": 8, "r": 8, "color": "#FFFFFFFF"}]})");
    // The centre of pixel 8 is half a pixel off the glow's middle in x, that of pixel 10 two and a
    // half; both are well inside the radius of 8.
    EXPECT_GT(glow.At(8, 8).a, glow.At(10, 8).a);
    EXPECT_GT(glow.At(10, 8).a, 0.0f);
}

TEST(TexGen, NoiseIsFixedBySeedAndTilesAcrossTheEdges)
{
    const char* recipe = R"({"width": 32, "height": 32, "ops": [{"op": "noise", "seed": 7, "cell": 8,
                             "from": "#000000FF", "to": "#FFFFFFFF"}]})";
    const TexGen::Image a = Draw(recipe);
    const TexGen::Image b = Draw(recipe);
    // Comparing the encoded files checks the drawing and the PNG writer together: both must give
    // the same bytes for the same recipe.
    EXPECT_EQ(TexGen::EncodePNG(a), TexGen::EncodePNG(b));
    const TexGen::Image other = Draw(R"({"width": 32, "height": 32, "ops": [{"op": "noise", "seed": 8, "cell": 8,
                                         "from": "#000000FF", "to": "#FFFFFFFF"}]})");
    EXPECT_NE(TexGen::EncodePNG(a), TexGen::EncodePNG(other));
    // Neighbours across the wrap differ no more than neighbours inside.
    float wrapStep = 0.0f;
    // Columns 31 and 0 meet when the texture repeats. With cells 8 pixels wide the noise moves
    // little from one pixel to the next, so a jump of a quarter of the full range here would be a
    // visible seam.
    for (int y = 0; y < 32; ++y) {
        wrapStep = std::max(wrapStep, std::abs(a.At(31, y).r - a.At(0, y).r));
    }
    EXPECT_LT(wrapStep, 0.25f);
}

TEST(TexGen, TextDrawsGlyphsOfTheFont)
{
    // The recipe is UTF-8, whatever the program's own character set.
    const TexGen::Image image = Draw(reinterpret_cast<const char*>(u8R"({"width": 64, "height": 32, "ops": [
        {"op": "text", "text": "あA", "x": 2, "y": 2, "size": 24, "color": "#FFFFFFFF"}]})"));
    int covered = 0;
    for (const TexGen::Colour& c : image.pixels) {
        covered += c.a > 0.5f ? 1 : 0;
    }
    // Counts pixels more than half covered. The bound is low against the 64 x 32 = 2048 pixels, so
    // it asks for visible glyphs and not for exact shapes.
    EXPECT_GT(covered, 40);
}

TEST(TexGen, BadRecipesAreRefusedWithAReason)
{
    // Each text is valid JSON, so the refusal has to come from the recipe's own rules: file
    // extension, size, operation name, colour syntax, number of points and the required list.
    const char* bad[] = {
        R"({"textures": [{"name": "a.bmp", "width": 2, "height": 2}]})",
        R"({"textures": [{"name": "a.png", "width": 0, "height": 2}]})",
        R"({"textures": [{"name": "a.png", "width": 2, "height": 2, "ops": [{"op": "sparkle"}]}]})",
        R"({"textures": [{"name": "a.png", "width": 2, "height": 2, "ops": [{"op": "fill", "color": "red"}]}]})",
        R"({"textures": [{"name": "a.png", "width": 2, "height": 2, "ops": [{"op": "poly", "points": [[0, 0]]}]}]})",
        R"({"pictures": []})",
    };
    for (const char* recipe : bad) {
        std::string error;
        // Passing null for the list of written files is allowed.
        EXPECT_FALSE(TexGen::BuildRecipe(Json(recipe), ::testing::TempDir() + "texgen_bad", nullptr, &error))
            << recipe;
        EXPECT_FALSE(error.empty()) << recipe;
    }
}

}  // namespace
