// A character's voice channel and SE records on the real mixer, heard through the disk
// driver: voice priorities and the 45-frame hold, voices that follow a bone of a moving
// character, and looping SE kept alive while the action that started them goes on.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "Action/Chr/ChrResource.h"
#include "Action/Chr/ChrTypes.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLModelData.h"
#include "Sound/QZLSoundField.h"
#include "common/Graphics/Model/ModelTestUtil.h"
#include "common/Sound/SoundTestSupport.h"

namespace {

using namespace AudioTest;
using namespace SoundTest;

size_t FrameSamples(int frames)
{
    return static_cast<size_t>(frames) * SAMPLES_PER_FRAME;
}

// The record lives in low static storage: its channel slots hold 32-bit addresses.
_CHR_T s_chr;

class ChrSoundTest : public SoundSystemTest {
protected:
    void SetUp() override
    {
        SoundSystemTest::SetUp();
        memset(static_cast<void*>(&s_chr), 0, sizeof(s_chr));
        s_chr.kind = 1;
        CHR_ResetSounds(&s_chr);
        // Sound 1 and 2: damage voices, 3: a knock-out voice, 4: a looping SE.
        const double tones[] = {300.0, 500.0, 700.0, 900.0};
        for (int i = 0; i < 4; ++i) {
            const std::string name = "tone" + std::to_string(i + 1) + ".wav";
            ASSERT_TRUE(WriteWav(SoundPath(name), RATE, 1, 16, Sine(RATE, 1, 3.0, tones[i], 0.5)));
        }
        sound = Start(2, 16, 2);
        MemoryDatabase({{"dummy", QZL::SOUND_TYPE_SE},
                        {"tone1", QZL::SOUND_TYPE_SE},
                        {"tone2", QZL::SOUND_TYPE_SE},
                        {"tone3", QZL::SOUND_TYPE_SE},
                        {"tone4", QZL::SOUND_TYPE_SE}});
        for (int id = 1; id <= 4; ++id) ASSERT_TRUE(sound->getSoundPool()->load(id));
    }

    // A post-task frame: the character's sound step, then the sound system and its mixing.
    void ChrFrames(int n)
    {
        for (int i = 0; i < n; ++i) {
            CHR_UpdateSounds(&s_chr);
            Frames(1);
        }
    }

    QZL::Sound* sound = nullptr;
};

TEST_F(ChrSoundTest, KnockOutVoicesWinAndEqualVoicesHoldFor45Frames)
{
    // A knock-out voice (priority 0) is never cut by a damage voice (priority 3).
    QZL::SoundChannel* knockOut = CHR_PlayVoice(&s_chr, 3, 0);
    ASSERT_NE(knockOut, nullptr);
    ChrFrames(5);
    EXPECT_EQ(CHR_PlayVoice(&s_chr, 1, 3), nullptr);
    EXPECT_TRUE(knockOut->isActive());
    EXPECT_EQ(CHR_PlayVoice(&s_chr, -1, 0), nullptr);  // a negative id plays nothing

    // A damage voice is cut by a knock-out voice.
    CHR_ResetSounds(&s_chr);
    ChrFrames(2);
    QZL::SoundChannel* damage = CHR_PlayVoice(&s_chr, 1, 3);
    ASSERT_NE(damage, nullptr);
    const int32_t damageSerial = damage->getPlaySerial();
    ChrFrames(2);
    knockOut = CHR_PlayVoice(&s_chr, 3, 0);
    ASSERT_NE(knockOut, nullptr);
    ChrFrames(1);
    EXPECT_TRUE(damage->getPlaySerial() != damageSerial || !damage->isActive());
    EXPECT_EQ(s_chr.voiceCh.priority, 0);

    // Two damage voices 30 frames apart: the second is refused; 50 apart it cuts the first.
    CHR_ResetSounds(&s_chr);
    ChrFrames(2);
    QZL::SoundChannel* first = CHR_PlayVoice(&s_chr, 1, 3);
    ASSERT_NE(first, nullptr);
    ChrFrames(30);
    EXPECT_EQ(CHR_PlayVoice(&s_chr, 2, 3), nullptr);
    ChrFrames(20);
    QZL::SoundChannel* second = CHR_PlayVoice(&s_chr, 2, 3);
    ASSERT_NE(second, nullptr);
    ChrFrames(30);
    EXPECT_EQ(s_chr.voiceCh.channel.Get(), second);
    const std::vector<float> heard = Heard();
    // The second voice's last 20 frames (before the closing stop) hold it alone.
    const size_t end = heard.size() / 2 - FrameSamples(5);
    const size_t begin = end - FrameSamples(20);
    EXPECT_NEAR(Frequency(heard, 2, 0, begin, end, RATE), 500.0, 10.0);
}

void Listener(X3DAUDIO_LISTENER* listener, const D3DXVECTOR3*)
{
    listener->OrientFront = {0.0f, 0.0f, 1.0f};
    listener->OrientTop = {0.0f, 1.0f, 0.0f};
    listener->Position = {0.0f, 0.0f, 0.0f};
    listener->Velocity = {0.0f, 0.0f, 0.0f};
}

_CHRVOICETABLE_T s_voiceTable;

TEST_F(ChrSoundTest, AVoiceAtABoneKeepsItsPitchWhileTheCharacterRuns)
{
    // A model whose second bone is "Y", one unit above its origin.
    ModelWriter::QzlModel written = ModelTest::TwoBoneModel();
    written.bones[1].name = "Y";
    written.meshes[0].weights[1].bone = "Y";
    const std::string text = ModelWriter::WriteQzlModel(written);
    QZL::ModelData* data = new (QZL::Memory::AREA_TYPE_APP) QZL::ModelData();
    ASSERT_TRUE(data->Create(text.data(), static_cast<uint32_t>(text.size())));
    QZL::Model* model = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(data, nullptr);
    s_chr.pModel = model;
    memset(&s_voiceTable, 0, sizeof(s_voiceTable));
    s_voiceTable.boneKind = 1;
    s_chr.pVoiceTable = &s_voiceTable;
    sound->getSoundField()->setListenerCallback(Listener);

    QZL::SoundChannel* voice = CHR_PlayVoice(&s_chr, 1, 3);
    ASSERT_NE(voice, nullptr);
    // The distance parameters keep their defaults: no fall-off, no Doppler shift.
    EXPECT_EQ(voice->getDistanceScaler(), FLT_MAX);
    EXPECT_EQ(voice->getDopplerScaler(), FLT_MIN);
    // The character runs across in front of the listener, 0.3 per frame.
    for (int frame = 0; frame < 40; ++frame) {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, -6.0f + 0.3f * static_cast<float>(frame), 0.0f, 2.0f);
        model->SetWorldMatrix(&world);
        ChrFrames(1);
    }
    EXPECT_NEAR(voice->getDopplerFactor(), 1.0f, 1e-3f);
    const std::vector<float> heard = Heard();
    const size_t end = FrameSamples(38);
    EXPECT_NEAR(Frequency(heard, 2, 1, end - FrameSamples(20), end, RATE), 300.0, 10.0);
    s_chr.pModel = nullptr;
    s_chr.pVoiceTable = nullptr;
    delete model;
    delete data;
}

TEST_F(ChrSoundTest, LoopingSeLastsAsLongAsItsActionAndFadesAfter)
{
    s_chr.action = 7;
    QZL::SoundChannel* channels[4];
    for (QZL::SoundChannel*& ch : channels) {
        ch = CHR_PlaySE(&s_chr, 4, 10);
        ASSERT_NE(ch, nullptr);
    }
    EXPECT_EQ(CHR_PlaySE(&s_chr, 4, 10), nullptr);  // four records at most
    ChrFrames(120);  // well past the 3-second sound and the 10-frame stop request
    for (QZL::SoundChannel* ch : channels) EXPECT_TRUE(ch->isActive());
    // A detached record is forgotten without touching its channel, which then fades out.
    CHR_DetachSE(&s_chr, 0);
    EXPECT_EQ(s_chr.seCh[0].channel.Get(), nullptr);
    EXPECT_EQ(s_chr.seCh[0].action, -1);
    s_chr.action = 8;  // the action changed: the others go too
    ChrFrames(30);
    for (QZL::SoundChannel* ch : channels) EXPECT_FALSE(ch->isActive());
    for (const _CHRSECH_T& r : s_chr.seCh) EXPECT_EQ(r.channel.Get(), nullptr);
    ChrFrames(10);
    const std::vector<float> heard = Heard();
    const size_t change = FrameSamples(120);
    EXPECT_GT(Rms(heard, 2, 0, change - FrameSamples(20), change), 0.1f);
    EXPECT_LT(Peak(heard, 2, 0, change + FrameSamples(25), heard.size() / 2), 0.001f);
}

}  // namespace
