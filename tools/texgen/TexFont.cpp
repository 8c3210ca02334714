/*
 * Draws and measures UTF-8 text with a FreeType face. Text is first decoded to code points; each
 * glyph is then rendered and blended into the image by its coverage, and its advance moves the
 * pen. Open must come before drawing: without a face, drawing leaves the pen where it was and
 * measuring gives 0.
 */
#include "TexFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace TexGen {

const char* const kDefaultFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

std::vector<uint32_t> DecodeUtf8(const std::string& text)
{
    std::vector<uint32_t> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        uint32_t c = *p;
        // The lead byte's high bits tell how many bytes follow; -1 marks one that cannot start a
        // character.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Also checks that the whole sequence fits, so the loop below stays inside the text. A bad
        // byte gives one U+FFFD and only that byte is skipped, so decoding picks up at the next
        // character.
        if (extra < 0 || end - p <= extra) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        if (extra > 0) {
            // Strips the length bits from the lead byte. For E3 81 82 this leaves 3, and the two
            // following bytes make it 0x3042.
            c &= 0x3F >> extra;
        }
        bool ok = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        out.push_back(c);
        p += extra + 1;
    }
    return out;
}

Font::Font() : mImpl(new Impl) {}

Font::~Font()
{
    // The face goes first, since closing the library destroys the faces it still holds.
    if (mImpl->face) {
        FT_Done_Face(mImpl->face);
    }
    if (mImpl->library) {
        FT_Done_FreeType(mImpl->library);
    }
    delete mImpl;
}

bool Font::Open(const std::string& path, std::string* error)
{
    if (!mImpl->library && FT_Init_FreeType(&mImpl->library) != 0) {
        *error = "FreeType does not start";
        return false;
    }
    if (FT_New_Face(mImpl->library, path.c_str(), 0, &mImpl->face) != 0) {
        *error = "cannot open font " + path;
        return false;
    }
    // A scalable face needs a size before glyphs load. Opening resets it to 16, so set another
    // size afterwards.
    SetPixelSize(16);
    return true;
}

void Font::SetPixelSize(int pixels)
{
    if (mImpl->face) {
        FT_Set_Pixel_Sizes(mImpl->face, 0, static_cast<FT_UInt>(pixels));
    }
}

bool Font::HasGlyph(uint32_t code) const
{
    // Glyph index 0 is the face's "missing" glyph.
    return mImpl->face && FT_Get_Char_Index(mImpl->face, code) != 0;
}

int Font::Ascender() const
{
    // FreeType metrics are in 1/64 pixel, hence the shift.
    return mImpl->face ? static_cast<int>(mImpl->face->size->metrics.ascender >> 6) : 0;
}

int Font::DrawCode(Image& image, uint32_t code, int x, int baseline, const Colour& colour, Blend blend)
{
    FT_Face face = mImpl->face;
    if (!face || FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) {
        return x;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int left = x + slot->bitmap_left;
    // bitmap_top counts upwards from the baseline while image rows count downwards.
    const int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
            if (coverage == 0) {
                continue;
            }
            Colour c = colour;
            // Coverage scales the colour's own alpha, which smooths edges and keeps translucent
            // text translucent.
            c.a *= coverage / 255.0f;
            image.Put(left + static_cast<int>(column), top + static_cast<int>(row), c, blend);
        }
    }
    return x + static_cast<int>(slot->advance.x >> 6);
}

int Font::Draw(Image& image, const std::string& utf8, int x, int baseline, const Colour& colour, Blend blend)
{
    for (uint32_t code : DecodeUtf8(utf8)) {
        x = DrawCode(image, code, x, baseline, colour, blend);
    }
    return x;
}

int Font::Measure(const std::string& utf8)
{
    int width = 0;
    for (uint32_t code : DecodeUtf8(utf8)) {
        // Loads without hinting and drops fractions per glyph just as DrawCode does, so the width
        // equals the distance Draw moves the pen.
        if (mImpl->face && FT_Load_Char(mImpl->face, code, FT_LOAD_NO_HINTING) == 0) {
            width += static_cast<int>(mImpl->face->glyph->advance.x >> 6);
        }
    }
    return width;
}

}  // namespace TexGen
