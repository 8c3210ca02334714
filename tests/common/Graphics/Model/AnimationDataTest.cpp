#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Model/QZLAnimationData.h"
#include "ModelTestUtil.h"

namespace {

using QZL::AnimationData;
using namespace ModelTest;

ModelWriter::MotionChannel Channel(const char* name, std::vector<ModelWriter::MotionKey> keys)
{
    ModelWriter::MotionChannel c;
    c.name = name;
    c.keys = std::move(keys);
    return c;
}

ModelWriter::MotionKey Key(float time, float value, const char* interpolation = "Linear")
{
    ModelWriter::MotionKey k;
    k.time = time;
    k.value = value;
    k.interpolation = interpolation;
    return k;
}

bool LoadText(AnimationData& data, const std::string& text)
{
    return data.Create(text.data(), static_cast<uint32_t>(text.size()));
}

bool LoadBytes(AnimationData& data, const std::vector<uint8_t>& bytes)
{
    return data.Create(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(AnimationDataTest, SectionedMotionRoundTrips)
{
    TestLog::Open();
    ModelWriter::Motion motion;
    motion.fps = 30;
    motion.length = 2.5f;
    ModelWriter::MotionNode arm;
    arm.name = "arm";
    arm.type = "LimbNode";
    arm.channels = {Channel("TransX", {Key(1.0f, 2.0f), Key(0.0f, 1.0f)}),
                    Channel("RotationZ", {Key(0.5f, 1.5707964f)}),
                    Channel("ScaleY", {Key(0, 1), Key(1, 3, "Cubic")}),
                    Channel("Visibility", {Key(0, 1)})};
    ModelWriter::MotionNode marker;
    marker.name = "marker";
    marker.type = "Null";
    marker.channels = {Channel("TransX", {Key(0, 9)})};
    motion.nodes = {arm, marker};
    std::string text = ModelWriter::WriteQzlMotion(motion);
    // A second take adds its nodes; the first take's rate and length stay.
    ModelWriter::Motion other = motion;
    other.fps = 60;
    other.length = 9;
    other.nodes = {arm};
    other.nodes[0].name = "leg";
    std::string second = ModelWriter::WriteQzlMotion(other);
    text += second.substr(second.find("Take"));

    AnimationData data;
    ASSERT_TRUE(LoadText(data, text));
    EXPECT_FLOAT_EQ(data.mFps, 30.0f);
    EXPECT_FLOAT_EQ(data.mLength, 2.5f);
    ASSERT_EQ(data.mNodes.size(), 2u);
    EXPECT_EQ(data.mNodes[0]->name, "arm");
    EXPECT_EQ(data.mNodes[1]->name, "leg");
    const AnimationData::Node& node = *data.mNodes[0];
    // Keys written out of order are sorted.
    ASSERT_EQ(node.keys[AnimationData::TRANS_X].size(), 2u);
    EXPECT_FLOAT_EQ(node.keys[AnimationData::TRANS_X][0].time, 0.0f);
    EXPECT_FLOAT_EQ(node.keys[AnimationData::TRANS_X][1].value, 2.0f);
    EXPECT_EQ(node.keys[AnimationData::ROT_Z].size(), 1u);
    EXPECT_EQ(node.keys[AnimationData::SCALE_Y][1].interpolation, "Cubic");
    EXPECT_TRUE(data.mBones.empty());
}

TEST(AnimationDataTest, FrameMotionRoundTrips)
{
    TestLog::Open();
    ModelWriter::Motion motion;
    motion.name = "walk";
    motion.fps = 30;
    motion.length = 1;
    ModelWriter::MotionNode arm;
    arm.name = "arm";
    arm.type = "Skelton";
    arm.channels = {Channel("TransX", {Key(30, 1.5f), Key(0, 0.5f)}), Channel("RotateY", {Key(0, 0.25f)}),
                    Channel("QuatW", {Key(0, 1)}), Channel("ScaleZ", {Key(60, 2)}),
                    Channel("Unknown", {Key(0, 1), Key(1, 2)})};
    ModelWriter::MotionNode light;
    light.name = "light";
    light.type = "Light";
    motion.nodes = {arm, light};
    AnimationData data;
    ASSERT_TRUE(LoadText(data, ModelWriter::WriteQzaMotion(motion)));
    EXPECT_EQ(data.mName, "walk");
    EXPECT_FLOAT_EQ(data.mFps, 30.0f);
    EXPECT_FLOAT_EQ(data.mLength, 1.0f);
    ASSERT_EQ(data.mNodes.size(), 1u);
    const AnimationData::Node& node = *data.mNodes[0];
    // Frames count 1/60 s whatever the rate says.
    ASSERT_EQ(node.keys[AnimationData::TRANS_X].size(), 2u);
    EXPECT_FLOAT_EQ(node.keys[AnimationData::TRANS_X][1].time, 0.5f);
    EXPECT_FLOAT_EQ(node.keys[AnimationData::TRANS_X][1].value, 1.5f);
    EXPECT_EQ(node.keys[AnimationData::ROT_Y].size(), 1u);
    EXPECT_EQ(node.keys[AnimationData::QUAT_W].size(), 1u);
    ASSERT_EQ(node.keys[AnimationData::SCALE_Z].size(), 1u);
    EXPECT_FLOAT_EQ(node.keys[AnimationData::SCALE_Z][0].time, 1.0f);
}

TEST(AnimationDataTest, VmdMotionIsSortedAndBounded)
{
    TestLog::Open();
    ModelWriter::VmdMotion motion;
    ModelWriter::VmdKey late;
    late.bone = "arm";
    late.frame = 60;
    late.position = V3(10, 20, 30);
    late.rotation = {0, 0, 0.70710678f, 0.70710678f};
    ModelWriter::VmdKey early = late;
    early.frame = 15;
    early.position = V3(1, 2, 3);
    ModelWriter::VmdKey longName;
    longName.bone = std::string(15, 'b');  // fills its field without a zero
    longName.frame = 0;
    motion.keys = {late, early, longName};
    AnimationData data;
    ASSERT_TRUE(LoadBytes(data, ModelWriter::WriteVmd(motion)));
    EXPECT_FLOAT_EQ(data.mFps, 30.0f);
    // Records are not in time order: the length is the latest one's time (frame 60), not
    // the last record's (frame 0).
    EXPECT_FLOAT_EQ(data.mLength, 2.0f);
    ASSERT_EQ(data.mNodes.size(), 2u);
    const AnimationData::Node& arm = *data.mNodes[0];
    ASSERT_EQ(arm.keys[AnimationData::TRANS_X].size(), 2u);
    EXPECT_FLOAT_EQ(arm.keys[AnimationData::TRANS_X][0].time, 0.5f);
    EXPECT_FLOAT_EQ(arm.keys[AnimationData::TRANS_X][0].value, 0.1f);
    EXPECT_FLOAT_EQ(arm.keys[AnimationData::TRANS_Y][1].value, -2.0f);
    EXPECT_FLOAT_EQ(arm.keys[AnimationData::TRANS_Z][1].value, 3.0f);
    EXPECT_FLOAT_EQ(arm.keys[AnimationData::QUAT_Z][1].value, 0.70710678f);
    EXPECT_EQ(data.mNodes[1]->name, std::string(15, 'b').c_str());

    // In any order the same length; a file of one key at frame 0 is 0 long.
    for (std::vector<ModelWriter::VmdKey> keys :
         {std::vector<ModelWriter::VmdKey>{longName, late, early}, {early, late, longName}, {early, longName}}) {
        ModelWriter::VmdMotion reordered;
        reordered.keys = keys;
        AnimationData other;
        ASSERT_TRUE(LoadBytes(other, ModelWriter::WriteVmd(reordered)));
        EXPECT_FLOAT_EQ(other.mLength, keys.size() == 3 ? 2.0f : 0.5f);
    }
    ModelWriter::VmdMotion still;
    still.keys = {longName};
    AnimationData zero;
    ASSERT_TRUE(LoadBytes(zero, ModelWriter::WriteVmd(still)));
    EXPECT_FLOAT_EQ(zero.mLength, 0.0f);
}

TEST(AnimationDataTest, DamagedAndUnknownFilesAreRefused)
{
    TestLog::Open();
    ModelWriter::VmdMotion motion;
    ModelWriter::VmdKey key;
    key.bone = "arm";
    motion.keys = {key, key};
    std::vector<uint8_t> vmd = ModelWriter::WriteVmd(motion);
    std::vector<uint8_t> shortHeader(vmd.begin(), vmd.begin() + 52);
    std::vector<uint8_t> cut(vmd.begin(), vmd.begin() + 54 + 111 + 50);
    std::vector<uint8_t> huge = vmd;
    uint32_t count = 0x7FFFFFFF;
    memcpy(&huge[50], &count, 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* log;
    } cases[] = {
        {"short header", shortHeader, "AnimationData::ImportVmd 不正なデータ[header]"},
        {"cut record", cut, "AnimationData::ImportVmd 不正なデータ[bone key count]"},
        {"huge count", huge, "AnimationData::ImportVmd 不正なデータ[bone key count]"},
        {"unknown", {'Q', 'Z', 'X', ' '}, "AnimationData::Create 未知の形式"},
        {"empty", {}, "AnimationData::Create 未知の形式"},
    };
    for (const Case& c : cases) {
        size_t mark = TestLog::Mark();
        AnimationData data;
        EXPECT_FALSE(LoadBytes(data, c.bytes)) << c.name;
        EXPECT_NE(TestLog::Since(mark).find(c.log), std::string::npos) << c.name;
        EXPECT_TRUE(data.mNodes.empty()) << c.name;
    }
    // Another version of the sectioned format: false without a message.
    ModelWriter::Motion other;
    other.minor = 9;
    size_t mark = TestLog::Mark();
    AnimationData data;
    EXPECT_FALSE(LoadText(data, ModelWriter::WriteQzlMotion(other)));
    EXPECT_EQ(TestLog::Since(mark), "");
    // Cut text files stay inside their buffer.
    std::string full = ModelWriter::WriteQzaMotion(other);
    for (size_t n = 0; n < full.size(); n += 5) {
        std::vector<char> bytes(full.begin(), full.begin() + n);
        AnimationData part;
        part.Create(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
}

// Keys whose time or value is not a finite number are left out when the file is read: a NaN
// time would break the order sampling relies on. A rate or length that is not finite is unset.
TEST(AnimationDataTest, NonFiniteKeysAreLeftOut)
{
    TestLog::Open();
    const float nan = std::nanf("");
    const float inf = INFINITY;
    ModelWriter::Motion motion;
    motion.fps = nan;
    motion.length = inf;
    ModelWriter::MotionNode arm;
    arm.name = "arm";
    arm.type = "LimbNode";
    arm.channels = {Channel("TransX", {Key(nan, 1.0f), Key(0.0f, 2.0f), Key(1.0f, inf), Key(-inf, 3.0f)})};
    motion.nodes = {arm};
    const size_t mark = TestLog::Mark();
    AnimationData data;
    ASSERT_TRUE(LoadText(data, ModelWriter::WriteQzlMotion(motion)));
    EXPECT_NE(TestLog::Since(mark).find("AnimationData::Create 不正なキー"), std::string::npos);
    EXPECT_EQ(data.mFps, 0.0f);
    EXPECT_EQ(data.mLength, 0.0f);
    ASSERT_EQ(data.mNodes.size(), 1u);
    const auto& keys = data.mNodes[0]->keys[AnimationData::TRANS_X];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].value, 2.0f);
    EXPECT_EQ(data.mNodes[0]->EvaluateTranslation(5.0f, D3DXVECTOR3(0, 0, 0)).x, 2.0f);
}

TEST(AnimationDataTest, ChannelsEvaluateBetweenTheirKeys)
{
    // The lists of a group share one fraction, that of the last list (x, y, z) that finds an
    // interval; a list before its first or past its last key holds that key's value.
    AnimationData::Node node("n");
    node.keys[AnimationData::TRANS_X] = {{0.0f, 0.0f, ""}, {1.0f, 10.0f, ""}};
    node.keys[AnimationData::TRANS_Y] = {{0.0f, 0.0f, ""}, {2.0f, 10.0f, ""}};
    struct Case {
        float time;
        D3DXVECTOR3 expected;
    } cases[] = {
        // x at 0.5, y at 0.25 of their intervals: y's fraction moves both.
        {0.5f, D3DXVECTOR3(2.5f, 2.5f, 7.0f)},
        // x is past its last key, so y alone decides (0.75) and x holds 10.
        {1.5f, D3DXVECTOR3(10.0f, 7.5f, 7.0f)},
        {-1.0f, D3DXVECTOR3(0.0f, 0.0f, 7.0f)},
        {5.0f, D3DXVECTOR3(10.0f, 10.0f, 7.0f)},
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 t = node.EvaluateTranslation(c.time, D3DXVECTOR3(7, 7, 7));
        EXPECT_FLOAT_EQ(t.x, c.expected.x) << c.time;
        EXPECT_FLOAT_EQ(t.y, c.expected.y) << c.time;
        EXPECT_FLOAT_EQ(t.z, c.expected.z) << c.time;
    }

    // Euler lists: the enclosing keys' angles become two rotations slerped by the shared
    // fraction (z's 0.25 here, though x is half-way).
    node.keys[AnimationData::ROT_X] = {{0.0f, 0.0f, ""}, {1.0f, 1.0f, ""}};
    node.keys[AnimationData::ROT_Z] = {{0.0f, 0.0f, ""}, {2.0f, 1.0f, ""}};
    D3DXVECTOR3 from, to;
    D3DXMATRIX euler = node.EvaluateEuler(0.5f, 1, &from, &to);
    EXPECT_FLOAT_EQ(from.x, 0.0f);
    EXPECT_FLOAT_EQ(to.x, 1.0f);
    EXPECT_FLOAT_EQ(to.z, 1.0f);
    D3DXMATRIX rx, rz, end;
    D3DXMatrixRotationX(&rx, 1.0f);
    D3DXMatrixRotationZ(&rz, 1.0f);
    end = rx * rz;
    D3DXQUATERNION identity(0, 0, 0, 1), target, blended;
    D3DXQuaternionRotationMatrix(&target, &end);
    D3DXQuaternionSlerp(&blended, &identity, &target, 0.25f);
    D3DXMATRIX expected;
    D3DXMatrixRotationQuaternion(&expected, &blended);
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            EXPECT_NEAR(euler.m[r][col], expected.m[r][col], 1e-5f) << r << "," << col;
        }
    }
    // A half turn of 90 degrees about Z.
    AnimationData::Node turn("t");
    turn.keys[AnimationData::ROT_Z] = {{0.0f, 0.0f, ""}, {1.0f, 1.5707964f, ""}};
    D3DXMATRIX m = turn.EvaluateEuler(0.5f, 2, nullptr, nullptr);
    EXPECT_NEAR(m._11, std::cos(0.7853982f), 1e-5f);
    EXPECT_NEAR(m._12, std::sin(0.7853982f), 1e-5f);

    // Quaternion keys only in x: (x, 0, 0, 0) normalised, a half turn about X.
    AnimationData::Node quat("q");
    quat.keys[AnimationData::QUAT_X] = {{0.0f, 0.3f, ""}};
    D3DXMATRIX q = quat.EvaluateQuaternion(0.0f);
    EXPECT_NEAR(q._22, -1.0f, 1e-5f);
    EXPECT_NEAR(q._33, -1.0f, 1e-5f);
    EXPECT_TRUE(quat.HasQuaternion());

    // Scale: the end key's interpolation name of the last list that finds an interval
    // decides for all three components, "Cubic" giving the Hermite curve.
    AnimationData::Node scale("s");
    scale.keys[AnimationData::SCALE_X] = {{0.0f, 1.0f, ""}, {1.0f, 3.0f, ""}};
    scale.keys[AnimationData::SCALE_Y] = {{0.0f, 1.0f, ""}, {1.0f, 3.0f, "Cubic"}, {2.0f, 3.0f, ""}};
    D3DXVECTOR3 s = scale.EvaluateScale(0.5f);
    // Hermite from 1 (tangent 2) to 3 (tangent 0) at one half, for x too.
    EXPECT_FLOAT_EQ(s.x, 0.5f * 1 + 0.125f * 2 + 0.5f * 3);
    EXPECT_FLOAT_EQ(s.y, 0.5f * 1 + 0.125f * 2 + 0.5f * 3);
    EXPECT_FLOAT_EQ(s.z, 1.0f);
    // Past y's cubic interval the linear x list decides: y holds its key between equal ends.
    scale.keys[AnimationData::SCALE_X] = {{0.0f, 1.0f, ""}, {4.0f, 3.0f, ""}};
    s = scale.EvaluateScale(3.0f);
    EXPECT_FLOAT_EQ(s.x, 2.5f);
    EXPECT_FLOAT_EQ(s.y, 3.0f);
}

}  // namespace
