// Bitmap font generator: the glyph sheet (32 x 32 texel cells, white glyphs on clear) and the
// glyph list the texture service reads: two decimal digits of glyphs per row, four unread
// bytes, then the CP932 characters in glyph order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TexImage.h"

namespace FontGen {

enum { kCell = 32 };

struct Options {
    int perRow = 32;       // glyphs per sheet row (1..99)
    int pixelSize = 28;    // outline size in pixels
    std::string font;      // empty: IPA Gothic
};

// The characters of the texts in order of first appearance: printable ASCII first, then every
// other character of the texts (controls and spaces left out). Characters CP932 cannot hold
// are left out and named in skipped.
std::vector<uint32_t> CollectCharset(const std::vector<std::string>& texts, std::vector<uint32_t>* skipped);
// The CP932 bytes of one character; empty when CP932 has no code for it.
std::string ToCp932(uint32_t code);
// The glyph list file for the characters.
std::vector<uint8_t> BuildTable(const std::vector<uint32_t>& chars, int perRow);
// The glyph sheet: width perRow cells, height rounded up to a power of two.
bool BuildSheet(const std::vector<uint32_t>& chars, const Options& options, TexGen::Image& sheet,
                std::string* error);
// fontgen --png OUT.png --tbl OUT.tbl [--per-row N] [--size PX] [--font PATH] TEXT...
int Main(int argc, char** argv);

}  // namespace FontGen
