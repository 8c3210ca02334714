// One model file read into memory: the textures it names, its materials, the bind pose of
// its skeleton and its meshes. Three forms are recognised by their content: the sectioned
// text format (first token "QZL"), the block text format ("QZM") and PMD models.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {

class TextReader;

class ModelData {
public:
    struct Material {
        stl::sys::string name;
        float diffuse[3];
        float specular[3];
        float ambient[3];
        float alpha;
        stl::sys::vector<int32_t> textureIndices;  // into the texture names

        Material();
    };

    struct BoneEntry {
        stl::sys::string name;
        stl::sys::string parent;  // "RootNode" or empty: under the model root
        int32_t kind;             // 0 none, 1 or 2: order of the Euler rotations
        D3DXMATRIX matrix;        // bind pose relative to the parent

        BoneEntry();
    };

    struct Polygon {
        uint32_t vertexCount;
        stl::sys::vector<int32_t> positionIndices;
        stl::sys::vector<uint32_t> colours;        // packed ARGB per corner
        stl::sys::vector<int32_t> texCoordIndices;
        stl::sys::vector<int32_t> materialIndices;
        stl::sys::vector<D3DXVECTOR2> texCoords;  // one per corner
        stl::sys::vector<stl::sys::string> textureNames;
        stl::sys::vector<stl::sys::string> materialNames;

        Polygon() : vertexCount(0) {}
    };

    // How strongly one bone moves the listed positions of its mesh.
    struct SkinWeight {
        stl::sys::string clusterName;
        stl::sys::string boneName;
        stl::sys::map<int32_t, float> weights;  // position index to weight
    };

    struct Mesh {
        uint32_t polygonCount;
        Polygon* polygons;  // polygonCount entries, owned
        stl::sys::vector<D3DXVECTOR3> positions;
        stl::sys::vector<D3DXVECTOR3> normals;  // indexed with the position indices
        stl::sys::vector<D3DXVECTOR2> texCoords;
        stl::sys::vector<D3DXVECTOR4> colours;
        stl::sys::vector<int32_t> materialIndexList;
        stl::sys::vector<SkinWeight*> skinWeights;  // owned
        stl::sys::string name;
        D3DXVECTOR3 boundsMin;
        D3DXVECTOR3 boundsMax;

        Mesh(const char* meshName, uint32_t polygons);
        ~Mesh();
        Mesh(const Mesh&) = delete;
        Mesh& operator=(const Mesh&) = delete;
    };

    ModelData();
    virtual ~ModelData();

    // Fills the object from a whole file; false for an unknown form, a text file of another
    // version, or a damaged PMD file (the object then stays empty).
    bool Create(const void* bytes, uint32_t size);

    // Sectioned format sections, each given the reader after its keyword.
    void ReadTextureList(TextReader& reader);
    void ReadMaterialList(TextReader& reader);
    void ReadSkeltonList(TextReader& reader);
    void ReadMeshList(TextReader& reader);
    // Block format blocks, each given the reader after its keyword.
    void ReadTexture(TextReader& reader);
    void ReadNode(TextReader& reader);
    // The mesh body of a "Mesh" node; the mesh takes the node's name.
    Mesh* ReadMesh(TextReader& reader, const stl::sys::string& name);
    // PMD models.
    bool ImportPmd(const uint8_t* bytes, uint32_t size);

    // Most bones the sectioned format's skeleton may hold.
    enum { BONE_MAX = 60 };

    stl::sys::map<stl::sys::string, stl::sys::string> mTextures;  // texture name to file
    stl::sys::vector<stl::sys::string> mTextureNames;             // file order
    stl::sys::vector<Material> mMaterials;
    stl::sys::vector<BoneEntry> mBones;
    stl::sys::vector<Mesh*> mMeshes;  // owned

private:
    ModelData(const ModelData&) = delete;
    ModelData& operator=(const ModelData&) = delete;

};

// Installs the build and destroy operations of the model and animation resource kinds.
void GLMODEL_Init();

}  // namespace QZL
