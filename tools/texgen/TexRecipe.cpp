/*
 * Turns JSON recipes into image files. Main loads each recipe, BuildRecipe checks a texture's name
 * and has BuildTexture size the image, and RunOps passes the operations in list order to RunOp,
 * which draws straight onto that image, so later operations work on what earlier ones left. A cell
 * operation calls RunOps again on an image of its own. Failures travel up as false with a text in
 * the error string, and the first one ends the run. The opened font is the only state kept between
 * operations.
 */
#include "TexRecipe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "GenJson.h"
#include "TexFont.h"

namespace TexGen {

namespace {

using GenJson::Num;
using GenJson::Str;

// Each pixel is tested at 4 x 4 points, so edge coverage moves in steps of 1/16.
constexpr int kSub = 4;  // sub-samples per pixel edge for shape coverage

// Returns false so that a caller can store the reason and leave in one statement; a null error
// drops the text.
bool Fail(std::string* error, const std::string& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

bool ColourOf(const picojson::value& op, const char* key, const char* fallback, Colour* out)
{
    return ParseColour(Str(op, key, fallback), out);
}

// A missing or empty name gives the caller's fallback, while an unknown name returns false and
// leaves *out as it was.
bool BlendOf(const picojson::value& op, Blend fallback, Blend* out)
{
    const std::string name = Str(op, "blend", "");
    if (name.empty()) {
        *out = fallback;
    } else if (name == "over") {
        *out = Blend::Over;
    } else if (name == "add") {
        *out = Blend::Add;
    } else if (name == "replace") {
        *out = Blend::Replace;
    } else if (name == "multiply") {
        *out = Blend::Multiply;
    } else {
        return false;
    }
    return true;
}

Colour Lerp(const Colour& a, const Colour& b, float t)
{
    return Colour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Integer hash of a lattice point (deterministic on every machine).
uint32_t Hash(uint32_t seed, int32_t x, int32_t y)
{
    // Unsigned arithmetic wraps, so the products are well defined for large or negative
    // coordinates; the shifts and multiplies below spread the high bits into the low ones that
    // Lattice keeps.
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^ static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float Lattice(uint32_t seed, int x, int y, int periodX, int periodY)
{
    // C++ remainders keep the sign of the dividend, hence the second step: with a period of 4, x =
    // -1 gives -1, then 3. Likewise x = 4 gives 0, which joins the last cell to the first.
    x = ((x % periodX) + periodX) % periodX;
    y = ((y % periodY) + periodY) % periodY;
    // 24 bits fit a float exactly, so the result runs from 0 to 1 with both ends included.
    return static_cast<float>(Hash(seed, x, y) & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

// Value noise that tiles over the image: lattice values eased between cells.
float ValueNoise(uint32_t seed, float x, float y, int periodX, int periodY)
{
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(x0);
    float fy = y - static_cast<float>(y0);
    // The easing has zero slope at 0 and 1, which hides creases at cell borders; 0.25 becomes
    // 0.0625 * 2.5 = 0.15625.
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    const float a = Lattice(seed, x0, y0, periodX, periodY);
    const float b = Lattice(seed, x0 + 1, y0, periodX, periodY);
    const float c = Lattice(seed, x0, y0 + 1, periodX, periodY);
    const float d = Lattice(seed, x0 + 1, y0 + 1, periodX, periodY);
    // Mixes along x on the upper and lower cell edges, then between those two results along y.
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Fills the shape's bounding box with the colour scaled by the covered part of each pixel.
template <typename Inside>
void FillShape(Image& image, float x0, float y0, float x1, float y1, const Colour& colour, Blend blend, Inside inside)
{
    // Rounding outwards keeps partly covered edge pixels, and limiting to the image lets shapes
    // hang over its borders.
    const int left = std::max(0, static_cast<int>(std::floor(x0)));
    const int top = std::max(0, static_cast<int>(std::floor(y0)));
    const int right = std::min(image.width, static_cast<int>(std::ceil(x1)));
    const int bottom = std::min(image.height, static_cast<int>(std::ceil(y1)));
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel. A rect starting
                    // at x = 0.5 catches two of the four columns of pixel 0, giving 8 hits of 16
                    // and half the alpha.
                    hits += inside(x + (sx + 0.5f) / kSub, y + (sy + 0.5f) / kSub) ? 1 : 0;
                }
            }
            // Pixels the shape misses must stay untouched whatever the blend, since the box is
            // larger than most shapes.
            if (hits == 0) {
                continue;
            }
            Colour c = colour;
            c.a *= static_cast<float>(hits) / (kSub * kSub);
            image.Put(x, y, c, blend);
        }
    }
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float len = dx * dx + dy * dy;
    // len is the squared length, so t is the fraction along the segment. A segment of no length
    // takes t = 0 and measures to its single point.
    float t = len > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / len : 0.0f;
    // Clamping makes points beyond an end measure to that end: for (0,0)-(10,0), the point (12,0)
    // has t = 1.2, cut to 1, and distance 2.
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = ax + dx * t - px;
    const float ey = ay + dy * t - py;
    return std::sqrt(ex * ex + ey * ey);
}

struct FontCache {
    std::string path;
    std::unique_ptr<Font> font;
};
FontCache s_font;

// Keeps one font, so a run of text operations with the same path opens it once. The cache owns the
// font, and the returned pointer dies when another path is opened successfully.
Font* OpenFont(const std::string& path, std::string* error)
{
    if (!s_font.font || s_font.path != path) {
        // Opened in a local first, so a failed open leaves the cached font and its path matching.
        auto font = std::make_unique<Font>();
        if (!font->Open(path, error)) {
            return nullptr;
        }
        s_font.font = std::move(font);
        s_font.path = path;
    }
    return s_font.font.get();
}

// Colour, alpha, blend and position are read before the operation is chosen, so a bad colour or
// blend name fails even an operation that does not use it.
bool RunOp(Image& image, const picojson::value& op, std::string* error)
{
    const std::string name = Str(op, "op", "");
    Colour colour;
    if (!ColourOf(op, "color", "#FFFFFFFF", &colour)) {
        return Fail(error, name + ": bad color");
    }
    colour.a *= static_cast<float>(Num(op, "alpha", 1.0));
    Blend blend;
    if (!BlendOf(op, Blend::Over, &blend)) {
        return Fail(error, name + ": bad blend");
    }
    const float x = static_cast<float>(Num(op, "x", 0.0));
    const float y = static_cast<float>(Num(op, "y", 0.0));
    if (name == "fill") {
        // The name has already been accepted above; reading it again only changes the default from
        // over to replace.
        if (!BlendOf(op, Blend::Replace, &blend)) {
            return Fail(error, name + ": bad blend");
        }
        for (int py = 0; py < image.height; ++py) {
            for (int px = 0; px < image.width; ++px) {
                image.Put(px, py, colour, blend);
            }
        }
    } else if (name == "gradient") {
        Colour from, to;
        if (!ColourOf(op, "from", "#000000FF", &from) || !ColourOf(op, "to", "#FFFFFFFF", &to)) {
            return Fail(error, name + ": bad colour");
        }
        const bool radial = GenJson::Bool(op, "radial", false);
        const float x0 = static_cast<float>(Num(op, "x0", 0.0));
        const float y0 = static_cast<float>(Num(op, "y0", 0.0));
        // With no points given, a linear gradient runs from the left edge to the right; a radial
        // one uses (x0, y0) as centre and r as reach.
        const float x1 = static_cast<float>(Num(op, "x1", radial ? 0.0 : image.width));
        const float y1 = static_cast<float>(Num(op, "y1", 0.0));
        const float r = static_cast<float>(Num(op, "r", image.width / 2.0));
        const float dx = x1 - x0, dy = y1 - y0;
        const float len = dx * dx + dy * dy;
        for (int py = 0; py < image.height; ++py) {
            for (int px = 0; px < image.width; ++px) {
                const float cx = px + 0.5f, cy = py + 0.5f;
                float t;
                if (radial) {
                    // A radius of zero or less gives the "to" colour everywhere.
                    t = r > 0.0f ? std::sqrt((cx - x0) * (cx - x0) + (cy - y0) * (cy - y0)) / r : 1.0f;
                } else {
                    // Projects the pixel centre onto the line from start to end. At width 4 the
                    // default gives 0.125, 0.375, 0.625 and 0.875; coinciding ends give "from"
                    // everywhere.
                    t = len > 0.0f ? ((cx - x0) * dx + (cy - y0) * dy) / len : 0.0f;
                }
                image.Put(px, py, Lerp(from, to, std::clamp(t, 0.0f, 1.0f)), blend);
            }
        }
    } else if (name == "noise") {
        Colour from, to;
        if (!ColourOf(op, "from", "#000000FF", &from) || !ColourOf(op, "to", "#FFFFFFFF", &to)) {
            return Fail(error, name + ": bad colour");
        }
        const uint32_t seed = static_cast<uint32_t>(Num(op, "seed", 1.0));
        const int cell = std::max(1, static_cast<int>(Num(op, "cell", 16.0)));
        const int octaves = std::clamp(static_cast<int>(Num(op, "octaves", 3.0)), 1, 8);
        const float contrast = static_cast<float>(Num(op, "contrast", 1.0));
        for (int py = 0; py < image.height; ++py) {
            for (int px = 0; px < image.width; ++px) {
                float sum = 0.0f, weight = 0.0f, amp = 1.0f;
                int size = cell;
                // The cell halves each round, and the size test stops before a division by zero: a
                // cell of 4 gives sizes 4, 2 and 1, so three octaves at most.
                for (int o = 0; o < octaves && size >= 1; ++o) {
                    // The period is the number of whole cells across the image, so the pattern
                    // joins at the edges when size divides the dimension: 64 / 16 wraps after 4
                    // cells.
                    const int periodX = std::max(1, image.width / size);
                    const int periodY = std::max(1, image.height / size);
                    // Shifting the seed per octave gives each its own lattice instead of a smaller
                    // copy of the same one.
                    sum += amp * ValueNoise(seed + static_cast<uint32_t>(o) * 101u, (px + 0.5f) / size,
                                            (py + 0.5f) / size, periodX, periodY);
                    weight += amp;
                    amp *= 0.5f;
                    size /= 2;
                }
                // Dividing by the summed weights (1.75 for three octaves) returns the sum to 0..1.
                // Contrast then stretches around the middle: 0.7 at contrast 2 becomes 0.9.
                const float t = std::clamp((sum / weight - 0.5f) * contrast + 0.5f, 0.0f, 1.0f);
                image.Put(px, py, Lerp(from, to, t), blend);
            }
        }
    } else if (name == "rect") {
        const float w = static_cast<float>(Num(op, "w", image.width));
        const float h = static_cast<float>(Num(op, "h", image.height));
        // The right and bottom edges are excluded, so rects that share an edge never both claim a
        // sample.
        FillShape(image, x, y, x + w, y + h, colour, blend,
                  [&](float px, float py) { return px >= x && px < x + w && py >= y && py < y + h; });
    } else if (name == "frame") {
        const float w = static_cast<float>(Num(op, "w", image.width));
        const float h = static_cast<float>(Num(op, "h", image.height));
        const float t = static_cast<float>(Num(op, "t", 1.0));
        FillShape(image, x, y, x + w, y + h, colour, blend, [&](float px, float py) {
            const bool outer = px >= x && px < x + w && py >= y && py < y + h;
            // The border grows inwards. At w = 10 and t = 2 the hole spans 2 to 8 from the left;
            // once t reaches half the width or height there is no hole and the frame is solid.
            const bool inner = px >= x + t && px < x + w - t && py >= y + t && py < y + h - t;
            return outer && !inner;
        });
    } else if (name == "circle" || name == "ring") {
        const float r = static_cast<float>(Num(op, "r", 8.0));
        // A circle is a ring as thick as its radius, which makes the inner limit 0. A ring of r =
        // 8 and t = 1 covers distances 7 to 8.
        const float t = name == "ring" ? static_cast<float>(Num(op, "t", 1.0)) : r;
        FillShape(image, x - r, y - r, x + r, y + r, colour, blend, [&](float px, float py) {
            const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            return d <= r && d >= r - t;
        });
    } else if (name == "line") {
        const float x1 = static_cast<float>(Num(op, "x1", 0.0)), y1 = static_cast<float>(Num(op, "y1", 0.0));
        // Half the width, because it is measured to each side of the centre line; the ends come
        // out round.
        const float w = static_cast<float>(Num(op, "width", 1.0)) * 0.5f;
        FillShape(image, std::min(x, x1) - w, std::min(y, y1) - w, std::max(x, x1) + w, std::max(y, y1) + w, colour,
                  blend, [&](float px, float py) { return SegmentDistance(px, py, x, y, x1, y1) <= w; });
    } else if (name == "poly") {
        const picojson::array* points = GenJson::Arr(op, "points");
        if (!points || points->size() < 3) {
            return Fail(error, "poly: needs three points or more");
        }
        std::vector<float> px, py;
        for (const picojson::value& p : *points) {
            // The types are checked before get, which must not be called for a type the value does
            // not hold.
            if (!p.is<picojson::array>() || p.get<picojson::array>().size() != 2 ||
                !p.get<picojson::array>()[0].is<double>() || !p.get<picojson::array>()[1].is<double>()) {
                return Fail(error, "poly: a point is [x, y]");
            }
            px.push_back(static_cast<float>(p.get<picojson::array>()[0].get<double>()));
            py.push_back(static_cast<float>(p.get<picojson::array>()[1].get<double>()));
        }
        const float minX = *std::min_element(px.begin(), px.end()), maxX = *std::max_element(px.begin(), px.end());
        const float minY = *std::min_element(py.begin(), py.end()), maxY = *std::max_element(py.begin(), py.end());
        FillShape(image, minX, minY, maxX, maxY, colour, blend, [&](float sx, float sy) {
            bool inside = false;
            for (size_t i = 0, j = px.size() - 1; i < px.size(); j = i++) {
                // Counts edges crossed to the right of the sample; an odd count is inside, so
                // overlapping parts can leave holes. The first test also rules out level edges,
                // keeping the divisor from being zero. j starts at the last point, which closes
                // the outline.
                if ((py[i] > sy) != (py[j] > sy) && sx < (px[j] - px[i]) * (sy - py[i]) / (py[j] - py[i]) + px[i]) {
                    inside = !inside;
                }
            }
            return inside;
        });
    } else if (name == "glow") {
        // A soft round sprite: strength (1 - d/r)^power.
        const float r = static_cast<float>(Num(op, "r", 8.0));
        const float power = static_cast<float>(Num(op, "power", 2.0));
        const float sx = static_cast<float>(Num(op, "sx", 1.0)), sy = static_cast<float>(Num(op, "sy", 1.0));
        for (int py = 0; py < image.height; ++py) {
            for (int px = 0; px < image.width; ++px) {
                // Dividing by sx and sy stretches the sprite: r = 8 with sx = 2 reaches 16 pixels
                // sideways.
                const float dx = (px + 0.5f - x) / sx, dy = (py + 0.5f - y) / sy;
                const float d = std::sqrt(dx * dx + dy * dy);
                // Leaving here keeps the base of pow above zero. At half the radius, power 2
                // leaves a quarter of the alpha.
                if (d >= r || r <= 0.0f) {
                    continue;
                }
                Colour c = colour;
                c.a *= std::pow(1.0f - d / r, power);
                image.Put(px, py, c, blend);
            }
        }
    } else if (name == "fade") {
        // Scales the alpha already drawn by a radial falloff (1 - d/r)^power: soft sprite edges.
        const float r = static_cast<float>(Num(op, "r", 8.0));
        const float power = static_cast<float>(Num(op, "power", 1.0));
        const float sx = static_cast<float>(Num(op, "sx", 1.0)), sy = static_cast<float>(Num(op, "sy", 1.0));
        for (int py = 0; py < image.height; ++py) {
            for (int px = 0; px < image.width; ++px) {
                const float dx = (px + 0.5f - x) / sx, dy = (py + 0.5f - y) / sy;
                const float d = std::sqrt(dx * dx + dy * dy);
                // Changes alpha only, over the whole image: everything at or beyond r becomes
                // fully transparent, so operations meant to survive the fade must come after it.
                image.At(px, py).a *= (d >= r || r <= 0.0f) ? 0.0f : std::pow(1.0f - d / r, power);
            }
        }
    } else if (name == "text") {
        Font* font = OpenFont(Str(op, "font", kDefaultFont), error);
        if (!font) {
            return false;
        }
        const std::string text = Str(op, "text", "");
        // The cached font may still have the size of an earlier operation, so this comes before
        // measuring and reading the ascender.
        font->SetPixelSize(std::max(1, static_cast<int>(Num(op, "size", 16.0))));
        const std::string align = Str(op, "align", "left");
        int left = static_cast<int>(x);
        if (align == "center") {
            // x is the middle of the text here: a width of 41 at x = 100 starts at 80.
            left -= font->Measure(text) / 2;
        } else if (align == "right") {
            left -= font->Measure(text);
        }
        // y is the top of the line; the baseline sits one ascender below it.
        font->Draw(image, text, left, static_cast<int>(y) + font->Ascender(), colour, blend);
    } else if (name == "cell") {
        // An atlas cell: its operations draw on an image of the cell's size, which is then
        // laid over the texture at (x, y).
        const picojson::array* ops = GenJson::Arr(op, "ops");
        const int w = static_cast<int>(Num(op, "w", 0.0)), h = static_cast<int>(Num(op, "h", 0.0));
        // Checked before the image is allocated; a missing ops list is an error here, unlike in a
        // texture.
        if (!ops || w <= 0 || h <= 0 || w > 4096 || h > 4096) {
            return Fail(error, "cell: needs w, h and ops");
        }
        Image cell(w, h);
        // Coordinates inside the cell count from its own corner, and cells may nest. A failure
        // keeps the inner operation's message.
        if (!RunOps(cell, *ops, error)) {
            return false;
        }
        for (int py = 0; py < h; ++py) {
            for (int px = 0; px < w; ++px) {
                image.Put(static_cast<int>(x) + px, static_cast<int>(y) + py, cell.At(px, py), blend);
            }
        }
    } else {
        return Fail(error, "unknown op \"" + name + "\"");
    }
    return true;
}

}  // namespace

// Stops at the first failure, with the results of earlier operations still on the image.
bool RunOps(Image& image, const picojson::array& ops, std::string* error)
{
    for (const picojson::value& op : ops) {
        if (!op.is<picojson::object>()) {
            return Fail(error, "an op is an object");
        }
        if (!RunOp(image, op, error)) {
            return false;
        }
    }
    return true;
}

bool BuildTexture(const picojson::value& texture, Image& image, std::string* error)
{
    const int w = static_cast<int>(Num(texture, "width", 0.0));
    const int h = static_cast<int>(Num(texture, "height", 0.0));
    // Fractions were cut off by the casts, so a width of 0.5 counts as 0 and is refused.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) {
        return Fail(error, "width and height must be 1..4096");
    }
    image = Image(w, h);
    const picojson::array* ops = GenJson::Arr(texture, "ops");
    // A texture without ops is valid and stays as the new image was made.
    return !ops || RunOps(image, *ops, error);
}

// Textures are drawn and written one by one, so files written before a failure remain on disk.
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::vector<std::string>* written,
                 std::string* error)
{
    const picojson::array* textures = GenJson::Arr(recipe, "textures");
    if (!textures) {
        return Fail(error, "a recipe holds \"textures\"");
    }
    for (const picojson::value& texture : *textures) {
        const std::string name = Str(texture, "name", "");
        const size_t dot = name.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        // The comparison is case-sensitive and looks at the last dot only, and it runs before any
        // drawing is done.
        if (ext != ".png" && ext != ".dds") {
            return Fail(error, "\"" + name + "\": the name ends in .png or .dds");
        }
        Image image;
        if (!BuildTexture(texture, image, error)) {
            *error = name + ": " + *error;
            return false;
        }
        // The "mips" field is read for DDS only.
        const std::vector<uint8_t> bytes =
            ext == ".png" ? EncodePNG(image) : EncodeDDS(image, GenJson::Bool(texture, "mips", false));
        if (!GenJson::WriteFile(outRoot + "/" + name, bytes, error)) {
            return false;
        }
        if (written) {
            written->push_back(name);
        }
    }
    return true;
}

int Main(int argc, char** argv)
{
    std::string outRoot;
    std::vector<std::string> recipes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An -o with nothing after it falls through to the last branch and leads to the usage
        // text.
        if (arg == "-o" && i + 1 < argc) {
            outRoot = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            recipes.push_back(arg);
        } else {
            // An empty outRoot doubles as the mark of a bad command line, even if -o was given
            // earlier.
            outRoot.clear();
            break;
        }
    }
    if (outRoot.empty() || recipes.empty()) {
        fputs("usage: texgen -o OUTROOT RECIPE.json...\n", stderr);
        return 2;
    }
    // Exit codes are 2 for bad usage, 1 for the first recipe that fails, with later ones not
    // tried, and 0 when all succeed.
    for (const std::string& path : recipes) {
        picojson::value recipe;
        std::string error;
        if (!GenJson::Load(path, recipe, &error) || !BuildRecipe(recipe, outRoot, nullptr, &error)) {
            fprintf(stderr, "texgen: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace TexGen
