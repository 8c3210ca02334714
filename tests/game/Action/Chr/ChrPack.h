// A generated character pack: models for kinds 1 and 2 with the bones and nodes the game
// names, a walk motion, and scripts assembled against the generated "chr.inc" (shared by the
// tests and the benchmark).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ModelWriter.h"
#include "QZPackWriter.h"
#include "QzsAsm.h"
#include "QzsInc.h"

namespace ChrPack {

inline ModelWriter::Vec3 V3(float x, float y, float z)
{
    ModelWriter::Vec3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

// A quad from (x0, y0) to (x1, y1) at depth z, both windings, weighted to one bone.
inline ModelWriter::QzlMesh Quad(const std::string& name, const std::string& bone, float x0, float y0, float x1,
                                 float y1, float z)
{
    ModelWriter::QzlMesh mesh;
    mesh.name = name;
    mesh.positions = {V3(x0, y0, z), V3(x1, y0, z), V3(x0, y1, z), V3(x1, y1, z)};
    mesh.normals = {V3(0, 0, 1), V3(0, 0, 1), V3(0, 0, 1), V3(0, 0, 1)};
    mesh.texCoords = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    mesh.weights = {{bone, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}}}};
    const int triangles[4][3] = {{0, 2, 1}, {1, 2, 3}, {0, 1, 2}, {1, 3, 2}};
    for (const auto& t : triangles) {
        ModelWriter::QzlPolygon p;
        p.materials = {0};
        p.positions = {t[0], t[1], t[2]};
        p.texCoordIndices = {t[0], t[1], t[2]};
        mesh.polygons.push_back(p);
    }
    return mesh;
}

inline ModelWriter::QzlBone Bone(const std::string& name, const std::string& parent, float x, float y)
{
    ModelWriter::QzlBone b;
    b.name = name;
    b.parent = parent;
    b.translation = V3(x, y, 0);
    if (name == "Y") b.type = "Null";
    return b;
}

// A figure 1.6 high: "Y" at the origin, "hip" at 0.8, "breast", "head" with "ago", toes at the
// feet; a body quad, eye ("me") and mouth ("kuchi") quads on the head and a hand ("Lhand01").
inline ModelWriter::QzlModel Figure()
{
    ModelWriter::QzlModel m;
    ModelWriter::QzlMaterial material;
    material.name = "skin";
    m.materials = {material};
    m.bones = {Bone("Y", "RootNode", 0, 0),       Bone("hip", "Y", 0, 0.8f),      Bone("breast", "hip", 0, 0.3f),
               Bone("head", "breast", 0, 0.3f),   Bone("ago", "head", 0, 0.05f),  Bone("L_toe", "hip", 0.1f, -0.8f),
               Bone("R_toe", "hip", -0.1f, -0.8f)};
    m.meshes = {Quad("body", "hip", -0.25f, 0.0f, 0.25f, 1.6f, 0.0f), Quad("me", "head", -0.1f, 1.45f, 0.1f, 1.5f, 0.01f),
                Quad("kuchi", "head", -0.05f, 1.35f, 0.05f, 1.38f, 0.01f),
                Quad("Lhand01", "hip", 0.25f, 0.7f, 0.35f, 0.8f, 0.01f),
                Quad("Rhand01", "hip", -0.35f, 0.7f, -0.25f, 0.8f, 0.01f)};
    return m;
}

inline ModelWriter::Motion Walk()
{
    ModelWriter::Motion walk;
    walk.fps = 30;
    walk.length = 1;
    ModelWriter::MotionNode hip;
    hip.name = "hip";
    hip.type = "LimbNode";
    ModelWriter::MotionChannel ry;
    ry.name = "RotationY";
    ry.keys = {{0.0f, 0.0f, "Linear"}, {1.0f, 0.5f, "Linear"}};
    hip.channels = {ry};
    walk.nodes = {hip};
    return walk;
}

// Assembles a script that may include "chr.inc".
inline qzsasm::Result Assemble(const std::string& source)
{
    return qzsasm::Assemble(source, [](const std::string& name, std::string& text) {
        if (name != "chr.inc") return false;
        text = qzsinc::ChrInclude();
        return true;
    });
}

// The compiled script; empty (with the errors in *error) when it does not assemble.
inline std::vector<uint8_t> Script(const std::string& source, std::string* error = nullptr)
{
    qzsasm::Result r = Assemble(source);
    if (!r.ok) {
        if (error) *error = r.ErrorText();
        return {};
    }
    return qzsasm::Complement(r.code);
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The pack: entries by path; empty (with the error in *error) when an entry is empty or the
// pack cannot be written.
inline std::vector<uint8_t> Build(const std::map<std::string, std::vector<uint8_t>>& entries,
                                  std::string* error = nullptr)
{
    std::vector<QZPack::Entry> list;
    for (const auto& e : entries) {
        if (e.second.empty()) {
            if (error) *error = "empty entry " + e.first;
            return {};
        }
        list.push_back({e.first, e.second});
    }
    std::vector<uint8_t> out;
    std::string text;
    if (!QZPack::Build(list, false, out, &text)) {
        if (error) *error = text;
        return {};
    }
    return out;
}

}  // namespace ChrPack
