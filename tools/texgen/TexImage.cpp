/*
 * Blends colours into an image of float pixels, reads colour text and turns images into PNG or DDS
 * bytes. Image::Put changes one pixel in place, and the writers only read. EncodePNG takes its
 * bytes from ToRGBA8 and collects what stb_image_write hands back, while EncodeDDS halves the
 * picture again and again, writes the header through PutDdsHeader and appends the levels, largest
 * first. Floats become bytes in To8, which clamps first, so values outside 0..1 do not wrap round.
 */
#include "TexImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <stb_image_write.h>

#include "GenJson.h"

namespace TexGen {

namespace {

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Rounds to the nearest step instead of cutting off: 0.5 gives 127.5 and so 128.
uint8_t To8(float v)
{
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

// Callback for stb_image_write; context is the vector EncodePNG passes. It appends, so output that
// arrives in several pieces stays in order.
void AppendBytes(void* context, void* data, int size)
{
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

Image HalfSize(const Image& src)
{
    // A side never falls below 1, so 4x1 becomes 2x1 and then 1x1.
    Image dst(std::max(1, src.width / 2), std::max(1, src.height / 2));
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            Colour sum;
            int n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    // The limits matter when a source side is 1: the same texel is then taken
                    // twice, and n still reaches 4.
                    const int sx = std::min(src.width - 1, x * 2 + dx);
                    const int sy = std::min(src.height - 1, y * 2 + dy);
                    const Colour& c = src.At(sx, sy);
                    // Colours weighted by alpha, so clear texels do not darken the edges.
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                    ++n;
                }
            }
            Colour& d = dst.At(x, y);
            // When all four texels are clear there is no weight to divide by, and the colour stays
            // at its zero default.
            if (sum.a > 0.0f) {
                d.r = sum.r / sum.a;
                d.g = sum.g / sum.a;
                d.b = sum.b / sum.a;
            }
            d.a = sum.a / static_cast<float>(n);
        }
    }
    return dst;
}

}  // namespace

void Image::Put(int x, int y, const Colour& c, Blend blend)
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    Colour& d = At(x, y);
    switch (blend) {
    case Blend::Replace:
        d = c;
        break;
    case Blend::Add:
        // The source is scaled by its alpha, and sums stop at 1 instead of growing past the range.
        d.r = Clamp01(d.r + c.r * c.a);
        d.g = Clamp01(d.g + c.g * c.a);
        d.b = Clamp01(d.b + c.b * c.a);
        d.a = Clamp01(d.a + c.a);
        break;
    case Blend::Multiply:
        // The factor slides from 1 at alpha 0 to the colour itself at alpha 1: 0.5 at alpha 0.5
        // multiplies by 0.75. The alpha below is left as it was.
        d.r *= 1.0f - c.a + c.r * c.a;
        d.g *= 1.0f - c.a + c.g * c.a;
        d.b *= 1.0f - c.a + c.b * c.a;
        break;
    case Blend::Over: {
        // Source-over for straight alpha: 0.5 over 0.5 covers 0.75. Dividing by that sum turns the
        // weighted colours back into straight ones.
        const float a = c.a + d.a * (1.0f - c.a);
        if (a <= 0.0f) {
            d = Colour{};
            break;
        }
        d.r = (c.r * c.a + d.r * d.a * (1.0f - c.a)) / a;
        d.g = (c.g * c.a + d.g * d.a * (1.0f - c.a)) / a;
        d.b = (c.b * c.a + d.b * d.a * (1.0f - c.a)) / a;
        // Set last, because the three lines above still need the old alpha.
        d.a = a;
        break;
    }
    }
}

bool ParseColour(const std::string& text, Colour* out)
{
    // The length is tested first, so text[0] is not reached for an empty string.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return false;
    }
    // strtoul alone would accept a sign or leading spaces and stop quietly at a bad digit.
    for (size_t i = 1; i < text.size(); ++i) {
        if (!isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    const unsigned long v = strtoul(text.c_str() + 1, nullptr, 16);
    if (text.size() == 7) {
        out->r = ((v >> 16) & 0xFF) / 255.0f;
        out->g = ((v >> 8) & 0xFF) / 255.0f;
        out->b = (v & 0xFF) / 255.0f;
        out->a = 1.0f;
    } else {
        out->r = ((v >> 24) & 0xFF) / 255.0f;
        out->g = ((v >> 16) & 0xFF) / 255.0f;
        out->b = ((v >> 8) & 0xFF) / 255.0f;
        out->a = (v & 0xFF) / 255.0f;
    }
    return true;
}

std::vector<uint8_t> ToRGBA8(const Image& image)
{
    std::vector<uint8_t> out;
    out.reserve(image.pixels.size() * 4);
    for (const Colour& c : image.pixels) {
        out.push_back(To8(c.r));
        out.push_back(To8(c.g));
        out.push_back(To8(c.b));
        out.push_back(To8(c.a));
    }
    return out;
}

std::vector<uint8_t> EncodePNG(const Image& image)
{
    const std::vector<uint8_t> rgba = ToRGBA8(image);
    std::vector<uint8_t> out;
    // The last argument is the row stride in bytes; rows are packed without padding.
    stbi_write_png_to_func(AppendBytes, &out, image.width, image.height, 4, rgba.data(), image.width * 4);
    return out;
}

void PutDdsHeader(std::vector<uint8_t>& out, const DdsHeader& header)
{
    enum : uint32_t {
        CAPS = 0x1, HEIGHT = 0x2, WIDTH = 0x4, PITCH = 0x8, PIXELFORMAT = 0x1000, MIPMAPCOUNT = 0x20000,
        CAPS_COMPLEX = 0x8, CAPS_TEXTURE = 0x1000, CAPS_MIPMAP = 0x400000,
    };
    using GenJson::Put32;
    const bool mips = header.mipCount > 0;
    // The mark's 4 bytes and the 124 of the header make 128, so the order and number of the writes
    // below must not change.
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    Put32(out, 124);
    Put32(out, CAPS | HEIGHT | WIDTH | PITCH | PIXELFORMAT | (mips ? uint32_t(MIPMAPCOUNT) : 0u));
    Put32(out, header.height);
    Put32(out, header.width);
    Put32(out, header.pitch);
    Put32(out, 0);  // depth
    Put32(out, header.mipCount);
    for (int i = 0; i < 11; ++i) {
        Put32(out, 0);
    }
    Put32(out, 32);  // pixel format size
    Put32(out, header.formatFlags);
    Put32(out, header.fourCC);
    Put32(out, header.bits);
    for (uint32_t mask : header.masks) {
        Put32(out, mask);
    }
    Put32(out, CAPS_TEXTURE | (mips ? uint32_t(CAPS_COMPLEX | CAPS_MIPMAP) : 0u));
    for (int i = 0; i < 4; ++i) {
        Put32(out, 0);  // caps 2-4, reserved
    }
}

std::vector<uint8_t> EncodeDDS(const Image& image, bool mips)
{
    enum : uint32_t { DDPF_ALPHAPIXELS = 0x1, DDPF_RGB = 0x40 };
    std::vector<Image> levels{image};
    // With mips, 4x2 gives 4x2, 2x1 and 1x1, hence a count of 3. A count of 0 leaves out the mip
    // flags.
    while (mips && (levels.back().width > 1 || levels.back().height > 1)) {
        levels.push_back(HalfSize(levels.back()));
    }
    std::vector<uint8_t> out;
    DdsHeader header;
    header.width = static_cast<uint32_t>(image.width);
    header.height = static_cast<uint32_t>(image.height);
    header.pitch = header.width * 4;
    header.mipCount = mips ? static_cast<uint32_t>(levels.size()) : 0;
    header.formatFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
    header.bits = 32;
    const uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    std::copy(masks, masks + 4, header.masks);
    PutDdsHeader(out, header);
    for (const Image& level : levels) {
        for (const Colour& c : level.pixels) {
            // Blue first: the masks above describe a little-endian word with alpha in its top
            // byte.
            out.push_back(To8(c.b));
            out.push_back(To8(c.g));
            out.push_back(To8(c.r));
            out.push_back(To8(c.a));
        }
    }
    return out;
}

}  // namespace TexGen
