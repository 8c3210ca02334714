// Facial playback on a character from generated facial files: auto-mouth ping-pong, blinking,
// pose events, and files checked against their sizes.
#include <string>
#include <vector>

#include "Action/Chr/ChrFacial.h"
#include "ChrTestSupport.h"
#include "FacialWriter.h"

namespace {

class ChrFacialTest : public ChrTest::ChrFixture {
protected:
    void File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = "data/models/Nivella/facial/Nivella_" + name;
        ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path(path.c_str()), bytes.data(),
                                                          static_cast<uint32_t>(bytes.size())),
                  0u);
    }
    static std::vector<uint8_t> Pose(int32_t id, float jaw)
    {
        const float rotation[3] = {jaw, 0.0f, 0.0f};
        const float translation[3] = {0.0f, 0.0f, 0.0f};
        return FacialWriter::BasePose(id, rotation, translation);
    }
};

TEST_F(ChrFacialTest, AutoMouthOfTwoTexturesEveryThreeFramesRunsPingPong)
{
    // Index and blend by frames since the auto-mouth event: up over five frames, back down.
    const struct {
        int e, index;
        float blend;
    } kRows[] = {{0, 0, 0.0f}, {1, 0, 0.2f}, {2, 0, 0.4f}, {3, 1, 0.6f}, {4, 1, 0.8f},  {5, 1, 1.0f},
                 {6, 1, 0.8f}, {7, 1, 0.6f}, {8, 0, 0.4f}, {9, 0, 0.2f}, {10, 0, 0.0f}, {11, 0, 0.2f}};
    for (const auto& row : kRows) {
        int32_t index = -1;
        float blend = -1.0f;
        CHRFACIAL_AutoMouthPhase(row.e, 2, 3, &index, &blend);
        EXPECT_EQ(index, row.index) << row.e;
        EXPECT_NEAR(blend, row.blend, 1e-5f) << row.e;
    }
    // An interval of 0 counts as 1 (no division by zero).
    int32_t index = -1;
    float blend = -1.0f;
    CHRFACIAL_AutoMouthPhase(1, 2, 0, &index, &blend);
    EXPECT_EQ(index, 1);
    EXPECT_FLOAT_EQ(blend, 1.0f);
    // Intervals so long that count x interval passes 32 bits: still the first texture, rising.
    for (int32_t n : {2, 4}) {
        CHRFACIAL_AutoMouthPhase(5, n, 0x7FFFFFFF, &index, &blend);
        EXPECT_EQ(index, 0) << n;
        EXPECT_GT(blend, 0.0f) << n;
        EXPECT_LT(blend, 1e-8f) << n;
    }

    // Played from an animation: the mouth textures 5 and 6 follow the index; the end event
    // closes on the first texture.
    File("auto00.amo", FacialWriter::AutoMouth(0, 0, 1, 3, {5, 6}));
    File("pose00.bpo", Pose(0, 0.0f));
    File("pose01.bpo", Pose(1, 20.0f));
    File("anm00.fan", FacialWriter::Anm(0, 0, 0, {{0, 254, -1, 0}, {12, 253, -1, 0}}));
    _CHR_T* c = Create(1, 0);
    ASSERT_NE(c, nullptr);
    c->timeScale = 1.0f;
    CHRFACIAL_Play(c, 0);
    ASSERT_NE(c->facial.pFacialAnm.Get(), nullptr);
    const int kMouth[] = {5, 5, 5, 6, 6, 6, 6, 6, 5, 5, 5, 5};
    for (int frame = 0; frame < 12; ++frame) {
        EXPECT_TRUE(CHRFACIAL_Step(c, nullptr, nullptr));
        EXPECT_EQ(c->facial.mouthTex, kMouth[frame]) << frame;
    }
    c->facial.mouthTex = 6;
    EXPECT_FALSE(CHRFACIAL_Step(c, nullptr, nullptr));  // frame 12: the last event
    EXPECT_EQ(c->facial.mouthTex, 5);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(ChrFacialTest, BlinkShowsItsTexturesOverSixFramesOnlyForOpenEyesInTheTable)
{
    int8_t type[64] = {};
    int8_t blink1[64];
    int8_t blink2[64];
    memset(blink1, -1, sizeof(blink1));
    memset(blink2, -1, sizeof(blink2));
    type[1] = 1;  // open: blinks through 2 and 3
    blink1[1] = 2;
    blink2[1] = 3;
    type[4] = 3;  // closed: no blink
    blink1[4] = 2;
    File("eyeinfo.eyi", FacialWriter::EyeInfo(type, blink1, blink2));
    File("anm00.fan", FacialWriter::Anm(0, 1, 0, {{0, 255, 1, -1}, {100, 255, -1, -1}}));
    File("anm01.fan", FacialWriter::Anm(1, 1, 0, {{0, 255, 4, -1}, {100, 255, -1, -1}}));
    File("anm02.fan", FacialWriter::Anm(2, 1, 0, {{0, 255, 70, -1}, {100, 255, -1, -1}}));
    // No eye event: the eye shown before (1, open) does not blink and is not left half-closed.
    File("anm03.fan", FacialWriter::Anm(3, 1, 0, {{0, 255, -1, -1}, {100, 255, -1, -1}}));
    _CHR_T* c = Create(1, 0);
    ASSERT_NE(c, nullptr);
    c->timeScale = 1.0f;
    const struct {
        int anm;
        int eyes[8];  // blink timer minus interval = -1 .. 6
    } kRows[] = {{0, {1, 2, 2, 3, 3, 2, 2, 1}},
                 {3, {1, 1, 1, 1, 1, 1, 1, 1}},
                 {1, {4, 4, 4, 4, 4, 4, 4, 4}},
                 {2, {70, 70, 70, 70, 70, 70, 70, 70}}};
    for (const auto& row : kRows) {
        CHRFACIAL_Play(c, row.anm);
        c->facial.blinkInterval = 60;
        for (int d = -1; d <= 6; ++d) {
            c->facial.blinkTimer = static_cast<float>(60 + d);
            CHRFACIAL_Step(c, nullptr, nullptr);
            EXPECT_EQ(c->facial.eyeTex, row.eyes[d + 1]) << "animation " << row.anm << ", d " << d;
        }
    }
    // The character's flag stops the blink.
    CHRFACIAL_Play(c, 0);
    c->controlFlags |= CHR_CTL_NO_BLINK;
    c->facial.blinkTimer = 62.0f;
    CHRFACIAL_Step(c, nullptr, nullptr);
    EXPECT_EQ(c->facial.eyeTex, 1);
}

TEST_F(ChrFacialTest, PoseEventsMoveOnAndTwoOnOneFrameTakeTheSecondAtOnce)
{
    File("pose00.bpo", Pose(0, 0.0f));
    File("pose01.bpo", Pose(1, 10.0f));
    File("pose02.bpo", Pose(2, 20.0f));
    File("anm00.fan", FacialWriter::Anm(0, 0, 0, {{0, 0, -1, -1}, {4, 1, -1, -1}, {8, 255, 2, -1}}));
    File("anm01.fan", FacialWriter::Anm(1, 0, 0, {{0, 1, -1, -1}, {0, 2, -1, -1}, {5, 255, -1, -1}}));
    _CHR_T* c = Create(1, 0);
    ASSERT_NE(c, nullptr);
    c->timeScale = 1.0f;
    CHRFACIAL_Play(c, 0);
    for (int frame = 0; frame <= 4; ++frame) {
        CHRFACIAL_Step(c, nullptr, nullptr);
        EXPECT_EQ(c->facial.eventIndex, frame < 4 ? 0 : 1) << frame;
    }
    // A seek picks the last pose event at or before the frame.
    CHRFACIAL_SetTime(c, 6.0f, nullptr, nullptr);
    EXPECT_EQ(c->facial.eventIndex, 1);
    CHRFACIAL_SetTime(c, 8.0f, nullptr, nullptr);
    EXPECT_EQ(c->facial.eventIndex, 1);
    EXPECT_EQ(c->facial.eyeTex, 2);
    // Both pose events of frame 0: t = 1 moves on to the second at once.
    CHRFACIAL_Play(c, 1);
    CHRFACIAL_Step(c, nullptr, nullptr);
    EXPECT_EQ(c->facial.eventIndex, 1);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

TEST_F(ChrFacialTest, FilesShorterThanTheirFormatCountAsAbsent)
{
    std::vector<uint8_t> anm = FacialWriter::Anm(3, 0, 0, {{0, 255, 1, -1}, {5, 255, 2, -1}});
    File("anm03.fan", anm);
    anm.pop_back();
    File("anm04.fan", anm);  // count 2, one event and 5 bytes
    std::vector<uint8_t> negative = FacialWriter::Anm(5, 0, 0, {});
    negative[8] = 0xFF;
    negative[9] = negative[10] = negative[11] = 0xFF;  // count -1
    File("anm05.fan", negative);
    File("pose00.bpo", Pose(0, 1.0f));
    std::vector<uint8_t> pose = Pose(1, 1.0f);
    pose.pop_back();
    File("pose01.bpo", pose);
    File("auto00.amo", FacialWriter::AutoMouth(0, 0, 1, 3, {5, 6}));
    std::vector<uint8_t> mouth = FacialWriter::AutoMouth(1, 0, 1, 3, {5, 6});
    mouth.resize(35);
    File("auto01.amo", mouth);
    const int8_t zero[64] = {};
    std::vector<uint8_t> eyes = FacialWriter::EyeInfo(zero, zero, zero);
    ASSERT_EQ(eyes.size(), 192u);
    EXPECT_EQ(CHRFACIAL_LoadEyeInfo(1), nullptr);  // none registered
    eyes.pop_back();
    File("eyeinfo.eyi", eyes);

    EXPECT_NE(CHRFACIAL_LoadAnm(1, 3), nullptr);
    EXPECT_EQ(CHRFACIAL_LoadAnm(1, 4), nullptr);
    EXPECT_EQ(CHRFACIAL_LoadAnm(1, 5), nullptr);
    EXPECT_EQ(CHRFACIAL_LoadAnm(1, 6), nullptr);
    EXPECT_NE(CHRFACIAL_LoadBasePose(1, 0), nullptr);
    EXPECT_EQ(CHRFACIAL_LoadBasePose(1, 1), nullptr);
    EXPECT_NE(CHRFACIAL_LoadAutoMouth(1, 0), nullptr);
    EXPECT_EQ(CHRFACIAL_LoadAutoMouth(1, 1), nullptr);
    EXPECT_EQ(CHRFACIAL_LoadEyeInfo(1), nullptr);
    // Playing a short animation leaves the character without an image; stepping does nothing.
    _CHR_T* c = Create(1, 0);
    ASSERT_NE(c, nullptr);
    CHRFACIAL_Play(c, 4);
    EXPECT_EQ(c->facial.pFacialAnm.Get(), nullptr);
    EXPECT_FALSE(CHRFACIAL_Step(c, nullptr, nullptr));
}

}  // namespace
