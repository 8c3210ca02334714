/*
 * Turns UTF-8 texts into a bitmap font: a PNG sheet of glyph cells and a matching CP932 glyph
 * list. Main reads the texts, CollectCharset reduces them to an ordered list of distinct
 * characters, and BuildSheet and BuildTable both walk that same list. A character's index is the
 * sole link between its cell and its place in the table, so both outputs must come from one
 * unchanged list and one perRow. ToCp932 serves twice, first as the filter for the list and then
 * as the encoder for the table.
 */
#include "FontGen.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "GenJson.h"
#include "TexFont.h"

namespace FontGen {

// Encodes the code point as UTF-8 by hand, then lets iconv convert those bytes. U+3042 becomes E3
// 81 82 and comes back as the two bytes 82 A0. An empty result stands for every failure, including
// a converter that cannot be opened.
std::string ToCp932(uint32_t code)
{
    std::string utf8;
    if (code < 0x80) {
        utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
        utf8 += static_cast<char>(0xC0 | (code >> 6));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (code >> 12));
        utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        return std::string();  // CP932 has nothing beyond the basic plane
    }
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string();
    }
    char out[8];
    char* in = utf8.data();
    size_t inLeft = utf8.size();
    char* o = out;
    size_t outLeft = sizeof(out);
    // iconv advances in and o and lowers inLeft as it goes, so afterwards o marks the end of the
    // output and a nonzero inLeft means input was left unconverted. The converter is closed before
    // the result is tested so that both outcomes release it.
    const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || inLeft != 0) {
        return std::string();
    }
    return std::string(out, o);
}

std::vector<uint32_t> CollectCharset(const std::vector<std::string>& texts, std::vector<uint32_t>* skipped)
{
    std::vector<uint32_t> out;
    std::set<uint32_t> seen;
    // The 94 codes 0x21 to 0x7E take indices 0 to 93 whatever the texts hold, so ASCII cells stay
    // put between fonts with the same perRow: "A" is index 32, the first cell of the second row at
    // 32 per row.
    for (uint32_t c = 0x21; c < 0x7F; ++c) {
        out.push_back(c);
        seen.insert(c);
    }
    for (const std::string& text : texts) {
        for (uint32_t c : TexGen::DecodeUtf8(text)) {
            // The insert into seen comes before the CP932 test, so a character that cannot be
            // encoded is reported once in skipped however often it occurs.
            if (c <= 0x20 || c == 0x7F || !seen.insert(c).second) {
                continue;
            }
            if (ToCp932(c).empty()) {
                if (skipped) {
                    skipped->push_back(c);
                }
                continue;
            }
            out.push_back(c);
        }
    }
    return out;
}

// perRow must lie in 0..99 to fit two digits: 32 gives "32" and 8 gives "08". Characters are one
// or two bytes with no separator, and one without a CP932 code would add nothing and shift all
// later indices, which is why CollectCharset filters them first.
std::vector<uint8_t> BuildTable(const std::vector<uint32_t>& chars, int perRow)
{
    std::string text;
    text += static_cast<char>('0' + perRow / 10);
    text += static_cast<char>('0' + perRow % 10);
    text += "\r\n\r\n";  // four bytes the reader skips
    for (uint32_t c : chars) {
        text += ToCp932(c);
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

namespace {

// Texels a glyph sits higher in its cell than the others: the text drawer lowers "g" by 3
// pixels and "j", "p", "q", "y" by 2 whatever the scale, and at the usual scale a cell is drawn
// 24 pixels high, so these letters come back onto the line of the rest.
int DrawerDrop(uint32_t code)
{
    constexpr int kDrawnCell = 24;
    const int pixels = code == 'g' ? 3 : (code == 'j' || code == 'p' || code == 'q' || code == 'y') ? 2 : 0;
    // Scales drawn pixels to cell texels, rounded to nearest by adding half the divisor: 3 pixels
    // give (96 + 12) / 24 = 4 texels, 2 give 76 / 24 = 3, and 0 stays 0.
    return (pixels * kCell + kDrawnCell / 2) / kDrawnCell;
}

}  // namespace

bool BuildSheet(const std::vector<uint32_t>& chars, const Options& options, TexGen::Image& sheet, std::string* error)
{
    if (options.perRow < 1 || options.perRow > 99) {
        *error = "glyphs per row must be 1..99";
        return false;
    }
    TexGen::Font font;
    if (!font.Open(options.font.empty() ? TexGen::kDefaultFont : options.font, error)) {
        return false;
    }
    font.SetPixelSize(options.pixelSize);
    // Rounds up to whole rows: 94 characters at 32 per row make 3 rows, or 96 texels, and the loop
    // below doubles the height to 128. An empty list gives a height of 1.
    const int rows = static_cast<int>((chars.size() + options.perRow - 1) / options.perRow);
    int height = 1;
    while (height < rows * kCell) {
        height *= 2;
    }
    sheet = TexGen::Image(options.perRow * kCell, height);
    const TexGen::Colour white{1.0f, 1.0f, 1.0f, 1.0f};
    // The text drawer samples texels 1..32 of a cell: the pen starts one texel in, and the
    // baseline leaves room for descenders at the bottom.
    const int baseline = 1 + (kCell - 1) * 4 / 5;
    for (size_t i = 0; i < chars.size(); ++i) {
        const int x = static_cast<int>(i % options.perRow) * kCell;
        const int y = static_cast<int>(i / options.perRow) * kCell;
        // Drawing into a separate cell keeps the ink of an oversized glyph out of its neighbours.
        // The baseline works out at 1 + 31 * 4 / 5 = 25, so "g" is drawn at 21.
        TexGen::Image cell(kCell, kCell);
        font.DrawCode(cell, chars[i], 1, baseline - DrawerDrop(chars[i]), white, TexGen::Blend::Over);
        for (int py = 0; py < kCell; ++py) {
            for (int px = 0; px < kCell; ++px) {
                sheet.At(x + px, y + py) = cell.At(px, py);
            }
        }
    }
    return true;
}

int Main(int argc, char** argv)
{
    Options options;
    std::string png, tbl;
    std::vector<std::string> texts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--png" && hasValue) {
            png = argv[++i];
        } else if (arg == "--tbl" && hasValue) {
            tbl = argv[++i];
        } else if (arg == "--per-row" && hasValue) {
            options.perRow = atoi(argv[++i]);
        } else if (arg == "--size" && hasValue) {
            options.pixelSize = atoi(argv[++i]);
        } else if (arg == "--font" && hasValue) {
            options.font = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            std::ifstream in(arg, std::ios::binary);
            if (!in) {
                fprintf(stderr, "fontgen: cannot read %s\n", arg.c_str());
                return 1;
            }
            texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            // Unknown options, options without a value and empty arguments end up here; clearing
            // png makes the check after the loop print the usage and return 2.
            png.clear();
            break;
        }
    }
    if (png.empty() || tbl.empty()) {
        fputs("usage: fontgen --png OUT.png --tbl OUT.tbl [--per-row N] [--size PX] [--font PATH] TEXT...\n",
              stderr);
        return 2;
    }
    std::vector<uint32_t> skipped;
    const std::vector<uint32_t> chars = CollectCharset(texts, &skipped);
    for (uint32_t c : skipped) {
        fprintf(stderr, "fontgen: U+%04X has no CP932 code, left out\n", c);
    }
    TexGen::Image sheet;
    std::string error;
    // The order matters: BuildSheet rejects a perRow outside 1..99, including the 0 that atoi
    // gives for non-numeric text, before BuildTable formats it. The chain stops at the first
    // failure, so a failed table write leaves the new PNG in place.
    if (!BuildSheet(chars, options, sheet, &error) ||
        !GenJson::WriteFile(png, TexGen::EncodePNG(sheet), &error) ||
        !GenJson::WriteFile(tbl, BuildTable(chars, options.perRow), &error)) {
        fprintf(stderr, "fontgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace FontGen
