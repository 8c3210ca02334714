/*
 * Serialises in-memory models and motions into four text formats and two binary ones. The writers
 * share no state: each walks its input in the order given and returns the finished contents,
 * leaving it to the caller to store them. Text is assembled from the small formatting helpers,
 * binary data through Bytes. List counts are written ahead of the items and taken from the
 * vectors, but indices, names and separately stored counts go out as given, so the caller must
 * keep them consistent.
 */
#include "ModelWriter.h"

#include <cstdio>
#include <cstring>

namespace ModelWriter {

namespace {

const char* const kEol = "\r\n";

// Nine significant digits are enough for any finite float to read back as the same value: 1 prints
// as "1" and 0.1f as "0.100000001". The longest such text is well within the 32 characters.
std::string Num(float v)
{
    char text[32];
    snprintf(text, sizeof(text), "%.9g", v);
    return text;
}

std::string Int(long long v)
{
    return std::to_string(v);
}

// The name goes in unescaped, so it must not contain a double quote itself.
std::string Quote(const std::string& name)
{
    return "\"" + name + "\"";
}

std::string Triple(const Vec3& v)
{
    return "(" + Num(v.x) + " " + Num(v.y) + " " + Num(v.z) + ")";
}

// Writes indices separated by spaces, such as "(0 1 2)"; an empty list still gives "()".
std::string Corners(const std::vector<int>& values)
{
    std::string out = "(";
    for (size_t i = 0; i < values.size(); ++i) {
        out += (i ? " " : "") + Int(values[i]);
    }
    return out + ")";
}

// Binary output, little-endian.
class Bytes {
public:
    void U8(uint8_t v) { mData.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void V2(const Vec2& v) { F32(v.x); F32(v.y); }
    void V3(const Vec3& v) { F32(v.x); F32(v.y); F32(v.z); }
    void V4(const Vec4& v) { F32(v.x); F32(v.y); F32(v.z); F32(v.w); }
    // A fixed field, zero-padded; a text that fills it has no terminating zero.
    void Text(const std::string& text, size_t field)
    {
        // The field is counted in bytes, not characters, so a longer text is cut at the field
        // width, possibly in the middle of a multi-byte character.
        for (size_t i = 0; i < field; ++i) {
            U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        }
    }
    // Copies the value as it lies in memory, so the little-endian order of the output comes from
    // the host. The vector methods go member by member through F32, which fixes the member order
    // and keeps any structure padding out of the file.
    void Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        mData.insert(mData.end(), b, b + n);
    }
    // Moves the buffer out without copying, so it belongs at the end, once everything is written.
    std::vector<uint8_t> Take() { return std::move(mData); }

private:
    std::vector<uint8_t> mData;
};

}  // namespace

// The texture, material, bone and mesh lists are always written, with a count of 0 when empty,
// whereas the optional lists inside a mesh disappear entirely when they have no entries.
std::string WriteQzlModel(const QzlModel& model)
{
    std::string out = "QZL Model Format " + model.formatWord + " Ver " + Int(model.major) + "." + Int(model.minor) +
                      kEol;

    out += "TextureList " + Int(model.textures.size()) + " {" + kEol;
    for (const QzlTexture& t : model.textures) {
        out += "\tTexture " + Quote(t.name) + " { Type Diffuse File " + Quote(t.file) + " }" + kEol;
    }
    // kEol is a plain character pointer and two pointers cannot be added, so a literal directly
    // before it has to be made a std::string first. The same wrapping recurs in the other text
    // writers.
    out += std::string("}") + kEol;

    out += "MaterialList " + Int(model.materials.size()) + " {" + kEol;
    for (const QzlMaterial& m : model.materials) {
        out += "\tMaterial " + Quote(m.name) + " { Shading " + m.shading;
        if (!m.textureIndices.empty()) {
            out += " DiffuseTextureIndex " + Int(m.textureIndices.size()) + " {";
            for (int index : m.textureIndices) {
                out += " " + Int(index);
            }
            out += " }";
        }
        // The colours are placeholders, not model data: the shading name alone decides which fixed
        // set of properties follows. Phong has Specular, Shininess and Reflectivity on top of what
        // Lambert has, and any other shading gets just "End".
        const Vec3 zero;
        if (m.shading == "Phong") {
            out += " Ambient " + Triple(zero) + " Diffuse " + Triple(zero) + " Specular " + Triple(zero) +
                   " Emissive " + Triple(zero) + " Shininess 0 Transparency 0 Reflectivity 0 Factor 1";
        } else if (m.shading == "Lambert") {
            out += " Ambient " + Triple(zero) + " Diffuse " + Triple(zero) + " Emissive " + Triple(zero) +
                   " Transparency 0 Factor 1";
        } else {
            out += " End";
        }
        out += std::string(" }") + kEol;
    }
    out += std::string("}") + kEol;

    out += "SkeltonList " + Int(model.bones.size()) + " {" + kEol;
    for (const QzlBone& b : model.bones) {
        out += "\tNode " + Quote(b.name) + " { Parent " + Quote(b.parent) + " Type " + b.type + " Order " + b.order +
               " Translation " + Triple(b.translation) + " Rotation " + Triple(b.rotation) + " Scaling " +
               Triple(b.scale) + " }" + kEol;
    }
    out += std::string("}") + kEol;

    out += "MeshList " + Int(model.meshes.size()) + " {" + kEol;
    for (const QzlMesh& mesh : model.meshes) {
        out += "\tMesh " + Quote(mesh.name) + " { PolygonList " + Int(mesh.polygons.size()) + " {" + kEol;
        for (const QzlPolygon& p : mesh.polygons) {
            // vertexCount is written as stored, while the counts after Vertex, Color and UV come
            // from their own vectors; nothing compares them. A plain triangle reads "Polygon 3 {
            // Vertex 3 (0 1 2) UV 3 (0 1 2) }". Material and Color vanish when empty, but UV stays
            // and becomes "UV 0 ()".
            out += "\t\tPolygon " + Int(p.vertexCount) + " {";
            if (!p.materials.empty()) {
                out += " Material " + Int(p.materials.size()) + " {";
                for (int m : p.materials) {
                    out += " " + Int(m);
                }
                out += " }";
            }
            out += " Vertex " + Int(p.positions.size()) + " " + Corners(p.positions);
            if (!p.colours.empty()) {
                out += " Color " + Int(p.colours.size()) + " " + Corners(std::vector<int>(p.colours.begin(), p.colours.end()));
            }
            out += " UV " + Int(p.texCoordIndices.size()) + " " + Corners(p.texCoordIndices) + " }" + kEol;
        }
        // Closes the PolygonList, not the mesh: the vertex list and the optional lists that follow
        // still belong to the mesh, whose own brace comes after the colours.
        out += std::string("\t}") + kEol;
        out += "\tVertexList " + Int(mesh.positions.size()) + " {";
        for (const Vec3& v : mesh.positions) {
            out += " " + Num(v.x) + " " + Num(v.y) + " " + Num(v.z);
        }
        out += std::string(" }") + kEol;
        if (!mesh.normals.empty()) {
            out += "\tNormalList " + Int(mesh.normals.size()) + " {";
            for (const Vec3& v : mesh.normals) {
                out += " " + Num(v.x) + " " + Num(v.y) + " " + Num(v.z);
            }
            out += std::string(" }") + kEol;
        }
        if (!mesh.texCoords.empty()) {
            out += "\tUVList " + Int(mesh.texCoords.size()) + " {";
            for (const Vec2& v : mesh.texCoords) {
                out += " " + Num(v.x) + " " + Num(v.y);
            }
            out += std::string(" }") + kEol;
        }
        if (!mesh.weights.empty()) {
            out += "\tWeightList " + Int(mesh.weights.size()) + " {" + kEol;
            for (const QzlWeight& w : mesh.weights) {
                // The number is the count of pairs, not of values: two pairs (0, 1) and (5, 0.5)
                // give "Weight 2", the quoted bone, then "{ 0 1 5 0.5 }".
                out += "\t\tWeight " + Int(w.weights.size()) + " " + Quote(w.bone) + " {";
                for (const auto& pair : w.weights) {
                    out += " " + Int(pair.first) + " " + Num(pair.second);
                }
                out += std::string(" }") + kEol;
            }
            out += std::string("\t}") + kEol;
        }
        if (!mesh.materialIndices.empty()) {
            out += "\tMaterialIndexList " + Int(mesh.materialIndices.size()) + " {";
            for (int m : mesh.materialIndices) {
                out += " " + Int(m);
            }
            out += std::string(" }") + kEol;
        }
        if (!mesh.colours.empty()) {
            out += "\tColorList " + Int(mesh.colours.size()) + " {";
            for (const Vec4& c : mesh.colours) {
                out += " " + Num(c.x) + " " + Num(c.y) + " " + Num(c.z) + " " + Num(c.w);
            }
            out += std::string(" }") + kEol;
        }
        out += std::string("\t}") + kEol;
    }
    out += std::string("}") + kEol;
    return out;
}

// Unlike the QZL model, this format is a flat run of nodes tied together by parent names, and its
// polygons refer to textures and materials by quoted name instead of by index. The texture block
// is left out when empty.
std::string WriteQzmModel(const QzmModel& model)
{
    std::string out = std::string("QZM") + kEol;
    if (!model.textures.empty()) {
        out += "Texture " + Int(model.textures.size()) + " {" + kEol;
        for (const auto& t : model.textures) {
            out += "\t" + Quote(t.first) + " = " + Quote(t.second) + kEol;
        }
        out += std::string("}") + kEol;
    }
    if (model.rootNode) {
        out += std::string("Node \"RootNode\" { }") + kEol;
    }
    for (const QzmNode& node : model.nodes) {
        out += "Node " + Quote(node.name) + " { Parent " + Quote(node.parent) + " Type " + node.type;
        // The node type picks one of three shapes: "Skelton" carries a transform on a single line,
        // "Mesh" opens a block of several lines, and any other type closes straight after its
        // type. The first and last close their brace themselves and must continue, or mesh data
        // would follow it.
        if (node.type == "Skelton") {
            // The rotation has four components here, so it is spelled out instead of going through
            // Triple, which would drop w.
            out += " Translation " + Triple(node.translation) + " Rotation (" + Num(node.rotation.x) + " " +
                   Num(node.rotation.y) + " " + Num(node.rotation.z) + " " + Num(node.rotation.w) + ") Scaling " +
                   Triple(node.scale) + " }" + kEol;
            continue;
        }
        if (node.type != "Mesh") {
            out += std::string(" }") + kEol;
            continue;
        }
        out += kEol;
        // The polygon count has no braces around its items, so a reader depends on this number to
        // know how many Polygon lines follow.
        out += "\tPolygons " + Int(node.polygons.size()) + kEol;
        for (const QzmPolygon& p : node.polygons) {
            out += "\tPolygon " + Int(p.vertexCount) + " {";
            if (!p.textures.empty()) {
                out += " tex " + Int(p.textures.size());
                for (const std::string& t : p.textures) {
                    out += " " + Quote(t);
                }
            }
            if (!p.materials.empty()) {
                out += " mat " + Int(p.materials.size());
                for (const std::string& m : p.materials) {
                    out += " " + Quote(m);
                }
            }
            // Exactly three corners are written whatever vertexCount says, so a larger face has to
            // be split into triangles before it gets here. In the uv part a comma joins u and v
            // and a space parts the corners, as in "uv (0,0 1,0 1,1)".
            out += " face (" + Int(p.face[0]) + " " + Int(p.face[1]) + " " + Int(p.face[2]) + ")";
            if (p.hasUv) {
                out += " uv (" + Num(p.uv[0].x) + "," + Num(p.uv[0].y) + " " + Num(p.uv[1].x) + "," +
                       Num(p.uv[1].y) + " " + Num(p.uv[2].x) + "," + Num(p.uv[2].y) + ")";
            }
            out += std::string(" }") + kEol;
        }
        out += "\tVertex " + Int(node.positions.size()) + " {";
        for (const Vec3& v : node.positions) {
            out += " " + Num(v.x) + " " + Num(v.y) + " " + Num(v.z);
        }
        out += std::string(" }") + kEol;
        if (!node.normals.empty()) {
            out += "\tNormal " + Int(node.normals.size()) + " {";
            for (const Vec3& v : node.normals) {
                out += " " + Num(v.x) + " " + Num(v.y) + " " + Num(v.z);
            }
            out += std::string(" }") + kEol;
        }
        if (!node.skins.empty()) {
            // Opens two braces, one for Skin and one for the inner "skin" block, which is why the
            // closing line below writes two. The count is the number of clusters; each cluster
            // line gives its own number of pairs.
            out += "\tSkin " + Int(node.skins.size()) + " { \"skin\" {" + kEol;
            for (const QzmSkin& s : node.skins) {
                out += "\t\tWeight " + Int(s.weights.size()) + " " + Quote(s.cluster) + " { Bone " + Quote(s.bone);
                for (const auto& pair : s.weights) {
                    out += " " + Int(pair.first) + " " + Num(pair.second);
                }
                out += std::string(" }") + kEol;
            }
            out += std::string("\t} }") + kEol;
        }
        out += std::string("}") + kEol;
    }
    return out;
}

// The layout has no padding or alignment, so fields are written one by one rather than as whole
// structures. That gives 283 bytes of header, 38 per vertex, 70 per material and 39 per bone, and
// a change to the order or width of one field shifts everything after it.
std::vector<uint8_t> WritePmd(const PmdModel& model)
{
    Bytes out;
    out.Raw("Pmd", 3);
    out.F32(1.0f);
    out.Text(model.name, 20);
    out.Text(model.comment, 256);
    out.U32(static_cast<uint32_t>(model.vertices.size()));
    for (const PmdVertex& v : model.vertices) {
        out.V3(v.position);
        out.V3(v.normal);
        out.V2(v.uv);
        out.U16(v.bones[0]);
        out.U16(v.bones[1]);
        out.U8(v.weight);
        out.U8(v.edge);
    }
    // Counts single indices, not triangles: two triangles give 6. Indices are 16 bits wide, so
    // faces can reach vertices 0 to 65535 even though the vertex count has 32 bits.
    out.U32(static_cast<uint32_t>(model.indices.size()));
    for (uint16_t index : model.indices) {
        out.U16(index);
    }
    out.U32(static_cast<uint32_t>(model.materials.size()));
    for (const PmdMaterial& m : model.materials) {
        out.V3(m.diffuse);
        out.F32(m.alpha);
        out.F32(m.specularPower);
        out.V3(m.specular);
        out.V3(m.ambient);
        out.U8(m.toon);
        out.U8(m.edge);
        // In PMD the materials take consecutive runs of the index list, so their order must match
        // it and these counts must add up to the number of indices: 6 and then 3 cover indices 0
        // to 5 and 6 to 8.
        out.U32(m.faceIndexCount);
        out.Text(m.texture, 20);
    }
    // The bone count is 16 bits wide, unlike the 32-bit counts before it, so the model must have
    // at most 65535 bones.
    out.U16(static_cast<uint16_t>(model.bones.size()));
    for (const PmdBone& b : model.bones) {
        out.Text(b.name, 20);
        out.U16(b.parent);
        out.U16(b.tail);
        out.U8(b.type);
        out.U16(b.ikParent);
        out.V3(b.head);
    }
    // No inverse kinematics, morphs or display lists.
    out.U16(0);
    // The widths matter as much as the zeros: these empty sections have counts of 2, 2, 1, 1 and 4
    // bytes, ten bytes in all, and a reader steps through them in that order.
    out.U16(0);
    out.U8(0);
    out.U8(0);
    out.U32(0);
    return out.Take();
}

// Nests the take, its nodes, their curves and the keys. A key keeps its fractional time and its
// interpolation word between time and value; the node's parent is not written here, though
// WriteQzaMotion does write it.
std::string WriteQzlMotion(const Motion& motion)
{
    std::string out = "QZL Animation Format " + motion.formatWord + " Ver " + Int(motion.major) + "." +
                      Int(motion.minor) + kEol;
    out += "Take " + Quote(motion.name) + " { Fps " + Num(motion.fps) + " Length " + Num(motion.length) + kEol;
    for (const MotionNode& node : motion.nodes) {
        out += "\tNode " + Quote(node.name) + " { Type " + node.type + kEol;
        for (const MotionChannel& channel : node.channels) {
            out += "\t\tCurve " + channel.name + " " + Int(channel.keys.size()) + " {";
            for (const MotionKey& key : channel.keys) {
                out += " (" + Num(key.time) + " " + key.interpolation + " " + Num(key.value) + ")";
            }
            out += std::string(" }") + kEol;
        }
        out += std::string("\t}") + kEol;
    }
    out += std::string("}") + kEol;
    return out;
}

// Carries less than the QZL motion: the format word, version and key interpolation are not
// written. The root node line is unconditional, whereas WriteQzmModel makes it depend on a flag.
std::string WriteQzaMotion(const Motion& motion)
{
    std::string out = std::string("QZA") + kEol;
    out += "KeyFrame " + Quote(motion.name) + " { Fps " + Num(motion.fps) + " Length " + Num(motion.length) + " }" +
           kEol;
    out += std::string("Node \"RootNode\" { }") + kEol;
    for (const MotionNode& node : motion.nodes) {
        out += "Node " + Quote(node.name) + " { Parent " + Quote(node.parent) + " Type " + node.type + kEol;
        for (const MotionChannel& channel : node.channels) {
            out += "\t" + channel.name + " " + Int(channel.keys.size());
            for (const MotionKey& key : channel.keys) {
                // The cast cuts the time to a whole number, towards zero: a key at 12.75 with
                // value 0.5 becomes "12,0.5". Keys less than one unit apart can therefore end up
                // with the same time.
                out += " " + Int(static_cast<long long>(key.time)) + "," + Num(key.value);
            }
            out += kEol;
        }
        out += std::string("}") + kEol;
    }
    return out;
}

// Fixed-width records again: 50 bytes of header, a 32-bit key count, then 111 bytes per key (15 +
// 4 + 12 + 16 + 64). Keys keep the order of the input, and a motion without keys is still a
// complete file of 66 bytes.
std::vector<uint8_t> WriteVmd(const VmdMotion& motion)
{
    Bytes out;
    out.Text("Voc motion data 0002", 30);
    out.Text(motion.model, 20);
    out.U32(static_cast<uint32_t>(motion.keys.size()));
    for (const VmdKey& key : motion.keys) {
        // The bone field has 15 bytes here against 20 in WritePmd, so a longer name is cut and no
        // longer equals the one in the model file.
        out.Text(key.bone, 15);
        out.U32(key.frame);
        out.V3(key.position);
        out.V4(key.rotation);
        for (int i = 0; i < 64; ++i) {
            out.U8(20);  // linear interpolation parameters
        }
    }
    // No morph, camera or light keys.
    out.U32(0);
    // Each absent section still needs its 32-bit zero count, twelve bytes in all, so that a reader
    // going through the sections in turn finds them empty.
    out.U32(0);
    out.U32(0);
    return out.Take();
}

}  // namespace ModelWriter
