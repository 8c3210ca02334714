// The characters' surfaces as their recipes draw them: every face a model box maps onto (the
// inner part of each 64-pixel cell of a colour atlas) reads as an even surface with soft
// shading, not as a grid of dots, and the tone the character shader tiles in screen pixels
// over the shadow side is even, so the shadow side shows no halftone dots.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GenJson.h"
#include "TexRecipe.h"

namespace {

const std::string kTextures = QZL_SOURCE_DIR "/data/texture/";

picojson::value Recipe(const std::string& file)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(GenJson::ReadFile(kTextures + file, bytes)) << file;
    picojson::value recipe;
    std::string error;
    EXPECT_TRUE(GenJson::Parse(std::string(bytes.begin(), bytes.end()), recipe, &error)) << file << ": " << error;
    return recipe;
}

std::vector<std::string> CharacterRecipes()
{
    std::vector<std::string> names = {"character.json"};
    if (DIR* dir = opendir(kTextures.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("chr_", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".json") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

float Luma(const TexGen::Image& image, int x, int y)
{
    const TexGen::Colour& c = image.At(x, y);
    return 255.0f * (0.299f * c.r + 0.587f * c.g + 0.114f * c.b);
}

// Pixels of the area that stand out as the lone brightest or darkest of their 5 x 5
// neighbourhood by more than a level: the centres of dots.
int Dots(const TexGen::Image& image, int left, int top, int size)
{
    int dots = 0;
    for (int y = top; y < top + size; ++y) {
        for (int x = left; x < left + size; ++x) {
            const float centre = Luma(image, x, y);
            bool highest = true, lowest = true;
            float sum = 0.0f;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const float v = Luma(image, x + dx, y + dy);
                    sum += v;
                    if (dx == 0 && dy == 0)
                        continue;
                    highest = highest && centre > v;
                    lowest = lowest && centre < v;
                }
            }
            if ((highest || lowest) && std::abs(centre - sum / 25.0f) > 1.0f)
                ++dots;
        }
    }
    return dots;
}

TEST(ChrAtlasSurface, BoxFacesAreEvenSurfacesWithoutDots)
{
    const std::vector<std::string> recipes = CharacterRecipes();
    ASSERT_GE(recipes.size(), 2u);
    int atlases = 0;
    for (const std::string& file : recipes) {
        const picojson::value recipe = Recipe(file);
        std::string error;
        const picojson::array* textures = GenJson::Arr(recipe, "textures");
        ASSERT_NE(textures, nullptr) << file;
        for (const picojson::value& texture : *textures) {
            const std::string name = GenJson::Str(texture, "name", "");
            if (name.size() < 9 || name.substr(name.size() - 9) != "_body.dds")
                continue;
            TexGen::Image image;
            ASSERT_TRUE(TexGen::BuildTexture(texture, image, &error)) << name << ": " << error;
            ++atlases;
            // The faces of a cell: the boxes map 0.03-0.22 of each quarter, 8 to 56 of 64 pixels.
            for (int cy = 0; cy + 64 <= image.height; cy += 64) {
                for (int cx = 0; cx + 64 <= image.width; cx += 64) {
                    // A glow's centre or a stroke's stepped edge makes a few; a noise lattice dozens.
                    EXPECT_LE(Dots(image, cx + 8, cy + 8, 48), 8) << name << " cell " << cx << "," << cy;
                }
            }
        }
    }
    EXPECT_GE(atlases, 16);
}

TEST(ChrAtlasSurface, ShadowSideToneIsEven)
{
    const picojson::value recipe = Recipe("shader.json");  // the list points into it
    const picojson::array* textures = GenJson::Arr(recipe, "textures");
    ASSERT_NE(textures, nullptr);
    bool found = false;
    for (const picojson::value& texture : *textures) {
        if (GenJson::Str(texture, "name", "") != "shader/halftone.dds")
            continue;
        found = true;
        TexGen::Image image;
        std::string error;
        ASSERT_TRUE(TexGen::BuildTexture(texture, image, &error)) << error;
        float low = 255.0f, high = 0.0f;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                low = std::min(low, Luma(image, x, y));
                high = std::max(high, Luma(image, x, y));
            }
        }
        EXPECT_LE(high - low, 1.0f);
        // Dark enough that the shadow side still reads as shade, light enough that a shaded
        // surface keeps its colour (at half or darker the heroine's shaded dress loses its blue).
        EXPECT_LT(high, 160.0f);
        EXPECT_GT(low, 128.0f);
    }
    EXPECT_TRUE(found);
}

}  // namespace
