/*
 * Builds stage data in memory: scene and water parameter blocks, water textures and whole stage
 * packs. For a pack, the table row of the stage index gives the model name and sub-model suffixes,
 * StageFiles turns them into named byte buffers, and StagePack joins these through QZPack. Models
 * are put together as ModelWriter structures, with the quad helpers adding geometry to a mesh that
 * Mesh has prepared, and are turned into bytes last. The one piece of shared state is the constant
 * stage table.
 */
#include "StageWriter.h"

#include <cmath>
#include <cstring>

#include "ModelWriter.h"
#include "QZPackWriter.h"
#include "TexLayouts.h"

namespace StageWriter {

namespace {

// Puts the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void PutI32(std::vector<uint8_t>& out, int32_t v)
{
    PutU32(out, static_cast<uint32_t>(v));
}

// Goes through memcpy because reading a float through an integer pointer is undefined. 1.0f is
// stored as 00 00 80 3F.
void PutF32(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    memcpy(&v, &f, sizeof(v));
    PutU32(out, v);
}

ModelWriter::Vec3 V3(float x, float y, float z)
{
    ModelWriter::Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// The row number is the stage index, so the order matters and the row count must stay equal to
// STAGE_NUM, the bound GetStageInfo uses. The table lives until exit, so references to its rows
// stay valid.
const std::vector<StageInfo>& Stages()
{
    static const std::vector<StageInfo> stages = {
        {"Stage01", "----", {}},
        {"Stage02_a", "data/0100.qzp", {}},
        {"Stage02_b", "data/0101.qzp", {}},
        {"Stage02_c", "data/0102.qzp", {}},
        {"Stage02_d", "data/0103.qzp", {"_Step"}},
        {"Stage03_a", "data/0104.qzp", {"_Step"}},
        {"Stage03_b", "data/0105.qzp", {"_Golem"}},
    };
    return stages;
}

// A quad p0 p1 p2 p3 (p3 opposite p0), both windings, in one colour, every corner weighted to
// the weight record when one is given.
void AddQuad(ModelWriter::QzlMesh& mesh, const ModelWriter::Vec3 (&p)[4], const ModelWriter::Vec3& normal,
             uint32_t colour, int weightRecord = -1)
{
    // Taken before the corners are added, so the polygons point at this quad's own vertices: the
    // second quad of a mesh uses positions 4 to 7.
    const int base = static_cast<int>(mesh.positions.size());
    for (int i = 0; i < 4; ++i) {
        mesh.positions.push_back(p[i]);
        mesh.normals.push_back(normal);
        // The record must already be in mesh.weights. A weight of 1.0 ties the corner rigidly to
        // one bone.
        if (weightRecord >= 0) {
            mesh.weights[static_cast<size_t>(weightRecord)].weights.push_back({base + i, 1.0f});
        }
    }
    // The last two triangles are the first two with a pair of corners swapped, so the quad is seen
    // from behind even with back faces culled.
    const int triangles[4][3] = {{0, 2, 1}, {1, 2, 3}, {0, 1, 2}, {1, 3, 2}};
    const int uv[4] = {0, 1, 2, 3};
    for (const auto& t : triangles) {
        ModelWriter::QzlPolygon polygon;
        polygon.materials = {0};
        polygon.positions = {base + t[0], base + t[1], base + t[2]};
        // Not offset by base: every quad reuses the four texture coordinates that Mesh sets up.
        polygon.texCoordIndices = {uv[t[0]], uv[t[1]], uv[t[2]]};
        polygon.colours = {static_cast<int32_t>(colour), static_cast<int32_t>(colour), static_cast<int32_t>(colour)};
        mesh.polygons.push_back(polygon);
    }
}

// The coordinates follow AddQuad's corner order, so on an upright quad v is 1 along the bottom
// edge and 0 along the top.
ModelWriter::QzlMesh Mesh(const std::string& name)
{
    ModelWriter::QzlMesh mesh;
    mesh.name = name;
    mesh.texCoords = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    return mesh;
}

// The quads' material 0 and the sub-model bones' parent "Root" both rely on what is set up here.
ModelWriter::QzlModel BaseModel(const std::string& texture)
{
    ModelWriter::QzlModel model;
    model.textures = {{"diffuse", texture}};
    ModelWriter::QzlMaterial material;
    material.name = "stage";
    material.textureIndices = {0};
    model.materials = {material};
    ModelWriter::QzlBone root;
    root.name = "Root";
    model.bones = {root};
    return model;
}

// A flat horizontal quad of half sizes (hx, hz) centred on (x, y, z).
void AddFlat(ModelWriter::QzlMesh& mesh, float x, float y, float z, float hx, float hz, uint32_t colour, int weight = -1)
{
    const ModelWriter::Vec3 p[4] = {V3(x - hx, y, z + hz), V3(x + hx, y, z + hz), V3(x - hx, y, z - hz),
                                    V3(x + hx, y, z - hz)};
    AddQuad(mesh, p, V3(0, 1, 0), colour, weight);
}

// A quad facing +Z from (x0, y0) to (x1, y1) at depth z.
void AddUpright(ModelWriter::QzlMesh& mesh, float x0, float y0, float x1, float y1, float z, uint32_t colour,
                int weight = -1)
{
    const ModelWriter::Vec3 p[4] = {V3(x0, y0, z), V3(x1, y0, z), V3(x0, y1, z), V3(x1, y1, z)};
    AddQuad(mesh, p, V3(0, 0, 1), colour, weight);
}

// Ground, a back wall far behind the playing field and the nodes the stage scrolls.
std::string StageModel(int index, const std::string& texture)
{
    ModelWriter::QzlModel model = BaseModel(texture);
    ModelWriter::QzlMesh ground = Mesh("ground");
    // Covers x from -30 to 30 and z from -30 to 10, which ends 10 units in front of the wall at z
    // = -40.
    AddFlat(ground, 0.0f, 0.0f, -10.0f, 30.0f, 20.0f, 0xFF806040u);
    ModelWriter::QzlMesh wall = Mesh("wall");
    AddUpright(wall, -80.0f, -20.0f, 80.0f, 60.0f, -40.0f, 0xFF707880u);
    model.meshes = {ground, wall};
    std::vector<std::string> scrolled;
    if (index == 1) {
        scrolled = {"Water_alpha"};
    } else if (index == 6) {
        scrolled = {"Fall_alpha_nozw", "Fall2_alpha", "Fall3_alpha_nozw", "Wave_alpha", "Wave1_alpha",
                    "Fall_B_alpha_nozw", "Fall_B2_alpha_nozw"};
    }
    // Strips 2 wide with gaps of 1: the seven of stage 6 start at -12, -9 and so on up to 6. Each
    // is its own mesh, so it can move alone.
    float x = -12.0f;
    for (const std::string& name : scrolled) {
        ModelWriter::QzlMesh mesh = Mesh(name);
        AddUpright(mesh, x, 0.0f, x + 2.0f, 6.0f, -15.0f, 0xC04080C0u);
        model.meshes.push_back(mesh);
        x += 3.0f;
    }
    return ModelWriter::WriteQzlModel(model);
}

// Five planks, one on each joint "BGjoint_1" ... "BGjoint_5" placed at the points.
std::string StepModel(const std::string& texture, const std::vector<ModelWriter::Vec3>& joints)
{
    ModelWriter::QzlModel model = BaseModel(texture);
    ModelWriter::QzlMesh mesh = Mesh("step");
    for (size_t i = 0; i < joints.size(); ++i) {
        ModelWriter::QzlBone bone;
        bone.name = "BGjoint_" + std::to_string(i + 1);
        bone.parent = "Root";
        bone.translation = joints[i];
        model.bones.push_back(bone);
        // Added before the quads that use it. One record is pushed per pass, so record i belongs
        // to joint i.
        mesh.weights.push_back({bone.name, {}});
        const ModelWriter::Vec3& j = joints[i];
        // Vertices are in model space, not relative to the joint. A joint at (-2.5, 2, 0) gets a
        // top from x = -4 to -1 at y = 2, and a front face from y = 1.5 to 2 at z = 1.
        AddFlat(mesh, j.x, j.y, j.z, 1.5f, 1.0f, 0xFFA08060u, static_cast<int>(i));
        AddUpright(mesh, j.x - 1.5f, j.y - 0.5f, j.x + 1.5f, j.y, j.z + 1.0f, 0xFF806040u, static_cast<int>(i));
    }
    model.meshes = {mesh};
    return ModelWriter::WriteQzlModel(model);
}

// The bone stands in the quad's plane at the middle of its width, so a turn about Y spins the quad
// in place instead of swinging it around the origin.
std::string GolemModel(const std::string& texture)
{
    ModelWriter::QzlModel model = BaseModel(texture);
    ModelWriter::QzlBone body;
    body.name = "Golem_body";
    body.parent = "Root";
    body.translation = V3(0.0f, 0.0f, -8.0f);
    model.bones.push_back(body);
    ModelWriter::QzlMesh mesh = Mesh("golem");
    mesh.weights = {{"Golem_body", {}}};
    AddUpright(mesh, -2.0f, 0.0f, 2.0f, 8.0f, -8.0f, 0xFF605070u, 0);
    model.meshes = {mesh};
    return ModelWriter::WriteQzlModel(model);
}

// The node name must equal the bone name in GolemModel for the turn to reach it. The value rises
// to 0.3 at time 1 and is back at 0 at time 2, so a repeat starts without a jump.
std::string GolemMotion()
{
    ModelWriter::Motion motion;
    motion.name = "golem";
    motion.fps = 30.0f;
    motion.length = 2.0f;
    ModelWriter::MotionNode node;
    node.name = "Golem_body";
    node.type = "LimbNode";
    ModelWriter::MotionChannel turn;
    turn.name = "RotationY";
    turn.keys = {{0.0f, 0.0f, "Linear"}, {1.0f, 0.3f, "Linear"}, {2.0f, 0.0f, "Linear"}};
    node.channels = {turn};
    motion.nodes = {node};
    return ModelWriter::WriteQzlMotion(motion);
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

// The order of the calls is the format: swapping two lines keeps the size but puts values in the
// wrong fields. The 33 four-byte values take 132 bytes.
std::vector<uint8_t> WriteScn(const ScnBlock& b)
{
    std::vector<uint8_t> out;
    out.reserve(SCN_SIZE);
    PutU32(out, b.flags);
    PutF32(out, b.fogNear);
    PutF32(out, b.fogFar);
    PutU32(out, b.fogColor);
    PutI32(out, b.alphaRef);
    PutF32(out, b.minX);
    PutF32(out, b.maxX);
    PutF32(out, b.minY);
    PutF32(out, b.maxY);
    PutF32(out, b.upperHeight);
    PutI32(out, b.upperBlend);
    PutU32(out, b.upperColorTop);
    PutU32(out, b.upperColorBottom);
    PutF32(out, b.lowerHeight);
    PutI32(out, b.lowerBlend);
    PutU32(out, b.lowerColorTop);
    PutU32(out, b.lowerColorBottom);
    for (float f : b.stageParam) {
        PutF32(out, f);
    }
    // Zeroes the other 128 bytes up to the fixed size.
    out.resize(SCN_SIZE, 0);
    return out;
}

// Laid out by position like WriteScn. The integers break up the runs of floats: divisions is at
// byte 0, envMap at 68 and normalMap at 104.
std::vector<uint8_t> WriteWat(const WatBlock& b)
{
    std::vector<uint8_t> out;
    out.reserve(WAT_SIZE);
    PutI32(out, b.divisions);
    for (float f : {b.width, b.depth, b.originX, b.originZ, b.height, b.waveSpeed, b.reserved}) {
        PutF32(out, f);
    }
    for (const float* v : {b.directionLightVector, b.directionLightColor, b.specularLightColor}) {
        for (int i = 0; i < 3; ++i) {
            PutF32(out, v[i]);
        }
    }
    PutI32(out, b.envMap);
    for (float f : {b.uvRepeatU, b.uvSpeedU, b.uvSpeedV, b.fresnelScale0, b.fresnelScale1, b.specularForce,
                    b.uv2SpeedU, b.uv2SpeedV}) {
        PutF32(out, f);
    }
    PutI32(out, b.normalMap);
    PutF32(out, b.uvRepeatV);
    out.resize(WAT_SIZE, 0);
    return out;
}

std::vector<uint8_t> WaterNormalMap(int variant)
{
    const int n = 64;
    std::vector<uint32_t> pixels(n * n);
    // Gives 2 whole waves across the width for variant 0 and 3 for variant 1, so the sine along x
    // meets itself at the edges.
    const float k = 6.2831853f / static_cast<float>(n) * static_cast<float>(2 + variant);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float dx = 0.5f * sinf(k * static_cast<float>(x) + 0.7f * static_cast<float>(variant));
            // The integer division shifts the ripple by one row every three columns, which slants
            // the crests.
            const float dz = 0.5f * cosf(k * static_cast<float>(y + x / 3));
            // Slopes of -0.5 to 0.5 become 63 to 191, with 127 for level, since a normal map
            // stores signed values around the middle of the byte.
            const uint32_t r = static_cast<uint32_t>((dx * 0.5f + 0.5f) * 255.0f);
            const uint32_t g = static_cast<uint32_t>((dz * 0.5f + 0.5f) * 255.0f);
            pixels[static_cast<size_t>(y * n + x)] = 0xFF0000FFu | (r << 16) | (g << 8);
        }
    }
    return TexGen::WriteTga(n, n, pixels);
}

std::vector<uint8_t> WaterEnvMap(int variant)
{
    const int n = 64;
    std::vector<uint32_t> pixels(n * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Dividing by n - 1 makes the last row reach exactly 255.
            const uint32_t t = static_cast<uint32_t>(y * 255 / (n - 1));
            // The sums must stay below 256 or they would spill into the next channel. Variant 0
            // peaks at red 247 and green 245, variant 1 at 125 and 187, and blue at 251.
            const uint32_t r = variant ? 40 + t / 3 : 120 + t / 2;
            const uint32_t g = variant ? 60 + t / 2 : 160 + t / 3;
            const uint32_t b = 200 + t / 5;
            pixels[static_cast<size_t>(y * n + x)] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return TexGen::WriteTga(n, n, pixels);
}

const StageInfo& GetStageInfo(int index)
{
    // An index outside 0 to 6, such as -1 or 7, gives row 0 instead of reading past the table.
    return Stages()[static_cast<size_t>(index >= 0 && index < STAGE_NUM ? index : 0)];
}

std::vector<PackFile> StageFiles(int index, const std::vector<uint8_t>& scn, const std::vector<uint8_t>& wat)
{
    const StageInfo& info = GetStageInfo(index);
    const std::string model = info.model;
    const std::string folder = "data/models/" + model + "/";
    const std::string texture = model + "_tex.tga";
    std::vector<PackFile> files;
    files.push_back({folder + texture, TexGen::WriteTga(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu))});
    files.push_back({folder + model + ".mdl", Bytes(StageModel(index, texture))});
    for (const std::string& suffix : info.subModels) {
        const std::string name = folder + model + suffix;
        if (suffix == "_Golem") {
            files.push_back({name + ".mdl", Bytes(GolemModel(texture))});
            files.push_back({name + ".anm", Bytes(GolemMotion())});
        } else {
            // Index 4 tilts its built-in platforms in place; index 5 moves its joints.
            std::vector<ModelWriter::Vec3> joints(5, V3(0, 0, 0));
            // Without these points all five planks lie on one another at the origin until their
            // joints move.
            if (index == 4) {
                joints = {V3(-2.5f, 2, 0), V3(-6, 3.8f, 0), V3(0, 5.6f, 0), V3(6.5f, 4.2f, 0), V3(3, 2.5f, 0)};
            }
            files.push_back({name + ".mdl", Bytes(StepModel(texture, joints))});
        }
    }
    if (!scn.empty()) {
        files.push_back({folder + model + ".scn", scn});
    }
    if (!wat.empty()) {
        files.push_back({folder + model + ".wat", wat});
    }
    return files;
}

std::vector<uint8_t> StagePack(int index, const std::vector<uint8_t>& scn, const std::vector<uint8_t>& wat,
                               std::string* error)
{
    std::vector<QZPack::Entry> entries;
    // The returned list lives until the loop ends, so its buffers can be moved out instead of
    // copied.
    for (PackFile& file : StageFiles(index, scn, wat)) {
        entries.push_back({file.name, std::move(file.bytes)});
    }
    std::vector<uint8_t> out;
    // Drops whatever a failed build left, because callers take an empty image as failure.
    if (!QZPack::Build(entries, false, out, error)) {
        out.clear();
    }
    return out;
}

}  // namespace StageWriter
