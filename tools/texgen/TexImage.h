// Images of the texture generator: straight (not premultiplied) RGBA in floats 0..1, drawn
// on by the recipe operations and written as PNG or as uncompressed A8R8G8B8 DDS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TexGen {

struct Colour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// How a drawn pixel meets the one below it.
enum class Blend { Over, Add, Replace, Multiply };

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    Colour& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Colour& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Puts a colour whose alpha is already scaled by the coverage; outside pixels are ignored.
    void Put(int x, int y, const Colour& c, Blend blend);
};

// "#RRGGBB" or "#RRGGBBAA"; false when the text is neither.
bool ParseColour(const std::string& text, Colour* out);

// 8-bit RGBA rows, top first (values rounded).
std::vector<uint8_t> ToRGBA8(const Image& image);
// PNG bytes (stb_image_write, so the same image always gives the same bytes).
std::vector<uint8_t> EncodePNG(const Image& image);
// DDS with 32-bit A8R8G8B8 pixels; with mips, the chain down to 1x1 (2x2 box averages).
std::vector<uint8_t> EncodeDDS(const Image& image, bool mips);

// The 128 bytes a DDS file begins with: its mark, the header and the pixel format. A mip count
// above 0 also sets the flags and caps of a mip chain.
struct DdsHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;  // bytes of a row of the first level
    uint32_t mipCount = 0;
    uint32_t formatFlags = 0;  // DDPF_*
    uint32_t fourCC = 0;
    uint32_t bits = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
};
void PutDdsHeader(std::vector<uint8_t>& out, const DdsHeader& header);

}  // namespace TexGen
