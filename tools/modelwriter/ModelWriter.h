// Writers of the model and motion files the engine reads: the sectioned text model format
// ("QZL Model Format Text Ver 0.8"), the block text model format ("QZM"), PMD models, the
// sectioned text motion format ("QZL Animation Format Text Ver 0.8"), the frame text motion
// format ("QZA") and VMD motions. Text files use CR LF line ends. Names are written in
// double quotes and must not hold a double quote or end in a blank.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ModelWriter {

struct Vec2 {
    float x = 0, y = 0;
};
struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// ---- Sectioned text model ----

struct QzlTexture {
    std::string name;
    std::string file;  // empty: the reader drops the entry
};

struct QzlMaterial {
    std::string name;
    std::string shading = "Phong";   // "Phong", "Lambert" or another word
    std::vector<int> textureIndices;  // into the texture list as read
};

struct QzlBone {
    std::string name;
    std::string parent = "RootNode";
    std::string type = "LimbNode";  // other types are not bones (but "Null" named "Y")
    std::string order = "XYZ";      // "XYZ" kind 1, "ZXY" kind 2, else 0
    Vec3 translation;
    Vec3 rotation;  // radians, applied X then Y then Z
    Vec3 scale{1, 1, 1};
};

struct QzlPolygon {
    int vertexCount = 3;
    std::vector<int> materials;       // written as a "Material" block when not empty
    std::vector<int> positions;       // corner position indices (3 or 4)
    std::vector<int32_t> colours;     // packed ARGB per corner; none: no "Color" block
    std::vector<int> texCoordIndices; // per corner
};

struct QzlWeight {
    std::string bone;
    std::vector<std::pair<int, float>> weights;  // position index, weight
};

struct QzlMesh {
    std::string name;
    std::vector<QzlPolygon> polygons;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> texCoords;
    std::vector<QzlWeight> weights;
    std::vector<int> materialIndices;
    std::vector<Vec4> colours;
};

struct QzlModel {
    std::string formatWord = "Text";
    int major = 0;
    int minor = 8;
    std::vector<QzlTexture> textures;
    std::vector<QzlMaterial> materials;
    std::vector<QzlBone> bones;
    std::vector<QzlMesh> meshes;
};

std::string WriteQzlModel(const QzlModel& model);

// ---- Block text model ("QZM") ----

struct QzmPolygon {
    int vertexCount = 3;
    std::vector<std::string> textures;
    std::vector<std::string> materials;
    int face[3] = {0, 1, 2};
    bool hasUv = false;
    Vec2 uv[3];
};

struct QzmSkin {
    std::string cluster;
    std::string bone;
    std::vector<std::pair<int, float>> weights;
};

struct QzmNode {
    std::string name;
    std::string parent = "RootNode";
    std::string type = "Mesh";  // "Mesh", "Skelton" or another word
    // Skelton nodes: the matrix is R(rotation) x T(translation) x S(scale).
    Vec3 translation;
    Vec4 rotation{0, 0, 0, 1};  // quaternion x, y, z, w
    Vec3 scale{1, 1, 1};
    // Mesh nodes.
    std::vector<QzmPolygon> polygons;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<QzmSkin> skins;
};

struct QzmModel {
    std::vector<std::pair<std::string, std::string>> textures;  // name, file
    bool rootNode = true;  // a "RootNode" node first
    std::vector<QzmNode> nodes;
};

std::string WriteQzmModel(const QzmModel& model);

// ---- PMD ----

struct PmdVertex {
    Vec3 position;
    Vec3 normal{0, 1, 0};
    Vec2 uv;
    uint16_t bones[2] = {0, 0};
    uint8_t weight = 100;  // of the first bone, 0..100
    uint8_t edge = 0;
};

struct PmdMaterial {
    Vec3 diffuse{1, 1, 1};
    float alpha = 1.0f;
    float specularPower = 0.0f;
    Vec3 specular;
    Vec3 ambient;
    uint8_t toon = 0;
    uint8_t edge = 0;
    uint32_t faceIndexCount = 0;  // vertex indices of the material (3 per triangle)
    std::string texture;          // at most 20 bytes
};

struct PmdBone {
    std::string name;  // at most 20 bytes
    uint16_t parent = 0xFFFF;
    uint16_t tail = 0;
    uint8_t type = 0;  // 3: hidden
    uint16_t ikParent = 0;
    Vec3 head;
};

struct PmdModel {
    std::string name;
    std::string comment;
    std::vector<PmdVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<PmdMaterial> materials;
    std::vector<PmdBone> bones;
};

std::vector<uint8_t> WritePmd(const PmdModel& model);

// ---- Motions ----

struct MotionKey {
    float time = 0;  // seconds (sectioned format) or frame number (QZA)
    float value = 0;
    std::string interpolation = "Linear";  // sectioned format only; "Cubic" for cubic scale
};

struct MotionChannel {
    std::string name;  // "TransX", "RotationX" / "RotateX", "QuatW", "ScaleZ", ...
    std::vector<MotionKey> keys;
};

struct MotionNode {
    std::string name;
    std::string type;  // sectioned: "LimbNode"; QZA: "Skelton"
    std::string parent = "RootNode";
    std::vector<MotionChannel> channels;
};

struct Motion {
    std::string formatWord = "Text";
    int major = 0;
    int minor = 8;
    std::string name = "motion";
    float fps = 30.0f;
    float length = 1.0f;  // seconds
    std::vector<MotionNode> nodes;
};

// "QZL Animation Format": one take holding every node; key times in seconds.
std::string WriteQzlMotion(const Motion& motion);
// "QZA": key times are frame numbers of 1/60 s (whole numbers).
std::string WriteQzaMotion(const Motion& motion);

struct VmdKey {
    std::string bone;  // at most 15 bytes
    uint32_t frame = 0;
    Vec3 position;
    Vec4 rotation{0, 0, 0, 1};
};

struct VmdMotion {
    std::string model;
    std::vector<VmdKey> keys;
};

std::vector<uint8_t> WriteVmd(const VmdMotion& motion);

}  // namespace ModelWriter
