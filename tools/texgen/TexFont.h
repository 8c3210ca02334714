// Text for the texture and font generators: glyphs of an outline font (IPA Gothic by
// default) rendered by FreeType as 8-bit coverage and drawn into an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TexImage.h"

namespace TexGen {

extern const char* const kDefaultFont;

// UTF-8 to code points; a malformed byte becomes U+FFFD.
std::vector<uint32_t> DecodeUtf8(const std::string& text);

class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // False with a reason when the font cannot be opened.
    bool Open(const std::string& path, std::string* error);
    void SetPixelSize(int pixels);
    bool HasGlyph(uint32_t code) const;
    // Pen advance of the text in pixels.
    int Measure(const std::string& utf8);
    // Draws with the pen starting at x on the baseline y; the pen's end x.
    int Draw(Image& image, const std::string& utf8, int x, int baseline, const Colour& colour, Blend blend);
    int DrawCode(Image& image, uint32_t code, int x, int baseline, const Colour& colour, Blend blend);
    int Ascender() const;

private:
    struct Impl;
    Impl* mImpl;
};

}  // namespace TexGen
