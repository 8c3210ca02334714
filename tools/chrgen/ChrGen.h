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
// An entry may list "variants": {"file", "textures", "scale", "addBoxes"}, the same skeleton and
// boxes written again with their own textures (colour variants), scaled and with boxes added.
// An entry with "facial" also writes its face's files under facial/ beside each of its models,
// named after the model:
//   "facial": {"poses": [{"rot": [0, 0, 0], "trans": [0, 0, 0]}],
//              "autoMouths": [{"closed": 0, "open": 1, "interval": 4, "textures": [1, 2, 3]}],
//              "eyes": [{"id": 1, "type": 1, "blink1": 2, "blink2": 3}],
//              "anims": [{"blink": true, "sound": 0, "events": [[frame, pose, eye, mouth]]}]}
//
// Bone translations are relative to the parent, rotations in degrees (X, then Y, then Z).
// A box is placed in its bone's bind space and moves with that bone alone. Meshes are made
// in the order their names first appear; every box face is two triangles. An entry may name
// another "shape" ("cylinder" or "cone" along Y, "sphere"; "sides" around, 8 unless given) that
// fills the same size, and a rotation "r" about its centre (degrees, X then Y then Z).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <picojson.h>

#include "ModelWriter.h"

namespace ChrGen {

bool BuildModel(const picojson::value& entry, ModelWriter::QzlModel& model, std::string* error);
// The facial files of one face named name: file names (no folder) and their bytes.
bool BuildFacial(const picojson::value& facial, const std::string& name,
                 std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, std::string* error);
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error);
// chrgen -o OUTROOT RECIPE.json...
int Main(int argc, char** argv);

}  // namespace ChrGen
