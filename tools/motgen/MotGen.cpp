/*
 * Turns motion recipes read as JSON into sectioned text motion files. Main loads one recipe after
 * another and hands it to BuildRecipe, which takes the entries in order: BuildMotion fills a
 * ModelWriter::Motion, and the text made from it is written under the output root. Inside
 * BuildMotion a bone becomes a node, each axis list under a group becomes a channel, and Keys
 * converts the key pairs to seconds and output units. Errors travel up as a false return with a
 * text that gains the file name on the way, and the first one ends the run.
 */
#include "MotGen.h"

#include <cmath>
#include <cstdio>

#include "GenJson.h"

namespace MotGen {

namespace {

// Radians per degree, the factor for rotation values: 90 degrees become about 1.5708.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Lets a caller report and leave in one statement; a null error pointer just drops the text.
bool Fail(std::string* error, const std::string& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

// Appends the keys of one channel: at 30 fps with kDegree as scale, [15, 5] gives time 0.5 and
// value 0.0873. An empty list fails. On failure out may already hold the keys before the bad one,
// so the caller must discard it.
bool Keys(const picojson::value& list, double fps, double scale, std::vector<ModelWriter::MotionKey>& out)
{
    if (!list.is<picojson::array>() || list.get<picojson::array>().empty()) {
        return false;
    }
    double last = -1.0;
    for (const picojson::value& key : list.get<picojson::array>()) {
        if (!key.is<picojson::array>()) {
            return false;
        }
        const picojson::array& k = key.get<picojson::array>();
        if (k.size() < 2 || k.size() > 3 || !k[0].is<double>() || !k[1].is<double>() ||
            (k.size() == 3 && !k[2].is<std::string>())) {
            return false;
        }
        const double frame = k[0].get<double>();
        // Equal frames pass; only a step back fails.
        if (frame < last) {
            return false;  // keys in frame order
        }
        last = frame;
        ModelWriter::MotionKey out1;
        out1.time = static_cast<float>(frame / fps);
        out1.value = static_cast<float>(k[1].get<double>() * scale);
        // Without a third item the key keeps the "Linear" default of MotionKey; the word itself is
        // not checked here.
        if (k.size() == 3) {
            out1.interpolation = k[2].get<std::string>();
        }
        out.push_back(out1);
    }
    return true;
}

}  // namespace

bool BuildMotion(const picojson::value& entry, ModelWriter::Motion& motion, std::string* error)
{
    const double fps = GenJson::Num(entry, "fps", 30.0);
    const double frames = GenJson::Num(entry, "frames", 0.0);
    // fps divides the key frames and the length below, so zero must not get past this test.
    if (fps <= 0.0 || frames <= 0.0) {
        return Fail(error, "fps and frames must be above 0");
    }
    // Clears what the caller's object held, since nodes are appended further down.
    motion = ModelWriter::Motion();
    // The take is named after the file's base name.
    std::string name = GenJson::Str(entry, "file", "");
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name;
    // "a/b_idle.anm" ends up as "b_idle".
    name = name.substr(name.rfind('/') + 1);
    motion.name = name.substr(0, name.rfind('.'));
    motion.fps = static_cast<float>(fps);
    motion.length = static_cast<float>(frames / fps);
    const picojson::value& bones = GenJson::Get(entry, "bones");
    if (!bones.is<picojson::object>()) {
        return Fail(error, "a motion holds \"bones\"");
    }
    // Maps a recipe group to the channel name prefix and value factor; only rotations change unit.
    static const struct {
        const char* group;
        const char* prefix;
        double scale;
    } kGroups[] = {{"trans", "Trans", 1.0}, {"rot", "Rotation", kDegree}, {"scale", "Scale", 1.0}};
    // picojson objects are std::map, so nodes come out in name order, not in recipe order.
    for (const auto& [name, bone] : bones.get<picojson::object>()) {
        if (!bone.is<picojson::object>()) {
            return Fail(error, name + ": a bone is an object");
        }
        ModelWriter::MotionNode node;
        node.name = name;
        node.type = "LimbNode";
        node.parent = GenJson::Str(bone, "parent", "RootNode");
        for (const auto& [group, channels] : bone.get<picojson::object>()) {
            // The parent name sits beside the channel groups and was read above.
            if (group == "parent") {
                continue;
            }
            const auto* known = &kGroups[0];
            for (; known != std::end(kGroups) && group != known->group; ++known) {
            }
            if (known == std::end(kGroups) || !channels.is<picojson::object>()) {
                return Fail(error, name + ": \"" + group + "\" is not rot, trans or scale");
            }
            for (const auto& [axis, keys] : channels.get<picojson::object>()) {
                if (axis != "x" && axis != "y" && axis != "z") {
                    return Fail(error, name + "." + group + ": axes are x, y and z");
                }
                ModelWriter::MotionChannel channel;
                // The axis is known to be x, y or z here, so the shift to upper case is sound:
                // "rot" with "x" gives "RotationX".
                channel.name = std::string(known->prefix) + static_cast<char>(axis[0] - 'a' + 'A');
                if (!Keys(keys, fps, known->scale, channel.keys)) {
                    return Fail(error, name + "." + group + "." + axis + ": keys are [frame, value] in frame order");
                }
                node.channels.push_back(channel);
            }
        }
        motion.nodes.push_back(node);
    }
    return true;
}

bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error)
{
    const picojson::array* motions = GenJson::Arr(recipe, "motions");
    if (!motions) {
        return Fail(error, "a recipe holds \"motions\"");
    }
    for (const picojson::value& entry : *motions) {
        const std::string file = GenJson::Str(entry, "file", "");
        if (file.empty()) {
            return Fail(error, "a motion names its file");
        }
        ModelWriter::Motion motion;
        if (!BuildMotion(entry, motion, error)) {
            *error = file + ": " + *error;
            return false;
        }
        // Files are written one by one, so those of earlier entries stay on disk when a later
        // entry fails.
        if (!GenJson::WriteText(outRoot + "/" + file, ModelWriter::WriteQzlMotion(motion), error)) {
            return false;
        }
    }
    return true;
}

// Exit status is 2 for a wrong command line, 1 at the first recipe that fails and 0 when all were
// written; recipes after a failing one are not read.
int Main(int argc, char** argv)
{
    if (argc < 4 || std::string(argv[1]) != "-o") {
        fputs("usage: motgen -o OUTROOT RECIPE.json...\n", stderr);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        picojson::value recipe;
        std::string error;
        if (!GenJson::Load(argv[i], recipe, &error) || !BuildRecipe(recipe, argv[2], &error)) {
            fprintf(stderr, "motgen: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace MotGen
