// Effect file compiler: a JSON list of emitters to an effect file (".eft"): version 0, the
// emitter count, then per emitter the 44-byte emitter record and its kind's parameter block,
// laid out by the engine's own structures.
//
//   {"emitters": [{"kind": "SHINE", "pos": [0, 10, 0], "rot": [0, 0, 0], "flags": 0,
//                  "param": {"head": {"texId": 21, "life": 20}, "radiusStart": 4,
//                            "scaleH": {"from": 1, "to": 2, "duration": 20},
//                            "innerColour": "#FFFFFFFF", "root": {"bone": "R_hand"}}}]}
//
// Parameter members are named as in the engine's structures; nested structures are JSON
// objects, arrays are JSON arrays, colours are numbers or "#AARRGGBB". Members left out are 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

namespace Eftc {

// Kind number of a kind name ("SHINE" .. "RIPPLE"); -1 when unknown.
int KindOf(const std::string& name);
// Size of a kind's parameter block (0 for an unknown kind).
int ParamSize(int kind);
// The parameter block of a kind from its JSON object; false with a reason naming the member.
bool BuildParam(int kind, const picojson::value& param, std::vector<uint8_t>& out, std::string* error);
// The whole effect file.
bool Compile(const picojson::value& effect, std::vector<uint8_t>& out, std::string* error);
// eftc -o OUT.eft IN.json
int Main(int argc, char** argv);

}  // namespace Eftc
