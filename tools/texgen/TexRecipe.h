// Texture recipes: a JSON list of textures, each a size and a list of drawing operations
// (fill, gradients, value noise, shapes, glows, alpha fades, text, cells holding their own
// operations), written as PNG or DDS by the file's extension.
//
//   {"textures": [{"name": "texture/effect/Smoke.png", "width": 64, "height": 64,
//                  "ops": [{"op": "glow", "x": 32, "y": 32, "r": 30, "color": "#FFFFFFFF"}]}]}
#pragma once

#include <string>
#include <vector>

#include <picojson.h>

#include "TexImage.h"

namespace TexGen {

// Runs the operations on the image; false with a reason naming the bad operation.
bool RunOps(Image& image, const picojson::array& ops, std::string* error);
// Draws one texture of a recipe; false with a reason.
bool BuildTexture(const picojson::value& texture, Image& image, std::string* error);
// Writes every texture of a recipe under outRoot (name relative to it); the names written
// go to written when given.
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::vector<std::string>* written,
                 std::string* error);
// The command line: texgen -o OUTROOT RECIPE...
int Main(int argc, char** argv);

}  // namespace TexGen
