// Motion generator: key lists per bone, in frames and degrees, to sectioned text motions
// (".anm", times in seconds and angles in radians).
//
//   {"motions": [{"file": "models/Nivella/Nivella_idle.anm", "fps": 30, "frames": 30,
//                 "bones": {"hip": {"rot": {"x": [[0, 0], [15, 5], [30, 0]]},
//                                   "trans": {"y": [[0, 9], [15, 8.6], [30, 9]]}}}}]}
//
// A key is [frame, value] or [frame, value, "Cubic"]; channels are rot, trans and scale, each
// with x, y and z lists.
#pragma once

#include <string>

#include <picojson.h>

#include "ModelWriter.h"

namespace MotGen {

// The motion of one entry; false with a reason naming the bone or channel.
bool BuildMotion(const picojson::value& entry, ModelWriter::Motion& motion, std::string* error);
// Writes every motion of the recipe under outRoot (file relative to it).
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error);
// motgen -o OUTROOT RECIPE.json...
int Main(int argc, char** argv);

}  // namespace MotGen
