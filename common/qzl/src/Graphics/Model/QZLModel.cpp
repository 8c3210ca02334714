/*
 * Turns loaded model data into vertex buffers, one node per mesh, and draws them with Direct3D 9
 * through an effect or the fixed pipeline. The constructor chooses static, effect-skinned or
 * processor-skinned mode from the bones and effect it is given, and node i stays paired with mesh
 * i from then on. In a frame SetWorldMatrix comes first, since it prepares the scaled matrix and
 * keeps the last projected one; Draw then sets the effect's parameters and hands each pass to
 * DrawMeshes. Nodes look up their texture by name in a shared table when drawn. Buffers, nodes and
 * skeleton belong to the model, while data, textures and effects are borrowed.
 */
#include "Graphics/Model/QZLModel.h"

#include <cmath>
#include <cstring>

#include "Debug/QZLDebugFont.h"
#include "Debug/QZLLogger.h"
#include "Graphics/QZLGraphics.h"
#include "Graphics/QZLLight.h"
#include "Graphics/QZLPrimitive.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/Resource/QZLResourceManager.h"
#include "IO/Resource/QZLShaderResource.h"
#include "IO/Resource/QZLTextureResource.h"
#include "Utility/QZLMathFunction.h"
#include "d3dx9/D3DX9Effect.h"

namespace QZL {

namespace {

// Weights below this count as none, so they neither take one of a vertex's four slots nor cost a
// transform.
const float kMinWeight = 0.00001f;
const uint32_t kStaticStride = sizeof(Model::StaticVertex);
const uint32_t kSkinStride = sizeof(Model::SkinVertex);

// The sizes are also the stream strides, and the device reads members at the offsets the vertex
// format implies. Static: 12 position + 12 normal + 4 colour + 8 texture coordinate = 36. Skinned
// adds 16 for weights and 4 for indices in place of the colour: 12 + 16 + 4 + 12 + 8 = 52. Padding
// or a moved member would break the drawing, so the build stops instead.
static_assert(sizeof(Model::StaticVertex) == 36, "static vertices are 36 bytes");
static_assert(sizeof(Model::SkinVertex) == 52, "skinned vertices are 52 bytes");
static_assert(offsetof(Model::SkinVertex, indices) == 28 && offsetof(Model::SkinVertex, normal) == 32,
              "skinned vertex layout");

// Gives null for zero bytes, a missing device or a failed creation, so one null test covers an
// empty mesh as well. The managed pool lets the runtime restore the contents after a device reset.
IDirect3DVertexBuffer9* CreateBuffer(uint32_t bytes, DWORD fvf)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (!device || bytes == 0 ||
        FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &buffer, nullptr))) {
        return nullptr;
    }
    return buffer;
}

// A corner's position, normal and texture coordinate; false when an index of the polygon
// lies outside the mesh's lists.
bool ReadCorner(const ModelData::Mesh& mesh, const ModelData::Polygon& polygon, uint32_t corner, float* position,
                float* normal, float* uv)
{
    // The corner is not checked here: callers pass only polygons accepted by IsDrawable, which
    // have at least three position indices.
    int32_t p = polygon.positionIndices[corner];
    // A mesh without positions is not an error: its corners all land on the origin.
    if (mesh.positions.empty()) {
        position[0] = position[1] = position[2] = 0.0f;
    } else if (p < 0 || static_cast<size_t>(p) >= mesh.positions.size()) {
        return false;
    } else {
        memcpy(position, &mesh.positions[p], 12);
    }
    // Normals share the position's index. A missing one becomes straight up and does not reject
    // the corner, unlike a bad position.
    if (!mesh.normals.empty() && p >= 0 && static_cast<size_t>(p) < mesh.normals.size()) {
        memcpy(normal, &mesh.normals[p], 12);
    } else {
        normal[0] = 0.0f;
        normal[1] = 1.0f;
        normal[2] = 0.0f;
    }
    uv[0] = uv[1] = 0.0f;
    if (corner < polygon.texCoords.size()) {
        uv[0] = polygon.texCoords[corner].x;
        uv[1] = polygon.texCoords[corner].y;
    }
    // An index into the mesh's list wins over the polygon's own coordinate. With 10 entries in the
    // list, index 4 takes entry 4, while 12 or -1 gives 0, 0 and not the polygon's own value.
    if (corner < polygon.texCoordIndices.size()) {
        int32_t t = polygon.texCoordIndices[corner];
        if (t >= 0 && static_cast<size_t>(t) < mesh.texCoords.size()) {
            uv[0] = mesh.texCoords[t].x;
            uv[1] = mesh.texCoords[t].y;
        } else {
            uv[0] = uv[1] = 0.0f;
        }
    }
    return true;
}

// Triangles only: a polygon is drawn when it has three corners and all their indices.
bool IsDrawable(const ModelData::Polygon& polygon)
{
    return polygon.vertexCount == 3 && polygon.positionIndices.size() >= 3;
}

void SetFloats(ID3DXEffect* effect, const char* name, const float* values, UINT count)
{
    effect->SetFloatArray(name, values, count);
}

}  // namespace

Model::Node::Node()
    : visible(1),
      vertexCount(0),
      vertexBuffer(nullptr),
      skinnedCopy(nullptr),
      scrollSpeed(0.0f, 0.0f),
      scroll(0),
      fog(0),
      alpha(0),
      depthWrite(1),
      materialIndex(0)
{
    // Texture coordinates pass through unchanged until a scroll or transform is set.
    D3DXMatrixIdentity(&texMatrix);
}

// The order matters: the skeleton and effect decide the mode, the mode decides which buffers are
// built, and the palette lookup needs both skeleton and nodes. The data pointer is kept and read
// again by later texture calls, so the data must outlive the model. Null data leaves a model
// without nodes.
Model::Model(ModelData* data, ID3DXEffect* effect)
    : mNodeCount(0),
      mNodes(nullptr),
      mpSkelton(nullptr),
      mpModelData(data),
      mpEffect(effect),
      mScale(1.0f),
      mParams{5.0f, 50.0f, 1.0f, 1.0f, 1.0f},
      mMode(MODE_STATIC),
      mVisible(1),
      mBoneDraw(0),
      mSelectedBone(0)
{
    D3DXMatrixIdentity(&mWorld);
    D3DXMatrixIdentity(&mWorldViewProjection);
    D3DXMatrixIdentity(&mPrevWorldViewProjection);
    D3DXMatrixIdentity(&mScaledWorld);
    for (D3DXMATRIX& m : mPalette) {
        D3DXMatrixIdentity(&m);
    }
    if (!data) {
        return;
    }
    // A single bone does not count as a skeleton, so such a model is built and drawn as static.
    if (data->mBones.size() > 1) {
        mpSkelton = new (Memory::AREA_TYPE_SYS) Skelton(data);
    }
    mNodeCount = static_cast<uint32_t>(data->mMeshes.size());
    if (mNodeCount) {
        mNodes = new (Memory::AREA_TYPE_SYS) Node[mNodeCount];
    }
    if (mpSkelton) {
        mMode = effect ? MODE_SKIN : MODE_CPU_SKIN;
    }
    if (mMode == MODE_STATIC) {
        createStaticMesh();
    } else if (mMode == MODE_SKIN) {
        createSkinMesh();
    } else {
        createCpuSkinMesh();
    }
    if (mpSkelton) {
        FindPaletteBones();
        mpSkelton->UpdateMatrix(nullptr);
    }
}

// Entry k of a node's list belongs to skin-weight record k, the same number the vertices store in
// their indices. Records for bones 3 and 7 give {3, 7}, and a vertex index of 1 then follows bone
// 7. That is why an unknown name still needs an entry: leaving it out would shift all the later
// ones.
void Model::FindPaletteBones()
{
    uint32_t bones = mpSkelton->GetBoneCount();
    for (uint32_t i = 0; i < mNodeCount; ++i) {
        for (const ModelData::SkinWeight* record : mpModelData->mMeshes[i]->skinWeights) {
            // An unknown bone name takes bone 0.
            uint32_t bone = mpSkelton->GetBoneIndex(record->boneName.c_str());
            mNodes[i].paletteBones.push_back(static_cast<uint16_t>(bone < bones ? bone : 0));
        }
    }
}

// Releases only what the model created. The data, the textures in the table and the effect are
// left to their owners.
Model::~Model()
{
    for (uint32_t i = 0; i < mNodeCount; ++i) {
        if (mNodes[i].vertexBuffer) {
            mNodes[i].vertexBuffer->Release();
        }
        if (mNodes[i].skinnedCopy) {
            mNodes[i].skinnedCopy->Release();
        }
    }
    delete[] mNodes;
    delete mpSkelton;
}

// A node is drawn with one texture, so the mesh's first polygon speaks for all of them. The
// polygon's own texture name is taken first and then replaced by the first texture of its
// material, if both indices are in range. Material 2 with textures {5, 1} gives mTextureNames[5].
// Where nothing is found, the node's present name stays.
void Model::ChooseNodeTexture(uint32_t index)
{
    Node& node = mNodes[index];
    const ModelData::Mesh* mesh = mpModelData->mMeshes[index];
    if (mesh->polygonCount == 0) {
        return;
    }
    const ModelData::Polygon& polygon = mesh->polygons[0];
    if (!polygon.textureNames.empty()) {
        node.textureName = polygon.textureNames[0];
    }
    if (!polygon.materialNames.empty()) {
        node.materialName = polygon.materialNames[0];
    }
    if (!polygon.materialIndices.empty()) {
        int32_t material = polygon.materialIndices[0];
        node.materialIndex = material;
        if (material >= 0 && static_cast<size_t>(material) < mpModelData->mMaterials.size()) {
            const stl::sys::vector<int32_t>& textures = mpModelData->mMaterials[material].textureIndices;
            if (!textures.empty() && textures[0] >= 0 &&
                static_cast<size_t>(textures[0]) < mpModelData->mTextureNames.size()) {
                node.textureName = mpModelData->mTextureNames[textures[0]];
            }
        }
    }
}

void Model::createStaticMesh()
{
    for (uint32_t i = 0; i < mNodeCount; ++i) {
        Node& node = mNodes[i];
        const ModelData::Mesh& mesh = *mpModelData->mMeshes[i];
        node.name = mesh.name;
        // Parts of the mesh name set the draw flags: "sky_nofog_alpha" is blended, takes no fog
        // and still writes depth, since only "_nozw" turns that off.
        node.fog = mesh.name.find("_nofog") == stl::sys::string::npos ? 1 : 0;
        node.alpha = mesh.name.find("_alpha") != stl::sys::string::npos ? 1 : 0;
        node.depthWrite = mesh.name.find("_nozw") != stl::sys::string::npos ? 0 : 1;
        ChooseNodeTexture(i);
        // Room is made for every polygon, but skipped ones leave no gap. Of 10 polygons with 2
        // quads, 30 vertices are reserved and 24 filled; drawing goes by vertexCount, so the
        // unfilled tail is not read.
        node.vertexBuffer = CreateBuffer(mesh.polygonCount * 3 * kStaticStride, STATIC_FVF);
        StaticVertex* vertices = nullptr;
        if (!node.vertexBuffer ||
            FAILED(node.vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&vertices), 0))) {
            // vertexCount is still 0 here, which makes DrawMeshes pass over the node.
            continue;
        }
        for (uint32_t p = 0; p < mesh.polygonCount; ++p) {
            const ModelData::Polygon& polygon = mesh.polygons[p];
            if (!IsDrawable(polygon)) {
                continue;
            }
            // The triangle is put together outside the buffer, so one bad corner drops it whole.
            // This keeps vertexCount a multiple of three.
            StaticVertex corners[3];
            bool valid = true;
            for (uint32_t c = 0; c < 3 && valid; ++c) {
                StaticVertex& v = corners[c];
                valid = ReadCorner(mesh, polygon, c, v.position, v.normal, v.uv);
                // Corners without a colour are opaque white.
                v.diffuse = c < polygon.colours.size() ? polygon.colours[c] : 0xFFFFFFFFu;
            }
            if (!valid) {
                continue;
            }
            memcpy(vertices + node.vertexCount, corners, sizeof(corners));
            node.vertexCount += 3;
        }
        node.vertexBuffer->Unlock();
    }
}

void Model::createSkinMesh()
{
    for (uint32_t i = 0; i < mNodeCount; ++i) {
        Node& node = mNodes[i];
        const ModelData::Mesh& mesh = *mpModelData->mMeshes[i];
        node.name = mesh.name;
        // Only "_alpha" is read from the name here; fog stays off and depth writing on, as the
        // node's constructor set them.
        node.alpha = mesh.name.find("_alpha") != stl::sys::string::npos ? 1 : 0;
        ChooseNodeTexture(i);
        // Palette indices name skin-weight records: the palette has room for 64.
        if (mesh.skinWeights.size() > PALETTE_MAX) {
            Logger::Error("スキンの骨が多すぎます[%s : %d]", mesh.name.c_str(), static_cast<int>(mesh.skinWeights.size()));
            // The node stays in place so that node and mesh indices still match, but without a
            // buffer it is not drawn.
            continue;
        }
        node.vertexBuffer = CreateBuffer(mesh.polygonCount * 3 * kSkinStride, SKIN_FVF);
        SkinVertex* vertices = nullptr;
        if (!node.vertexBuffer ||
            FAILED(node.vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&vertices), 0))) {
            continue;
        }
        for (uint32_t p = 0; p < mesh.polygonCount; ++p) {
            const ModelData::Polygon& polygon = mesh.polygons[p];
            if (!IsDrawable(polygon)) {
                continue;
            }
            SkinVertex corners[3];
            // Slots that get no bone must hold weight 0 and index 0, as the search below writes
            // only the ones it fills.
            memset(corners, 0, sizeof(corners));
            bool valid = true;
            for (uint32_t c = 0; c < 3 && valid; ++c) {
                valid = ReadCorner(mesh, polygon, c, corners[c].position, corners[c].normal, corners[c].uv);
            }
            // Weights are stored per position, so corners that share a position get the same
            // bones. If record 2 gives 0.6 and record 5 gives 0.4, the corner holds weights {0.6,
            // 0.4, 0, 0} and indices {2, 5, 0, 0}.
            for (uint32_t c = 0; c < 3 && valid; ++c) {
                SkinVertex& v = corners[c];
                int32_t position = polygon.positionIndices[c];
                int filled = 0;
                bool tooMany = false;
                for (size_t r = 0; r < mesh.skinWeights.size(); ++r) {
                    const stl::sys::map<int32_t, float>& weights = mesh.skinWeights[r]->weights;
                    auto found = weights.find(position);
                    float w = found != weights.end() ? found->second : 0.0f;
                    if (w <= kMinWeight) {
                        continue;
                    }
                    // The four that are kept are the first in record order, not the heaviest.
                    // Further ones only raise the flag for the message.
                    if (filled == 4) {
                        tooMany = true;
                        continue;
                    }
                    v.weights[filled] = w;
                    // The record number fits in a byte because meshes with more than PALETTE_MAX
                    // records were turned away above.
                    v.indices[filled] = static_cast<uint8_t>(r);
                    ++filled;
                }
                // The records are searched a second time so that the message can name every bone
                // on the position, the dropped ones included. The triangle is still stored with
                // its first four.
                if (tooMany) {
                    stl::sys::string bones;
                    for (const ModelData::SkinWeight* record : mesh.skinWeights) {
                        auto found = record->weights.find(position);
                        if (found != record->weights.end() && found->second > kMinWeight) {
                            bones += record->boneName;
                            bones += ' ';
                        }
                    }
                    QZL_ASSERT_MSG(0, "ウェイトの関連付けは一頂点骨4つまで[%s:%d番目のポリゴン 割り当てられてる骨:%s)]",
                                   mesh.name.c_str(), static_cast<int>(p), bones.c_str());
                }
            }
            if (!valid) {
                continue;
            }
            memcpy(vertices + node.vertexCount, corners, sizeof(corners));
            node.vertexCount += 3;
        }
        node.vertexBuffer->Unlock();
    }
}

void Model::createCpuSkinMesh()
{
    // Without an effect the skinned vertices would be made on the processor; the nodes get
    // their texture and an empty copy buffer only, so nothing of them is drawn.
    for (uint32_t i = 0; i < mNodeCount; ++i) {
        ChooseNodeTexture(i);
        mNodes[i].skinnedCopy = CreateBuffer(mpModelData->mMeshes[i]->polygonCount * 3 * kStaticStride, STATIC_FVF);
    }
}

void Model::SkinOnCpu()
{
    if (!mpSkelton) {
        return;
    }
    for (uint32_t i = 0; i < mNodeCount; ++i) {
        Node& node = mNodes[i];
        if (!node.visible || !node.vertexBuffer || !node.skinnedCopy || node.vertexCount == 0) {
            continue;
        }
        D3DXMATRIX palette[PALETTE_MAX];
        uint32_t count = BuildPalette(i, palette);
        SkinVertex* source = nullptr;
        StaticVertex* target = nullptr;
        if (FAILED(node.vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&source), D3DLOCK_READONLY))) {
            continue;
        }
        if (FAILED(node.skinnedCopy->Lock(0, 0, reinterpret_cast<void**>(&target), 0))) {
            // The source is already locked at this point and has to be unlocked before the node is
            // skipped.
            node.vertexBuffer->Unlock();
            continue;
        }
        for (uint32_t v = 0; v < node.vertexCount; ++v) {
            const SkinVertex& in = source[v];
            D3DXVECTOR3 position(0, 0, 0);
            D3DXVECTOR3 normal(0, 0, 0);
            for (int s = 0; s < 4; ++s) {
                float w = in.weights[s];
                // Unused slots have weight 0 and end here. The index test keeps the lookup inside
                // the part of the palette that was filled.
                if (w < kMinWeight || in.indices[s] >= count) {
                    continue;
                }
                D3DXVECTOR3 p, n;
                D3DXVec3TransformCoord(&p, reinterpret_cast<const D3DXVECTOR3*>(in.position), &palette[in.indices[s]]);
                D3DXVec3TransformCoord(&n, reinterpret_cast<const D3DXVECTOR3*>(in.normal), &palette[in.indices[s]]);
                position += p * w;
                normal += n * w;
            }
            D3DXVec3Normalize(&normal, &normal);
            StaticVertex& out = target[v];
            memcpy(out.position, &position, 12);
            memcpy(out.normal, &normal, 12);
            out.diffuse = 0;
            out.uv[0] = in.uv[0];
            out.uv[1] = in.uv[1];
        }
        node.skinnedCopy->Unlock();
        node.vertexBuffer->Unlock();
    }
}

// The table's key is the name that nodes carry, while the mapped value names the resource to
// fetch. A resource that is missing or of another type leaves an earlier entry untouched. The
// pointers are stored without adding a reference, so the textures must stay loaded for as long as
// the model draws with them.
void Model::BindTextures()
{
    if (!mpModelData) {
        return;
    }
    for (const auto& entry : mpModelData->mTextures) {
        IO::Resource::IResource* resource = IO::Resource::ResourceManager::GetResource(entry.second.c_str());
        if (resource && resource->GetType() == IO::Resource::RESOURCE_TYPE_TEXTURE) {
            mTextures[entry.first] = static_cast<IDirect3DTexture9*>(
                static_cast<IO::Resource::TextureResource*>(resource)->mpTexture);
        }
    }
}

// Three uses in one call: no node name binds the data's textures again, a texture name registers
// that texture and points the node at it, and a null texture name returns the node to the choice
// made from the data. With an unknown node the texture is still registered.
void Model::SetNodeTexture(const char* nodeName, const char* textureName)
{
    if (!nodeName) {
        BindTextures();
        return;
    }
    uint32_t index = 0;
    Node* node = FindNode(nodeName, &index);
    if (textureName) {
        IO::Resource::IResource* resource = IO::Resource::ResourceManager::GetResource(textureName);
        if (resource && resource->GetType() == IO::Resource::RESOURCE_TYPE_TEXTURE) {
            mTextures[textureName] = static_cast<IDirect3DTexture9*>(
                static_cast<IO::Resource::TextureResource*>(resource)->mpTexture);
        }
        // The name is set even if the resource was not found; DrawMeshes then binds no texture
        // unless the table already has that name.
        if (node) {
            node->textureName = textureName;
        }
    } else if (node) {
        // ChooseNodeTexture writes only when the data names a texture, so without this the
        // replaced name could remain.
        node->textureName.clear();
        ChooseNodeTexture(index);
    }
}

// A null name fetches the remembered shader again. If the resource is not found, the present
// effect stays. Only the effect changes here: the mode and the vertex buffers remain those chosen
// by the constructor.
void Model::SetShader(const char* name)
{
    if (name) {
        mShaderName = name;
    }
    if (mShaderName.empty()) {
        return;
    }
    IO::Resource::IResource* resource = IO::Resource::ResourceManager::GetResource(mShaderName.c_str());
    if (resource && resource->GetType() == IO::Resource::RESOURCE_TYPE_SHADER) {
        mpEffect = static_cast<ID3DXEffect*>(static_cast<IO::Resource::ShaderResource*>(resource)->mpEffect);
    }
}

void Model::SetWorldMatrix(const D3DXMATRIX* matrix)
{
    mWorld = *matrix;
    // Close to 1 the plain world matrix is used, which saves the product.
    if (std::fabs(mScale - 1.0f) > 0.0001f) {
        D3DXMATRIX scale;
        D3DXMatrixIdentity(&scale);
        scale._11 = scale._22 = scale._33 = scale._44 = mScale;
        mScaledWorld = mWorld * scale;
        // The product has scaled the translation row too, so a 3 became 6 at scale 2. The world's
        // own values are put back.
        mScaledWorld._41 = mWorld._41;
        mScaledWorld._42 = mWorld._42;
        mScaledWorld._43 = mWorld._43;
    } else {
        mScaledWorld = mWorld;
    }
    // Needs mScaledWorld, so it must come after the block above.
    if (mBoneDraw) {
        DrawBones();
    }
    if (mMode == MODE_CPU_SKIN) {
        SkinOnCpu();
    }
    // Draw has not yet run with the new matrix, so this still holds the one from the last draw.
    // The effect gets both, as PreMatrixWVP and MatrixWVP. Two calls without a draw in between
    // make them equal.
    mPrevWorldViewProjection = mWorldViewProjection;
}

// mScaledWorld follows only at the next SetWorldMatrix, whereas DrawMeshes and BuildPalette read
// the new value at once.
void Model::SetScale(float scale)
{
    mScale = scale;
}

void Model::DrawBones()
{
    const uint32_t count = mpSkelton ? mpSkelton->GetBoneCount() : 0;
    DebugFont::PrintColor(0xFFFFFFFF, "骨の数 : %d", static_cast<int>(count));
    if (!count) {
        return;
    }
    const stl::sys::vector<SkeltonBone*>& bones = mpSkelton->GetBones();
    // A bone's point in the scaled world, nudged off the exact joint.
    auto point = [this](const SkeltonBone* bone) {
        D3DXVECTOR3 p;
        VEC3_Transform(&p, &mScaledWorld, MTX_Position(&bone->mWorld));
        return p + D3DXVECTOR3(0.001f, 0.001f, 0.001f);
    };
    for (uint32_t i = 0; i < count; ++i) {
        const SkeltonBone* bone = bones[i];
        const bool selected = static_cast<int32_t>(i) == mSelectedBone;
        const D3DXVECTOR3 p = point(bone);
        GLPRIM_Circle(0, 0, &p, 0.01f, selected ? 0xFFFF0000 : 0xFFFFFFFF);
        // A root bone has no parent to be joined to, so it gets its circle only, without line or
        // axes.
        if (bone->mpParent) {
            const D3DXVECTOR3 parent = point(bone->mpParent);
            GLPRIM_Line(0, 0, &p, &parent, selected ? 0xFFFFFFFF : 0x80FFFFFF, selected ? 0xFFFF00FF : 0x80FF00FF);
            // The axes sit on the bone where it is drawn, so they follow the model.
            const D3DXMATRIX axes = bone->mWorld * mScaledWorld;
            GLPRIM_Axis(0, 0, &axes, 0.1f);
        }
        Renderer* renderer = Renderer::getInstance();
        _GLCAM_T* camera = renderer ? renderer->getCamera(0) : nullptr;
        if (selected && camera) {
            D3DXVECTOR3 screen;
            GLCAM_Project(&screen, &p, camera);
            // The name is printed only for a projected depth strictly between 0 and 1, so a point
            // outside that range leaves no stray label.
            if (screen.z > 0.0f && screen.z < 1.0f) {
                DebugFont::PushLocate(static_cast<int>(screen.x) - 1, static_cast<int>(screen.y) - 1);
                DebugFont::Print("%s", bone->mName.c_str());
                DebugFont::PopLocate();
            }
        }
    }
}

// Writes the skin matrices in the order of the node's records, so that entry k answers a vertex
// index of k, and returns how many were written. The array must have room for PALETTE_MAX. A
// result of 0 means there is nothing to upload.
uint32_t Model::BuildPalette(uint32_t index, D3DXMATRIX* palette) const
{
    if (!mpSkelton || index >= mNodeCount) {
        return 0;
    }
    const stl::sys::vector<SkeltonBone*>& bones = mpSkelton->GetBones();
    const stl::sys::vector<uint16_t>& paletteBones = mNodes[index].paletteBones;
    uint32_t count = static_cast<uint32_t>(paletteBones.size());
    // FindPaletteBones sets no limit, and DrawMeshes asks for the palette before it looks at the
    // vertex buffer. A mesh with 70 records therefore comes through here even though it has no
    // vertices, and would write past the array without the cut to 64.
    if (count > PALETTE_MAX) {
        count = PALETTE_MAX;
    }
    if (mScale == 1.0f) {
        for (uint32_t k = 0; k < count; ++k) {
            palette[k] = bones[paletteBones[k]]->mSkin;
        }
        return count;
    }
    D3DXMATRIX scale;
    D3DXMatrixIdentity(&scale);
    scale._11 = scale._22 = scale._33 = scale._44 = mScale;
    for (uint32_t k = 0; k < count; ++k) {
        D3DXMatrixMultiply(&palette[k], &scale, &bones[paletteBones[k]]->mSkin);
    }
    return count;
}

void Model::Draw()
{
    if (!mVisible) {
        return;
    }
    IDirect3DDevice9* device = GLDX_GetDevice();
    // Without an effect there is one pass through the fixed pipeline, and skinned nodes are left
    // out of it.
    if (!mpEffect) {
        DrawMeshes(nullptr, true);
        device->SetTexture(0, nullptr);
        return;
    }
    mpEffect->SetTechnique(mpEffect->GetTechniqueByName(mMode == MODE_SKIN ? "SkiningShader" : "StaticShader"));
    static const char* const kLightNames[2][3] = {
        {"LightDirection", "LightDiffuseColor", "LightAmbientColor"},
        {"LightDirection2", "LightDiffuseColor2", "LightAmbientColor2"},
    };
    for (int i = 0; i < 2; ++i) {
        const D3DLIGHT9* light = GLLIGHT_Get(i);
        // A light that is not there leaves its parameters in the effect as they were.
        if (!light) {
            continue;
        }
        SetFloats(mpEffect, kLightNames[i][0], &light->Direction.x, 3);
        SetFloats(mpEffect, kLightNames[i][1], &light->Diffuse.r, 4);
        SetFloats(mpEffect, kLightNames[i][2], &light->Ambient.r, 4);
    }
    // The view of the camera applied last: it looks along the negated third column.
    D3DXMATRIX view;
    device->GetTransform(D3DTS_VIEW, &view);
    D3DXVECTOR3 eye(-view._13, -view._23, -view._33);
    // A zero vector has no direction to normalise, so straight up stands in for it.
    if (D3DXVec3LengthSq(&eye) > 0.0f) {
        D3DXVec3Normalize(&eye, &eye);
    } else {
        eye = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    }
    SetFloats(mpEffect, "EyeDirection", &eye.x, 3);
    mpEffect->SetFloat("HighlightParam", gHighlightParam);
    UINT passes = 0;
    mpEffect->Begin(&passes, 0);
    for (UINT i = 0; i < passes; ++i) {
        mpEffect->BeginPass(i);
        DrawMeshes(mpEffect, i == 0);
        mpEffect->EndPass();
    }
    mpEffect->End();
    device->SetTexture(0, nullptr);
}

// Draws the same nodes with an effect the caller chose. Technique, lights and eye direction are
// set only in Draw, so here they are the caller's task. mVisible is not consulted, and fog values
// are passed only if the effect is the model's own.
void Model::DrawWithEffect(ID3DXEffect* effect)
{
    if (!effect) {
        return;
    }
    UINT passes = 0;
    effect->Begin(&passes, 0);
    for (UINT i = 0; i < passes; ++i) {
        effect->BeginPass(i);
        DrawMeshes(effect, i == 0);
        effect->EndPass();
    }
    effect->End();
}

void Model::DrawMeshes(ID3DXEffect* effect, bool firstPass)
{
    IDirect3DDevice9* device = GLDX_GetDevice();
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // This runs after BeginPass, so in the first pass these settings come on top of the pass's
    // own. Later passes change only blending and depth writing, node by node.
    if (firstPass) {
        GLDX_SetRenderState(D3DRS_ZENABLE, 1);
        GLDX_SetRenderState(D3DRS_ZWRITEENABLE, 1);
        GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        GLDX_SetRenderState(D3DRS_FOGENABLE, 0);
        GLDX_SetRenderState(D3DRS_LIGHTING, 0);
        GLDX_SetBlendMode(0);
    }
    D3DXMATRIX scale;
    D3DXMatrixIdentity(&scale);
    scale._11 = scale._22 = scale._33 = scale._44 = mScale;
    if (effect) {
        // The camera is read back from the device, so it must have been applied before the model
        // is drawn.
        D3DXMATRIX view, projection;
        device->GetTransform(D3DTS_VIEW, &view);
        device->GetTransform(D3DTS_PROJECTION, &projection);
        effect->SetMatrix("MatrixW", &mWorld);
        // Vectors are rows in Direct3D, so the matrices apply from left to right. SetWorldMatrix
        // later saves this result as the previous one.
        mWorldViewProjection = mWorld * scale * view * projection;
        effect->SetMatrix("MatrixWVP", &mWorldViewProjection);
        effect->SetMatrix("PreMatrixWVP", &mPrevWorldViewProjection);
    } else {
        device->SetTransform(D3DTS_WORLD, &mWorld);
    }

    for (uint32_t i = 0; i < mNodeCount; ++i) {
        Node& node = mNodes[i];
        if (!node.visible) {
            continue;
        }
        if (effect) {
            if (mMode == MODE_SKIN && mpSkelton) {
                // The palette is rebuilt for each node, because every mesh numbers its own
                // skin-weight records.
                uint32_t count = BuildPalette(i, mPalette);
                if (count) {
                    effect->SetMatrixArray("MatrixOffset", mPalette, count);
                }
            }
            static const float kAmbient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
            static const float kDiffuse[4] = {0.2f, 0.2f, 0.2f, 0.2f};
            static const float kSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            SetFloats(effect, "MaterialAmbientColor", kAmbient, 4);
            SetFloats(effect, "MaterialDiffuseColor", kDiffuse, 4);
            SetFloats(effect, "MaterialSpecularColor", kSpecular, 4);
            effect->SetMatrix("MatrixUV", &node.texMatrix);
            if (effect == mpEffect) {
                _GLFOG_T* fog = GLFOG_GetGlobal();
                if (node.fog && fog) {
                    float coord[2];
                    GLFOG_GetCoord(fog, coord);
                    SetFloats(effect, "FogCoord", coord, 2);
                    SetFloats(effect, "FogColor", &fog->colour.GetCurrent().x, 4);
                } else {
                    // Effect parameters keep their last value, so a node without fog must set a
                    // neutral pair or it would take the fog of the node before it.
                    static const float kNoFog[2] = {1.0f, 0.0f};
                    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                    SetFloats(effect, "FogCoord", kNoFog, 2);
                    SetFloats(effect, "FogColor", kWhite, 4);
                }
            }
            // Set for every node, whichever way the flags stand, so that one node's blending does
            // not carry over to the next.
            GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, node.alpha);
            GLDX_SetRenderState(D3DRS_ZWRITEENABLE, node.depthWrite);
        }
        if (firstPass) {
            auto found = mTextures.find(node.textureName);
            // A name missing from the table binds null on purpose; otherwise the previous node's
            // texture would stay bound.
            IDirect3DTexture9* texture = found != mTextures.end() ? found->second : nullptr;
            if (effect) {
                effect->SetTexture("MeshTexture", texture);
            } else {
                device->SetTexture(0, texture);
            }
        }
        if (!node.vertexBuffer || node.vertexCount == 0) {
            continue;
        }
        if (mMode == MODE_SKIN) {
            // Skinned vertices need the effect's palette.
            if (!effect) {
                continue;
            }
            // Parameters changed between BeginPass and EndPass reach the device only through this
            // call. Without it the node would be drawn with the palette and colours of an earlier
            // one.
            effect->CommitChanges();
            device->SetFVF(SKIN_FVF);
            device->SetStreamSource(0, node.vertexBuffer, 0, kSkinStride);
        } else {
            if (effect) {
                effect->CommitChanges();
            }
            device->SetFVF(STATIC_FVF);
            device->SetStreamSource(0, node.vertexBuffer, 0, kStaticStride);
        }
        // The division is exact, as vertices are stored three at a time.
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, node.vertexCount / 3);
    }

    if (effect) {
        // Neither the effect nor the device is left holding one of the model's textures. The
        // culling set below is Direct3D's default, the reverse of what the nodes are drawn with.
        effect->SetTexture("MeshTexture", nullptr);
    }
    device->SetTexture(0, nullptr);
    GLDX_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    GLDX_SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// With duplicate names the first node wins. The index is written only on a match, so callers need
// to test the returned pointer before using it.
Model::Node* Model::FindNode(const char* name, uint32_t* index)
{
    if (!name) {
        return nullptr;
    }
    for (uint32_t i = 0; i < mNodeCount; ++i) {
        if (mNodes[i].name == name) {
            if (index) {
                *index = i;
            }
            return &mNodes[i];
        }
    }
    return nullptr;
}

void Model::SetNodeVisible(const char* name, bool visible)
{
    Node* node = FindNode(name, nullptr);
    if (!node) {
        QZL_ASSERT(0 && "指定のノードは存在しない");
        return;
    }
    node->visible = visible ? 1 : 0;
}

bool Model::IsNodeVisible(const char* name)
{
    Node* node = FindNode(name, nullptr);
    if (!node) {
        QZL_ASSERT(0 && "指定のノードは存在しない");
        return false;
    }
    return node->visible != 0;
}

void Model::SetNodeFog(const char* name, bool on)
{
    // No name means all nodes. An unknown name is ignored here, whereas the visibility calls
    // assert on it.
    if (!name) {
        for (uint32_t i = 0; i < mNodeCount; ++i) {
            mNodes[i].fog = on ? 1 : 0;
        }
        return;
    }
    Node* node = FindNode(name, nullptr);
    if (node) {
        node->fog = on ? 1 : 0;
    }
}

void Model::SetNodeUVScroll(const char* name, float u, float v)
{
    Node* node = FindNode(name, nullptr);
    if (!node) {
        return;
    }
    node->scrollSpeed = D3DXVECTOR2(u, v);
    // A zero speed stops the scrolling but leaves the texture where it had got to.
    node->scroll = VEC2_IsZero(&node->scrollSpeed) ? 0 : 1;
}

void Model::SetNodeUVTransform(const char* name, float offsetU, float offsetV, float scaleU, float scaleV)
{
    Node* node = FindNode(name, nullptr);
    if (!node) {
        return;
    }
    // The offset goes into the fourth row, the same entries that scrolling moves, so a call during
    // a scroll restarts it from the given offset.
    node->texMatrix._11 = scaleU;
    node->texMatrix._22 = scaleV;
    node->texMatrix._41 = offsetU;
    node->texMatrix._42 = offsetV;
}

void Model::UpdateUVScroll(float seconds)
{
    for (uint32_t i = 0; i < mNodeCount; ++i) {
        Node& node = mNodes[i];
        // Hidden nodes do not advance; they go on from the same place when shown again.
        if (!node.visible || !node.scroll) {
            continue;
        }
        D3DXMATRIX step;
        D3DXMatrixTranslation(&step, node.scrollSpeed.x * seconds, node.scrollSpeed.y * seconds, 0.0f);
        // The step stands on the left, so the node's scale applies to it. A speed of 0.5 over 0.1
        // seconds is a step of 0.05, and with a U scale of 2 the offset grows by 0.1.
        node.texMatrix = step * node.texMatrix;
    }
}

// Lets a caller test a name first, since the matrix getters below assert on an unknown bone.
bool Model::HasBone(const char* name) const
{
    return mpSkelton && mpSkelton->FindBone(name);
}

D3DXMATRIX Model::GetBoneWorldMatrix(const char* name)
{
    D3DXMATRIX out;
    D3DXMatrixIdentity(&out);
    if (!mpSkelton) {
        return out;
    }
    SkeltonBone* bone = mpSkelton->FindBone(name);
    if (!bone) {
        QZL_ASSERT(0 && "指定名のボーンは取得できません。");
        return out;
    }
    // A bone's matrix is relative to the model, so the model's own is applied after it. The result
    // goes with the last SetWorldMatrix call. A model without a skeleton gives identity without an
    // assertion.
    return bone->mWorld * mScaledWorld;
}

// Gives the bone's matrix relative to the model. The pointer leads into the skeleton itself, so it
// shows later pose changes and must not be used after the model is gone. Callers must expect null
// from a model without a skeleton, while an unknown bone gives a shared identity.
const D3DXMATRIX* Model::GetBoneLocalMatrix(const char* name)
{
    static D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    if (!mpSkelton) {
        return nullptr;
    }
    SkeltonBone* bone = mpSkelton->FindBone(name);
    if (!bone) {
        QZL_ASSERT(0 && "指定名のボーンは取得できません。");
        return &identity;
    }
    return &bone->mWorld;
}

void Model::SelectDebugBone(const char* name)
{
    // An unknown name keeps the earlier selection. The bone window's clicks arrive here, and
    // DrawBones highlights the chosen index.
    if (!mpSkelton || !mpSkelton->FindBone(name)) {
        Logger::Warning("そんな骨ないよ[%s]", name ? name : "");
        return;
    }
    mSelectedBone = static_cast<int32_t>(mpSkelton->GetBoneIndex(name));
}

int Model::ComputeTangentFrame(const D3DXVECTOR3* p, const D3DXVECTOR2* uv, D3DXVECTOR3* tangent,
                               D3DXVECTOR3* binormal)
{
    float t[3];
    float b[3];
    for (int a = 0; a < 3; ++a) {
        D3DXVECTOR3 e1((&p[0].x)[a] - (&p[1].x)[a], uv[0].x - uv[1].x, uv[0].y - uv[1].y);
        D3DXVECTOR3 e2((&p[2].x)[a] - (&p[0].x)[a], uv[2].x - uv[0].x, uv[2].y - uv[0].y);
        D3DXVECTOR3 c;
        D3DXVec3Cross(&c, &e1, &e2);
        // c.x comes from the texture coordinates alone. It is 0 when they enclose no area, and
        // then no direction exists: both results are zero and the return value is 0.
        if (c.x == 0.0f) {
            *tangent = D3DXVECTOR3(0, 0, 0);
            *binormal = D3DXVECTOR3(0, 0, 0);
            return 0;
        }
        t[a] = -c.y / c.x;
        b[a] = -c.z / c.x;
    }
    *tangent = D3DXVECTOR3(t[0], t[1], t[2]);
    *binormal = D3DXVECTOR3(b[0], b[1], b[2]);
    // Only the lengths are evened out; the two vectors are not made perpendicular to each other.
    D3DXVec3Normalize(tangent, tangent);
    D3DXVec3Normalize(binormal, binormal);
    return 1;
}

}  // namespace QZL
