/*
 * Turns a model file held in memory into the textures, materials, bones and meshes of a ModelData.
 * Create looks at the first bytes and picks a path: binary PMD data goes to ImportPmd, "QZL" text
 * to the four list readers, "QZM" text to ReadTexture and ReadNode, which hands mesh nodes to
 * ReadMesh. The text readers share one TextReader, and its position is what ties them together:
 * each starts just after its keyword and has to consume its own closing token before the next
 * keyword is looked for. Results are appended to the member lists without clearing them, so Create
 * expects a freshly constructed object.
 */
#include "Graphics/Model/QZLModelData.h"

#include <cstring>

#include "Core/QZLPath.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLTextReader.h"

namespace QZL {

namespace {

// A polygon of the sectioned format takes well over this many bytes, so a polygon count
// is never allowed to exceed what the rest of the file could hold.
const uint32_t kMinPolygonBytes = 16;

// Limits a count taken from the file by what is left to read, so that a damaged count cannot make
// the caller allocate a huge array. With 1000 bytes left and 16 per entry, a count of 5000 becomes
// 62. bytesPerEntry must not be 0.
uint32_t CapCount(uint32_t count, const TextReader& reader, uint32_t bytesPerEntry)
{
    uint32_t most = reader.GetRemaining() / bytesPerEntry;
    return count < most ? count : most;
}

void SkipTokens(TextReader& reader, int count)
{
    for (int i = 0; i < count; ++i) {
        reader.Skip();
    }
}

// A counted index list: the count, one token, then the indices (up to the first that does
// not read).
void ReadIndexList(TextReader& reader, stl::sys::vector<int32_t>& out)
{
    uint32_t k = 0;
    reader.ReadUInt(k);
    reader.Skip();
    for (uint32_t j = 0; j < k; ++j) {
        int32_t index = 0;
        // Stopping at the first failure keeps a count larger than the data from filling the list
        // with zeros.
        if (!reader.ReadInt(index)) {
            break;
        }
        out.push_back(index);
    }
}

// Three corner values of a polygon token: "(a b c)" for three corners, "(a b c d)" for
// four (the fourth is dropped). Nothing is appended for another corner count or a token
// that does not hold the values.
template <typename T>
void ScanCorners(const stl::sys::string& token, uint32_t corners, stl::sys::vector<T>& out)
{
    int32_t v[4] = {0, 0, 0, 0};
    int needed = 0;
    int stored = 0;
    if (corners == 3) {
        needed = 3;
        stored = TextReader::Scan(token.c_str(), "(%d %d %d)", &v[0], &v[1], &v[2]);
    } else if (corners == 4) {
        needed = 4;
        stored = TextReader::Scan(token.c_str(), "(%d %d %d %d)", &v[0], &v[1], &v[2], &v[3]);
    }
    // Three stored values are enough for four corners too, as the fourth is not kept: "(4 5 6 7)"
    // gives 4, 5, 6.
    if (needed == 0 || stored < 3) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        out.push_back(static_cast<T>(v[i]));
    }
}

bool ReadVector3(TextReader& reader, D3DXVECTOR3& out)
{
    bool ok = reader.ReadFloat(out.x);
    // The read stands before "&& ok" so that it runs even after a failure; the other way round, a
    // bad x would leave y and z unread and shift everything behind them.
    ok = reader.ReadFloat(out.y) && ok;
    return reader.ReadFloat(out.z) && ok;
}

// Checks the first line of a sectioned text file against its pattern: the format word
// "Text" (any letter case) and version 0.8.
bool CheckVersion(const uint8_t* bytes, uint32_t size, const char* pattern)
{
    char line[512];
    // One byte stays free for the terminator, so at most 511 bytes are copied. The copy is needed
    // because Scan gets no length, while the file data is bounded only by size.
    uint32_t length = size < sizeof(line) - 1 ? size : static_cast<uint32_t>(sizeof(line) - 1);
    memcpy(line, bytes, length);
    line[length] = '\0';
    stl::sys::string word;
    int32_t major = -1;
    int32_t minor = -1;
    if (TextReader::Scan(line, pattern, &word, &major, &minor) != 3) {
        return false;
    }
    return major == 0 && minor == 8 && CompareNoCase(word.c_str(), "Text") == 0;
}

}  // namespace

ModelData::Material::Material() : diffuse{0, 0, 0}, specular{0, 0, 0}, ambient{0, 0, 0}, alpha(0.0f)
{
}

// The matrix starts as all zeros, not as identity, so whoever creates an entry has to fill it in.
// The placeholder that ReadSkeltonList puts at bone 0 keeps the zeros until a bone under
// "RootNode" replaces it.
ModelData::BoneEntry::BoneEntry() : kind(0)
{
    memset(&matrix, 0, sizeof(matrix));
}

// Allocates the polygons up front; the count is fixed from here on and the readers fill the array
// by index. A count of 0 leaves the pointer null, which the destructor's delete[] accepts. The
// bounds start at the origin and ReadMeshList widens them from there.
ModelData::Mesh::Mesh(const char* meshName, uint32_t count)
    : polygonCount(count), polygons(nullptr), name(meshName), boundsMin(0, 0, 0), boundsMax(0, 0, 0)
{
    if (count) {
        polygons = new (Memory::AREA_TYPE_SYS) Polygon[count];
    }
}

// The mesh owns its polygon array and the SkinWeight records in its list, so a record must be
// listed once and in one mesh only, or it would be deleted twice.
ModelData::Mesh::~Mesh()
{
    delete[] polygons;
    for (SkinWeight* weight : skinWeights) {
        delete weight;
    }
}

ModelData::ModelData()
{
}

ModelData::~ModelData()
{
    for (Mesh* mesh : mMeshes) {
        delete mesh;
    }
}

// Returns false for an unknown format, a failed version check or a rejected PMD file. For the text
// formats true means that the header was accepted: a section that is cut short simply ends early
// and is not reported. Null data is treated as size 0 and ends up as an unknown format.
bool ModelData::Create(const void* data, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes) {
        size = 0;
    }
    TextReader reader(bytes, size);
    stl::sys::string token;
    reader.Read(token);

    // Tested on the raw bytes, because binary data may follow the three letters directly and the
    // first token then need not be "Pmd" alone.
    if (size >= 3 && bytes[0] == 'P' && bytes[1] == 'm' && bytes[2] == 'd') {
        return ImportPmd(bytes, size);
    }
    if (token == "QZL") {
        if (!CheckVersion(bytes, size, "QZL Model Format %s Ver %d.%d")) {
            return false;
        }
        // The reader has consumed only the first word at this point, as CheckVersion scans the
        // bytes on its own. The rest of the header line passes through this loop as unknown words,
        // which are ignored.
        while (reader.Read(token)) {
            if (token == "TextureList") {
                ReadTextureList(reader);
            } else if (token == "MaterialList") {
                ReadMaterialList(reader);
            } else if (token == "SkeltonList") {
                ReadSkeltonList(reader);
            } else if (token == "MeshList") {
                ReadMeshList(reader);
            }
        }
        return true;
    }
    if (token == "QZM") {
        while (reader.Read(token)) {
            if (token == "Texture") {
                ReadTexture(reader);
            } else if (token == "Node") {
                ReadNode(reader);
            }
        }
        return true;
    }
    Logger::Warning("ModelData::Create 未知の形式");
    return false;
}

// "TextureList" count { entries of eight tokens: · name · · · · file · } ; entries without a
// file are dropped.
void ModelData::ReadTextureList(TextReader& reader)
{
    uint32_t count = 0;
    reader.ReadUInt(count);
    reader.Skip();
    for (uint32_t i = 0; i < count && !reader.IsEnd(); ++i) {
        stl::sys::string tokens[8];
        for (stl::sys::string& token : tokens) {
            reader.Read(token);
        }
        const stl::sys::string& name = tokens[1];
        const stl::sys::string& file = tokens[6];
        if (file.empty()) {
            continue;
        }
        // The name list keeps file order and repeats, while the map holds one file per name, the
        // last one read.
        mTextureNames.push_back(name);
        mTextures[name] = file;
    }
    reader.Skip();
}

void ModelData::ReadMaterialList(TextReader& reader)
{
    uint32_t count = 0;
    reader.ReadUInt(count);
    reader.Skip();
    for (uint32_t i = 0; i < count && !reader.IsEnd(); ++i) {
        Material material;
        stl::sys::string shading;
        stl::sys::string key;
        reader.Skip();
        reader.Read(material.name);
        SkipTokens(reader, 2);
        reader.Read(shading);
        reader.Read(key);
        // The diffuse texture block is optional. When it is present, two more tokens are skipped:
        // the one that closes the index list and the one after it, which takes the place of the
        // key already read in the other case. Both cases then continue at the same point of the
        // shading values.
        if (key == "DiffuseTextureIndex") {
            ReadIndexList(reader, material.textureIndices);
            SkipTokens(reader, 2);
        }
        // The shading values are passed over, not stored, so these materials keep the zero colours
        // and alpha of the constructor. The number of tokens depends on the shading model; a wrong
        // number would misalign all later entries.
        if (shading == "Phong") {
            SkipTokens(reader, 15);
        } else if (shading == "Lambert") {
            SkipTokens(reader, 9);
        }
        reader.Skip();
        mMaterials.push_back(material);
    }
    reader.Skip();
}

void ModelData::ReadSkeltonList(TextReader& reader)
{
    uint32_t count = 0;
    reader.ReadUInt(count);
    reader.Skip();
    // An empty entry stands for the root; every bone under "RootNode" is written over bone 0.
    mBones.push_back(BoneEntry());
    // A bone takes sixteen tokens, and a vector such as "(1 2 3)" counts as one of them.
    // Translation, rotation and scale keep their defaults of 0, 0 and 1 where the scan stores
    // nothing.
    for (uint32_t i = 0; i < count && !reader.IsEnd(); ++i) {
        stl::sys::string tokens[16];
        for (stl::sys::string& token : tokens) {
            reader.Read(token);
        }
        const stl::sys::string& name = tokens[1];
        const stl::sys::string& parent = tokens[4];
        const stl::sys::string& type = tokens[6];
        const stl::sys::string& order = tokens[8];
        D3DXVECTOR3 t(0, 0, 0);
        D3DXVECTOR3 r(0, 0, 0);
        D3DXVECTOR3 s(1, 1, 1);
        TextReader::Scan(tokens[10].c_str(), "(%f %f %f)", &t.x, &t.y, &t.z);
        TextReader::Scan(tokens[12].c_str(), "(%f %f %f)", &r.x, &r.y, &r.z);
        TextReader::Scan(tokens[14].c_str(), "(%f %f %f)", &s.x, &s.y, &s.z);

        // Other node types are dropped here, after all their tokens have been read, so the reader
        // already stands at the next entry.
        if (!(type == "LimbNode" || (type == "Null" && name == "Y"))) {
            continue;
        }
        BoneEntry entry;
        entry.name = name;
        entry.parent = parent;
        // The rotation order is recorded as 1 for "XYZ", 2 for "ZXY" and 0 for anything else. It
        // does not affect the matrix below, which is built as X, Y, Z in each case.
        entry.kind = order == "XYZ" ? 1 : order == "ZXY" ? 2 : 0;
        D3DXMATRIX rx, ry, rz, scale;
        D3DXMatrixRotationX(&rx, r.x);
        D3DXMatrixRotationY(&ry, r.y);
        D3DXMatrixRotationZ(&rz, r.z);
        D3DXMatrixScaling(&scale, s.x, s.y, s.z);
        entry.matrix = rx * ry * rz * scale;
        // Translation is written in after the product, so scale does not touch it: a translation
        // of 2 with a scale of 3 stays 2. ReadNode multiplies it in before the scale and gets 6.
        entry.matrix._41 = t.x;
        entry.matrix._42 = t.y;
        entry.matrix._43 = t.z;
        if (parent == "RootNode") {
            mBones[0] = entry;
        } else {
            mBones.push_back(entry);
        }
        // The size includes the root entry at index 0. When the list is abandoned here, Create's
        // loop runs over the remaining bone tokens as unknown words until it meets a section name.
        if (mBones.size() > BONE_MAX) {
            Logger::Error("骨の数が最大値超えちゃった[最後の骨:%s]", name.c_str());
            reader.Skip();
            return;
        }
    }
    reader.Skip();
}

void ModelData::ReadMeshList(TextReader& reader)
{
    uint32_t count = 0;
    reader.ReadUInt(count);
    reader.Skip();
    for (uint32_t i = 0; i < count && !reader.IsEnd(); ++i) {
        stl::sys::string name;
        uint32_t polygonCount = 0;
        reader.Skip();
        reader.Read(name);
        SkipTokens(reader, 2);
        reader.ReadUInt(polygonCount);
        reader.Skip();
        // Capped before the Mesh is built, since its constructor allocates that many polygons at
        // once.
        polygonCount = CapCount(polygonCount, reader, kMinPolygonBytes);
        Mesh* mesh = new (Memory::AREA_TYPE_SYS) Mesh(name.c_str(), polygonCount);

        stl::sys::string token;
        for (uint32_t p = 0; p < polygonCount && !reader.IsEnd(); ++p) {
            Polygon& polygon = mesh->polygons[p];
            reader.Skip();
            reader.ReadUInt(polygon.vertexCount);
            reader.Skip();
            // Cleared before the read so that, if nothing can be read, the previous token is not
            // mistaken for this one.
            token.clear();
            reader.Read(token);
            // The material list is optional, as in ReadMaterialList: the two skipped tokens are
            // its closing one and the key of the corner list, which is otherwise the token just
            // read.
            if (token == "Material") {
                ReadIndexList(reader, polygon.materialIndices);
                SkipTokens(reader, 2);
            }
            uint32_t corners = 0;
            reader.ReadUInt(corners);
            token.clear();
            reader.Read(token);
            ScanCorners(token, corners, polygon.positionIndices);
            if (polygon.vertexCount > 3) {
                Logger::Warning("ポリゴンを3角形に割ってください[%s : %d]", name.c_str(), static_cast<int>(p));
            }
            token.clear();
            reader.Read(token);
            uint32_t unused = 0;
            // Colours are optional too. Without them this token is already the key of the texture
            // coordinates; with them, the skip at the end of the block consumes that key. The
            // counts of both lists are read only to move past them, and the corner count of the
            // positions is used instead.
            if (token == "Color") {
                reader.ReadUInt(unused);
                token.clear();
                reader.Read(token);
                ScanCorners(token, corners, polygon.colours);
                reader.Skip();
            }
            reader.ReadUInt(unused);
            token.clear();
            reader.Read(token);
            ScanCorners(token, corners, polygon.texCoordIndices);
            reader.Skip();
        }
        reader.Skip();

        // Reads the mesh's data sections in whatever order they come, up to the mesh's own "}".
        // Each branch must therefore consume the "}" of its section, or this loop would take it
        // for the end of the mesh.
        while (reader.Read(token) && token != "}") {
            uint32_t n = 0;
            if (token == "VertexList") {
                reader.ReadUInt(n);
                reader.Skip();
                for (uint32_t j = 0; j < n && !reader.IsEnd(); ++j) {
                    D3DXVECTOR3 v;
                    ReadVector3(reader, v);
                    mesh->positions.push_back(v);
                    D3DXVec3Minimize(&mesh->boundsMin, &mesh->boundsMin, &v);
                    D3DXVec3Maximize(&mesh->boundsMax, &mesh->boundsMax, &v);
                }
                reader.Skip();
            } else if (token == "NormalList") {
                reader.ReadUInt(n);
                reader.Skip();
                for (uint32_t j = 0; j < n && !reader.IsEnd(); ++j) {
                    D3DXVECTOR3 v;
                    ReadVector3(reader, v);
                    mesh->normals.push_back(v);
                }
                reader.Skip();
            } else if (token == "UVList") {
                reader.ReadUInt(n);
                reader.Skip();
                for (uint32_t j = 0; j < n && !reader.IsEnd(); ++j) {
                    D3DXVECTOR2 v;
                    reader.ReadFloat(v.x);
                    reader.ReadFloat(v.y);
                    mesh->texCoords.push_back(v);
                }
                reader.Skip();
            } else if (token == "WeightList") {
                reader.ReadUInt(n);
                reader.Skip();
                for (uint32_t j = 0; j < n && !reader.IsEnd(); ++j) {
                    SkinWeight* weight = new (Memory::AREA_TYPE_SYS) SkinWeight();
                    uint32_t m = 0;
                    reader.Skip();
                    reader.ReadUInt(m);
                    reader.Read(weight->boneName);
                    reader.Skip();
                    for (uint32_t k = 0; k < m && !reader.IsEnd(); ++k) {
                        int32_t index = 0;
                        float value = 0.0f;
                        reader.ReadInt(index);
                        reader.ReadFloat(value);
                        // Keyed by vertex index, so a repeated index keeps the last value. The PMD
                        // import adds them up instead.
                        weight->weights[index] = value;
                    }
                    reader.Skip();
                    mesh->skinWeights.push_back(weight);
                }
                reader.Skip();
            } else if (token == "MaterialIndexList") {
                reader.ReadUInt(n);
                reader.Skip();
                for (uint32_t j = 0; j < n; ++j) {
                    int32_t index = 0;
                    if (!reader.ReadInt(index)) {
                        break;
                    }
                    mesh->materialIndexList.push_back(index);
                }
                reader.Skip();
            } else if (token == "ColorList") {
                reader.ReadUInt(n);
                reader.Skip();
                for (uint32_t j = 0; j < n && !reader.IsEnd(); ++j) {
                    D3DXVECTOR4 c;
                    reader.ReadFloat(c.x);
                    reader.ReadFloat(c.y);
                    reader.ReadFloat(c.z);
                    reader.ReadFloat(c.w);
                    mesh->colours.push_back(c);
                }
                reader.Skip();
            }
        }
        mMeshes.push_back(mesh);
    }
}

// "Texture" count { name · file ... } : the block format names no texture list order.
void ModelData::ReadTexture(TextReader& reader)
{
    uint32_t count = 0;
    reader.ReadUInt(count);
    reader.Skip();
    for (uint32_t i = 0; i < count; ++i) {
        stl::sys::string name;
        stl::sys::string file;
        if (!reader.Read(name)) {
            break;
        }
        reader.Skip();
        reader.Read(file);
        if (!file.empty()) {
            mTextures[name] = file;
        }
    }
    reader.Skip();
}

// Reads one node of the block format. "RootNode" becomes a bone with an identity matrix, a "Mesh"
// node goes to ReadMesh and a "Skelton" node becomes a bone. For any other type the remaining
// tokens are left to Create's loop, which ignores them unless they match one of its keywords.
void ModelData::ReadNode(TextReader& reader)
{
    stl::sys::string name;
    reader.Read(name);
    reader.Skip();
    if (name == "RootNode") {
        BoneEntry entry;
        entry.name = "RootNode";
        D3DXMatrixIdentity(&entry.matrix);
        mBones.push_back(entry);
        reader.Skip();
        return;
    }
    stl::sys::string parent;
    stl::sys::string type;
    reader.Skip();
    reader.Read(parent);
    reader.Skip();
    reader.Read(type);
    if (type == "Mesh") {
        mMeshes.push_back(ReadMesh(reader, name));
    } else if (type == "Skelton") {
        stl::sys::string tokens[7];
        for (stl::sys::string& token : tokens) {
            reader.Read(token);
        }
        D3DXVECTOR3 t(0, 0, 0);
        // The defaults are no translation, the identity quaternion and unit scale, so a value that
        // does not scan leaves its part of the matrix neutral.
        D3DXQUATERNION q(0, 0, 0, 1);
        D3DXVECTOR3 s(1, 1, 1);
        TextReader::Scan(tokens[1].c_str(), "(%f %f %f)", &t.x, &t.y, &t.z);
        TextReader::Scan(tokens[3].c_str(), "(%f %f %f %f)", &q.x, &q.y, &q.z, &q.w);
        TextReader::Scan(tokens[5].c_str(), "(%f %f %f)", &s.x, &s.y, &s.z);
        BoneEntry entry;
        entry.name = name;
        entry.parent = parent;
        D3DXMATRIX rotation, translation, scale;
        D3DXMatrixRotationQuaternion(&rotation, &q);
        D3DXMatrixTranslation(&translation, t.x, t.y, t.z);
        D3DXMatrixScaling(&scale, s.x, s.y, s.z);
        entry.matrix = rotation * translation * scale;
        mBones.push_back(entry);
    }
}

// Reads the body of a "Mesh" node: first the polygons, each a block of keyed fields, then the
// vertex, normal and skin sections. The caller takes ownership of the returned mesh, which is
// never null but may be partly filled if the data ends early.
ModelData::Mesh* ModelData::ReadMesh(TextReader& reader, const stl::sys::string& name)
{
    uint32_t polygonCount = 0;
    reader.Skip();
    reader.ReadUInt(polygonCount);
    polygonCount = CapCount(polygonCount, reader, kMinPolygonBytes);
    Mesh* mesh = new (Memory::AREA_TYPE_SYS) Mesh(name.c_str(), polygonCount);

    stl::sys::string token;
    for (uint32_t p = 0; p < polygonCount && !reader.IsEnd(); ++p) {
        Polygon& polygon = mesh->polygons[p];
        reader.Skip();
        reader.ReadUInt(polygon.vertexCount);
        reader.Skip();
        while (reader.Read(token) && token != "}") {
            if (token == "tex" || token == "mat") {
                stl::sys::vector<stl::sys::string>& names =
                    token == "tex" ? polygon.textureNames : polygon.materialNames;
                uint32_t k = 0;
                reader.ReadUInt(k);
                for (uint32_t j = 0; j < k; ++j) {
                    stl::sys::string entry;
                    if (!reader.Read(entry)) {
                        break;
                    }
                    names.push_back(entry);
                }
            } else if (token == "face") {
                token.clear();
                reader.Read(token);
                // The corner count is fixed at 3 here, whatever vertexCount says, because this
                // format gives no count next to the indices.
                ScanCorners(token, 3, polygon.positionIndices);
            } else if (token == "uv") {
                token.clear();
                reader.Read(token);
                float uv[6];
                // All six numbers are required, so a polygon gets three coordinates or none. They
                // are stored in the polygon itself, not as indices into the mesh: corner 1 takes
                // uv[2] and uv[3].
                if (TextReader::Scan(token.c_str(), "(%f,%f %f,%f %f,%f)", &uv[0], &uv[1], &uv[2], &uv[3], &uv[4],
                                     &uv[5]) == 6) {
                    for (int c = 0; c < 3; ++c) {
                        polygon.texCoords.push_back(D3DXVECTOR2(uv[c * 2], uv[c * 2 + 1]));
                    }
                }
            }
        }
    }

    while (reader.Read(token) && token != "}") {
        uint32_t n = 0;
        if (token == "Vertex" || token == "Normal") {
            stl::sys::vector<D3DXVECTOR3>& list = token == "Vertex" ? mesh->positions : mesh->normals;
            reader.ReadUInt(n);
            reader.Skip();
            for (uint32_t j = 0; j < n && !reader.IsEnd(); ++j) {
                D3DXVECTOR3 v;
                ReadVector3(reader, v);
                list.push_back(v);
            }
            reader.Skip();
        } else if (token == "Skin") {
            reader.ReadUInt(n);
            reader.Skip();
            reader.Skip();
            reader.Skip();
            // The entries run until "}", so the count read above does not limit them. The loop
            // condition consumes the first token of each entry, which is why the body starts
            // directly with the weight count. The skip after the loop takes the closing token of
            // the outer block.
            while (reader.Read(token) && token != "}") {
                SkinWeight* weight = new (Memory::AREA_TYPE_SYS) SkinWeight();
                uint32_t m = 0;
                reader.ReadUInt(m);
                reader.Read(weight->clusterName);
                SkipTokens(reader, 2);
                reader.Read(weight->boneName);
                for (uint32_t k = 0; k < m && !reader.IsEnd(); ++k) {
                    int32_t index = 0;
                    float value = 0.0f;
                    reader.ReadInt(index);
                    reader.ReadFloat(value);
                    weight->weights[index] = value;
                }
                reader.Skip();
                mesh->skinWeights.push_back(weight);
            }
            reader.Skip();
        }
    }
    return mesh;
}

}  // namespace QZL
