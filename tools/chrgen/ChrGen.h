// Character model generator: boxes rigidly skinned to the bones of a skeleton, written as a
// sectioned text model (".mdl") through the model writer.
//
//   {"models": [{"file": "models/Enemy00/Enemy00.mdl",
//                "textures": [{"name": "Enemy00_body", "file": "Enemy00_body.dds"}],
//                "materials": [{"name": "body", "textures": [0]}],
//                "bones": [{"name": "Y", "type": "Null"},
//                          {"name": "hip", "parent": "Y", "t": [0, 9, 0], "r": [0, 0, 0]}],
//                "boxes": [{"mesh": "body", "bone": "hip", "center": [0, 2, 0], "size": [6, 4, 3],
//                           "material": 0, "uv": [0, 0, 0.5, 0.5], "color": "#FFFFFFFF"}]}]}
//
// Bone translations are relative to the parent, rotations in degrees (X, then Y, then Z).
// A box is placed in its bone's bind space and moves with that bone alone. Meshes are made
// in the order their names first appear; every box face is two triangles. An entry may name
// another "shape" ("cylinder" or "cone" along Y, "sphere"; "sides" around, 8 unless given) that
// fills the same size, and a rotation "r" about its centre (degrees, X then Y then Z).
#pragma once

#include <string>

#include <picojson.h>

#include "ModelWriter.h"

namespace ChrGen {

bool BuildModel(const picojson::value& entry, ModelWriter::QzlModel& model, std::string* error);
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error);
// chrgen -o OUTROOT RECIPE.json...
int Main(int argc, char** argv);

}  // namespace ChrGen
