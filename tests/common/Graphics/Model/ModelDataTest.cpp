/*
 * Builds model texts in memory with ModelWriter, reads them back with ModelData and checks what
 * arrives. Two formats are covered: the sectioned one, whose text opens with "QZL Model Format",
 * and the block one, which opens with "QZM"; Create tells them apart by content. A test fills
 * writer structs, turns them into a string, passes it through Load and compares the lists of
 * textures, materials, bones and meshes. Where a message matters, TestLog::Mark is taken just
 * before the load so that Since returns what was logged from then on. Damaged input is checked as
 * well as good input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Graphics/Model/QZLModelData.h"
#include "ModelTestUtil.h"

namespace {

using QZL::ModelData;
using namespace ModelTest;

// The size goes along with the pointer, so the end of the input is given by the byte count and not
// by a terminator.
bool Load(ModelData& data, const std::string& text)
{
    return data.Create(text.data(), static_cast<uint32_t>(text.size()));
}

TEST(ModelDataTest, SectionedModelRoundTrips)
{
    TestLog::Open();
    ModelWriter::QzlModel model = TwoBoneModel();
    model.textures.push_back({"dropped", ""});
    model.textures.push_back({"second", "b.dds"});
    ModelWriter::QzlMaterial lambert;
    lambert.name = "lambert";
    lambert.shading = "Lambert";
    ModelWriter::QzlMaterial other;
    other.name = "other";
    other.shading = "Flat";
    other.textureIndices = {1, 0};
    model.materials.push_back(lambert);
    model.materials.push_back(other);
    model.meshes[0].materialIndices = {0, 0};
    model.meshes[0].colours = {{1, 0.5f, 0.25f, 1}};
    model.meshes[0].polygons[0].colours = {-1, 0x11223344, 0};

    ModelData data;
    // Loads and list sizes are checked with ASSERT, single values with EXPECT: an ASSERT ends the
    // test before a later line could index past the end of a short list.
    ASSERT_TRUE(Load(data, ModelWriter::WriteQzlModel(model)));

    // The entry without a file is dropped: later names move up by one.
    ASSERT_EQ(data.mTextureNames.size(), 2u);
    EXPECT_EQ(data.mTextureNames[1], "second");
    EXPECT_EQ(data.mTextures.size(), 2u);
    // On a map, operator[] adds a missing key, so the size has to be checked before this lookup.
    EXPECT_EQ(data.mTextures["diffuse"], "white.png");

    ASSERT_EQ(data.mMaterials.size(), 3u);
    EXPECT_EQ(data.mMaterials[0].name, "skin");
    EXPECT_EQ(data.mMaterials[0].textureIndices, (stl::sys::vector<int32_t>{0}));
    EXPECT_TRUE(data.mMaterials[1].textureIndices.empty());
    EXPECT_EQ(data.mMaterials[2].name, "other");
    // The numbers come back as set above, although the texture list lost an entry: in
    // mTextureNames, 1 is now "second".
    EXPECT_EQ(data.mMaterials[2].textureIndices, (stl::sys::vector<int32_t>{1, 0}));

    ASSERT_EQ(data.mBones.size(), 2u);
    EXPECT_EQ(data.mBones[0].name, "hip");
    EXPECT_EQ(data.mBones[0].kind, 1);
    EXPECT_EQ(data.mBones[1].name, "L_hand");
    EXPECT_EQ(data.mBones[1].parent, "hip");
    EXPECT_EQ(data.mBones[1].kind, 0);
    // Matrices are for row vectors, with the translation in the fourth row: _42 is the y offset of
    // 1 from the hip to the hand.
    EXPECT_FLOAT_EQ(data.mBones[1].matrix._42, 1.0f);
    EXPECT_FLOAT_EQ(data.mBones[1].matrix._11, 1.0f);

    ASSERT_EQ(data.mMeshes.size(), 1u);
    const ModelData::Mesh& mesh = *data.mMeshes[0];
    EXPECT_EQ(mesh.name, "body");
    ASSERT_EQ(mesh.polygonCount, 2u);
    EXPECT_EQ(mesh.polygons[0].vertexCount, 3u);
    EXPECT_EQ(mesh.polygons[0].positionIndices, (stl::sys::vector<int32_t>{0, 2, 1}));
    // The file holds signed numbers that are kept as 32 raw bits, so -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(mesh.polygons[0].colours, (stl::sys::vector<uint32_t>{0xFFFFFFFFu, 0x11223344u, 0u}));
    EXPECT_TRUE(mesh.polygons[1].colours.empty());
    EXPECT_EQ(mesh.polygons[1].texCoordIndices, (stl::sys::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(mesh.polygons[1].materialIndices, (stl::sys::vector<int32_t>{0}));
    ASSERT_EQ(mesh.positions.size(), 4u);
    EXPECT_FLOAT_EQ(mesh.positions[3].y, 2.0f);
    EXPECT_EQ(mesh.normals.size(), 4u);
    EXPECT_FLOAT_EQ(mesh.texCoords[1].x, 1.0f);
    EXPECT_EQ(mesh.materialIndexList.size(), 2u);
    ASSERT_EQ(mesh.colours.size(), 1u);
    EXPECT_FLOAT_EQ(mesh.colours[0].z, 0.25f);
    // Bounds start at the origin.
    EXPECT_FLOAT_EQ(mesh.boundsMin.x, -0.5f);
    EXPECT_FLOAT_EQ(mesh.boundsMin.y, 0.0f);
    EXPECT_FLOAT_EQ(mesh.boundsMax.y, 2.0f);
    ASSERT_EQ(mesh.skinWeights.size(), 2u);
    EXPECT_EQ(mesh.skinWeights[1]->boneName, "L_hand");
    EXPECT_TRUE(mesh.skinWeights[1]->clusterName.empty());
    EXPECT_FLOAT_EQ(mesh.skinWeights[1]->weights.at(3), 1.0f);
}

TEST(ModelDataTest, SkeletonSectionRules)
{
    TestLog::Open();
    ModelWriter::QzlModel model;
    ModelWriter::QzlBone a;
    a.name = "a";
    a.parent = "RootNode";
    a.order = "ZXY";
    a.rotation = V3(0, 0, 1.5707964f);
    a.scale = V3(2, 2, 2);
    a.translation = V3(1, 2, 3);
    // Two entries have type Null. "marker", left with the writer's default parent, does not become
    // a bone; "Y", a child of "a", does. Three entries therefore give two bones.
    ModelWriter::QzlBone ignored;
    ignored.name = "marker";
    ignored.type = "Null";
    ModelWriter::QzlBone y;
    y.name = "Y";
    y.type = "Null";
    y.parent = "a";
    model.bones = {a, ignored, y};
    ModelData data;
    ASSERT_TRUE(Load(data, ModelWriter::WriteQzlModel(model)));
    ASSERT_EQ(data.mBones.size(), 2u);
    EXPECT_EQ(data.mBones[0].name, "a");
    EXPECT_EQ(data.mBones[0].kind, 2);
    // Rotation about Z by 90 degrees, then scale 2; translation as written.
    EXPECT_NEAR(data.mBones[0].matrix._12, 2.0f, 1e-5f);
    // For a quarter turn the sine is 1, placed at _12 and negated at _21; scale 2 makes them 2 and
    // -2. The tolerance is there because the angle is a rounded half pi.
    EXPECT_NEAR(data.mBones[0].matrix._21, -2.0f, 1e-5f);
    // The scale does not reach the translation here: z stays 3. The block format further down
    // gives a different result.
    EXPECT_FLOAT_EQ(data.mBones[0].matrix._43, 3.0f);
    EXPECT_EQ(data.mBones[1].name, "Y");

    // Every bone under the root is written over bone 0: the later one wins.
    ModelWriter::QzlBone second;
    second.name = "b";
    second.parent = "RootNode";
    model.bones.push_back(second);
    ModelData twoRoots;
    ASSERT_TRUE(Load(twoRoots, ModelWriter::WriteQzlModel(model)));
    ASSERT_EQ(twoRoots.mBones.size(), 2u);
    EXPECT_EQ(twoRoots.mBones[0].name, "b");
    EXPECT_EQ(twoRoots.mBones[0].kind, 1);
    // "b" sets no translation, so 0 instead of 3 shows that the whole entry of "a" was replaced,
    // matrix included, and not just its name.
    EXPECT_FLOAT_EQ(twoRoots.mBones[0].matrix._43, 0.0f);
    EXPECT_EQ(twoRoots.mBones[1].name, "Y");
    // Parents are kept as names. Y still refers to "a" although no bone of that name is left, so a
    // lookup by parent name can come up empty.
    EXPECT_EQ(twoRoots.mBones[1].parent, "a");

    // Without a bone under the root, bone 0 stays the all-zero placeholder.
    ModelWriter::QzlModel orphan;
    ModelWriter::QzlBone child;
    child.name = "c";
    child.parent = "nobody";
    orphan.bones = {child};
    ModelData data2;
    ASSERT_TRUE(Load(data2, ModelWriter::WriteQzlModel(orphan)));
    // One entry gives two bones: slot 0 is held for the root and the child goes to slot 1. The
    // placeholder's matrix is zero, not identity, so whatever is multiplied by it collapses.
    ASSERT_EQ(data2.mBones.size(), 2u);
    EXPECT_TRUE(data2.mBones[0].name.empty());
    EXPECT_EQ(data2.mBones[0].matrix._11, 0.0f);
    EXPECT_EQ(data2.mBones[0].matrix._44, 0.0f);
}

TEST(ModelDataTest, MoreThanSixtyBonesIsAnError)
{
    TestLog::Open();
    ModelWriter::QzlModel model;
    // A chain: b0 hangs under the root and each later bone under the one before it. b0 takes slot
    // 0, so b60 is the 61st bone. It is still stored, then reported, and b61 to b69 are missing
    // from the result.
    for (int i = 0; i < 70; ++i) {
        ModelWriter::QzlBone bone;
        bone.name = "b" + std::to_string(i);
        bone.parent = i ? "b" + std::to_string(i - 1) : "RootNode";
        model.bones.push_back(bone);
    }
    AssertCounter counter;
    size_t mark = TestLog::Mark();
    ModelData data;
    // Too many bones is reported by an assert and a log line, not by the return value: the load
    // still succeeds.
    EXPECT_TRUE(Load(data, ModelWriter::WriteQzlModel(model)));
    EXPECT_EQ(counter.Count(), 1);
    EXPECT_NE(TestLog::Since(mark).find("骨の数が最大値超えちゃった[最後の骨:b60]"), std::string::npos);
    EXPECT_EQ(data.mBones.size(), 61u);
}

TEST(ModelDataTest, VersionAndFormTable)
{
    TestLog::Open();
    // The table separates three outcomes. A known header with version 0.8 loads, even with no
    // section after it. A text that opens like the sectioned format but has another form or
    // version gives false without the unknown-format message. Anything else, including "qzm" in
    // lower case or "QZMX", gives false with that message.
    struct Case {
        std::string text;
        bool result;
        bool warned;
    } cases[] = {
        {"QZL Model Format Text Ver 0.8\r\n", true, false},
        {"QZL Model Format text Ver 0.8\r\n", true, false},
        {"QZL Model Format Binary Ver 0.8\r\n", false, false},
        {"QZL Model Format Text Ver 0.9\r\n", false, false},
        {"QZL Model Format Text Ver 1.8\r\n", false, false},
        {"QZL Model Format " + std::string(300, 'x') + " Ver 0.8\r\n", false, false},
        {"QZM\r\n", true, false},
        {"QZMX\r\n", false, true},
        {"qzm\r\n", false, true},
        {"", false, true},
        {"hello world", false, true},
    };
    for (const Case& c : cases) {
        size_t mark = TestLog::Mark();
        ModelData data;
        EXPECT_EQ(Load(data, c.text), c.result) << c.text.substr(0, 40);
        EXPECT_EQ(TestLog::Since(mark).find("ModelData::Create 未知の形式") != std::string::npos, c.warned)
            << c.text.substr(0, 40);
        if (!c.result) {
            EXPECT_TRUE(data.mMeshes.empty() && data.mBones.empty());
        }
    }
}

TEST(ModelDataTest, DamagedTextStaysInsideTheBuffer)
{
    TestLog::Open();
    std::string full = ModelWriter::WriteQzlModel(TwoBoneModel());
    // Every cut of the file reads without passing its end (the buffer has no terminator).
    for (size_t cut = 0; cut < full.size(); cut += 7) {
        // Each cut gets a vector of exactly its own size, so reading too far would leave the
        // allocation instead of landing on the rest of the full text. The first round has size 0.
        // The return value is ignored, as a cut may or may not leave a loadable text.
        std::vector<char> bytes(full.begin(), full.begin() + cut);
        ModelData data;
        data.Create(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Counts far beyond the text do not allocate for them.
    std::string huge =
        "QZL Model Format Text Ver 0.8\r\nMeshList 1 {\r\nMesh \"m\" { PolygonList 4000000000 {\r\n"
        "VertexList 4000000000 { 1 2 3 }\r\n";
    ModelData data;
    // The text stops inside the first polygon, yet the load succeeds with what was read.
    // 4000000000 fits an unsigned 32-bit number but not a signed one. The limit of 16 below is
    // loose; it only has to show that the written count was not believed.
    EXPECT_TRUE(Load(data, huge));
    ASSERT_EQ(data.mMeshes.size(), 1u);
    EXPECT_LT(data.mMeshes[0]->polygonCount, 16u);
}

TEST(ModelDataTest, TrailingBlanksRunTheLastSectionAgain)
{
    TestLog::Open();
    ModelWriter::QzlModel bones;
    ModelWriter::QzlBone a;
    a.name = "a";
    bones.bones = {a};
    std::string text = ModelWriter::WriteQzlModel(bones);
    // Up to the skeleton section's closing brace (the line end before "MeshList" cut off).
    const std::string section = text.substr(0, text.find("MeshList") - 2);
    // Stops here if the writer's text between the two sections changes, instead of failing on
    // confusing bone counts below.
    ASSERT_EQ(section.back(), '}');
    struct Case {
        const char* tail;
        size_t bones;
    } cases[] = {
        // The last token ends the text: the section is read once.
        {"", 1},
        // Blanks or a comment after it: the keyword is seen again and the section runs with a
        // count of 0, which appends one more all-zero placeholder.
        {"\r\n", 2},
        {"   # end\r\n", 2},
    };
    for (const Case& c : cases) {
        ModelData data;
        EXPECT_TRUE(Load(data, section + c.tail)) << c.tail;
        ASSERT_EQ(data.mBones.size(), c.bones) << c.tail;
        // The second run appends behind the bones already read and does not clear them, so "a"
        // stays at index 0.
        EXPECT_EQ(data.mBones[0].name, "a");
        if (c.bones == 2) {
            EXPECT_TRUE(data.mBones[1].name.empty());
            EXPECT_EQ(data.mBones[1].matrix._44, 0.0f);
        }
    }
}

TEST(ModelDataTest, QuadsAreWarnedAndKeepThreeCorners)
{
    TestLog::Open();
    ModelWriter::QzlModel model = TwoBoneModel();
    ModelWriter::QzlPolygon quad;
    quad.vertexCount = 4;
    quad.positions = {0, 1, 3, 2};
    quad.texCoordIndices = {0, 1, 3, 2};
    model.meshes[0].polygons.push_back(quad);
    size_t mark = TestLog::Mark();
    ModelData data;
    ASSERT_TRUE(Load(data, ModelWriter::WriteQzlModel(model)));
    EXPECT_NE(TestLog::Since(mark).find("ポリゴンを3角形に割ってください[body : 2]"), std::string::npos);
    // The corners were 0, 1, 3, 2: the fourth is dropped and the quad is not split, so half of its
    // area is lost. The 2 in the message is the polygon's index, after the two of TwoBoneModel.
    EXPECT_EQ(data.mMeshes[0]->polygons[2].positionIndices, (stl::sys::vector<int32_t>{0, 1, 3}));
}

TEST(ModelDataTest, BlockModelRoundTrips)
{
    TestLog::Open();
    ModelWriter::QzmModel model;
    model.textures = {{"tex0", "a.png"}, {"none", ""}};
    ModelWriter::QzmNode bone;
    bone.name = "hip";
    bone.type = "Skelton";
    bone.translation = V3(1, 2, 3);
    bone.rotation = {0, 0.70710678f, 0, 0.70710678f};
    bone.scale = V3(2, 2, 2);
    ModelWriter::QzmNode mesh;
    mesh.name = "body";
    ModelWriter::QzmPolygon p;
    p.textures = {"tex0"};
    p.materials = {"mat0", "mat1"};
    p.face[0] = 2;
    p.face[1] = 1;
    p.face[2] = 0;
    p.hasUv = true;
    p.uv[0] = {0, 1};
    p.uv[1] = {0.5f, 0.25f};
    p.uv[2] = {1, 0};
    mesh.polygons = {p};
    mesh.positions = {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0)};
    mesh.normals = {V3(0, 0, 1), V3(0, 0, 1), V3(0, 0, 1)};
    mesh.skins = {{"cluster", "hip", {{0, 0.5f}, {2, 1.0f}}}};
    ModelWriter::QzmNode other;
    other.name = "light";
    other.type = "Light";
    // The node type decides where a node goes: "Skelton" becomes a bone, the default type a mesh,
    // and "Light" leaves nothing behind.
    model.nodes = {bone, mesh, other};

    ModelData data;
    ASSERT_TRUE(Load(data, ModelWriter::WriteQzmModel(model)));
    EXPECT_EQ(data.mTextures.size(), 1u);
    EXPECT_EQ(data.mTextures["tex0"], "a.png");
    EXPECT_TRUE(data.mTextureNames.empty());
    ASSERT_EQ(data.mBones.size(), 2u);
    // No node above has this name: bone 0 is an identity root, and the first bone from the file
    // follows at index 1. In the sectioned format "hip" itself takes index 0.
    EXPECT_EQ(data.mBones[0].name, "RootNode");
    EXPECT_TRUE(data.mBones[0].parent.empty());
    EXPECT_EQ(data.mBones[0].matrix._11, 1.0f);
    EXPECT_EQ(data.mBones[1].name, "hip");
    EXPECT_EQ(data.mBones[1].parent, "RootNode");
    EXPECT_EQ(data.mBones[1].kind, 0);
    // R(q) x T x S: a quarter turn about Y, then the translation, all scaled by 2.
    const D3DXMATRIX& m = data.mBones[1].matrix;
    EXPECT_NEAR(m._13, -2.0f, 1e-5f);
    // The scale comes last and so reaches the translation too: x 1 becomes 2 and z 3 becomes 6.
    EXPECT_NEAR(m._41, 2.0f, 1e-5f);
    EXPECT_NEAR(m._43, 6.0f, 1e-5f);

    ASSERT_EQ(data.mMeshes.size(), 1u);
    const ModelData::Mesh& body = *data.mMeshes[0];
    EXPECT_EQ(body.name, "body");
    ASSERT_EQ(body.polygonCount, 1u);
    const ModelData::Polygon& polygon = body.polygons[0];
    EXPECT_EQ(polygon.vertexCount, 3u);
    EXPECT_EQ(polygon.positionIndices, (stl::sys::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(polygon.textureNames.size(), 1u);
    EXPECT_EQ(polygon.materialNames.size(), 2u);
    // Here a polygon carries its own coordinates, one per corner, instead of indices into a list
    // of the mesh.
    ASSERT_EQ(polygon.texCoords.size(), 3u);
    EXPECT_FLOAT_EQ(polygon.texCoords[1].y, 0.25f);
    EXPECT_EQ(body.positions.size(), 3u);
    EXPECT_EQ(body.normals.size(), 3u);
    // The block format leaves the bounds alone.
    EXPECT_EQ(body.boundsMax.x, 0.0f);
    ASSERT_EQ(body.skinWeights.size(), 1u);
    EXPECT_EQ(body.skinWeights[0]->clusterName, "cluster");
    EXPECT_EQ(body.skinWeights[0]->boneName, "hip");
    EXPECT_FLOAT_EQ(body.skinWeights[0]->weights.at(0), 0.5f);
}

}  // namespace
