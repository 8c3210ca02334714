// A drawable instance of a model: one vertex buffer per mesh of its model data, a skeleton
// when the data has bones, bound textures and a shader effect, and the instance's world
// matrices. Mode 0 draws static 36-byte vertices; mode 2 skins 52-byte vertices in the
// effect with a palette of up to 64 bone matrices per node; mode 1 (skeleton, no effect)
// draws nothing.
#pragma once

#include <cstdint>

#include "Core/QZLMemory.h"
#include "Graphics/Model/QZLModelData.h"
#include "Graphics/Model/QZLSkelton.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9Math.h"

class ID3DXEffect;

namespace QZL {

class Model {
public:
    enum {
        MODE_STATIC = 0,
        MODE_CPU_SKIN = 1,
        MODE_SKIN = 2,
        PALETTE_MAX = 64,
        STATIC_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1,                    // 0x152
        SKIN_FVF = D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1,            // 0x111E
    };

    struct StaticVertex {
        float position[3];
        float normal[3];
        uint32_t diffuse;
        float uv[2];
    };
    struct SkinVertex {
        float position[3];
        float weights[4];
        uint8_t indices[4];
        float normal[3];
        float uv[2];
    };

    struct Node {
        uint8_t visible;
        uint32_t vertexCount;
        IDirect3DVertexBuffer9* vertexBuffer;  // owned
        IDirect3DVertexBuffer9* skinnedCopy;   // owned, mode 1 only
        D3DXMATRIX texMatrix;                  // "MatrixUV"
        D3DXVECTOR2 scrollSpeed;               // per second
        uint8_t scroll;
        uint8_t fog;
        uint8_t alpha;
        uint8_t depthWrite;
        stl::sys::string name;
        stl::sys::string textureName;   // key into the textures map
        stl::sys::string materialName;  // stored only
        int32_t materialIndex;
        // Skeleton bone of each skin-weight record of the mesh, looked up once.
        stl::sys::vector<uint16_t> paletteBones;

        Node();
    };

    Model(ModelData* data, ID3DXEffect* effect);
    virtual ~Model();

    void BindTextures();
    // Null node name: BindTextures again. Null texture name: the node's texture chosen
    // again as at construction.
    void SetNodeTexture(const char* nodeName, const char* textureName);
    void SetShader(const char* name);
    void SetWorldMatrix(const D3DXMATRIX* matrix);
    void SetScale(float scale);
    float GetScale() const { return mScale; }
    D3DXMATRIX* GetWorldMatrix() { return &mWorld; }
    const D3DXMATRIX* GetScaledWorldMatrix() const { return &mScaledWorld; }

    void Draw();
    void DrawWithEffect(ID3DXEffect* effect);
    void DrawMeshes(ID3DXEffect* effect, bool firstPass);

    void SetVisible(bool visible) { mVisible = visible ? 1 : 0; }
    bool IsVisible() const { return mVisible != 0; }
    void SetNodeVisible(const char* name, bool visible);
    bool IsNodeVisible(const char* name);
    void SetNodeFog(const char* name, bool on);
    void SetNodeUVScroll(const char* name, float u, float v);
    void SetNodeUVTransform(const char* name, float offsetU, float offsetV, float scaleU, float scaleV);
    void UpdateUVScroll(float seconds);
    Node* FindNode(const char* name, uint32_t* index);
    uint32_t GetNodeCount() const { return mNodeCount; }
    Node* GetNode(uint32_t index) { return index < mNodeCount ? &mNodes[index] : nullptr; }

    bool HasBone(const char* name) const;
    // Bone world matrix x scaled world; the identity without a skeleton.
    D3DXMATRIX GetBoneWorldMatrix(const char* name);
    // Address of the bone's model-space world matrix; null without a skeleton.
    const D3DXMATRIX* GetBoneLocalMatrix(const char* name);
    Skelton* GetSkelton() const { return mpSkelton; }
    ModelData* GetModelData() const { return mpModelData; }
    ID3DXEffect* GetEffect() const { return mpEffect; }
    int GetMode() const { return mMode; }

    // Skinning matrices of one node in the order of its mesh's skin-weight records (scale
    // applied); the number of matrices written.
    uint32_t BuildPalette(uint32_t node, D3DXMATRIX* palette) const;

    // Debug skeleton.
    void SetBoneDraw(bool on) { mBoneDraw = on ? 1 : 0; }
    void SelectDebugBone(const char* name);

    static int ComputeTangentFrame(const D3DXVECTOR3* positions, const D3DXVECTOR2* texCoords, D3DXVECTOR3* tangent,
                                   D3DXVECTOR3* binormal);

private:
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    void ChooseNodeTexture(uint32_t node);
    void FindPaletteBones();
    void createStaticMesh();
    void createSkinMesh();
    void createCpuSkinMesh();
    void SkinOnCpu();
    void DrawBones();

    uint32_t mNodeCount;
    Node* mNodes;
    Skelton* mpSkelton;
    ModelData* mpModelData;
    stl::sys::map<stl::sys::string, IDirect3DTexture9*> mTextures;  // not owned
    ID3DXEffect* mpEffect;
    stl::sys::string mShaderName;
    D3DXMATRIX mWorld;
    D3DXMATRIX mWorldViewProjection;
    D3DXMATRIX mPrevWorldViewProjection;
    D3DXMATRIX mScaledWorld;
    D3DXMATRIX mPalette[PALETTE_MAX];
    float mScale;
    float mParams[5];
    int32_t mMode;
    uint8_t mVisible;
    uint8_t mBoneDraw;
    int32_t mSelectedBone;
};

}  // namespace QZL
