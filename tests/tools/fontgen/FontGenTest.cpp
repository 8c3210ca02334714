// Font generator: the glyph list read back by the texture service's font set-up, and the
// glyphs landing in their cells of the sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontGen.h"
#include "Graphics/QZLTexture.h"
#include "TexFont.h"

namespace {

// Source texts are UTF-8, whatever the program's own character set.
std::string U8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

float Coverage(const TexGen::Image& sheet, int glyph, int perRow)
{
    const int x0 = (glyph % perRow) * FontGen::kCell, y0 = (glyph / perRow) * FontGen::kCell;
    float sum = 0.0f;
    for (int y = 0; y < FontGen::kCell; ++y) {
        for (int x = 0; x < FontGen::kCell; ++x) {
            sum += sheet.At(x0 + x, y0 + y).a;
        }
    }
    return sum;
}

TEST(FontGen, GlyphListHoldsAsciiThenTheTextsCharactersInCp932)
{
    std::vector<uint32_t> skipped;
    // "é" and an emoji have no CP932 code; repeats and spaces are dropped.
    const std::vector<uint32_t> chars = FontGen::CollectCharset({U8(u8"あ■ あA\n"), U8(u8"é😀ア")}, &skipped);
    EXPECT_EQ(skipped, (std::vector<uint32_t>{0xE9, 0x1F600}));
    ASSERT_EQ(chars.size(), 94u + 3u);
    const std::vector<uint8_t> table = FontGen::BuildTable(chars, 16);
    std::vector<uint8_t> expected = {'1', '6', '\r', '\n', '\r', '\n'};
    for (int c = 0x21; c < 0x7F; ++c) {
        expected.push_back(static_cast<uint8_t>(c));
    }
    for (uint8_t b : {0x82, 0xA0, 0x81, 0xA1, 0x83, 0x41}) {
        expected.push_back(b);
    }
    EXPECT_EQ(table, expected);

    _GL2DOBJ_T font = {512.0f, 256.0f, D3DFMT_A8R8G8B8, nullptr, 0};
    GLTEX_FontSetup(&font, table.data(), static_cast<uint32_t>(table.size()));
    EXPECT_EQ(GLTEX_FontGetGlyph('!'), 0);
    EXPECT_EQ(GLTEX_FontGetGlyph('A'), 'A' - 0x21);
    EXPECT_EQ(GLTEX_FontGetGlyph(0x82A0), 94);
    EXPECT_EQ(GLTEX_FontGetGlyph(0x81A1), 95);
    EXPECT_EQ(GLTEX_FontGetGlyph(0x8341), 96);
    EXPECT_EQ(GLTEX_FontGetCounter(), 97);
    GLTEX_FontClear();
}

TEST(FontGen, SheetHasEveryGlyphInItsCell)
{
    const std::vector<uint32_t> chars = FontGen::CollectCharset({U8(u8"■あ")}, nullptr);
    FontGen::Options options;
    options.perRow = 16;
    TexGen::Image sheet;
    std::string error;
    ASSERT_TRUE(FontGen::BuildSheet(chars, options, sheet, &error)) << error;
    EXPECT_EQ(sheet.width, 512);
    EXPECT_EQ(sheet.height, 256);  // 7 rows of cells, rounded up to a power of two
    for (size_t i = 0; i < chars.size(); ++i) {
        EXPECT_GT(Coverage(sheet, static_cast<int>(i), 16), 3.0f) << i;
    }
    // The square fills far more of its cell than a thin glyph; the text drawer never samples
    // texel row and column 0 of a cell, so glyphs start one texel in.
    EXPECT_GT(Coverage(sheet, 94, 16), 3.0f * Coverage(sheet, '|' - 0x21, 16));
    for (int i = 0; i < FontGen::kCell; ++i) {
        EXPECT_EQ(sheet.At(94 % 16 * 32, 94 / 16 * 32 + i).a, 0.0f);
    }
    // Outside the glyphs the sheet stays clear.
    EXPECT_EQ(Coverage(sheet, 100, 16), 0.0f);
    options.perRow = 100;
    EXPECT_FALSE(FontGen::BuildSheet(chars, options, sheet, &error));
}

// The first row of a 32 x 32 cell holding ink (alpha above a half), from the cell's top.
int InkTop(const TexGen::Image& image, int x0, int y0)
{
    for (int y = 0; y < FontGen::kCell; ++y) {
        for (int x = 0; x < FontGen::kCell; ++x) {
            if (image.At(x0 + x, y0 + y).a > 0.5f) {
                return y;
            }
        }
    }
    return FontGen::kCell;
}

TEST(FontGen, LettersTheDrawerLowersSitHigherInTheirCells)
{
    // The drawer lowers "g" by 3 pixels and "j p q y" by 2; a cell is drawn 24 pixels high at the
    // usual scale, so those letters sit 4 and 3 texels higher than the font's own baseline puts
    // them, and every other glyph stays where the baseline puts it.
    const std::vector<uint32_t> chars = FontGen::CollectCharset({}, nullptr);
    FontGen::Options options;
    TexGen::Image sheet;
    std::string error;
    ASSERT_TRUE(FontGen::BuildSheet(chars, options, sheet, &error)) << error;
    TexGen::Font font;
    ASSERT_TRUE(font.Open(TexGen::kDefaultFont, &error)) << error;
    font.SetPixelSize(options.pixelSize);
    const TexGen::Colour white{1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<int> shifts;
    for (const char letter : std::string("gjpqyahxW")) {
        const int glyph = letter - 0x21;
        TexGen::Image plain(FontGen::kCell, FontGen::kCell);
        font.DrawCode(plain, static_cast<uint32_t>(letter), 1, 25, white, TexGen::Blend::Over);
        shifts.push_back(InkTop(plain, 0, 0) - InkTop(sheet, glyph % options.perRow * FontGen::kCell,
                                                         glyph / options.perRow * FontGen::kCell));
    }
    const int none = shifts.back();
    for (int& shift : shifts) {
        shift -= none;
    }
    EXPECT_EQ(shifts, (std::vector<int>{4, 3, 3, 3, 3, 0, 0, 0, 0}));
}

}  // namespace
