// Character generator: a tiny model read back by the engine's model reader (skeleton, boxes
// placed in their bones' bind space, rigid weights) and refusals of bad skeletons and boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "Action/Chr/ChrFacial.h"
#include "ChrGen.h"
#include "GenJson.h"
#include "Graphics/Model/QZLModelData.h"

namespace {

// Smallest and largest coordinate of a mesh along one axis (0 x, 1 y, 2 z).
std::pair<float, float> Span(const QZL::ModelData::Mesh* mesh, int axis)
{
    // Starts inside out so that the first vertex replaces both ends. A mesh without positions
    // keeps 1e9 and -1e9, which fails the range checks.
    std::pair<float, float> span{1e9f, -1e9f};
    for (const D3DXVECTOR3& p : mesh->positions) {
        const float v = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
        span.first = std::min(span.first, v);
        span.second = std::max(span.second, v);
    }
    return span;
}

// Parses a recipe written in a test. A syntax error is recorded as a failure here, so in the
// refusal tests a mistyped recipe cannot pass for one that the generator refused.
picojson::value Json(const char* text)
{
    picojson::value v;
    std::string error;
    EXPECT_TRUE(GenJson::Parse(text, v, &error)) << error;
    return v;
}

// Builds a model in memory, writes it as text and reads that back. Translations are relative to
// the parent: the hip is at Y 9 and the head at 9 + 5 = 14.
TEST(ChrGen, BoxesFollowTheirBonesAndReadBack)
{
    ModelWriter::QzlModel model;
    std::string error;
    ASSERT_TRUE(ChrGen::BuildModel(Json(R"({
        "textures": [{"name": "T_body", "file": "T_body.dds"}], "materials": [{"name": "body", "textures": [0]}],
        "bones": [{"name": "Y", "type": "Null"}, {"name": "hip", "parent": "Y", "t": [0, 9, 0]},
                  {"name": "head", "parent": "hip", "t": [0, 5, 0], "r": [0, 90, 0]}],
        "boxes": [{"mesh": "body", "bone": "hip", "size": [2, 2, 2], "uv": [0, 0, 0.5, 0.5]},
                  {"mesh": "me", "bone": "head", "center": [1, 0, 0], "size": [1, 1, 1], "color": "#FF00FF00"},
                  {"mesh": "body", "bone": "head", "size": [1, 1, 1]}]})"),
                                   model, &error))
        << error;
    const std::string text = ModelWriter::WriteQzlModel(model);
    QZL::ModelData data;
    ASSERT_TRUE(data.Create(text.data(), static_cast<uint32_t>(text.size())));
    ASSERT_EQ(data.mBones.size(), 3u);
    EXPECT_EQ(data.mBones[0].name, "Y");
    EXPECT_EQ(data.mBones[2].parent, "hip");
    EXPECT_EQ(data.mBones[2].kind, 0);  // the engine's bone table decides
    // Translation sits in the fourth row of the matrix, so _42 is the bone's Y.
    EXPECT_FLOAT_EQ(data.mBones[1].matrix._42, 9.0f);
    // The reader's bind matrix turns the head as the boxes were placed: +X onto -Z.
    EXPECT_NEAR(data.mBones[2].matrix._13, -1.0f, 1e-6f);
    // The other half of the same turn: +Z goes onto +X.
    EXPECT_NEAR(data.mBones[2].matrix._31, 1.0f, 1e-6f);

    // Three boxes give two meshes, because boxes that name the same mesh are joined, even when
    // they hang on different bones.
    ASSERT_EQ(data.mMeshes.size(), 2u);
    const QZL::ModelData::Mesh* body = data.mMeshes[0];
    EXPECT_EQ(body->name, "body");
    // Two boxes of 6 faces with 2 triangles each make 24 polygons; with 4 vertices of its own per
    // face, each box brings 24 positions.
    EXPECT_EQ(body->polygonCount, 24u);
    EXPECT_EQ(body->positions.size(), 48u);
    // The hip box spans 8..10 in Y around the hip at 9.
    EXPECT_NEAR(Span(body, 1).first, 8.0f, 1e-5f);
    // The top comes from the head's box, which has no center and so sits on the bone itself: 14 +
    // 0.5.
    EXPECT_NEAR(Span(body, 1).second, 14.5f, 1e-5f);
    // One weight list per bone, covering the 24 vertices of that bone's box with full weight, so
    // no vertex is blended between hip and head.
    ASSERT_EQ(body->skinWeights.size(), 2u);
    for (const QZL::ModelData::SkinWeight* w : body->skinWeights) {
        EXPECT_EQ(w->weights.size(), 24u) << w->boneName;
        for (const auto& [index, weight] : w->weights) {
            EXPECT_EQ(weight, 1.0f);
        }
    }
    // The head turns 90 degrees about Y: its box's +X offset lands on -Z, at the head's height.
    const QZL::ModelData::Mesh* eye = data.mMeshes[1];
    // In the bone's space the box spans X 0.5 to 1.5, which the turn maps to Z -1.5 to -0.5.
    EXPECT_NEAR(Span(eye, 2).first, -1.5f, 1e-5f);
    EXPECT_NEAR(Span(eye, 2).second, -0.5f, 1e-5f);
    // This half width was the box's Z extent before the turn.
    EXPECT_NEAR(Span(eye, 0).second, 0.5f, 1e-5f);
    EXPECT_NEAR(Span(eye, 1).first, 13.5f, 1e-5f);
    EXPECT_EQ(eye->polygons[0].colours[0], 0xFF00FF00u);
}

// Round shapes and turned boxes fill the size they are given around their centre, with normals
// pointing out of the shape.
TEST(ChrGen, ShapesFillTheirSizeWithOutwardNormals)
{
    // The box text must be a JSON object starting with its brace, as the loop cuts that first
    // character off. The bounds are listed as x, y, z.
    struct Case {
        const char* box;
        float min[3], max[3];
    };
    // Bounds are the centre plus and minus half the size: the cylinder's Y is 2 - 2 = 0 to 2 + 2 =
    // 4. The side counts are multiples of four, so a ring with a corner on the X axis also has
    // corners at -X and at both Z ends. With six such sides Z would reach only about 0.87 of the
    // radius.
    const Case cases[] = {
        {R"({"shape": "cylinder", "center": [1, 2, 0], "size": [2, 4, 2], "sides": 16})", {0, 0, -1}, {2, 4, 1}},
        {R"({"shape": "cone", "center": [0, 1, 0], "size": [2, 2, 2], "sides": 4})", {-1, 0, -1}, {1, 2, 1}},
        {R"({"shape": "sphere", "center": [0, 0, 3], "size": [2, 2, 2], "sides": 12})", {-1, -1, 2}, {1, 1, 4}},
        // A box half a turn around Y spans what it spanned; a quarter turn about Z swaps X and Y.
        {R"({"center": [0, 0, 0], "size": [2, 4, 6], "r": [0, 180, 0]})", {-1, -2, -3}, {1, 2, 3}},
        {R"({"center": [0, 0, 0], "size": [2, 4, 6], "r": [0, 0, 90]})", {-2, -1, -3}, {2, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        // Puts the bone in as the first member: c.box + 1 skips the box's opening brace, its own
        // closing brace ends the object, and "]}" ends the list and the model.
        const std::string text =
            std::string(R"({"bones": [{"name": "Root"}], "boxes": [{"bone": "Root", )") + (c.box + 1) + "]}";
        const picojson::value entry = Json(text.c_str());
        ModelWriter::QzlModel model;
        std::string error;
        ASSERT_TRUE(ChrGen::BuildModel(entry, model, &error)) << error;
        const std::string written = ModelWriter::WriteQzlModel(model);
        QZL::ModelData data;
        ASSERT_TRUE(data.Create(written.data(), static_cast<uint32_t>(written.size())));
        ASSERT_EQ(data.mMeshes.size(), 1u);
        const QZL::ModelData::Mesh* mesh = data.mMeshes[0];
        // The spans are measured on the model as read back, the normals further down on the model
        // as built.
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(Span(mesh, axis).first, c.min[axis], 1e-4f) << "axis " << axis;
            EXPECT_NEAR(Span(mesh, axis).second, c.max[axis], 1e-4f) << "axis " << axis;
        }
        const float centre[3] = {(c.min[0] + c.max[0]) * 0.5f, (c.min[1] + c.max[1]) * 0.5f,
                                 (c.min[2] + c.max[2]) * 0.5f};
        const ModelWriter::QzlMesh& built = model.meshes[0];
        for (size_t i = 0; i < built.positions.size(); ++i) {
            const ModelWriter::Vec3& p = built.positions[i];
            const ModelWriter::Vec3& n = built.normals[i];
            // Seen from the centre of a convex shape, an outward normal never points against the
            // vertex's offset. For a corner at (1, 2, 3) the normal (1, 0, 0) gives 1, and the
            // same normal turned inward gives -1 and fails. The small negative limit allows for
            // rounding.
            EXPECT_GE((p.x - centre[0]) * n.x + (p.y - centre[1]) * n.y + (p.z - centre[2]) * n.z, -1e-4f) << i;
        }
    }
}

TEST(ChrGen, BadModelsAreRefused)
{
    // After the unlisted parent come a repeated bone name, a translation of two numbers, a box on
    // an unknown bone, a colour that is not hex, a texture index with no texture behind it, an
    // empty skeleton, an unknown shape and a cone with two sides.
    const char* bad[] = {
        R"({"bones": [{"name": "hip", "parent": "Y"}], "boxes": []})",  // parent not listed first
        R"({"bones": [{"name": "Y"}, {"name": "Y"}], "boxes": []})",
        R"({"bones": [{"name": "Y", "t": [1, 2]}], "boxes": []})",
        R"({"bones": [{"name": "Y"}], "boxes": [{"bone": "hip"}]})",
        R"({"bones": [{"name": "Y"}], "boxes": [{"bone": "Y", "color": "green"}]})",
        R"({"materials": [{"name": "m", "textures": [3]}], "bones": [{"name": "Y"}], "boxes": []})",
        R"({"bones": [], "boxes": []})",
        R"({"bones": [{"name": "Y"}], "boxes": [{"bone": "Y", "shape": "torus"}]})",
        R"({"bones": [{"name": "Y"}], "boxes": [{"bone": "Y", "shape": "cone", "sides": 2}]})",
    };
    for (const char* entry : bad) {
        // Model and message are new for each entry, so text left by an earlier refusal cannot
        // satisfy the check that this one explains itself.
        ModelWriter::QzlModel model;
        std::string error;
        EXPECT_FALSE(ChrGen::BuildModel(Json(entry), model, &error)) << entry;
        EXPECT_FALSE(error.empty());
    }
}

// A colour variant is the same skeleton with its own atlas, scaled and with a box added; a
// face's files land beside every model of the entry and read back as the engine reads them.
TEST(ChrGen, VariantsAndFacesAreWrittenBesideTheirModels)
{
    const std::string root = testing::TempDir() + "chrgen_variants";
    // Clears what an earlier run left behind; a failed ASSERT returns before the removal at the
    // end. It also makes sure that the files read below come from this run.
    std::filesystem::remove_all(root);
    std::string error;
    ASSERT_TRUE(ChrGen::BuildRecipe(Json(R"({"models": [{"file": "models/A/A.mdl",
        "textures": [{"name": "A_body", "file": "A_body.dds"}], "materials": [{"name": "body", "textures": [0]}],
        "bones": [{"name": "Y", "type": "Null"}, {"name": "hip", "parent": "Y", "t": [0, 1, 0]}],
        "boxes": [{"mesh": "body", "bone": "hip", "size": [2, 2, 2]}],
        "variants": [{"file": "models/B/B.mdl", "textures": [{"name": "B_body", "file": "B_body.dds"}], "scale": 2,
                      "addBoxes": [{"mesh": "horn", "bone": "hip", "center": [0, 1, 0], "size": [0.5, 0.5, 0.5]}]}],
        "facial": {"poses": [{"rot": [0, 0, 0], "trans": [0, 0, 0]}, {"rot": [10, 0, 0], "trans": [0, -0.01, 0]}],
                   "autoMouths": [{"closed": 0, "open": 1, "interval": 3, "textures": [1, 2]}],
                   "eyes": [{"id": 1, "type": 1, "blink1": 2, "blink2": 3}],
                   "anims": [{"blink": true, "events": [[0, 0, 1, 1]]},
                             {"sound": 4, "events": [[0, 254, -1, 0], [30, 253, -1, 0]]}]}}]})"),
                                    root, &error))
        << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(GenJson::ReadFile(root + "/models/B/B.mdl", bytes));
    QZL::ModelData variant;
    ASSERT_TRUE(variant.Create(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // The scale applies to bone translations too: 1 * 2 = 2.
    EXPECT_FLOAT_EQ(variant.mBones[1].matrix._42, 2.0f);
    // The body taken over from the first model, and the horn from addBoxes.
    ASSERT_EQ(variant.mMeshes.size(), 2u);
    // Unscaled, the hip's box reaches 1 + 1 = 2; doubled, 4.
    EXPECT_NEAR(Span(variant.mMeshes[0], 1).second, 4.0f, 1e-5f);
    // The variant's own texture list replaces the one of the model it is based on.
    EXPECT_EQ(std::string(variant.mTextures.begin()->second.c_str()), "B_body.dds");

    // The recipe gives the face once, yet both models get a full set, in their own folder and with
    // their own name in front, such as models/B/facial/B_anm01.fan.
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        const std::string folder = root + "/models/" + name + "/facial/" + name;
        // File numbers count from 0 in list order, so 01 is the second animation, the one with a
        // sound, two events and no blink.
        ASSERT_TRUE(GenJson::ReadFile(folder + "_anm01.fan", bytes));
        ASSERT_TRUE(CHRFACIAL_CheckAnm(bytes.data(), static_cast<uint32_t>(bytes.size())));
        _CHRFACIALANM_T head;
        memcpy(&head, bytes.data(), sizeof(head));
        EXPECT_EQ(head.id, 1);
        EXPECT_EQ(head.count, 2);
        EXPECT_EQ(head.flags, 0u);
        // A header of 16 bytes and two events of 6 bytes each, 28 in all.
        EXPECT_EQ(bytes.size(), 16u + 12u);
        // Skips the header and the first event; the value follows the two bytes of the frame
        // number.
        EXPECT_EQ(bytes[16 + 6 + 2], 253);  // the second event ends the auto mouth
        ASSERT_TRUE(GenJson::ReadFile(folder + "_pose01.bpo", bytes));
        EXPECT_TRUE(CHRFACIAL_CheckBasePose(bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_TRUE(GenJson::ReadFile(folder + "_auto00.amo", bytes));
        EXPECT_TRUE(CHRFACIAL_CheckAutoMouth(bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_TRUE(GenJson::ReadFile(folder + "_eyeinfo.eyi", bytes));
        ASSERT_TRUE(CHRFACIAL_CheckEyeInfo(bytes.data(), static_cast<uint32_t>(bytes.size())));
        // The eye file is read as three runs of 64 bytes indexed by eye id: the type, then the
        // first and the second blink eye.
        EXPECT_EQ(bytes[1], 1);        // eye 1 is open
        EXPECT_EQ(bytes[64 + 1], 2);   // and blinks through 2
        EXPECT_EQ(bytes[128 + 1], 3);  // and 3
        // Eye 2 is not in the recipe, so its blink entry holds -1; the cast is needed because the
        // byte itself reads as 255.
        EXPECT_EQ(static_cast<int8_t>(bytes[128 + 2]), -1);
    }
    std::filesystem::remove_all(root);
}

TEST(ChrGen, BadFacesAreRefused)
{
    // After the frames that do not rise come an event of three numbers instead of four, an auto
    // mouth with nothing but a texture list, an eye id one past the last of the 64 slots (0 to
    // 63), and a rotation of two numbers.
    const char* bad[] = {
        R"({"anims": [{"events": [[5, 0, 1, 1], [5, 0, 2, 1]]}]})",  // frames must rise
        R"({"anims": [{"events": [[0, 0, 1]]}]})",
        R"({"autoMouths": [{"textures": [1]}]})",
        R"({"eyes": [{"id": 64, "type": 1}]})",
        R"({"poses": [{"rot": [0, 0]}]})",
    };
    for (const char* facial : bad) {
        // BuildFacial hands its files back in memory as pairs of name and bytes, so this test
        // needs no folder.
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        std::string error;
        EXPECT_FALSE(ChrGen::BuildFacial(Json(facial), "A", files, &error)) << facial;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
