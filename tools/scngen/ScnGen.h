// Stage parameter generator: the scene block (".scn") and the water block (".wat") of a stage
// from a JSON recipe, through the stage file writers. Members left out keep the writers'
// defaults; colours are "#AARRGGBB".
//
//   {"stages": [{"scn": {"file": "models/Stage02_a/Stage02_a.scn", "flags": 3, "minX": -6.0,
//                        "fogColor": "#FFB0C8E0", "stageParam": [0, 1]},
//                "wat": {"file": "models/Stage02_a/Stage02_a.wat", "originZ": -4.0}}]}
#pragma once

#include <string>

#include <picojson.h>

#include "StageWriter.h"

namespace ScnGen {

// The blocks of one recipe entry; false with a reason naming the member.
bool BuildScn(const picojson::value& entry, StageWriter::ScnBlock& block, std::string* error);
bool BuildWat(const picojson::value& entry, StageWriter::WatBlock& block, std::string* error);
// Writes every block of the recipe under outRoot (file relative to it).
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error);
// scngen -o OUTROOT RECIPE.json...
int Main(int argc, char** argv);

}  // namespace ScnGen
