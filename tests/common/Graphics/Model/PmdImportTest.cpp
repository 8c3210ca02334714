#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Model/QZLModelData.h"
#include "ModelTestUtil.h"

namespace {

using QZL::ModelData;
using namespace ModelTest;

ModelWriter::PmdVertex Vertex(float x, float y, float z, uint16_t b0, uint16_t b1, uint8_t weight)
{
    ModelWriter::PmdVertex v;
    v.position = V3(x, y, z);
    v.normal = V3(0, 0, 1);
    v.uv = {x, y};
    v.bones[0] = b0;
    v.bones[1] = b1;
    v.weight = weight;
    return v;
}

// Two materials of one triangle each (the second reuses vertex 1), three bones of which the
// middle one is hidden.
ModelWriter::PmdModel SmallPmd()
{
    ModelWriter::PmdModel model;
    model.vertices = {Vertex(0, 0, 10, 0, 2, 100), Vertex(10, 0, 10, 0, 2, 40), Vertex(0, 10, 10, 2, 2, 50),
                      Vertex(10, 10, 0, 2, 0, 0)};
    model.indices = {0, 1, 2, 1, 3, 2};
    ModelWriter::PmdMaterial a;
    a.faceIndexCount = 3;
    a.diffuse = V3(0.5f, 0.25f, 1);
    a.alpha = 0.75f;
    a.ambient = V3(0.1f, 0.2f, 0.3f);
    ModelWriter::PmdMaterial b = a;
    b.toon = 2;
    model.materials = {a, b};
    ModelWriter::PmdBone root;
    root.name = "root";
    root.head = V3(0, 10, 0);
    ModelWriter::PmdBone hidden;
    hidden.name = "hidden";
    hidden.parent = 0;
    hidden.type = 3;
    hidden.head = V3(0, 20, 0);
    ModelWriter::PmdBone arm;
    arm.name = "arm";
    arm.parent = 1;
    arm.head = V3(10, 20, 5);
    model.bones = {root, hidden, arm};
    return model;
}

bool Load(ModelData& data, const std::vector<uint8_t>& bytes)
{
    return data.Create(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(PmdImportTest, ImportsMaterialsBonesAndTriangles)
{
    TestLog::Open();
    ModelData data;
    ASSERT_TRUE(Load(data, ModelWriter::WritePmd(SmallPmd())));

    ASSERT_EQ(data.mMaterials.size(), 2u);
    EXPECT_EQ(data.mMaterials[1].name, "mat1");
    EXPECT_FLOAT_EQ(data.mMaterials[0].diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(data.mMaterials[0].alpha, 0.75f);
    EXPECT_FLOAT_EQ(data.mMaterials[0].ambient[2], 0.3f);
    EXPECT_EQ(data.mMaterials[1].textureIndices, (stl::sys::vector<int32_t>{1}));
    ASSERT_EQ(data.mTextureNames.size(), 2u);
    EXPECT_EQ(data.mTextureNames[0], "toon0.bmp");
    EXPECT_EQ(data.mTextureNames[1], "toon02.bmp");
    EXPECT_EQ(data.mTextures["toon02.bmp"], "toon02.bmp");

    // The hidden bone is left out; its child keeps its name as the parent.
    ASSERT_EQ(data.mBones.size(), 2u);
    EXPECT_EQ(data.mBones[0].name, "root");
    EXPECT_EQ(data.mBones[0].parent, "RootNode");
    EXPECT_EQ(data.mBones[0].kind, 1);
    EXPECT_FLOAT_EQ(data.mBones[0].matrix._42, 1.0f);
    EXPECT_EQ(data.mBones[1].name, "arm");
    EXPECT_EQ(data.mBones[1].parent, "hidden");
    EXPECT_FLOAT_EQ(data.mBones[1].matrix._41, 1.0f);
    EXPECT_FLOAT_EQ(data.mBones[1].matrix._42, 0.0f);
    EXPECT_FLOAT_EQ(data.mBones[1].matrix._43, -0.5f);

    ASSERT_EQ(data.mMeshes.size(), 2u);
    const ModelData::Mesh& first = *data.mMeshes[0];
    EXPECT_EQ(first.name, "node 0");
    ASSERT_EQ(first.polygonCount, 1u);
    // Corners first, third, second; every corner its own position.
    ASSERT_EQ(first.positions.size(), 3u);
    EXPECT_FLOAT_EQ(first.positions[0].z, -1.0f);
    EXPECT_FLOAT_EQ(first.positions[1].y, 1.0f);
    EXPECT_FLOAT_EQ(first.positions[2].x, 1.0f);
    EXPECT_FLOAT_EQ(first.normals[0].z, -1.0f);
    EXPECT_EQ(first.polygons[0].positionIndices, (stl::sys::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(first.polygons[0].texCoordIndices, (stl::sys::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(first.polygons[0].materialIndices, (stl::sys::vector<int32_t>{0}));
    // Weight 100 goes to the first bone only; 40 splits 0.4 / 0.6; a vertex naming "arm"
    // twice at 50 gets all of it.
    ASSERT_EQ(first.skinWeights.size(), 2u);
    EXPECT_EQ(first.skinWeights[0]->boneName, "root");
    EXPECT_EQ(first.skinWeights[0]->clusterName, "root");
    EXPECT_FLOAT_EQ(first.skinWeights[0]->weights.at(0), 1.0f);
    EXPECT_FLOAT_EQ(first.skinWeights[0]->weights.at(2), 0.4f);
    EXPECT_EQ(first.skinWeights[1]->boneName, "arm");
    EXPECT_FLOAT_EQ(first.skinWeights[1]->weights.at(2), 0.6f);
    EXPECT_FLOAT_EQ(first.skinWeights[1]->weights.at(1), 1.0f);
    EXPECT_EQ(first.skinWeights[1]->weights.count(0), 0u);

    // Vertex 1 is used again by the second mesh, with its own copy.
    const ModelData::Mesh& second = *data.mMeshes[1];
    EXPECT_EQ(second.positions.size(), 3u);
    // Weight 0 goes to the second bone only.
    ASSERT_EQ(second.skinWeights.size(), 2u);
    EXPECT_EQ(second.skinWeights[0]->boneName, "root");
    EXPECT_FLOAT_EQ(second.skinWeights[0]->weights.at(2), 1.0f);
}

TEST(PmdImportTest, TexturesAndNamesAreBounded)
{
    TestLog::Open();
    ModelWriter::PmdModel model = SmallPmd();
    model.materials[0].texture = "same.bmp";
    model.materials[1].texture = "same.bmp";
    model.bones[0].name = std::string(20, 'n');  // fills its field without a zero
    ModelData data;
    ASSERT_TRUE(Load(data, ModelWriter::WritePmd(model)));
    EXPECT_EQ(data.mTextureNames.size(), 2u);
    EXPECT_EQ(data.mTextures.size(), 1u);
    EXPECT_EQ(data.mBones[0].name, std::string(20, 'n').c_str());
}

// Editors write the texture and a sphere map into one field joined by '*': the texture is
// the part that is not a ".sph" or ".spa", and a field without '*' stays whole.
TEST(PmdImportTest, SphereMapBesideTheTextureIsLeftOut)
{
    TestLog::Open();
    const struct {
        const char* field;
        const char* texture;
    } cases[] = {
        {"mfgl1.png*metal.sph", "mfgl1.png"},
        {"metal.SPA*face.bmp", "face.bmp"},
        {"face.bmp*", "face.bmp"},
        {"metal.sph", "metal.sph"},
        {"a.sph*b.spa", "a.sph"},
        {"*metal.sph", "toon0.bmp"},  // no texture of its own
    };
    for (const auto& c : cases) {
        ModelWriter::PmdModel model = SmallPmd();
        model.materials[0].texture = c.field;
        ModelData data;
        ASSERT_TRUE(Load(data, ModelWriter::WritePmd(model))) << c.field;
        EXPECT_EQ(data.mTextureNames[0], c.texture) << c.field;
        EXPECT_EQ(data.mTextures.count(c.texture), 1u) << c.field;
        EXPECT_EQ(data.mTextures.count(c.field), c.field == std::string(c.texture) ? 1u : 0u) << c.field;
    }
}

TEST(PmdImportTest, DamagedFilesAreRefused)
{
    TestLog::Open();
    std::vector<uint8_t> good = ModelWriter::WritePmd(SmallPmd());
    const size_t vertexCountAt = 283;
    const size_t faceCountAt = 287 + 4 * 38;
    const size_t firstIndexAt = faceCountAt + 4;
    const size_t materialCountAt = firstIndexAt + 6 * 2;
    const size_t firstMaterialAt = materialCountAt + 4;
    const size_t boneCountAt = firstMaterialAt + 2 * 70;
    const size_t firstBoneAt = boneCountAt + 2;
    struct Case {
        const char* fault;
        size_t at;      // byte offset to patch, or the length to cut to
        uint32_t value;
        int width;      // 0: cut the file at `at`
    } cases[] = {
        {"header", 100, 0, 0},
        {"vertex", vertexCountAt, 5000, 4},
        {"face", faceCountAt, 4000, 4},
        {"material", materialCountAt, 1000, 4},
        {"bone", boneCountAt, 60000, 2},
        {"bone", firstBoneAt + 39 * 2, 0, 0},
        {"face index", firstIndexAt + 2, 4, 2},
        {"material face count", firstMaterialAt + 46, 6, 4},
        {"bone parent", firstBoneAt + 20, 3, 2},
        {"vertex bone", 287 + 32, 7, 2},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.width == 0) {
            bytes.resize(c.at);
        } else {
            memcpy(&bytes[c.at], &c.value, c.width);
        }
        size_t mark = TestLog::Mark();
        ModelData data;
        EXPECT_FALSE(Load(data, bytes)) << c.fault;
        EXPECT_NE(TestLog::Since(mark).find(std::string("ModelData::ImportPmd 不正なデータ[") + c.fault + "]"),
                  std::string::npos)
            << c.fault;
        EXPECT_TRUE(data.mMeshes.empty() && data.mBones.empty() && data.mMaterials.empty()) << c.fault;
    }
    // An index count that is not a multiple of three: only the whole triangles' indices are
    // passed over, so a count of 7 before six indices still finds the tables after them.
    std::vector<uint8_t> odd = good;
    const uint32_t seven = 7;
    memcpy(&odd[faceCountAt], &seven, 4);
    ModelData data;
    ASSERT_TRUE(Load(data, odd));
    EXPECT_EQ(data.mMaterials.size(), 2u);
    EXPECT_EQ(data.mMeshes.size(), 2u);
    EXPECT_EQ(data.mBones.size(), 2u);
}

}  // namespace
