// Sound generator: sounds made of layers (oscillators and noise with pitch glides, ADSR
// envelopes and filters) and tunes of note tracks, written as 16-bit PCM WAV or Ogg Vorbis,
// loop files for looping streams, and both sound databases from one table.
//
//   {"rate": 22050,
//    "sounds": {"se/hit": {"format": "wav", "length": 0.2,
//                          "layers": [{"wave": "noise", "seed": 3, "env": {"d": 0.15, "s": 0}}]},
//               "bgm/title": {"format": "ogg", "loop": true, "tempo": 120,
//                             "tracks": [{"wave": "square", "notes": "C4/1 E4/1 G4/2 R/1"}]}},
//    "memory": [{"ids": [0, 72], "path": "se/hit", "type": "SE"}],
//    "stream": [{"ids": [0, 17], "path": "bgm/title", "type": "BGM"}]}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

namespace SndGen {

// Mono samples in -1..1 at the recipe's rate.
bool Render(const picojson::value& sound, int rate, std::vector<float>& out, std::string* error);
// Sequences a track's note text ("C4/1 D#4/0.5 R/2", beats after the slash) at the tempo.
bool RenderTrack(const picojson::value& track, double tempo, int rate, std::vector<float>& out, std::string* error);
// MIDI-style note number of a name such as "A4" (69) or "C#3"; -1 when not a note.
int NoteNumber(const std::string& name);

std::vector<uint8_t> EncodeWav(const std::vector<float>& samples, int rate);
// Ogg Vorbis of interleaved samples (quality 0.4 unless given) with a fixed stream serial, so
// the same samples give the same file.
bool EncodeOgg(const std::vector<float>& samples, int rate, std::vector<uint8_t>& out, int channels = 1,
               float quality = 0.4f);
// The loop file of a stream looping over all of its samples.
std::string LoopInfo(int64_t loopStart, int64_t loopLength);
// A sound database: {"db": [{"Path": ..., "Type": ...}, ...]}, ids 0..count-1 all covered.
bool BuildDatabase(const picojson::array& rows, std::string& out, std::string* error);

// Writes every sound of the recipes under outRoot/sound/ and the databases DBOnMemory.json and
// DBStream.json beside them. Several recipes share the databases: their rows are joined (an id
// or a sound path given by two recipes is an error); each recipe renders at its own rate.
bool BuildRecipes(const std::vector<picojson::value>& recipes, const std::string& outRoot, std::string* error);
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error);
// sndgen -o OUTROOT RECIPE.json...
int Main(int argc, char** argv);

}  // namespace SndGen
