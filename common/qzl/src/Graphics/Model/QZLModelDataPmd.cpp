// PMD polygon models: each material becomes a material, a texture name and a mesh; PMD
// coordinates are scaled by 0.1 with z negated; the bone list becomes bone entries and
// per-mesh skin weights.
#include <cstdio>
#include <cstring>

#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModelData.h"

namespace QZL {

namespace {

const uint32_t kHeaderSize = 283;
const uint32_t kVertexSize = 38;
const uint32_t kMaterialSize = 70;
const uint32_t kBoneSize = 39;
const uint32_t kNameSize = 20;
const uint16_t kNoParent = 0xFFFF;
const uint8_t kBoneTypeHidden = 3;
const float kMinWeight = 0.00001f;

template <typename T>
T ReadValue(const uint8_t* p)
{
    T value;
    memcpy(&value, p, sizeof(value));
    return value;
}

// A zero-terminated name field; a full field without its zero ends at the field's end.
stl::sys::string ReadName(const uint8_t* p, uint32_t fieldSize)
{
    uint32_t length = 0;
    while (length < fieldSize && p[length]) {
        ++length;
    }
    return stl::sys::string(reinterpret_cast<const char*>(p), length);
}

bool IsSphereMap(const stl::sys::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == stl::sys::string::npos) {
        return false;
    }
    const char* extension = name.c_str() + dot + 1;
    return CompareNoCase(extension, "sph") == 0 || CompareNoCase(extension, "spa") == 0;
}

// Editors write a texture and a sphere map into one field, "face.png*metal.sph" (either way
// round): the texture is the part that is not a sphere map. A field without '*' is the name.
stl::sys::string TextureName(const stl::sys::string& field)
{
    const size_t star = field.find('*');
    if (star == stl::sys::string::npos) {
        return field;
    }
    stl::sys::string first = field.substr(0, star);
    stl::sys::string second = field.substr(star + 1);
    return IsSphereMap(first) && !IsSphereMap(second) ? second : first;
}

D3DXVECTOR3 ToEngine(const float* v)
{
    return D3DXVECTOR3(v[0] * 0.1f, v[1] * 0.1f, -v[2] * 0.1f);
}

struct PmdVertex {
    float position[3];
    float normal[3];
    float uv[2];
    uint16_t bones[2];
    uint8_t weight;
};

PmdVertex ReadVertex(const uint8_t* p)
{
    PmdVertex v;
    memcpy(v.position, p, 12);
    memcpy(v.normal, p + 12, 12);
    memcpy(v.uv, p + 24, 8);
    v.bones[0] = ReadValue<uint16_t>(p + 32);
    v.bones[1] = ReadValue<uint16_t>(p + 34);
    v.weight = p[36];
    return v;
}

// Weights of a vertex's two bones.
void VertexWeights(const PmdVertex& v, float* weights)
{
    weights[0] = v.weight / 100.0f;
    weights[1] = (100 - static_cast<int>(v.weight)) / 100.0f;
}

// Where the tables of the file start; false when the file is shorter than its counts say.
struct PmdLayout {
    uint32_t vertexCount;
    const uint8_t* vertices;
    uint32_t triangleCount;
    const uint8_t* indices;
    uint32_t materialCount;
    const uint8_t* materials;
    uint32_t boneCount;
    const uint8_t* bones;
};

const char* ReadLayout(const uint8_t* bytes, uint32_t size, PmdLayout& layout)
{
    uint64_t offset = kHeaderSize;
    if (offset + 4 > size) {
        return "header";
    }
    layout.vertexCount = ReadValue<uint32_t>(bytes + offset);
    offset += 4;
    layout.vertices = bytes + offset;
    offset += static_cast<uint64_t>(layout.vertexCount) * kVertexSize;
    if (offset + 4 > size) {
        return "vertex";
    }
    uint32_t faceIndexCount = ReadValue<uint32_t>(bytes + offset);
    offset += 4;
    layout.triangleCount = faceIndexCount / 3;
    layout.indices = bytes + offset;
    // The material count follows the whole triangles: indices past the last one are not
    // counted, so the next field starts on them.
    offset += static_cast<uint64_t>(layout.triangleCount) * 3 * 2;
    if (offset + 4 > size) {
        return "face";
    }
    layout.materialCount = ReadValue<uint32_t>(bytes + offset);
    offset += 4;
    layout.materials = bytes + offset;
    offset += static_cast<uint64_t>(layout.materialCount) * kMaterialSize;
    if (offset + 2 > size) {
        return "material";
    }
    layout.boneCount = ReadValue<uint16_t>(bytes + offset);
    offset += 2;
    layout.bones = bytes + offset;
    offset += static_cast<uint64_t>(layout.boneCount) * kBoneSize;
    if (offset > size) {
        return "bone";
    }
    return nullptr;
}

// Every index against the table it names.
const char* CheckIndices(const PmdLayout& layout)
{
    for (uint32_t i = 0; i < layout.triangleCount * 3; ++i) {
        if (ReadValue<uint16_t>(layout.indices + i * 2) >= layout.vertexCount) {
            return "face index";
        }
    }
    uint64_t triangles = 0;
    for (uint32_t i = 0; i < layout.materialCount; ++i) {
        triangles += ReadValue<uint32_t>(layout.materials + i * kMaterialSize + 46) / 3;
    }
    if (triangles > layout.triangleCount) {
        return "material face count";
    }
    for (uint32_t i = 0; i < layout.boneCount; ++i) {
        uint16_t parent = ReadValue<uint16_t>(layout.bones + i * kBoneSize + 20);
        if (parent != kNoParent && parent >= layout.boneCount) {
            return "bone parent";
        }
    }
    for (uint32_t i = 0; i < layout.vertexCount; ++i) {
        PmdVertex v = ReadVertex(layout.vertices + i * kVertexSize);
        float weights[2];
        VertexWeights(v, weights);
        for (int b = 0; b < 2; ++b) {
            if (weights[b] > kMinWeight && v.bones[b] >= layout.boneCount) {
                return "vertex bone";
            }
        }
    }
    return nullptr;
}

}  // namespace

bool ModelData::ImportPmd(const uint8_t* bytes, uint32_t size)
{
    PmdLayout layout;
    const char* fault = ReadLayout(bytes, size, layout);
    if (!fault) {
        fault = CheckIndices(layout);
    }
    if (fault) {
        Logger::Warning("ModelData::ImportPmd 不正なデータ[%s]", fault);
        return false;
    }

    stl::sys::vector<stl::sys::string> boneNames;
    boneNames.reserve(layout.boneCount);
    for (uint32_t i = 0; i < layout.boneCount; ++i) {
        boneNames.push_back(ReadName(layout.bones + i * kBoneSize, kNameSize));
    }

    // Materials, texture names and one mesh per material.
    char text[32];
    for (uint32_t i = 0; i < layout.materialCount; ++i) {
        const uint8_t* record = layout.materials + i * kMaterialSize;
        Material material;
        snprintf(text, sizeof(text), "mat%d", static_cast<int>(i));
        material.name = text;
        memcpy(material.diffuse, record, 12);
        material.alpha = ReadValue<float>(record + 12);
        memcpy(material.specular, record + 20, 12);
        memcpy(material.ambient, record + 32, 12);
        material.textureIndices.push_back(static_cast<int32_t>(i));

        stl::sys::string texture = TextureName(ReadName(record + 50, kNameSize));
        if (texture.empty()) {
            uint8_t toon = record[44];
            if (toon == 0) {
                texture = "toon0.bmp";
            } else {
                snprintf(text, sizeof(text), "toon%02d.bmp", toon);
                texture = text;
            }
        }
        mTextureNames.push_back(texture);
        mTextures[texture] = texture;

        snprintf(text, sizeof(text), "node %d", static_cast<int>(i));
        uint32_t polygons = ReadValue<uint32_t>(record + 46) / 3;
        mMeshes.push_back(new (Memory::AREA_TYPE_SYS) Mesh(text, polygons));
        mMaterials.push_back(material);
    }

    // Bones; hidden bones (type 3) are left out but still name parents and weights.
    for (uint32_t i = 0; i < layout.boneCount; ++i) {
        const uint8_t* record = layout.bones + i * kBoneSize;
        if (record[24] == kBoneTypeHidden) {
            continue;
        }
        float head[3];
        memcpy(head, record + 27, 12);
        uint16_t parent = ReadValue<uint16_t>(record + 20);
        BoneEntry entry;
        entry.name = boneNames[i];
        entry.kind = 1;
        D3DXMatrixIdentity(&entry.matrix);
        if (parent == kNoParent) {
            entry.parent = "RootNode";
        } else {
            entry.parent = boneNames[parent];
            float parentHead[3];
            memcpy(parentHead, layout.bones + parent * kBoneSize + 27, 12);
            for (int a = 0; a < 3; ++a) {
                head[a] -= parentHead[a];
            }
        }
        D3DXVECTOR3 t = ToEngine(head);
        entry.matrix._41 = t.x;
        entry.matrix._42 = t.y;
        entry.matrix._43 = t.z;
        mBones.push_back(entry);
    }

    // Triangles in file order, the next polygon-count of them to each mesh; every corner
    // gets its own position, normal and texture coordinate.
    uint32_t triangle = 0;
    for (uint32_t i = 0; i < layout.materialCount; ++i) {
        Mesh* mesh = mMeshes[i];
        stl::sys::map<uint16_t, SkinWeight*> records;
        for (uint32_t p = 0; p < mesh->polygonCount; ++p, ++triangle) {
            Polygon& polygon = mesh->polygons[p];
            polygon.vertexCount = 3;
            polygon.materialIndices.push_back(static_cast<int32_t>(i));
            const uint8_t* corners = layout.indices + triangle * 6;
            // The mirrored z reverses the winding: first, third, second.
            const uint16_t order[3] = {ReadValue<uint16_t>(corners), ReadValue<uint16_t>(corners + 4),
                                       ReadValue<uint16_t>(corners + 2)};
            for (uint16_t index : order) {
                PmdVertex v = ReadVertex(layout.vertices + index * kVertexSize);
                int32_t position = static_cast<int32_t>(mesh->positions.size());
                mesh->positions.push_back(ToEngine(v.position));
                polygon.positionIndices.push_back(position);
                mesh->normals.push_back(D3DXVECTOR3(v.normal[0], v.normal[1], -v.normal[2]));
                polygon.texCoordIndices.push_back(static_cast<int32_t>(mesh->texCoords.size()));
                mesh->texCoords.push_back(D3DXVECTOR2(v.uv[0], v.uv[1]));

                float weights[2];
                VertexWeights(v, weights);
                for (int b = 0; b < 2; ++b) {
                    if (weights[b] <= kMinWeight) {
                        continue;
                    }
                    SkinWeight*& record = records[v.bones[b]];
                    if (!record) {
                        // One record per bone name, as the names may repeat.
                        for (SkinWeight* existing : mesh->skinWeights) {
                            if (existing->boneName == boneNames[v.bones[b]]) {
                                record = existing;
                                break;
                            }
                        }
                    }
                    if (!record) {
                        record = new (Memory::AREA_TYPE_SYS) SkinWeight();
                        record->clusterName = boneNames[v.bones[b]];
                        record->boneName = boneNames[v.bones[b]];
                        mesh->skinWeights.push_back(record);
                    }
                    // Both bone numbers may name one bone: its weights add up.
                    record->weights[position] += weights[b];
                }
            }
        }
    }
    return true;
}

}  // namespace QZL
