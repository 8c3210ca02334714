// Motion generator: the exact text of a tiny motion and the keys the engine's motion reader
// takes from it (seconds and radians), and refusals of bad key lists.
#include <gtest/gtest.h>

#include <string>

#include "GenJson.h"
#include "Graphics/Model/QZLAnimationData.h"
#include "MotGen.h"

namespace {

// The parse check does not stop the test. For the refusal cases it shows that the text itself is
// valid JSON, so that the refusal comes from the generator and not from the parser.
picojson::value Json(const char* text)
{
    picojson::value v;
    std::string error;
    EXPECT_TRUE(GenJson::Parse(text, v, &error)) << error;
    return v;
}

TEST(MotGen, TinyMotionIsExactAndReadsBackInSecondsAndRadians)
{
    ModelWriter::Motion motion;
    std::string error;
    // A key is a frame, a value and, if wanted, an interpolation name. Frame 15 at 30 frames per
    // second becomes 0.5 seconds, and 90 degrees becomes 1.5707964 radians, while the translation
    // 9 passes through unchanged.
    ASSERT_TRUE(MotGen::BuildMotion(Json(R"({"file": "models/T/T_walk.anm", "fps": 30, "frames": 15,
        "bones": {"hip": {"rot": {"x": [[0, 0], [15, 90, "Cubic"]]}, "trans": {"y": [[0, 9]]}}}})"),
                                    motion, &error))
        << error;
    const std::string text = ModelWriter::WriteQzlMotion(motion);
    // The keys without an interpolation name come out as Linear. The take name is the file name
    // without its folder and extension.
    EXPECT_EQ(text,
              "QZL Animation Format Text Ver 0.8\r\n"
              "Take \"T_walk\" { Fps 30 Length 0.5\r\n"
              "\tNode \"hip\" { Type LimbNode\r\n"
              "\t\tCurve RotationX 2 { (0 Linear 0) (0.5 Cubic 1.57079637) }\r\n"
              "\t\tCurve TransY 1 { (0 Linear 9) }\r\n"
              "\t}\r\n"
              "}\r\n");
    EXPECT_EQ(motion.name, "T_walk");
    EXPECT_FLOAT_EQ(motion.length, 0.5f);

    QZL::AnimationData data;
    // The engine reads the very text compared above, so writer and reader are held to the same
    // format.
    ASSERT_TRUE(data.Create(text.data(), static_cast<uint32_t>(text.size())));
    EXPECT_FLOAT_EQ(data.mFps, 30.0f);
    EXPECT_FLOAT_EQ(data.mLength, 0.5f);
    const QZL::AnimationData::Node* hip = data.FindNode("hip");
    ASSERT_NE(hip, nullptr);
    const auto& rot = hip->keys[QZL::AnimationData::ROT_X];
    // The size is asserted before any key is indexed, since a short list would make the reads
    // below run past its end.
    ASSERT_EQ(rot.size(), 2u);
    EXPECT_FLOAT_EQ(rot[1].time, 0.5f);
    EXPECT_NEAR(rot[1].value, 1.5707964f, 1e-6f);
    EXPECT_EQ(rot[1].interpolation, "Cubic");
    ASSERT_EQ(hip->keys[QZL::AnimationData::TRANS_Y].size(), 1u);
    EXPECT_FLOAT_EQ(hip->keys[QZL::AnimationData::TRANS_Y][0].value, 9.0f);
}

TEST(MotGen, BadKeyListsAreRefused)
{
    // The later rows are an unknown axis, an unknown channel, a key without a value, an empty key
    // list, a length of zero frames and a recipe without "bones".
    const char* bad[] = {
        R"({"frames": 10, "bones": {"hip": {"rot": {"x": [[5, 0], [2, 1]]}}}})",  // out of order
        R"({"frames": 10, "bones": {"hip": {"rot": {"w": [[0, 0]]}}}})",
        R"({"frames": 10, "bones": {"hip": {"spin": {"x": [[0, 0]]}}}})",
        R"({"frames": 10, "bones": {"hip": {"rot": {"x": [[0]]}}}})",
        R"({"frames": 10, "bones": {"hip": {"rot": {"x": []}}}})",
        R"({"frames": 0, "bones": {}})",
        R"({"frames": 10})",
    };
    for (const char* entry : bad) {
        ModelWriter::Motion motion;
        std::string error;
        EXPECT_FALSE(MotGen::BuildMotion(Json(entry), motion, &error)) << entry;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
