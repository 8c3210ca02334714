// Drawable models on the device: model and motion files loaded as resources with their
// textures, a two-bone model skinned by the effect and posed by a motion, read back.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/QZLFileManager.h"
#include "IO/Resource/QZLAnimationResource.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "ModelTestUtil.h"
#include "common/Graphics/DeviceFixture.h"
#include "d3dx9/D3DX9Effect.h"

namespace {

using QZL::Model;
using QZL::ModelData;
using namespace ModelTest;
namespace Res = QZL::IO::Resource;

// Opaque blue in ARGB order. Tests find the model by pixels that differ from it, so black geometry
// counts as covered too.
const uint32_t kClear = 0xFF0000FF;

std::vector<uint8_t> WhitePng()
{
    // 4 x 4 pixels of 4 bytes, each byte 0xFF: opaque white. The stride of 16 passed below is one
    // row, 4 pixels x 4 bytes.
    std::vector<uint8_t> rgba(4 * 4 * 4, 0xFF);
    std::vector<uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            // stb takes a plain function pointer, so the lambda cannot capture and the vector
            // arrives through context. Data is appended because the encoder may deliver the file
            // in several calls.
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &file, 4, 4, 4, rgba.data(), 16);
    return file;
}

// Adds a quad from (x0, y0) to (x1, y1) at z 0, both windings, every corner weighted to
// one skin-weight record.
void AddQuad(ModelWriter::QzlMesh& mesh, float x0, float y0, float x1, float y1, int weightRecord)
{
    // Indices continue after the vertices already in the mesh: the second quad of a bar starts at
    // 4 and uses 4 to 7.
    int base = static_cast<int>(mesh.positions.size());
    mesh.positions.push_back(V3(x0, y0, 0));
    mesh.positions.push_back(V3(x1, y0, 0));
    mesh.positions.push_back(V3(x0, y1, 0));
    mesh.positions.push_back(V3(x1, y1, 0));
    for (int i = 0; i < 4; ++i) {
        mesh.normals.push_back(V3(0, 0, 1));
        // The weight record must exist before the call, since it is indexed and not created here.
        mesh.weights[weightRecord].weights.push_back({base + i, 1.0f});
    }
    // The last two triangles repeat the first two with reversed winding, so the quad shows from
    // either side under back-face culling. That makes 12 vertices per quad once the corners are
    // written out.
    const int triangles[4][3] = {{0, 2, 1}, {1, 2, 3}, {0, 1, 2}, {1, 3, 2}};
    for (const auto& t : triangles) {
        ModelWriter::QzlPolygon p;
        p.materials = {0};
        p.positions = {base + t[0], base + t[1], base + t[2]};
        // Every corner uses texture coordinate 0, so the mesh needs at least one entry in that
        // list.
        p.texCoordIndices = {0, 0, 0};
        mesh.polygons.push_back(p);
    }
}

// A bar 0.2 wide: from y 0 to 1 on "hip", from 1 to 2 on "L_hand" (joint at y 1).
ModelWriter::QzlModel Bar()
{
    // Bones, materials and textures stay those of TwoBoneModel; the geometry is replaced.
    ModelWriter::QzlModel model = TwoBoneModel();
    ModelWriter::QzlMesh& mesh = model.meshes[0];
    mesh.polygons.clear();
    mesh.positions.clear();
    mesh.normals.clear();
    mesh.texCoords = {{0.5f, 0.5f}};
    // Has to come before the AddQuad calls, which index these records: 0 is the hip, 1 the hand.
    // The quads share no vertices at y 1, so each moves rigidly with its own bone.
    mesh.weights = {{"hip", {}}, {"L_hand", {}}};
    AddQuad(mesh, -0.1f, 0.0f, 0.1f, 1.0f, 0);
    AddQuad(mesh, -0.1f, 1.0f, 0.1f, 2.0f, 1);
    return model;
}

// Gives each test a device, a temporary folder, the file and resource managers, the effect and a
// fixed camera. Tests write files into the folder, load them through FileManager, call Wait and
// then fetch the resources by name; Render and Covered turn a model into yes-or-no answers about
// points of the z = 0 plane.
class ModelDrawTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/lumivale-model-XXXXXX";
        folder = mkdtemp(name) ? name : "/tmp";
        QZL::IO::FileManager::Create();
        Res::ResourceManager::Create();
        // Readers for textures, models and motions. The texture reader is needed although no test
        // loads an image directly: loading a model brings in its textures.
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::TextureReadCallback());
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::ModelReadCallback());
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::AnimationReadCallback());
        QZL::GLMODEL_Init();
        std::string shader = std::string(QZL_SOURCE_DIR) + "/data/shader/static_model.cfx";
        ASSERT_EQ(D3DXCreateEffectFromFileA(device, shader.c_str(), nullptr, nullptr, 0, nullptr, &effect, nullptr),
                  D3D_OK);

        // The camera looks along -z at y 1 and the view is 4 x 3 units on 320 x 240 pixels, 80
        // pixels per unit both ways. It shows x from -2 to 2 and y from -0.5 to 2.5. PixelX and
        // PixelY repeat these numbers and must change with them.
        D3DXVECTOR3 eye(0, 1, 5), at(0, 1, 0), up(0, 1, 0);
        D3DXMATRIX view, projection;
        D3DXMatrixLookAtRH(&view, &eye, &at, &up);
        D3DXMatrixOrthoRH(&projection, 4.0f, 3.0f, 0.1f, 100.0f);
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        D3DVIEWPORT9 viewport = {0, 0, 320, 240, 0.0f, 1.0f};
        device->SetViewport(&viewport);
    }
    void TearDown() override
    {
        // A failed ASSERT in SetUp skips the test body but TearDown still runs, so effect can be
        // null here. It is released before the base class takes down the device it was made on.
        if (effect) {
            effect->Release();
        }
        QZL::IO::FileManager::Destroy();
        Res::ResourceManager::Destroy();
        std::string command = "rm -rf '" + folder + "'";
        if (::system(command.c_str()) != 0) {
        }
        DeviceFixture::TearDown();
    }
    // Returns the full path, which FileManager::Load wants; the resource manager is asked later by
    // the bare file name.
    std::string Write(const std::string& relative, const void* bytes, size_t size)
    {
        std::string path = folder + "/" + relative;
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(bytes, 1, size, file);
        fclose(file);
        return path;
    }
    std::string Write(const std::string& relative, const std::string& text)
    {
        return Write(relative, text.data(), text.size());
    }
    static void Wait()
    {
        // Polls once a millisecond, for about ten seconds at most. Running out of time is not
        // reported here, so callers must check that the resource is there.
        for (int i = 0; i < 10000 && QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE; ++i) {
            usleep(1000);
        }
    }
    template <typename T>
    static T* Find(const char* name)
    {
        // The cast is not checked at run time: T must match the kind of file behind the name.
        return static_cast<T*>(Res::ResourceManager::GetResource(name));
    }
    // Pixel of a point of the z = 0 plane.
    static int PixelX(float x) { return static_cast<int>((x + 2.0f) * 80.0f); }
    // y grows upwards in the world and downwards in the image: y 2.5 is row 0, y 1 is row 120 and
    // y 1.5 is row 80.
    static int PixelY(float y) { return static_cast<int>((1.0f - (y - 1.0f) / 1.5f) * 120.0f); }
    std::vector<uint32_t> Render(Model& model)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        model.Draw();
        return Read();
    }
    bool Covered(const std::vector<uint32_t>& pixels, float x, float y) const
    {
        // The clear colour's alpha byte is masked off, so this relies on At returning colours
        // whose top byte is zero.
        return At(pixels, PixelX(x), PixelY(y)) != (kClear & 0xFFFFFF);
    }

    std::string folder;
    ID3DXEffect* effect = nullptr;
};

TEST_F(ModelDrawTest, SkinnedModelFollowsItsMotion)
{
    // The texture must be on disk before the model is loaded, because the model's load looks for
    // it.
    Write("white.png", WhitePng().data(), WhitePng().size());
    // The name ends in .qzm but the content is the sectioned format: the text's own header decides
    // how it is parsed.
    std::string modelPath = Write("bar.qzm", ModelWriter::WriteQzlModel(Bar()));
    ModelWriter::Motion turn;
    turn.fps = 30;
    turn.length = 1;
    ModelWriter::MotionNode hand;
    hand.name = "L_hand";
    hand.type = "LimbNode";
    ModelWriter::MotionChannel rz;
    rz.name = "RotationZ";
    // A quarter turn between 0 and 0.5 s; after that the last key's value holds.
    rz.keys = {{0.0f, 0.0f, "Linear"}, {0.5f, 1.5707964f, "Linear"}};
    hand.channels = {rz};
    turn.nodes = {hand};
    std::string motionPath = Write("turn.anm", ModelWriter::WriteQzlMotion(turn));

    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(modelPath.c_str()), true), 0u);
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(motionPath.c_str()), true), 0u);
    // Load only starts the work, so the resources may be fetched only once the manager is idle
    // again.
    Wait();
    Res::ModelResource* resource = Find<Res::ModelResource>("bar.qzm");
    Res::AnimationResource* motion = Find<Res::AnimationResource>("turn.anm");
    ASSERT_TRUE(resource && resource->GetModelData() && motion && motion->GetAnimationData());
    // The motion above was given no name; the one found here is the file's.
    EXPECT_EQ(motion->GetAnimationData()->mName, "turn.anm");
    ASSERT_TRUE(Res::ResourceManager::IsExist("white.png"));

    Model* model = new (QZL::Memory::AREA_TYPE_APP) Model(resource->GetModelData(), effect);
    model->BindTextures();
    ASSERT_EQ(model->GetMode(), Model::MODE_SKIN);
    ASSERT_EQ(model->GetNodeCount(), 1u);
    // Corners are not shared: 8 triangles x 3 make 24 vertices, from 8 positions in the file.
    EXPECT_EQ(model->GetNode(0)->vertexCount, 24u);
    EXPECT_EQ(model->GetNode(0)->textureName, "diffuse");
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    model->SetWorldMatrix(&world);

    std::vector<uint32_t> pixels = Render(*model);
    EXPECT_TRUE(Covered(pixels, 0.0f, 0.5f));
    EXPECT_TRUE(Covered(pixels, 0.0f, 1.5f));
    EXPECT_FALSE(Covered(pixels, -0.5f, 1.0f));
    // Lit white from the texture, not black.
    EXPECT_GT(At(pixels, PixelX(0.0f), PixelY(1.5f)) & 0xFF, 0x40u) << std::hex << At(pixels, PixelX(0.0f), PixelY(1.5f));

    QZL::AnimationController* controller = new (QZL::Memory::AREA_TYPE_APP) QZL::AnimationController(model);
    // The 3 is a freely chosen number that has to be the same in AddMotion and Play.
    controller->AddMotion(3, motion->GetAnimationData());
    controller->Play(3, false, true, 0.0f);
    // 0.6 s lies past the last key at 0.5 and before the motion's length of 1, so the full 90
    // degrees are reached. Update must come before Render for the new pose to be drawn.
    controller->Update(0.6f);
    pixels = Render(*model);
    // The upper half turned 90 degrees about its joint: it now points to -x.
    EXPECT_TRUE(Covered(pixels, 0.0f, 0.5f));
    // The upper quad covered x -0.1 to 0.1 and y 1 to 2. Turned about (0, 1) it covers x -1 to 0
    // and y 0.9 to 1.1, which leaves this point empty.
    EXPECT_FALSE(Covered(pixels, 0.0f, 1.5f));
    EXPECT_TRUE(Covered(pixels, -0.5f, 1.0f));
    EXPECT_TRUE(Covered(pixels, -0.9f, 1.0f));

    // A matrix reference follows the bone.
    MTXROOT_T* ref = new (QZL::Memory::AREA_TYPE_APP) MTXROOT_T();
    MTXROOT_SetBone(ref, model, "L_hand");
    D3DXMATRIX boneMatrix;
    ASSERT_TRUE(MTXROOT_GetMatrix(&boneMatrix, ref));
    // The joint stays at y 1 while the bone turns: _12 is the sine of 90 degrees.
    EXPECT_NEAR(boneMatrix._42, 1.0f, 1e-4f);
    EXPECT_NEAR(boneMatrix._12, 1.0f, 1e-4f);
    delete ref;

    // The controller was built on the model, so it goes first.
    delete controller;
    delete model;
}

TEST_F(ModelDrawTest, SharedTexturesStayWhileAnyModelUsesThem)
{
    Write("white.png", WhitePng().data(), WhitePng().size());
    std::string a = Write("a.qzm", ModelWriter::WriteQzlModel(Bar()));
    std::string b = Write("b.qzm", ModelWriter::WriteQzlModel(Bar()));
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(a.c_str()), true), 0u);
    // Waiting here makes sure the texture is already resident when the second model asks for it.
    Wait();
    ASSERT_TRUE(Res::ResourceManager::IsExist("white.png"));
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path(b.c_str()), true), 0u);
    Wait();
    QZL::IO::FileManager::ReleaseByName(QZL::Path(a.c_str()));
    EXPECT_FALSE(Res::ResourceManager::IsExist("a.qzm"));
    // One user is left after the first release, so the texture stays; releasing the second model
    // takes it away. No Wait is needed, as the effect of a release is checked at once.
    EXPECT_TRUE(Res::ResourceManager::IsExist("white.png"));
    QZL::IO::FileManager::ReleaseByName(QZL::Path(b.c_str()));
    EXPECT_FALSE(Res::ResourceManager::IsExist("white.png"));
}

TEST_F(ModelDrawTest, StaticModelsDrawWithAndWithoutTheEffect)
{
    ModelWriter::QzlModel bar = Bar();
    bar.bones.resize(1);  // one bone entry: no skeleton
    bar.meshes[0].name = "bar_nofog";
    // Just one of the polygons has vertex colours, so the mesh mixes corners with and without
    // them.
    bar.meshes[0].polygons[0].colours = {-1, -1, -1};
    ModelData data;
    std::string text = ModelWriter::WriteQzlModel(bar);
    ASSERT_TRUE(data.Create(text.data(), static_cast<uint32_t>(text.size())));
    // The same checks run with the effect and with null, which draws through the fixed-function
    // pipeline. BindTextures is not called: Covered needs a colour other than the clear colour,
    // not a texture.
    for (ID3DXEffect* e : {effect, static_cast<ID3DXEffect*>(nullptr)}) {
        Model model(&data, e);
        EXPECT_EQ(model.GetMode(), Model::MODE_STATIC);
        EXPECT_EQ(model.GetSkelton(), nullptr);
        Model::Node* node = model.FindNode("bar_nofog", nullptr);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->fog, 0);
        EXPECT_EQ(node->alpha, 0);
        EXPECT_EQ(node->depthWrite, 1);
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, 1.0f, 0.0f, 0.0f);
        model.SetWorldMatrix(&world);
        // Without a skeleton any bone name gives identity, not the world matrix set just before.
        D3DXMATRIX identity = model.GetBoneWorldMatrix("anything");
        EXPECT_TRUE(D3DXMatrixIsIdentity(&identity));
        model.SetNodeFog("bar_nofog", true);
        EXPECT_EQ(node->fog, 1);
        std::vector<uint32_t> pixels = Render(model);
        EXPECT_TRUE(Covered(pixels, 1.0f, 1.5f)) << (e ? "effect" : "fixed function");
        EXPECT_FALSE(Covered(pixels, 0.0f, 1.5f)) << (e ? "effect" : "fixed function");
        model.SetNodeVisible("bar_nofog", false);
        pixels = Render(model);
        EXPECT_FALSE(Covered(pixels, 1.0f, 1.5f));
    }
    // Name suffixes: a static node is fogged unless "_nofog", blended with "_alpha" and
    // writes no depth with "_nozw"; a skinned node is never fogged.
    bar.meshes[0].name = "glass_alpha_nozw";
    ModelData flags;
    text = ModelWriter::WriteQzlModel(bar);
    ASSERT_TRUE(flags.Create(text.data(), static_cast<uint32_t>(text.size())));
    Model glass(&flags, effect);
    EXPECT_EQ(glass.GetNode(0)->fog, 1);
    EXPECT_EQ(glass.GetNode(0)->alpha, 1);
    EXPECT_EQ(glass.GetNode(0)->depthWrite, 0);
    ModelWriter::QzlModel skinned = Bar();
    skinned.meshes[0].name = "cape_alpha_nozw";
    ModelData skinData;
    text = ModelWriter::WriteQzlModel(skinned);
    ASSERT_TRUE(skinData.Create(text.data(), static_cast<uint32_t>(text.size())));
    Model cape(&skinData, effect);
    EXPECT_EQ(cape.GetNode(0)->fog, 0);
    EXPECT_EQ(cape.GetNode(0)->alpha, 1);
    // On a skinned node "_nozw" has no effect, unlike on the static one above, while "_alpha"
    // still counts.
    EXPECT_EQ(cape.GetNode(0)->depthWrite, 1);
}

TEST_F(ModelDrawTest, NodeSettingsAndBadMeshes)
{
    ModelWriter::QzlModel bar = Bar();
    // Indices outside the lists: the polygon is left out.
    ModelWriter::QzlPolygon wrong;
    wrong.positions = {0, 1, 99};
    wrong.texCoordIndices = {0, 0, 0};
    bar.meshes[0].polygons.push_back(wrong);
    // A second mesh with more skin records than the palette holds.
    ModelWriter::QzlMesh wide = bar.meshes[0];
    // This copy, like the later "five", also carries the polygon with index 99.
    wide.name = "wide";
    wide.weights.clear();
    for (int i = 0; i < 65; ++i) {
        wide.weights.push_back({"hip", {{0, 0.5f}}});
    }
    bar.meshes.push_back(wide);
    // A third mesh whose vertex 0 has five bones.
    ModelWriter::QzlMesh five = bar.meshes[0];
    five.name = "five";
    // The bar already weights vertex 0 to the hip once; four more records make five, one over the
    // limit of four.
    for (int i = 0; i < 4; ++i) {
        five.weights.push_back({"hip", {{0, 0.1f}}});
    }
    bar.meshes.push_back(five);
    ModelData data;
    std::string text = ModelWriter::WriteQzlModel(bar);
    ASSERT_TRUE(data.Create(text.data(), static_cast<uint32_t>(text.size())));

    // Three asserts are expected: one for "wide" and two for "five", whose triangles 0, 2, 1 and
    // 0, 1, 2 both use vertex 0. The polygon with index 99 adds none, though it starts at vertex 0
    // too.
    AssertCounter counter;
    size_t mark = TestLog::Mark();
    Model model(&data, effect);
    std::string log = TestLog::Since(mark);
    // Vertex 0 of "five" is a corner of two polygons.
    EXPECT_EQ(counter.Count(), 3);
    EXPECT_NE(log.find("スキンの骨が多すぎます[wide : 65]"), std::string::npos);
    EXPECT_NE(log.find("ウェイトの関連付けは一頂点骨4つまで[five:0番目のポリゴン 割り当てられてる骨:hip hip hip hip hip )]"),
              std::string::npos);
    EXPECT_EQ(model.GetNode(0)->vertexCount, 24u);
    // A refused mesh keeps its node, without a vertex buffer, so node numbers still match mesh
    // numbers and "five" is at 2.
    EXPECT_EQ(model.GetNode(1)->vertexBuffer, nullptr);
    EXPECT_EQ(model.GetNode(2)->vertexCount, 24u);

    uint32_t index = 9;
    EXPECT_EQ(model.FindNode("five", &index), model.GetNode(2));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(model.FindNode("Five", nullptr), nullptr);
    model.SetNodeUVTransform("body", 0.25f, 0.5f, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(model.GetNode(0)->texMatrix._22, 3.0f);
    EXPECT_FLOAT_EQ(model.GetNode(0)->texMatrix._41, 0.25f);
    model.SetNodeUVScroll("body", 1.0f, 0.0f);
    EXPECT_EQ(model.GetNode(0)->scroll, 1);
    // Half a second at speed 1 is a step of 0.5. Added after the transform it would give 0.75
    // instead of 1.25.
    model.UpdateUVScroll(0.5f);
    // The step comes before the transform: 0.5 x scale 2 + offset 0.25.
    EXPECT_FLOAT_EQ(model.GetNode(0)->texMatrix._41, 1.25f);
    model.SetNodeUVScroll("body", 0.0f, 0.0f);
    EXPECT_EQ(model.GetNode(0)->scroll, 0);

    // Three calls with an unknown name lie between here and the next count, which rises from 3 to
    // 6; they still return usable defaults.
    model.SetNodeVisible("missing", false);
    EXPECT_FALSE(model.IsNodeVisible("missing"));
    D3DXMATRIX m = model.GetBoneWorldMatrix("missing");
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
    EXPECT_EQ(counter.Count(), 6);
    EXPECT_TRUE(model.HasBone("L_hand"));
    EXPECT_FALSE(model.HasBone("l_hand"));
    mark = TestLog::Mark();
    model.SelectDebugBone("nobody");
    EXPECT_NE(TestLog::Since(mark).find("そんな骨ないよ[nobody]"), std::string::npos);

    // Palettes follow the mesh's skin records; an unknown bone name takes bone 0.
    D3DXMATRIX palette[Model::PALETTE_MAX];
    // One matrix per skin record, not per distinct bone: the two of the bar plus four added make
    // 6, though five of them name the hip.
    EXPECT_EQ(model.BuildPalette(2, palette), 6u);
}

}  // namespace
