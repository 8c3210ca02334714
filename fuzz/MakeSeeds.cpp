// Writes the seed inputs of every fuzz target, each made by the project's own writers (pack
// writer, script assembler, model, stage, effect, sound and texture generators, the game's
// record writers): make_seeds OUTDIR writes OUTDIR/<target>/<name>.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <picojson.h>

#include "Action/Chr/ChrFacial.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "Config/Savehead.h"
#include "Config/SystemData.h"
#include "Core/QZLSystem.h"
#include "Eftc.h"
#include "GCtrl.h"
#include "ModelWriter.h"
#include "QZPackWriter.h"
#include "QzsAsm.h"
#include "SndGen.h"
#include "StageWriter.h"
#include "TexImage.h"
#include "TexLayouts.h"
#include "XwmaWriter.h"
#include "win/WinKernel.h"

namespace {

typedef std::vector<uint8_t> Bytes;

std::string s_out;
// Counts what went wrong. The generators report a problem, add to this and carry on, so one run
// lists every broken seed; main turns a count above zero into exit code 1.
int s_failures = 0;

// The result of mkdir is ignored because the folder exists from the second seed of a target on. If
// it could not be made at all, the stream fails to open and the check after the write counts it.
// Only one folder level is created, so neither target nor name may hold a further path, and s_out
// must exist already.
void Put(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const std::string folder = s_out + "/" + target;
    mkdir(folder.c_str(), 0755);
    std::ofstream file(folder + "/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        fprintf(stderr, "make_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
        ++s_failures;
    }
}

// Copies by iterator, so a text with NUL bytes inside keeps its full length.
void Put(const std::string& target, const std::string& name, const std::string& text)
{
    Put(target, name, Bytes(text.begin(), text.end()));
}

// Fills the whole block with the first byte, then overwrites all but the front: Prefixed(1, {5,
// 6}) gives {1, 5, 6}. The facial and record seeds use that byte to tell the target which kind of
// data follows.
Bytes Prefixed(uint8_t first, const Bytes& rest)
{
    Bytes out(rest.size() + 1, first);
    std::copy(rest.begin(), rest.end(), out.begin() + 1);
    return out;
}

// A file that cannot be opened counts as a failure and yields an empty string. For an effect, the
// JSON parser then rejects the empty text, so the same missing file is reported a second time.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file) {
        fprintf(stderr, "make_seeds: cannot read %s\n", path.c_str());
        ++s_failures;
    }
    return text.str();
}

Bytes Script(const std::string& source)
{
    // A source that does not assemble is counted but still returned as far as it got, so callers
    // need no error path of their own; the exit code tells that the seeds are not to be used.
    qzsasm::Result result = qzsasm::Assemble(source);
    if (!result.ok) {
        fprintf(stderr, "make_seeds: %s\n", result.ErrorText().c_str());
        ++s_failures;
    }
    return qzsasm::Complement(result.code);
}

ModelWriter::Vec3 V3(float x, float y, float z)
{
    ModelWriter::Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// One triangle on two bones, the least that puts an entry into each list the writer is given here:
// textures, materials, bones, meshes, polygons, colours and weights. The entries refer to each
// other by index (material to texture, polygon to material) or by name (bone to parent, weight to
// bone), so renaming or reordering one means changing the other.
ModelWriter::QzlModel SectionedModel()
{
    ModelWriter::QzlModel model;
    model.textures = {{"diffuse", "white.png"}};
    ModelWriter::QzlMaterial material;
    material.name = "skin";
    material.textureIndices = {0};
    model.materials = {material};
    ModelWriter::QzlBone hip;
    hip.name = "hip";
    ModelWriter::QzlBone hand;
    hand.name = "hand";
    hand.parent = "hip";
    hand.translation = V3(0, 1, 0);
    model.bones = {hip, hand};
    ModelWriter::QzlMesh mesh;
    mesh.name = "body";
    mesh.positions = {V3(-0.5f, 0, 0), V3(0.5f, 0, 0), V3(-0.5f, 2, 0)};
    mesh.normals = {V3(0, 0, -1), V3(0, 0, -1), V3(0, 0, -1)};
    mesh.texCoords = {{0, 1}, {1, 1}, {0, 0}};
    ModelWriter::QzlPolygon polygon;
    polygon.materials = {0};
    // Positions and texture coordinates use the same index order, which keeps each corner paired
    // with its own coordinate: corner 2 sits at (-0.5, 2) and takes (0, 0).
    polygon.positions = {0, 2, 1};
    polygon.texCoordIndices = {0, 2, 1};
    // One colour per corner. The casts are needed because values with the top byte set do not fit
    // a signed 32-bit integer, and list initialization refuses to narrow them.
    polygon.colours = {static_cast<int32_t>(0xFFFF0000u), static_cast<int32_t>(0xFF00FF00u),
                       static_cast<int32_t>(0xFF0000FFu)};
    mesh.polygons = {polygon};
    // The numbers are positions in the mesh: 0 and 1 follow the hip and 2, the top corner, follows
    // the hand. Each vertex ends up with a total weight of 1.
    mesh.weights = {{"hip", {{0, 1.0f}, {1, 1.0f}}}, {"hand", {{2, 1.0f}}}};
    model.meshes = {mesh};
    return model;
}

ModelWriter::QzmModel BlockModel()
{
    ModelWriter::QzmModel model;
    model.textures = {{"diffuse", "white.png"}};
    ModelWriter::QzmNode bone;
    bone.name = "hip";
    bone.type = "Skelton";
    ModelWriter::QzmNode mesh;
    mesh.name = "body";
    mesh.positions = {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0)};
    mesh.normals = {V3(0, 0, -1), V3(0, 0, -1), V3(0, 0, -1)};
    ModelWriter::QzmPolygon polygon;
    polygon.textures = {"diffuse"};
    polygon.materials = {"skin"};
    polygon.hasUv = true;
    mesh.polygons = {polygon};
    // Vertex 1 gets only 0.5 in total, unlike the other two, so this seed also carries a vertex
    // whose weights do not add up to 1.
    mesh.skins = {{"cluster", "hip", {{0, 1.0f}, {1, 0.5f}, {2, 1.0f}}}};
    model.nodes = {bone, mesh};
    return model;
}

ModelWriter::PmdModel PmdModel()
{
    ModelWriter::PmdModel model;
    model.name = "seed";
    model.comment = "seed";
    for (int i = 0; i < 3; ++i) {
        ModelWriter::PmdVertex vertex;
        // The comparisons turn into 0 or 1, giving the corners (0, 0), (1, 0) and (0, 1).
        vertex.position = V3(static_cast<float>(i == 1), static_cast<float>(i == 2), 0);
        vertex.bones[1] = 1;
        // In PMD the weight is the first bone's share in percent, so the second bone, number 1,
        // gets the remaining 40.
        vertex.weight = 60;
        model.vertices.push_back(vertex);
    }
    model.indices = {0, 1, 2};
    ModelWriter::PmdMaterial material;
    material.faceIndexCount = 3;
    material.texture = "white.png";
    model.materials = {material};
    ModelWriter::PmdBone root;
    root.name = "center";
    ModelWriter::PmdBone child;
    child.name = "head";
    // An index into the bone list below, where the root comes first; putting another bone ahead of
    // it would change the parent.
    child.parent = 0;
    child.head = V3(0, 1, 0);
    model.bones = {root, child};
    return model;
}

// Builds one motion in two time scales: 30 long with a "Skelton" node for WriteQzaMotion, or 1
// long with a "LimbNode" for WriteQzlMotion. Every channel runs from a default key to the value 1
// at the end of the motion, so the last key always lies exactly on the motion's length.
ModelWriter::Motion MotionOf(bool frames)
{
    ModelWriter::Motion motion;
    motion.length = frames ? 30.0f : 1.0f;
    ModelWriter::MotionNode node;
    node.name = "hip";
    node.type = frames ? "Skelton" : "LimbNode";
    const float end = frames ? 30.0f : 1.0f;
    const char* const channels[] = {"TransX", "RotationY", "ScaleZ", "QuatW"};
    for (const char* name : channels) {
        ModelWriter::MotionChannel channel;
        channel.name = name;
        ModelWriter::MotionKey first;
        ModelWriter::MotionKey last;
        last.time = end;
        last.value = 1.0f;
        // One of the four channels is cubic and the others are linear, so a single motion holds
        // both kinds. Only the last key is set; the first keeps its default interpolation.
        last.interpolation = strcmp(name, "ScaleZ") == 0 ? "Cubic" : "Linear";
        channel.keys = {first, last};
        node.channels.push_back(channel);
    }
    motion.nodes = {node};
    return motion;
}

void PackSeeds()
{
    const std::string motion = ModelWriter::WriteQzaMotion(MotionOf(true));
    const std::vector<QZPack::Entry> entries = {
        {"data/script/a.qzs", Script(".header 1, 4, 16\n    end\n")},
        {"data/motion/a.qza", Bytes(motion.begin(), motion.end())},
        {"data/text/a.txt", Bytes{'t', 'x', 't'}},
    };
    // Both packs hold the same three entries and differ only in the scramble flag, so each way of
    // reading a pack starts from equal contents.
    for (bool scramble : {false, true}) {
        Bytes pack;
        std::string error;
        if (!QZPack::Build(entries, scramble, pack, &error)) {
            fprintf(stderr, "make_seeds: pack: %s\n", error.c_str());
            ++s_failures;
        }
        Put("pack", scramble ? "scrambled.qzp" : "plain.qzp", pack);
    }
}

void ScriptSeeds()
{
    Put("qzs", "one.qzs", Script(".header 1, 4, 16\n    end\n"));
    // Holds a second entry point: the label "other" is named by the start instruction and has a
    // wait and an end of its own, while one.qzs ends at once.
    Put("qzs", "threads.qzs", Script(".header 2, 4, 32\n    start 2, other\n    end\nother: wait 1\n    end\n"));
}

// Character tables: a head of the four tables' offsets and a seed, then the script file.
void ChrTableSeed(const std::string& name, const std::string& source)
{
    // The tables are assembled behind a script that ends immediately, in one pass, so their labels
    // have offsets within the same code and the rows may refer to labels such as combo0 or roll.
    qzsasm::Result result = qzsasm::Assemble(".header 1, 4, 16\n    end\n" + source);
    if (!result.ok) {
        fprintf(stderr, "make_seeds: %s: %s\n", name.c_str(), result.ErrorText().c_str());
        ++s_failures;
    }
    Bytes out;
    // Writes a word with its lowest byte first: 0x12345678 becomes 78 56 34 12.
    auto put = [&out](uint32_t word) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    };
    // Four offsets and the word after them make a head of 20 bytes. Their order is fixed by the
    // format of this target's input, so a new table belongs neither between them nor before them
    // without changing the target too.
    for (const char* label : {"acts", "combos", "spatks", "skills"}) put(result.LabelOffset(label));
    put(7);  // the seed of the frames' input words
    const Bytes file = qzsasm::Complement(result.code);
    out.insert(out.end(), file.begin(), file.end());
    Put("chrtable", name, out);
}

void ChrTableSeeds()
{
    // Rows of the action table, a two-hit combo, a rolled special and an air-once one.
    ChrTableSeed("heroine.bin", R"(
acts:
    .word 1, 0, 0x10, 0, 0x40, -1, -1, 100
    .word 0, 0, 0x20, 0, 0, -1, -1, 120
    .word 0x20000, 0x9, 0x80, 0, 0, -1, -1, 130
    .word -1
combo0:
    .word 8, 1, 100
    .word 2, 0, 20, 5
    .word 4, 1, 0x10, 0x10
    .word 0, 101
    .word 8, 2, 101, 102
    .word 5, 1, 0x10, 0x10, 0x3, 0x1
    .word 1, 102, 3
    .word 24
combos:
    .word combo0, -1
roll:
    .word 2, 20, 1, 0, 0xF, 8
    .word 4, 10
    .word 3, 10, 1, 1, 0x10, 0x10
    .word 0, 200, 30
    .word 29
aironce:
    .word 3, -1, 1, 1, 0x20, 0x20
    .word 0, 210, 30
    .word 29
spatks:
    .word 0, 0, roll
    .word 0x400010, 0, aironce
    .word -1
skills:
    .word 0, 0, roll
    .word 0, 0, aironce
)");
    // Programs that must stop: a jump of 0 words, an undefined code, one running off the end.
    ChrTableSeed("runaway.bin", R"(
acts:
    .word 1, 0, 0x10, 0, 0, -1, -1, 100
zerojump:
    .word 13, 26, 0
undefined:
    .word 13, 27
spin:
    .word 13, 26, -1
bad:
    .word 15, 25, 0
combos:
    .word bad, tail, -1
spatks:
    .word 0x100000, 0, zerojump
    .word 0x100000, 0, undefined
    .word 0x100000, 0, spin
    .word 0x100000, 0, tail
tail:
    .word 15, 16
)");
}

void TextScriptSeeds()
{
    // Mixes the kinds of argument a call may carry (a whole number, a negative one, a fraction and
    // a quoted text) and has both a wait of 30 and one of 0.
    Put("stx", "wait.stx", "s_wait(30);\nfirst(1, -2, 3.5, \"text\");\ns_wait(0);\nsecond();\ns_stop();\n");
    // Covers what the first seed lacks: both comment forms, two labels, a loop pair and a last
    // line that names the label at the top.
    Put("stx", "labels.stx",
        "// note\n/* block */\ngo:\ncmd(4);\ns_wait(2);\ns_loop(3);\nw();\ns_loopend();\nsub:\ns_print(\"sub\");\n"
        "s_bra(\"go\");\n");
}

void ModelSeeds()
{
    Put("model", "sectioned.mdl", ModelWriter::WriteQzlModel(SectionedModel()));
    Put("model", "block.qzm", ModelWriter::WriteQzmModel(BlockModel()));
    Put("model", "model.pmd", ModelWriter::WritePmd(PmdModel()));
    // The texture field as editors write it, with a sphere map beside the texture.
    ModelWriter::PmdModel sphere = PmdModel();
    sphere.materials[0].texture = "white.png*metal.sph";
    Put("model", "sphere.pmd", ModelWriter::WritePmd(sphere));
    Put("motion", "sectioned.mot", ModelWriter::WriteQzlMotion(MotionOf(false)));
    Put("motion", "frames.qza", ModelWriter::WriteQzaMotion(MotionOf(true)));
    ModelWriter::VmdMotion vmd;
    vmd.model = "seed";
    ModelWriter::VmdKey first;
    first.bone = "center";
    ModelWriter::VmdKey last;
    last.bone = "center";
    last.frame = 30;
    last.position = V3(0, 1, 0);
    // In VMD order (x, y, z, w) this is a quarter turn about the Y axis, as the sine and cosine of
    // 45 degrees are both 0.7071.
    last.rotation = {0, 0.7071f, 0, 0.7071f};
    vmd.keys = {first, last};
    Put("motion", "motion.vmd", ModelWriter::WriteVmd(vmd));
    // Two tracks, each out of time order, as saved motions come.
    ModelWriter::VmdKey head = last;
    // Copied from the other bone's last key, so it keeps that position and rotation; only the bone
    // and the frame change.
    head.bone = "head";
    head.frame = 45;
    ModelWriter::VmdKey headFirst = first;
    headFirst.bone = "head";
    vmd.keys = {last, first, head, headFirst};
    Put("motion", "unordered.vmd", ModelWriter::WriteVmd(vmd));
}

void ImageSeeds()
{
    TexGen::Image image(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Dividing by 3 makes the first two channels reach exactly 1 at the far edges of the
            // 4x4 picture, and by 6 makes the last run from 0 in one corner to 1 in the opposite
            // one. No two pixels are alike, so a swapped or flipped picture can be told apart.
            image.At(x, y) = TexGen::Colour{x / 3.0f, y / 3.0f, 0.5f, (x + y) / 6.0f};
        }
    }
    Put("image", "small.png", TexGen::EncodePNG(image));
    Put("image", "small.dds", TexGen::EncodeDDS(image, false));
    Put("image", "mips.dds", TexGen::EncodeDDS(image, true));
    std::vector<uint32_t> argb(16);
    for (size_t i = 0; i < argb.size(); ++i) {
        // Opaque dark greys, one step brighter per pixel: pixel 5 is 0xFF050505 and pixel 15 is
        // 0xFF0F0F0F.
        argb[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x101010u);
    }
    Put("image", "small.tga", TexGen::WriteTga(4, 4, argb));

    // One palette picture in the layouts other programs write: runs, black stretches (jumped
    // over in run-length data), a transparent entry, and black past a short palette.
    TexGen::PalettePicture picture;
    // An odd width makes the row padding matter. A BMP row fills up to a multiple of four bytes,
    // so 7 pixels take 7 + 1 bytes at 8 bits and 21 + 3 at 24 bits, and at 4 bits the last half
    // byte stays unused.
    picture.width = 7;
    picture.height = 4;
    // Entry 3 has an alpha of 0 and is the transparent one; entry 7 is black and comes last, so a
    // layout with only 7 palette entries leaves out exactly that colour. Moving black elsewhere
    // would break the short-palette seeds.
    picture.palette = {0xFFFF0000, 0xFF08FF00, 0xFF1000FF, 0x004284C5, 0xFFF7F708, 0xFF19E6E6, 0xFFEF21EF, 0xFF000000};
    // Rows of 7, 28 indices in all. There are runs of three, an alternating 5, 6, 5, 6, which a
    // 4-bit run can express as one pair, and black both inside a row and at its end.
    picture.indices = {0, 0, 0, 1, 2, 3, 4,  //
                       5, 6, 5, 6, 7, 7, 7,  //
                       3, 7, 7, 1, 1, 1, 2,  //
                       4, 5, 6, 0, 1, 2, 3};
    using TexGen::BmpLayout;
    // Each row sets only what differs from the layout's defaults. Designated initializers have to
    // follow the order in which the fields are declared, so a new one must be put in its place.
    const struct {
        const char* name;
        BmpLayout layout;
    } bmps[] = {
        {"pal8.bmp", {.bits = 8}},
        {"pal4-topdown.bmp", {.bits = 4, .topDown = true}},
        {"pal8-short.bmp", {.bits = 8, .paletteEntries = 7}},
        {"os2-short.bmp", {.bits = 8, .os2 = true, .paletteEntries = 7}},
        {"rle8.bmp", {.bits = 8, .coding = BmpLayout::RLE8, .skipBlack = true}},
        {"rle4.bmp", {.bits = 4, .coding = BmpLayout::RLE4, .skipBlack = true}},
        {"rgb16-table.bmp", {.bits = 16, .paletteEntries = 8}},
        {"fields16-alpha.bmp", {.bits = 16, .coding = BmpLayout::BITFIELDS, .alphaMask = true}},
        {"rgb24-topdown.bmp", {.bits = 24, .topDown = true}},
        {"rgb32-pad.bmp", {.bits = 32, .padByte = 0x7F}},
        {"fields32.bmp", {.bits = 32, .coding = BmpLayout::BITFIELDS}},
    };
    for (const auto& bmp : bmps) {
        Put("image", bmp.name, TexGen::WriteBmp(picture, bmp.layout));
    }
    using TexGen::TgaLayout;
    // The origin holds two bits of the TGA descriptor: 0x10 stores rows from right to left and
    // 0x20 from top to bottom. So 0x00 starts at the bottom left, 0x10 at the bottom right and
    // 0x30 at the top right.
    const struct {
        const char* name;
        TgaLayout layout;
    } tgas[] = {
        {"right-origin.tga", {.origin = 0x10}},
        {"rle24-bottom.tga", {.bits = 24, .origin = 0x00, .runLength = true}},
        {"rle-across-rows.tga", {.origin = 0x00, .runLength = true, .runsAcrossRows = true}},
        {"mapped-rle.tga", {.kind = TgaLayout::MAPPED, .bits = 8, .mapBits = 24, .runLength = true}},
        {"mapped16.tga", {.kind = TgaLayout::MAPPED, .bits = 8, .mapBits = 16, .idLength = 5}},
        {"argb1555.tga", {.bits = 16, .origin = 0x30}},
        {"grey-alpha.tga", {.kind = TgaLayout::GREY, .bits = 16, .runLength = true}},
    };
    for (const auto& tga : tgas) {
        Put("image", tga.name, TexGen::WriteTga(picture, tga.layout));
    }
    // Colour types 0, 2 and 3 are grey, RGB and palette, the three for which PNG allows a tRNS
    // chunk; type 6 has an alpha channel of its own, so the interlaced seed sets no key.
    Put("image", "grey-trns.png", TexGen::WritePng(picture, {.colourType = 0, .key = true}));
    Put("image", "rgb-trns.png", TexGen::WritePng(picture, {.colourType = 2, .key = true}));
    Put("image", "palette-trns.png", TexGen::WritePng(picture, {.colourType = 3, .key = true}));
    Put("image", "interlaced.png", TexGen::WritePng(picture, {.colourType = 6, .interlaced = true}));
    Put("image", "rgb16.png", TexGen::WritePng(picture, {.colourType = 2, .sixteen = true}));
    // This file and the progressive one are kept in variables because the damaged JPEG seeds
    // further down are cut from them.
    const Bytes baseline = TexGen::WriteJpeg(picture, {});
    Put("image", "baseline.jpg", baseline);
    const Bytes progressive = TexGen::WriteJpeg(picture, {.progressive = true});
    Put("image", "progressive.jpg", progressive);
    Put("image", "cmyk.jpg", TexGen::WriteJpeg(picture, {.cmyk = true}));
    Bytes grey = TexGen::WriteJpeg(picture, {.grey = true});
    // Has to be written before the search below, which changes the same bytes to make the damaged
    // seed.
    Put("image", "grey.jpg", grey);
    Put("image", "p8.dds", TexGen::WriteDds(picture, TexGen::DdsLayout::P8));
    Put("image", "l8.dds", TexGen::WriteDds(picture, TexGen::DdsLayout::L8));
    Put("image", "a8l8.dds", TexGen::WriteDds(picture, TexGen::DdsLayout::A8L8));

    // Files that once harmed the loader: a scan naming an AC table no DHT defines, a 16-bit PGM,
    // a PPM one byte short, a TGA whose ID field runs past the end, and other formats' headers.
    for (size_t i = 0; i + 9 < grey.size(); ++i) {
        if (grey[i] == 0xFF && grey[i + 1] == 0xDA) {  // SOS: the one component's tables 0 and 0 become 0 and 1
            // After the two marker bytes come two of length, the component count and the
            // component's id, so its table byte is the seventh, at i + 6. The high half selects
            // the DC table and the low half the AC table: 0x01 means DC 0 and AC 1.
            grey[i + 6] = 0x01;
            break;
        }
    }
    Put("image", "undefined-ac-table.jpg", grey);
    Bytes pgm = {'P', '5', '\n', '4', ' ', '4', '\n', '6', '5', '5', '3', '5', '\n'};
    // A maximum of 65535 takes two bytes a sample, so 4 x 4 samples need 32 bytes and the file is
    // complete.
    pgm.resize(pgm.size() + 32, 0x80);
    Put("image", "grey16.pgm", pgm);
    Bytes ppm = {'P', '6', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n'};
    // 2 x 2 pixels of three bytes need 12.
    ppm.resize(ppm.size() + 11, 0x40);
    Put("image", "short.ppm", ppm);
    Bytes idPastEnd = TexGen::WriteTga(picture, {.idLength = 200});
    // The 18-byte header and the declared ID of 200 bytes would reach to 218, so the cut at 100
    // falls inside the ID.
    idPastEnd.resize(100);
    Put("image", "id-past-end.tga", idPastEnd);
    // These headers contain NUL bytes, so their length comes from sizeof, less the one the literal
    // adds at its end; building them as plain C strings would stop at the first zero.
    static const char kGif[] = "GIF89a\x04\0\x04\0\x80\0\0";
    static const char kPsd[] = "8BPS\0\x01\0\0\0\0\0\0\0\x03";
    Put("image", "header.gif", Bytes(kGif, kGif + sizeof(kGif) - 1));
    Put("image", "header.psd", Bytes(kPsd, kPsd + sizeof(kPsd) - 1));
    Put("image", "header.hdr", std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n"));
    // A run-length bitmap whose few bytes declare the largest picture: the budget refuses it.
    TexGen::PalettePicture dot;
    dot.width = 1;
    dot.height = 1;
    dot.palette = {0xFFFF0000};
    dot.indices = {0};
    Bytes huge = TexGen::WriteBmp(dot, {.bits = 8, .coding = BmpLayout::RLE8});
    // Patches the width at offset 18 and the height at 22, each four bytes with the lowest first,
    // so 16384 is stored as 00 40 00 00. The run-length data still describes a single pixel, while
    // the header claims 16384 x 16384, about 268 million.
    for (int i = 0; i < 4; ++i) {
        huge[18 + i] = static_cast<uint8_t>(16384u >> (8 * i));
        huge[22 + i] = static_cast<uint8_t>(16384u >> (8 * i));
    }
    Put("image", "huge-rle8.bmp", huge);

    // Damaged and foreign files that say why: run-length data cut short, a JPEG cut and then
    // ended by its marker, a progressive one cut in the tables between two scans (it shows the
    // first) and one cut right after its first scan, a JPEG without its end marker (it draws
    // whole) and one with a marker libjpeg does not know after its scan, progressive ones with
    // bytes or an unknown marker after their last scan or bytes for their end marker, a
    // colour-mapped TGA whose map lies aside from its indices, cursors whole and cut in their
    // bitmap header, an AVIF, an MP4 and an ftyp box of many brands.
    Bytes rleCut = TexGen::WriteTga(picture, {.bits = 24, .origin = 0x00, .runLength = true});
    rleCut.resize(rleCut.size() / 2);
    Put("image", "rle-cut.tga", rleCut);
    Bytes ended(baseline.begin(), baseline.begin() + static_cast<long>(baseline.size() * 3 / 4));
    ended.insert(ended.end(), {0xFF, 0xD9});
    Put("image", "ended-early.jpg", ended);
    // Returns the offset of the first marker with this code at or after from, or the offset of the
    // last byte when there is none. Within scan data an FF is followed by 00 or a restart code, so
    // picture data cannot pass for the codes looked up here.
    auto marker = [&](uint8_t code, size_t from) {
        while (from + 1 < progressive.size() && !(progressive[from] == 0xFF && progressive[from + 1] == code)) {
            ++from;
        }
        return from;
    };
    // The inner search starts behind the two-byte start marker and finds the first scan; the outer
    // one goes on from there to the next Huffman table. That is the boundary between the first
    // scan and what the second one needs.
    const size_t tables = marker(0xC4, marker(0xDA, 2));
    // Six bytes into the table segment: its marker, its length, the table's class byte and the
    // first of its sixteen counts. The segment therefore breaks off in the middle of the counts.
    Put("image", "cut-between-scans.jpg",
        Bytes(progressive.begin(), progressive.begin() + static_cast<long>(tables + 6)));
    Put("image", "first-scan-only.jpg", Bytes(progressive.begin(), progressive.begin() + static_cast<long>(tables)));
    // The end marker FF D9 is the last two bytes, so this offset keeps everything before it. The
    // progressive picture is handled the same way below.
    const long endMarker = static_cast<long>(baseline.size()) - 2;
    Put("image", "no-end-marker.jpg", Bytes(baseline.begin(), baseline.begin() + endMarker));
    Bytes unknownMarker(baseline.begin(), baseline.begin() + endMarker);
    unknownMarker.insert(unknownMarker.end(), {0xFF, 0x02, 0xFF, 0xD9});
    Put("image", "unknown-marker-after-scan.jpg", unknownMarker);
    const long progressiveEnd = static_cast<long>(progressive.size()) - 2;
    const struct {
        const char* name;
        Bytes tail;
    } afterLastScan[] = {
        // More bytes than the decoder reads ahead of its bits.
        {"bytes-after-last-scan.jpg", {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xD9}},
        {"bytes-for-end-marker.jpg", {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78}},
        {"unknown-marker-after-last-scan.jpg", {0xFF, 0x02, 0xFF, 0xD9}},
    };
    for (const auto& file : afterLastScan) {
        // The tail takes the place of the end marker, which is why a tail that wants one has to
        // bring its own FF D9.
        Bytes bytes(progressive.begin(), progressive.begin() + progressiveEnd);
        bytes.insert(bytes.end(), file.tail.begin(), file.tail.end());
        Put("image", file.name, bytes);
    }
    Bytes mapAside = TexGen::WriteTga(picture, {.kind = TgaLayout::MAPPED, .bits = 8, .runLength = true});
    // Byte 3 is the low byte of the map's first index. The map then covers the indices from 200
    // up, while the pixels use 0 to 7.
    mapAside[3] = 200;
    Put("image", "map-aside.tga", mapAside);
    // One 32 x 32 entry whose bitmap is declared as 0x130 = 304 bytes at offset 22, right behind
    // the 6-byte head and the 16-byte entry. The 40 there is the size field of a bitmap header;
    // the cut at 24 below leaves two of its four bytes.
    const Bytes cursor = {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 0, 0, 0, 0, 0x30, 1, 0, 0, 22, 0, 0, 0, 40, 0, 0, 0};
    Put("image", "cursor.cur", cursor);
    Put("image", "cut-in-bitmap-header.cur", Bytes(cursor.begin(), cursor.begin() + 24));
    // The first four bytes are the box's own size, highest byte first and in octal: 034 is 28,
    // which is 16 bytes of size, type, main brand and version plus three brands of four. In the
    // MP4 header below, 030 is 24, with two brands.
    static const char kAvif[] = "\0\0\0\034ftypavif\0\0\0\0avifmif1miaf";
    Put("image", "header.avif", Bytes(kAvif, kAvif + sizeof(kAvif) - 1));
    static const char kMp4[] = "\0\0\0\030ftypisom\0\0\2\0isommp41";
    Put("image", "header.mp4", Bytes(kMp4, kMp4 + sizeof(kMp4) - 1));
    Bytes brands(kMp4, kMp4 + sizeof(kMp4) - 1);
    for (int i = 0; i < 100; ++i) {
        brands.insert(brands.end(), {'i', 's', 'o', static_cast<uint8_t>('0' + i % 10)});
    }
    brands.insert(brands.end(), {'a', 'v', 'i', 'f'});
    // The box size has to follow the added brands: 24 + 100 * 4 + 4 = 428 = 0x1AC, stored as 01 AC
    // in the two low bytes. The telling brand "avif" comes last, so it is found only by a reader
    // that goes through the whole list.
    brands[2] = static_cast<uint8_t>(brands.size() >> 8);
    brands[3] = static_cast<uint8_t>(brands.size());
    Put("image", "many-brands.mp4", brands);
}

void SoundSeeds()
{
    std::vector<float> samples(400);
    for (size_t i = 0; i < samples.size(); ++i) {
        // A sawtooth of ten periods, 40 samples each, running from -0.5 to 0.475 and so staying
        // clear of clipping.
        samples[i] = static_cast<float>((i % 40) / 20.0 - 1.0) * 0.5f;
    }
    Put("wav", "short.wav", SndGen::EncodeWav(samples, 22050));
    Bytes ogg;
    if (!SndGen::EncodeOgg(samples, 22050, ogg)) {
        fprintf(stderr, "make_seeds: ogg\n");
        ++s_failures;
    }
    Put("ogg", "short.ogg", ogg);
    // xWMA: a short tone, mono and stereo (a few packets each).
    for (int channels = 1; channels <= 2; ++channels) {
        std::vector<float> tone(3000 * channels);
        for (size_t i = 0; i < tone.size(); ++i) {
            // The samples are interleaved, and the integer division gives both channels of a frame
            // the same value: in stereo, samples 6 and 7 both belong to frame 3. Either file thus
            // lasts 3000 frames.
            tone[i] = static_cast<float>(0.4 * std::sin(static_cast<double>(i / channels) * 0.09));
        }
        XwmaWriter::Stream stream;
        if (!XwmaWriter::Encode(tone, 32000, channels, 64000, stream)) {
            fprintf(stderr, "make_seeds: xwma\n");
            ++s_failures;
        }
        Put("xwma", channels == 1 ? "mono.xwma" : "stereo.xwma", XwmaWriter::File(stream));
    }
    Put("sli", "loop.sli", SndGen::LoopInfo(100, 300));
    Put("sli", "marked.sli", "#2.00\nFrom=400\nTo=100\n");
    // A stream with its loop file: the text's length, the text, the Ogg file.
    for (const auto& loop : {std::make_pair("loop.bin", SndGen::LoopInfo(100, 200)),
                             std::make_pair("marked.bin", std::string("#2.00\nFrom=300\nTo=50\n"))}) {
        // The length takes two bytes, lowest first. For marked.bin the text has 21 characters, so
        // the stream starts with 21, 0 and the Ogg data begins at byte 23.
        Bytes stream(2 + loop.second.size() + ogg.size());
        stream[0] = static_cast<uint8_t>(loop.second.size());
        stream[1] = static_cast<uint8_t>(loop.second.size() >> 8);
        std::copy(loop.second.begin(), loop.second.end(), stream.begin() + 2);
        std::copy(ogg.begin(), ogg.end(), stream.begin() + 2 + static_cast<long>(loop.second.size()));
        Put("stream", loop.first, stream);
    }
    picojson::value rows;
    const std::string err = picojson::parse(
        rows, "[{\"ids\": [0, 2], \"path\": \"se/hit\", \"type\": \"SE\"}, {\"id\": 3, \"path\": \"bgm/a\", \"type\": \"BGM\"}]");
    std::string database;
    std::string error;
    // The order of the tests matters: the rows are taken as an array only after the parser has
    // reported no error. One row has an "ids" list and the other a single "id", so both spellings
    // reach the database.
    if (!err.empty() || !SndGen::BuildDatabase(rows.get<picojson::array>(), database, &error)) {
        fprintf(stderr, "make_seeds: database: %s%s\n", err.c_str(), error.c_str());
        ++s_failures;
    }
    Put("sounddb", "db.json", database);
}

void EffectSeeds(const std::string& sourceDir)
{
    for (const char* name : {"cmn/Guard", "cmn/Burst", "Stage/Rain"}) {
        picojson::value effect;
        const std::string err = picojson::parse(effect, ReadText(sourceDir + "/data/effect/" + name + ".json"));
        Bytes eft;
        std::string error;
        if (!err.empty() || !Eftc::Compile(effect, eft, &error)) {
            fprintf(stderr, "make_seeds: %s: %s%s\n", name, err.c_str(), error.c_str());
            ++s_failures;
        }
        std::string file = name;
        // Turns "cmn/Guard" into "cmn-Guard", since Put creates only the target's own folder. Each
        // name in the list must contain a slash, or replace would throw.
        file.replace(file.find('/'), 1, "-");
        Put("eft", file + ".eft", eft);
        // The patch below inserts at offset 8, so a shorter result must not get there.
        if (eft.size() >= 8 && file == "cmn-Guard") {
            // The same list led by an entry of an unknown id, which has no block.
            Bytes unknown = eft;
            uint8_t record[44] = {};
            record[12] = 11;
            unknown.insert(unknown.begin() + 8, record, record + sizeof(record));
            // The added 44-byte record makes the list one longer, so the count at byte 4 goes up
            // with it; otherwise the last genuine entry would drop out of the list.
            unknown[4] = static_cast<uint8_t>(unknown[4] + 1);
            Put("eft", file + "-unknown.eft", unknown);
        }
    }
    for (const char* name : {"eft_ripple.cfx", "static_model.cfx"}) {
        Put("fx", name, ReadText(sourceDir + "/data/shader/" + name));
    }
}

void StageSeeds()
{
    StageWriter::ScnBlock scn;
    Put("scn", "default.scn", StageWriter::WriteScn(scn));
    // Reuses the same block with its four lowest flag bits set, so the two files differ in nothing
    // else.
    scn.flags = 0xF;
    Put("scn", "filters.scn", StageWriter::WriteScn(scn));
    StageWriter::WatBlock wat;
    Put("wat", "default.wat", StageWriter::WriteWat(wat));
}

// Copies the record exactly as it lies in memory, with any padding, so the seed has the layout of
// the game's own structure. This only suits plain records without pointers.
template <typename T>
Bytes Image(const T& record)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof(T));
}

void FacialSeeds()
{
    // The third value is the number of events that follow, 2 here and 4 in the playback motion
    // further down; it has to change together with the event arrays.
    _CHRFACIALANM_T anm = {1, 1, 2, -1};
    Bytes fan = Image(anm);
    const _CHRFACIALEVENT_T events[2] = {{0, CHRFACIAL_POSE_AUTO_START, 1, 0, 0}, {20, CHRFACIAL_POSE_AUTO_END, -1, 0, 0}};
    for (const _CHRFACIALEVENT_T& event : events) {
        Bytes e = Image(event);
        fan.insert(fan.end(), e.begin(), e.end());
    }
    Put("facial", "events.fan", Prefixed(0, fan));
    _CHRBASEPOSE_T pose = {1, {5.0f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}};
    Put("facial", "pose.bpo", Prefixed(1, Image(pose)));
    _CHRAUTOMOUTH_T mouth = {1, 0, 1, 4, 3, {0, 1, 2, -1}};
    Put("facial", "mouth.amo", Prefixed(2, Image(mouth)));
    _CHREYEINFO_T eyes;
    // Every byte becomes 0xFF, which a signed integer field reads as -1; then only the first two
    // types get a real value.
    memset(&eyes, -1, sizeof(eyes));
    eyes.type[0] = 1;
    eyes.type[1] = 3;
    Put("facial", "eyes.eyi", Prefixed(3, Image(eyes)));

    // Playback: the head (lengths of the motion, the automatic-mouth file and the poses; the
    // time-scale byte), the three, then the eye information.
    _CHRBASEPOSE_T open = {2, {20.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Bytes poses = Image(pose);
    const Bytes second = Image(open);
    poses.insert(poses.end(), second.begin(), second.end());
    _CHRFACIALANM_T played = {0, 1, 4, -1};
    Bytes motion = Image(played);
    const _CHRFACIALEVENT_T steps[4] = {{0, 0, 0, 1, 0}, {10, CHRFACIAL_POSE_AUTO_START, 1, 0, 0},
                                        {40, CHRFACIAL_POSE_AUTO_END, -1, 0, 0}, {50, 1, 1, 2, 0}};
    for (const _CHRFACIALEVENT_T& step : steps) {
        const Bytes e = Image(step);
        motion.insert(motion.end(), e.begin(), e.end());
    }
    const Bytes mouthFile = Image(mouth);
    const uint8_t speeds[2] = {15, 7};  // one frame a step, half a frame a step
    for (uint8_t speed : speeds) {
        Bytes play;
        // The head is seven bytes: three lengths of two bytes, lowest first, and the speed. The
        // lengths must stand in the same order as the parts appended below, because nothing else
        // marks where one part ends. The eye information has no length and takes the rest.
        for (size_t length : {motion.size(), mouthFile.size(), poses.size()}) {
            play.push_back(static_cast<uint8_t>(length));
            play.push_back(static_cast<uint8_t>(length >> 8));
        }
        play.push_back(speed);
        for (const Bytes* part : std::initializer_list<const Bytes*>{&motion, &mouthFile, &poses}) {
            play.insert(play.end(), part->begin(), part->end());
        }
        const Bytes eyeFile = Image(eyes);
        play.insert(play.end(), eyeFile.begin(), eyeFile.end());
        Put("facialplay", speed == 15 ? "steps.bin" : "halfsteps.bin", play);
    }
}

// The bitmap font's glyph list: 16 glyphs a row, the four bytes not read, then characters,
// double-byte ones among them.
void FontSeeds()
{
    Put("font", "Font00.tbl", std::string("16xxxxABCabc 0123\x81\xa1\x82\xa0\x88\x9f?!"));
    // The row length is 2, the four bytes passed over are line ends, and the text stops after
    // 0x81, the first half of a double-byte character whose second half never comes.
    Put("font", "short.tbl", std::string("02\r\n\r\nA\x81"));
}

// The game writes its records into the user folder; each is read back as a seed, its first
// byte naming the record (and bit 2 asking the target to keep the checksum matching).
void RecordSeeds()
{
    QZL::System::Create();
    GCtrl::Create();
    GCtrl::GetInstance()->Init();
    GAMEINFO_Load();
    SAVEDATA_Reset();
    char slotPath[256];
    // The mode and slot must be the same as in the lambda that writes the slot below, or the file
    // read back would not be the one just written.
    SAVEDATA_GetSlotPath(slotPath, sizeof(slotPath), GCTRL_MODE_STORY, 1);
    const struct {
        const char* name;
        const char* path;
        uint8_t selector;
        bool (*write)();
    } records[] = {
        {"config.dat", GAMEINFO_PATH, 0, GAMEINFO_Save},
        {"system.dat", SYSTEMDATA_PATH, 1, SYSTEMDATA_Save},
        {"slot.sav", slotPath, 2, [] { return SAVEDATA_WriteSlot(GCTRL_MODE_STORY, 1); }},
    };
    for (const auto& record : records) {
        char full[1024];
        SAVEHEAD_GetFullPath(record.path, full, sizeof(full));
        // A record is read only if its writer reports success. A failed write and an unreadable
        // file both end as an empty text, so one check covers the two.
        const std::string text = record.write() ? ReadText(Win_NativePath(full)) : std::string();
        if (text.empty()) {
            fprintf(stderr, "make_seeds: record %s not written\n", record.name);
            ++s_failures;
        }
        const Bytes bytes(text.begin(), text.end());
        Put("records", record.name, Prefixed(record.selector, bytes));
        // Setting bit 2 turns the selectors 0, 1 and 2 into 4, 5 and 6 and leaves the record
        // number in the low two bits.
        Put("records", std::string("fixed-") + record.name, Prefixed(static_cast<uint8_t>(record.selector | 4), bytes));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: make_seeds OUTDIR SOURCEDIR\n");
        return 2;
    }
    s_out = argv[1];
    mkdir(s_out.c_str(), 0755);
    // An array and not a pointer to a literal, because mkdtemp writes the generated name over the
    // six X characters.
    char home[] = "/tmp/lumivale-seeds-XXXXXX";
    if (!mkdtemp(home)) {
        return 1;
    }
    // Must come before RecordSeeds, which makes the game write its records into the user folder;
    // this way they land in the temporary one and leave the user's own settings and saves alone.
    setenv("XDG_DATA_HOME", home, 1);
    PackSeeds();
    ScriptSeeds();
    TextScriptSeeds();
    ChrTableSeeds();
    ModelSeeds();
    ImageSeeds();
    SoundSeeds();
    EffectSeeds(argv[2]);
    StageSeeds();
    FacialSeeds();
    FontSeeds();
    RecordSeeds();
    // By now the records have been copied into the output folder, so the temporary user folder is
    // no longer needed. A failed removal does not affect the exit code.
    const std::string cleanup = std::string("rm -rf '") + home + "'";
    if (system(cleanup.c_str()) != 0) {
    }
    return s_failures ? 1 : 0;
}
