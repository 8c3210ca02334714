/*
 * Turns JSON recipes into the scene and water block files of stages. Main takes the recipes one
 * after another and passes each to BuildRecipe, which fills a block through BuildScn or BuildWat,
 * has StageWriter make the bytes and writes them below the output root. The small readers Member,
 * Colour and Floats treat an absent key as success and leave the field alone, so the block's
 * defaults remain. A value they refuse yields false and a reason, which stops the chain of reads
 * and then the run.
 */
#include "ScnGen.h"

#include <cstdio>
#include <cstdlib>

#include "GenJson.h"

namespace ScnGen {

namespace {

// Returns false in every case, so a caller can store the reason and leave in one statement. With a
// null error the reason is dropped.
bool Fail(std::string* error, const std::string& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

// One member: a number into a float or integer, a "#AARRGGBB" text into a colour.
template <typename T>
bool Member(const picojson::value& obj, const char* key, T& out, std::string* error)
{
    if (!GenJson::Has(obj, key)) {
        return true;
    }
    const picojson::value& v = GenJson::Get(obj, key);
    if (v.is<double>()) {
        // For an integer field the cast drops the fraction, so 3.7 is stored as 3.
        out = static_cast<T>(v.get<double>());
        return true;
    }
    return Fail(error, std::string(key) + " is a number");
}

bool Colour(const picojson::value& obj, const char* key, uint32_t& out, std::string* error)
{
    if (!GenJson::Has(obj, key)) {
        return true;
    }
    const std::string text = GenJson::Str(obj, key, "");
    char* end = nullptr;
    // strtoul runs only on a text of nine characters that starts with "#". Otherwise end stays
    // null, so the one test below catches both a wrong shape and a stray character. "#FFB0C8E0"
    // gives 0xFFB0C8E0, while "#12G45678" stops at the G and is refused.
    const unsigned long v = text.size() == 9 && text[0] == '#' ? strtoul(text.c_str() + 1, &end, 16) : 0;
    if (!end || *end != '\0') {
        return Fail(error, std::string(key) + " is \"#AARRGGBB\"");
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// A list shorter than N sets just the leading elements: [0, 1] changes elements 0 and 1 and the
// rest keep their defaults. Elements ahead of one that is not a number have already been stored
// when it fails.
template <size_t N>
bool Floats(const picojson::value& obj, const char* key, float (&out)[N], std::string* error)
{
    if (!GenJson::Has(obj, key)) {
        return true;
    }
    const picojson::array* list = GenJson::Arr(obj, key);
    if (!list || list->size() > N) {
        return Fail(error, std::string(key) + " is a list of at most " + std::to_string(N) + " numbers");
    }
    for (size_t i = 0; i < list->size(); ++i) {
        if (!(*list)[i].is<double>()) {
            return Fail(error, std::string(key) + " is a list of numbers");
        }
        out[i] = static_cast<float>((*list)[i].get<double>());
    }
    return true;
}

}  // namespace

// Starts from a fresh block so that nothing the caller left in b survives. The && chain stops at
// the first bad member, with the earlier ones already set.
bool BuildScn(const picojson::value& e, StageWriter::ScnBlock& b, std::string* error)
{
    b = StageWriter::ScnBlock();
    return Member(e, "flags", b.flags, error) && Member(e, "fogNear", b.fogNear, error) &&
           Member(e, "fogFar", b.fogFar, error) && Colour(e, "fogColor", b.fogColor, error) &&
           Member(e, "alphaRef", b.alphaRef, error) && Member(e, "minX", b.minX, error) &&
           Member(e, "maxX", b.maxX, error) && Member(e, "minY", b.minY, error) && Member(e, "maxY", b.maxY, error) &&
           Member(e, "upperHeight", b.upperHeight, error) && Member(e, "upperBlend", b.upperBlend, error) &&
           Colour(e, "upperColorTop", b.upperColorTop, error) &&
           Colour(e, "upperColorBottom", b.upperColorBottom, error) &&
           Member(e, "lowerHeight", b.lowerHeight, error) && Member(e, "lowerBlend", b.lowerBlend, error) &&
           Colour(e, "lowerColorTop", b.lowerColorTop, error) &&
           Colour(e, "lowerColorBottom", b.lowerColorBottom, error) && Floats(e, "stageParam", b.stageParam, error);
}

// Works like BuildScn, but the light colours here are lists of floats and not "#AARRGGBB" texts.
bool BuildWat(const picojson::value& e, StageWriter::WatBlock& b, std::string* error)
{
    b = StageWriter::WatBlock();
    return Member(e, "divisions", b.divisions, error) && Member(e, "width", b.width, error) &&
           Member(e, "depth", b.depth, error) && Member(e, "originX", b.originX, error) &&
           Member(e, "originZ", b.originZ, error) && Member(e, "height", b.height, error) &&
           Member(e, "waveSpeed", b.waveSpeed, error) &&
           Floats(e, "directionLightVector", b.directionLightVector, error) &&
           Floats(e, "directionLightColor", b.directionLightColor, error) &&
           Floats(e, "specularLightColor", b.specularLightColor, error) && Member(e, "envMap", b.envMap, error) &&
           Member(e, "uvRepeatU", b.uvRepeatU, error) && Member(e, "uvRepeatV", b.uvRepeatV, error) &&
           Member(e, "uvSpeedU", b.uvSpeedU, error) && Member(e, "uvSpeedV", b.uvSpeedV, error) &&
           Member(e, "uv2SpeedU", b.uv2SpeedU, error) && Member(e, "uv2SpeedV", b.uv2SpeedV, error) &&
           Member(e, "fresnelScale0", b.fresnelScale0, error) && Member(e, "fresnelScale1", b.fresnelScale1, error) &&
           Member(e, "specularForce", b.specularForce, error) && Member(e, "normalMap", b.normalMap, error);
}

bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error)
{
    const picojson::array* stages = GenJson::Arr(recipe, "stages");
    if (!stages) {
        return Fail(error, "a recipe holds \"stages\"");
    }
    for (const picojson::value& stage : *stages) {
        // Both kinds are optional and independent; a stage with neither key writes nothing.
        for (const char* kind : {"scn", "wat"}) {
            if (!GenJson::Has(stage, kind)) {
                continue;
            }
            const picojson::value& entry = GenJson::Get(stage, kind);
            const std::string file = GenJson::Str(entry, "file", "");
            if (file.empty()) {
                return Fail(error, std::string(kind) + " names its file");
            }
            std::vector<uint8_t> bytes;
            // The first letter is enough to tell "scn" from "wat"; a further kind would need a
            // test of its own.
            if (kind[0] == 's') {
                StageWriter::ScnBlock block;
                if (!BuildScn(entry, block, error)) {
                    // The new text is put together before Fail assigns it, so reading *error while
                    // replacing it works.
                    return Fail(error, file + ": " + *error);
                }
                bytes = StageWriter::WriteScn(block);
            } else {
                StageWriter::WatBlock block;
                if (!BuildWat(entry, block, error)) {
                    return Fail(error, file + ": " + *error);
                }
                bytes = StageWriter::WriteWat(block);
            }
            // Files are written as the loop goes, so those finished before a failure stay on disk.
            if (!GenJson::WriteFile(outRoot + "/" + file, bytes, error)) {
                return false;
            }
        }
    }
    return true;
}

// Returns 2 for wrong usage, 1 when a recipe cannot be loaded or built, and 0 otherwise. The
// argument count is tested first because argv[1] is read right after it.
int Main(int argc, char** argv)
{
    if (argc < 4 || std::string(argv[1]) != "-o") {
        fputs("usage: scngen -o OUTROOT RECIPE.json...\n", stderr);
        return 2;
    }
    // A recipe is loaded and built before the next one is opened, so a bad second recipe leaves
    // the first one's files in place.
    for (int i = 3; i < argc; ++i) {
        picojson::value recipe;
        std::string error;
        if (!GenJson::Load(argv[i], recipe, &error) || !BuildRecipe(recipe, argv[2], &error)) {
            fprintf(stderr, "scngen: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace ScnGen
