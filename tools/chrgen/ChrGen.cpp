/*
 * Builds skinned models out of simple solids described in JSON, together with the small files that
 * drive a face. Main loads each recipe and BuildRecipe expands a model into itself and its
 * variants. For each of these, BuildModel resolves the bones to bind matrices, places the solids
 * with them and ties each vertex to the bone it was placed by. The model is then written, followed
 * by the output of BuildFacial if the base model has a face. Matrices act on row vectors
 * throughout, so a product applies its left factor first. Errors travel back as false with a text.
 */
#include "ChrGen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "FacialWriter.h"
#include "GenJson.h"

namespace ChrGen {

namespace {

using ModelWriter::Vec3;
using Matrix = std::array<float, 16>;  // row vectors: p' = p x M, translation in the last row

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Returns false in every case, so a caller can report and leave in one statement.
bool Fail(std::string* error, const std::string& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

Matrix Identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// With row vectors the result applies a first and then b. A bone's world matrix is therefore its
// local matrix times its parent's, not the other way round.
Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[r * 4 + k] * b[k * 4 + c];
            }
            out[r * 4 + c] = sum;
        }
    }
    return out;
}

Matrix Rotation(int axis, float radians)
{
    Matrix m = Identity();
    const float c = std::cos(radians), s = std::sin(radians);
    // The two axes that turn, in cyclic order: for X (0) they are Y and Z, for Y (1) they are Z
    // and X. A positive quarter turn about X takes +Y to +Z.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[i * 4 + i] = c;
    m[i * 4 + j] = s;
    m[j * 4 + i] = -s;
    m[j * 4 + j] = c;
    return m;
}

// The bind matrix of a bone: rotations X, Y, Z, then the translation.
Matrix Local(const Vec3& t, const Vec3& r)
{
    // The leftmost factor acts first, so X is turned before Y and Y before Z. The translation is
    // set in the last row afterwards and so is not itself turned. Angles are in radians here.
    Matrix m = Multiply(Multiply(Rotation(0, r.x), Rotation(1, r.y)), Rotation(2, r.z));
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

// With w = 1 the point is moved by the translation row; with w = 0 it is turned only, as a normal
// needs.
Vec3 Transform(const Vec3& p, const Matrix& m, float w)
{
    return Vec3{p.x * m[0] + p.y * m[4] + p.z * m[8] + w * m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + w * m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + w * m[14]};
}

// Reads an optional vector. A missing key gives the fallback and true; a key with anything but
// three numbers gives false, and out holds the fallback then as well.
bool Vector(const picojson::value& obj, const char* key, Vec3 fallback, Vec3* out)
{
    *out = fallback;
    const picojson::array* v = GenJson::Arr(obj, key);
    if (!v) {
        // The array lookup also fails when the key exists with another type, so only a key that is
        // really absent counts as left out.
        return !GenJson::Has(obj, key);
    }
    if (v->size() != 3 || !(*v)[0].is<double>() || !(*v)[1].is<double>() || !(*v)[2].is<double>()) {
        return false;
    }
    *out = Vec3{static_cast<float>((*v)[0].get<double>()), static_cast<float>((*v)[1].get<double>()),
                static_cast<float>((*v)[2].get<double>())};
    return true;
}

// Reads exactly "#" and eight hex digits. The bits are kept as they are in a signed value, so
// "#FF0000FF" becomes 0xFF0000FF, which reads as -16776961.
int32_t ColourOf(const std::string& text, bool* ok)
{
    *ok = text.size() == 9 && text[0] == '#';
    char* end = nullptr;
    // The conversion stops at the first character that is no hex digit, so end must reach the
    // terminator. When the shape of the text is already wrong, end stays null and the && in the
    // next line keeps it from being read.
    const unsigned long v = *ok ? strtoul(text.c_str() + 1, &end, 16) : 0;
    *ok = *ok && *end == '\0';
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Adds one box: 6 faces of 4 positions with their normals, texture coordinates and colours,
// two triangles a face.
void AddBox(ModelWriter::QzlMesh& mesh, const Matrix& world, const Vec3& centre, const Vec3& size, int material,
            const float uv[4], int32_t colour, bool coloured, std::vector<int>& positions)
{
    // Corner signs in the order +X, -X, +Y, -Y, +Z, -Z, the same order as the normals below. Each
    // face runs counter-clockwise seen from outside, so (p1 - p0) x (p2 - p0) points along its
    // normal; swapping corners would turn the face inside out.
    static const int kFaces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},     {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
    };
    static const float kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // uv holds left, top, right and bottom. Corners 0 and 3 of the side faces are at the bottom
    // and take uv[3]; corners 1 and 2 are at the top and take uv[1].
    const float corners[4][2] = {{uv[0], uv[3]}, {uv[0], uv[1]}, {uv[2], uv[1]}, {uv[2], uv[3]}};
    for (int f = 0; f < 6; ++f) {
        // Indices count from the mesh's present end, since several boxes may share a mesh. Faces
        // do not share corners: a box adds 24 positions, so each face can have its own normal and
        // texture coordinates.
        const int first = static_cast<int>(mesh.positions.size());
        for (int c = 0; c < 4; ++c) {
            const Vec3 local{centre.x + kFaces[f][c][0] * size.x * 0.5f, centre.y + kFaces[f][c][1] * size.y * 0.5f,
                             centre.z + kFaces[f][c][2] * size.z * 0.5f};
            mesh.positions.push_back(Transform(local, world, 1.0f));
            // The world matrix is made of turns and shifts alone, so the normal keeps its length
            // of 1 without being normalized again.
            mesh.normals.push_back(Transform(Vec3{kNormals[f][0], kNormals[f][1], kNormals[f][2]}, world, 0.0f));
            mesh.texCoords.push_back(ModelWriter::Vec2{corners[c][0], corners[c][1]});
            // Remembers which positions this bone has placed; BuildModel makes the bone's weights
            // from the list.
            positions.push_back(first + c);
        }
        static const int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& tri : kTriangles) {
            ModelWriter::QzlPolygon polygon;
            polygon.vertexCount = 3;
            polygon.materials = {material};
            for (int k = 0; k < 3; ++k) {
                polygon.positions.push_back(first + tri[k]);
                polygon.texCoordIndices.push_back(first + tri[k]);
                // Without a colour the polygon's colour list stays empty; with one it has an entry
                // for each of the three corners.
                if (coloured) {
                    polygon.colours.push_back(colour);
                }
            }
            mesh.polygons.push_back(polygon);
        }
    }
}

// One flat-shaded face of a shape: its corners (3 or 4, counter-clockwise seen from outside) in
// shape space, with their texture coordinates.
struct Face {
    // With 3 corners the last elements of p and uv are unused.
    int count;
    Vec3 p[4];
    ModelWriter::Vec2 uv[4];
};

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// For corners taken counter-clockwise this gives a normal that points out of the shape.
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The faces of a round shape of unit size around the origin: a cylinder or cone (axis Y, height
// 1, radius 0.5; a cone closes at the top) or a sphere of diameter 1, `sides` segments around;
// a "block" is the cylinder of four sides turned to fill the unit cube.
std::vector<Face> RoundFaces(const std::string& shape, int sides, const float uv[4])
{
    std::vector<Face> faces;
    const float du = (uv[2] - uv[0]) / static_cast<float>(sides);
    const bool block = shape == "block";
    // Point i of a circle at height y. The minus sign on z makes the points run counter-clockwise
    // seen from above, and the winding of all faces below relies on it.
    auto ring = [&](int i, float y, float radius) {
        const double a = 2.0 * 3.14159265358979323846 * (i + (block ? 0.5 : 0.0)) / sides;
        // Half a step turns the four-sided ring by 45 degrees, and the factor of root two moves
        // its corners out to the cube's: 0.5 x 1.41421 x cos 45° = 0.5, so the first corner is
        // (0.5, y, -0.5).
        const double r = block ? radius * 1.41421356237 : radius;
        return Vec3{static_cast<float>(std::cos(a) * r), y, static_cast<float>(-std::sin(a) * r)};
    };
    if (shape == "sphere") {
        // Half as many bands from pole to pole as segments around, but at least two: 8 sides give
        // 4 bands, 3 sides give 2.
        const int bands = std::max(2, sides / 2);
        const float dv = (uv[3] - uv[1]) / static_cast<float>(bands);
        for (int b = 0; b < bands; ++b) {
            // The angle runs from the top pole down, so y0 and r0 belong to the band's upper edge.
            // At the poles the radius is zero or nearly so and two corners of the quad fall
            // together; AddRound copes with that.
            const double t0 = 3.14159265358979323846 * b / bands, t1 = 3.14159265358979323846 * (b + 1) / bands;
            const float y0 = static_cast<float>(std::cos(t0) * 0.5), y1 = static_cast<float>(std::cos(t1) * 0.5);
            const float r0 = static_cast<float>(std::sin(t0) * 0.5), r1 = static_cast<float>(std::sin(t1) * 0.5);
            for (int i = 0; i < sides; ++i) {
                const float u0 = uv[0] + du * i, u1 = u0 + du, v0 = uv[1] + dv * b, v1 = v0 + dv;
                faces.push_back(Face{4, {ring(i, y1, r1), ring(i + 1, y1, r1), ring(i + 1, y0, r0), ring(i, y0, r0)},
                                     {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}}});
            }
        }
        return faces;
    }
    // The radius of the upper ring; zero draws the sides of a cone together into its tip.
    const float top = shape == "cone" ? 0.0f : 0.5f;
    for (int i = 0; i < sides; ++i) {
        const float u0 = uv[0] + du * i, u1 = u0 + du;
        faces.push_back(Face{4, {ring(i, -0.5f, 0.5f), ring(i + 1, -0.5f, 0.5f), ring(i + 1, 0.5f, top), ring(i, 0.5f, top)},
                             {{u0, uv[3]}, {u1, uv[3]}, {u1, uv[1]}, {u0, uv[1]}}});
        const ModelWriter::Vec2 mid{(uv[0] + uv[2]) * 0.5f, (uv[1] + uv[3]) * 0.5f};
        // The bottom takes ring point i + 1 before i, the reverse of the top cap, so that it faces
        // down.
        faces.push_back(Face{3, {Vec3{0, -0.5f, 0}, ring(i + 1, -0.5f, 0.5f), ring(i, -0.5f, 0.5f)},
                             {mid, {u1, uv[3]}, {u0, uv[3]}}});
        // A cone has no upper cap, only its sides and bottom.
        if (top > 0.0f) {
            faces.push_back(Face{3, {Vec3{0, 0.5f, 0}, ring(i, 0.5f, top), ring(i + 1, 0.5f, top)},
                                 {mid, {u0, uv[1]}, {u1, uv[1]}}});
        }
    }
    return faces;
}

// Adds a round shape scaled to the size, turned by the rotation (degrees, X then Y then Z) about
// its centre and placed in its bone's bind space; each face is flat shaded.
void AddRound(ModelWriter::QzlMesh& mesh, const Matrix& world, const std::string& shape, int sides, const Vec3& centre,
              const Vec3& size, const Vec3& degrees, int material, const float uv[4], int32_t colour, bool coloured,
              std::vector<int>& positions)
{
    // Points go through the shape's own turn and centre first and through the bone's matrix
    // second.
    const Matrix place = Multiply(Local(centre, Vec3{static_cast<float>(degrees.x * kDegree),
                                                     static_cast<float>(degrees.y * kDegree),
                                                     static_cast<float>(degrees.z * kDegree)}),
                                  world);
    for (const Face& face : RoundFaces(shape, sides, uv)) {
        Vec3 p[4];
        for (int c = 0; c < face.count; ++c) {
            // Scaling comes before any turn, so size is measured along the shape's own axes and
            // not along the bone's.
            p[c] = Transform(Vec3{face.p[c].x * size.x, face.p[c].y * size.y, face.p[c].z * size.z}, place, 1.0f);
        }
        // Taken from the placed corners, so the normal already includes uneven scaling and needs
        // no transform of its own.
        Vec3 n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        // In a sphere's lowest band the first two corners meet at the pole, which leaves this
        // triangle without area. The other half of the quad, corners 0, 2 and 3, still gives the
        // direction.
        if (face.count == 4 && n.x * n.x + n.y * n.y + n.z * n.z < 1e-12f) {
            n = Cross(Sub(p[2], p[0]), Sub(p[3], p[0]));
        }
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Also reached when a size of zero flattens a face. Skipping it before anything is added
        // avoids dividing by zero and leaves no unused vertices.
        if (length < 1e-9f) {
            continue;  // a face squeezed to a line (a cone's tip)
        }
        n = Vec3{n.x / length, n.y / length, n.z / length};
        const int first = static_cast<int>(mesh.positions.size());
        for (int c = 0; c < face.count; ++c) {
            mesh.positions.push_back(p[c]);
            mesh.normals.push_back(n);
            mesh.texCoords.push_back(face.uv[c]);
            positions.push_back(first + c);
        }
        // A fan from corner 0: a quad gives 0, 1, 2 and 0, 2, 3; a triangle passes once.
        for (int t = 0; t + 2 < face.count; ++t) {
            ModelWriter::QzlPolygon polygon;
            polygon.vertexCount = 3;
            polygon.materials = {material};
            for (int k : {0, t + 1, t + 2}) {
                polygon.positions.push_back(first + k);
                polygon.texCoordIndices.push_back(first + k);
                if (coloured) {
                    polygon.colours.push_back(colour);
                }
            }
            mesh.polygons.push_back(polygon);
        }
    }
}

}  // namespace

// Works in an order that lets later parts be checked against earlier ones: textures, materials,
// bones, then boxes, and weights at the end. On false the model is left half built and should not
// be used.
bool BuildModel(const picojson::value& entry, ModelWriter::QzlModel& model, std::string* error)
{
    model = ModelWriter::QzlModel();
    if (const picojson::array* textures = GenJson::Arr(entry, "textures")) {
        for (const picojson::value& t : *textures) {
            model.textures.push_back({GenJson::Str(t, "name", ""), GenJson::Str(t, "file", "")});
        }
    }
    if (const picojson::array* materials = GenJson::Arr(entry, "materials")) {
        for (const picojson::value& m : *materials) {
            ModelWriter::QzlMaterial material;
            material.name = GenJson::Str(m, "name", "");
            material.shading = GenJson::Str(m, "shading", "Phong");
            if (const picojson::array* list = GenJson::Arr(m, "textures")) {
                for (const picojson::value& i : *list) {
                    // Anything that is not a number turns into -1 and is refused by the range
                    // check that follows.
                    const int index = static_cast<int>(i.is<double>() ? i.get<double>() : -1.0);
                    if (index < 0 || index >= static_cast<int>(model.textures.size())) {
                        return Fail(error, "material " + material.name + ": texture index outside the list");
                    }
                    material.textureIndices.push_back(index);
                }
            }
            model.materials.push_back(material);
        }
    }
    const picojson::array* bones = GenJson::Arr(entry, "bones");
    if (!bones || bones->empty()) {
        return Fail(error, "a model holds \"bones\"");
    }
    // Bind matrices in model space by bone name; it also serves to find names given twice and
    // parents not listed yet.
    std::map<std::string, Matrix> worlds;
    for (const picojson::value& b : *bones) {
        ModelWriter::QzlBone bone;
        bone.name = GenJson::Str(b, "name", "");
        bone.parent = GenJson::Str(b, "parent", "RootNode");
        bone.type = GenJson::Str(b, "type", "LimbNode");
        bone.order = GenJson::Str(b, "order", "Table");  // kind from the engine's bone table
        Vec3 degrees;
        // The recipe gives r in degrees; it is converted below, and the bone keeps radians.
        if (bone.name.empty() || worlds.count(bone.name) || !Vector(b, "t", Vec3{}, &bone.translation) ||
            !Vector(b, "r", Vec3{}, &degrees)) {
            return Fail(error, "bone \"" + bone.name + "\": a new name, t and r of three numbers");
        }
        bone.rotation = Vec3{static_cast<float>(degrees.x * kDegree), static_cast<float>(degrees.y * kDegree),
                             static_cast<float>(degrees.z * kDegree)};
        Matrix world = Local(bone.translation, bone.rotation);
        // "RootNode" stands for no parent, so the local matrix is already the final one.
        if (bone.parent != "RootNode") {
            auto parent = worlds.find(bone.parent);
            if (parent == worlds.end()) {
                return Fail(error, "bone \"" + bone.name + "\": parent \"" + bone.parent + "\" is not listed before it");
            }
            // The parent's matrix already includes its own ancestors, which is why parents must be
            // listed first. Without turns, a parent at (0, 10, 0) and a child at (0, 5, 0) put the
            // child at (0, 15, 0).
            world = Multiply(world, parent->second);
        }
        worlds[bone.name] = world;
        model.bones.push_back(bone);
    }
    if (model.bones.size() > 60) {
        return Fail(error, "at most 60 bones");
    }
    const picojson::array* boxes = GenJson::Arr(entry, "boxes");
    // The list must exist but may be empty, which gives a model with bones and no meshes.
    if (!boxes) {
        return Fail(error, "a model holds \"boxes\"");
    }
    std::map<std::string, size_t> meshIndex;
    // Runs parallel to model.meshes: the same index holds, for each bone name, the positions that
    // bone has placed. Both must grow together.
    std::vector<std::map<std::string, std::vector<int>>> meshWeights;
    for (const picojson::value& box : *boxes) {
        const std::string meshName = GenJson::Str(box, "mesh", "body");
        const std::string boneName = GenJson::Str(box, "bone", "");
        auto world = worlds.find(boneName);
        Vec3 centre, size;
        // Bone names are never empty, so a box that names no bone is refused here too.
        if (world == worlds.end() || !Vector(box, "center", Vec3{}, &centre) ||
            !Vector(box, "size", Vec3{1, 1, 1}, &size)) {
            return Fail(error, "box of mesh \"" + meshName + "\": a listed bone, center and size");
        }
        const int material = static_cast<int>(GenJson::Num(box, "material", 0.0));
        // When the model lists no materials the index is not checked and goes into the polygons as
        // it is.
        if (!model.materials.empty() && (material < 0 || material >= static_cast<int>(model.materials.size()))) {
            return Fail(error, "box of mesh \"" + meshName + "\": material outside the list");
        }
        float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        if (const picojson::array* list = GenJson::Arr(box, "uv")) {
            // A shorter list replaces just its leading values: [0.5] moves the left edge and
            // leaves 0, 1, 1 for the others.
            for (size_t i = 0; i < 4 && i < list->size(); ++i) {
                uv[i] = static_cast<float>((*list)[i].is<double>() ? (*list)[i].get<double>() : 0.0);
            }
        }
        bool coloured = GenJson::Has(box, "color");
        bool ok = true;
        const int32_t colour = coloured ? ColourOf(GenJson::Str(box, "color", ""), &ok) : 0;
        if (!ok) {
            return Fail(error, "box of mesh \"" + meshName + "\": color is \"#AARRGGBB\"");
        }
        auto found = meshIndex.find(meshName);
        // A mesh comes into being with the first box that names it, so meshes stand in order of
        // first mention.
        if (found == meshIndex.end()) {
            found = meshIndex.emplace(meshName, model.meshes.size()).first;
            ModelWriter::QzlMesh mesh;
            mesh.name = meshName;
            model.meshes.push_back(mesh);
            meshWeights.emplace_back();
        }
        // Taken after the push_back above, which may move the meshes in memory; do not carry this
        // reference over to the next box.
        ModelWriter::QzlMesh& mesh = model.meshes[found->second];
        const std::string shape = GenJson::Str(box, "shape", "box");
        Vec3 degrees;
        const int sides = static_cast<int>(GenJson::Num(box, "sides", 8.0));
        // The limits on sides hold for a plain box as well, even though it makes no use of the
        // number.
        if ((shape != "box" && shape != "cylinder" && shape != "cone" && shape != "sphere") ||
            !Vector(box, "r", Vec3{}, &degrees) || sides < 3 || sides > 64) {
            return Fail(error, "box of mesh \"" + meshName + "\": shape box, cylinder, cone or sphere, r of three numbers, 3-64 sides");
        }
        // A box with any turn takes the other path as a four-sided "block". There the u range is
        // spread around the four sides, a quarter each, whereas AddBox gives each face the whole
        // rectangle.
        if (shape == "box" && degrees.x == 0.0f && degrees.y == 0.0f && degrees.z == 0.0f) {
            AddBox(mesh, world->second, centre, size, material, uv, colour, coloured,
                   meshWeights[found->second][boneName]);
        } else {
            AddRound(mesh, world->second, shape == "box" ? "block" : shape, shape == "box" ? 4 : sides, centre, size,
                     degrees, material, uv, colour, coloured, meshWeights[found->second][boneName]);
        }
    }
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        // Every position was placed by exactly one bone and gets its full weight of 1, so parts
        // move rigidly and do not bend at joints. Bones come out in name order because the map is
        // sorted.
        for (const auto& [bone, positions] : meshWeights[m]) {
            ModelWriter::QzlWeight weight;
            weight.bone = bone;
            for (int p : positions) {
                weight.weights.emplace_back(p, 1.0f);
            }
            model.meshes[m].weights.push_back(weight);
        }
    }
    return true;
}

namespace {

// The entry of a variant: the base entry with the variant's file, textures, extra boxes and
// scale (bone offsets and box centres and sizes multiplied by it).
picojson::value VariantEntry(const picojson::value& base, const picojson::value& variant)
{
    // A copy of the base, which must be an object. The file name is always replaced by the
    // variant's, while members not touched here are inherited.
    picojson::object entry = base.get<picojson::object>();
    entry.erase("variants");
    entry["file"] = GenJson::Get(variant, "file");
    if (GenJson::Has(variant, "textures")) {
        entry["textures"] = GenJson::Get(variant, "textures");
    }
    const double scale = GenJson::Num(variant, "scale", 1.0);
    // Multiplies the numbers of an array. Anything else passes through unchanged, so that
    // BuildModel still finds and reports it.
    auto scaled = [scale](const picojson::value& v) {
        if (!v.is<picojson::array>()) return v;
        picojson::array out;
        for (const picojson::value& n : v.get<picojson::array>()) {
            out.push_back(n.is<double>() ? picojson::value(n.get<double>() * scale) : n);
        }
        return picojson::value(out);
    };
    picojson::array bones, boxes;
    if (const picojson::array* list = GenJson::Arr(base, "bones")) {
        // Copies each bone, since the base must stay unscaled for the next variant.
        for (picojson::value bone : *list) {
            if (bone.is<picojson::object>() && GenJson::Has(bone, "t")) {
                bone.get<picojson::object>()["t"] = scaled(GenJson::Get(bone, "t"));
            }
            bones.push_back(bone);
        }
    }
    // The variant's extra boxes come after the base's and are scaled with them, so they are
    // written in the base model's measures.
    for (const picojson::array* list : {GenJson::Arr(base, "boxes"), GenJson::Arr(variant, "addBoxes")}) {
        if (!list) continue;
        for (picojson::value box : *list) {
            if (box.is<picojson::object>()) {
                for (const char* member : {"center", "size"}) {
                    if (GenJson::Has(box, member)) box.get<picojson::object>()[member] = scaled(GenJson::Get(box, member));
                }
            }
            boxes.push_back(box);
        }
    }
    entry["bones"] = picojson::value(bones);
    entry["boxes"] = picojson::value(boxes);
    return picojson::value(entry);
}

// Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole text is used. The
// name ends at the first dot: "chr/a/face.v2.bin" gives "face".
std::string BaseName(const std::string& file)
{
    std::string name = file.substr(file.rfind('/') + 1);
    return name.substr(0, name.find('.'));
}

// Keeps the closing slash, so a name can be appended directly: "chr/a/x.bin" gives "chr/a/".
// Without a folder the result is empty.
std::string Folder(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// False for an index past the end or an element that is not a number; a fraction is cut off.
bool Int(const picojson::array& list, size_t i, int32_t* out)
{
    if (i >= list.size() || !list[i].is<double>()) return false;
    *out = static_cast<int32_t>(list[i].get<double>());
    return true;
}

}  // namespace

// Collects file names and contents and writes nothing itself. Poses, auto mouths and animations
// are each numbered from 0 by their place in their list, so inserting one in the middle renumbers
// and renames those after it.
bool BuildFacial(const picojson::value& facial, const std::string& name,
                 std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, std::string* error)
{
    char file[160];
    auto add = [&](const char* pattern, int id, std::vector<uint8_t> bytes) {
        // For the name "hero", pose 3 becomes "hero_pose03.bpo".
        snprintf(file, sizeof(file), pattern, name.c_str(), id);
        files.emplace_back(file, std::move(bytes));
    };
    int id = 0;
    if (const picojson::array* poses = GenJson::Arr(facial, "poses")) {
        for (const picojson::value& pose : *poses) {
            Vec3 r, t;
            if (!Vector(pose, "rot", Vec3{}, &r) || !Vector(pose, "trans", Vec3{}, &t)) {
                return Fail(error, "facial pose: rot and trans of three numbers");
            }
            const float rot[3] = {r.x, r.y, r.z}, trans[3] = {t.x, t.y, t.z};
            add("%s_pose%02d.bpo", id, FacialWriter::BasePose(id, rot, trans));
            ++id;
        }
    }
    id = 0;
    if (const picojson::array* mouths = GenJson::Arr(facial, "autoMouths")) {
        for (const picojson::value& mouth : *mouths) {
            std::vector<int32_t> textures;
            const picojson::array* list = GenJson::Arr(mouth, "textures");
            // Reads the first four textures at most and ignores further ones; a missing list
            // leaves none and is refused below.
            for (size_t i = 0; list && i < list->size() && i < 4; ++i) {
                int32_t v = 0;
                if (!Int(*list, i, &v)) return Fail(error, "facial auto mouth: textures are numbers");
                textures.push_back(v);
            }
            if (textures.size() < 2) return Fail(error, "facial auto mouth: two to four textures");
            add("%s_auto%02d.amo", id,
                FacialWriter::AutoMouth(id, static_cast<int32_t>(GenJson::Num(mouth, "closed", 0)),
                                        static_cast<int32_t>(GenJson::Num(mouth, "open", 0)),
                                        static_cast<int32_t>(GenJson::Num(mouth, "interval", 4)), textures));
            ++id;
        }
    }
    id = 0;
    if (const picojson::array* anims = GenJson::Arr(facial, "anims")) {
        for (const picojson::value& anim : *anims) {
            std::vector<FacialWriter::Event> events;
            if (const picojson::array* list = GenJson::Arr(anim, "events")) {
                for (const picojson::value& e : *list) {
                    const picojson::array* w = e.is<picojson::array>() ? &e.get<picojson::array>() : nullptr;
                    int32_t v[4];
                    // Frames must rise strictly: after an event at frame 10, another at 10 is
                    // refused just like one at 9.
                    if (!w || w->size() != 4 || !Int(*w, 0, &v[0]) || !Int(*w, 1, &v[1]) || !Int(*w, 2, &v[2]) ||
                        !Int(*w, 3, &v[3]) || (!events.empty() && v[0] <= events.back().frame)) {
                        return Fail(error, "facial event: [frame, pose, eye, mouth], frames rising");
                    }
                    FacialWriter::Event event;
                    event.frame = static_cast<int16_t>(v[0]);
                    event.pose = static_cast<uint8_t>(v[1]);
                    event.eye = static_cast<int8_t>(v[2]);
                    event.mouth = static_cast<int8_t>(v[3]);
                    events.push_back(event);
                }
            }
            // An animation without events is still written, so its number stays taken.
            add("%s_anm%02d.fan", id,
                FacialWriter::Anm(id, GenJson::Bool(anim, "blink", false) ? 1u : 0u,
                                  static_cast<int32_t>(GenJson::Num(anim, "sound", 0)), events));
            ++id;
        }
    }
    int8_t type[64], blink1[64], blink2[64];
    // Eyes the recipe does not mention keep type 0 and -1 for both blinks. When an id comes twice,
    // the later entry replaces the earlier one.
    std::fill(type, type + 64, 0);
    std::fill(blink1, blink1 + 64, -1);
    std::fill(blink2, blink2 + 64, -1);
    if (const picojson::array* eyes = GenJson::Arr(facial, "eyes")) {
        for (const picojson::value& eye : *eyes) {
            // A missing id reads as -1 and is refused by the range check.
            const int e = static_cast<int>(GenJson::Num(eye, "id", -1));
            if (e < 0 || e >= 64) return Fail(error, "facial eye: id 0-63");
            type[e] = static_cast<int8_t>(GenJson::Num(eye, "type", 0));
            blink1[e] = static_cast<int8_t>(GenJson::Num(eye, "blink1", -1));
            blink2[e] = static_cast<int8_t>(GenJson::Num(eye, "blink2", -1));
        }
    }
    // Written for every face, also when the recipe has no "eyes".
    snprintf(file, sizeof(file), "%s_eyeinfo.eyi", name.c_str());
    files.emplace_back(file, FacialWriter::EyeInfo(type, blink1, blink2));
    return true;
}

// Writes as it goes, so files made before a failure stay on disk. Unlike in the builders, error
// must not be null: the messages get the model's file name put in front through it.
bool BuildRecipe(const picojson::value& recipe, const std::string& outRoot, std::string* error)
{
    const picojson::array* models = GenJson::Arr(recipe, "models");
    if (!models) {
        return Fail(error, "a recipe holds \"models\"");
    }
    for (const picojson::value& base : *models) {
        // The base comes first, then its variants; all of them go through the same steps.
        std::vector<picojson::value> entries = {base};
        if (const picojson::array* variants = GenJson::Arr(base, "variants")) {
            if (!base.is<picojson::object>()) return Fail(error, "a model is an object");
            for (const picojson::value& variant : *variants) entries.push_back(VariantEntry(base, variant));
        }
        for (const picojson::value& entry : entries) {
            const std::string file = GenJson::Str(entry, "file", "");
            ModelWriter::QzlModel model;
            if (file.empty() || !BuildModel(entry, model, error)) {
                *error = file + ": " + (file.empty() ? std::string("a model names its file") : *error);
                return false;
            }
            if (!GenJson::WriteText(outRoot + "/" + file, ModelWriter::WriteQzlModel(model), error)) {
                return false;
            }
            // A face's files beside the model, under facial/ and named after it.
            if (GenJson::Has(base, "facial")) {
                std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
                // The face data always comes from the base, but the names come from the entry's
                // own file: a variant "chr/b.x" gets "chr/facial/b_pose00.bpo" and so on.
                if (!BuildFacial(GenJson::Get(base, "facial"), BaseName(file), files, error)) {
                    *error = file + ": " + *error;
                    return false;
                }
                for (const auto& [name, bytes] : files) {
                    if (!GenJson::WriteFile(outRoot + "/" + Folder(file) + "facial/" + name, bytes, error)) return false;
                }
            }
        }
    }
    return true;
}

// Returns 2 for a wrong command line and 1 at the first recipe that fails; recipes after it are
// not tried, and the output of those before it remains.
int Main(int argc, char** argv)
{
    if (argc < 4 || std::string(argv[1]) != "-o") {
        fputs("usage: chrgen -o OUTROOT RECIPE.json...\n", stderr);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        picojson::value recipe;
        std::string error;
        if (!GenJson::Load(argv[i], recipe, &error) || !BuildRecipe(recipe, argv[2], &error)) {
            fprintf(stderr, "chrgen: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace ChrGen
