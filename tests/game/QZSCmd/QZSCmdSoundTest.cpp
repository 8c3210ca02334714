// Sound command groups 17-19 run by an assembled script on the real mixer. The groups' words
// are written out with .word: bits 0-7 group, 8-15 sub-command, 16-23 and 24-31 operand codes
// (0x3E an inline word, 3 and 7 registers r3 and r7).
#include <gtest/gtest.h>

#include "TestLog.h"

#include "Action/Chr/ChrTypes.h"

#include <cstring>
#include <string>
#include <vector>

#include "GameObject/QZLTask.h"
#include "QZS/QZS.h"
#include "QZSCmd/QZSCmd.h"
#include "QzsAsm.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/Model/QZLModelData.h"
#include "Sound/QZLSoundFX.h"
#include "QZSCmd/QZSCmd_Sound.h"
#include "Utility/QZLGameTime.h"
#include "common/Sound/SoundTestSupport.h"
#include "common/Graphics/DeviceFixture.h"
#include "common/Graphics/Model/ModelTestUtil.h"
#include "common/QZS/QZSScriptFixture.h"

namespace {

using namespace AudioTest;
using namespace SoundTest;
using QZL::Sound;
using QZL::SoundChannel;


// Turns game frames into samples per channel. The windows given to Peak use this unit, which is
// why the last one ends at heard.size() / 2 for two channels.
size_t FrameSamples(int frames)
{
    return static_cast<size_t>(frames) * SAMPLES_PER_FRAME;
}

// A character record in low static storage: its address travels through the script.
_CHR_T gChr;

class SoundScriptTest : public SoundSystemTest {
protected:
    void SetUp() override
    {
        SoundSystemTest::SetUp();
        TSK_Init();
        QZSCmd_Init();
        QZL::GameTime::GetInstance()->ResetSpeed();
    }
    void TearDown() override
    {
        // Tasks go before the image, so that no script task is left whose code buffer has been
        // freed. mImage is still null when a test started no script.
        QzsTest::ReleaseScriptTasks();
        if (mImage) {
            QZL::Memory::Allocater::Free(mImage, QZL::Memory::AREA_TYPE_SYS);
        }
        QZSCmd_Init();
        SoundSystemTest::TearDown();
    }
    // Copies the code to an allocation of its own, since result dies on return while the script
    // goes on over later frames. Gives null when the source does not assemble.
    QZSTSK_T* Run(const std::string& source)
    {
        qzsasm::Result result = qzsasm::Assemble(source);
        EXPECT_TRUE(result.ok) << result.ErrorText();
        if (!result.ok) return nullptr;
        mImage = QZL::Memory::Allocater::Malloc(result.code.size(), QZL::Memory::AREA_TYPE_SYS);
        memcpy(mImage, result.code.data(), result.code.size());
        return QZS_ReqStartNext(static_cast<unsigned int*>(mImage), 0, 0);
    }
    // A frame: scripts first, then the sound system and its mixing.
    void ScriptFrames(int n)
    {
        // One pass of each per round: running n script passes and then n sound frames would put
        // the commands ahead of the mixing, and the script's waits would not show in the recorded
        // sound.
        for (int i = 0; i < n; ++i) {
            TSK_ExecAll(true);
            Frames(1);
        }
    }
    void* mImage = nullptr;
};

TEST_F(SoundScriptTest, AScriptPlaysSteersAndStopsASound)
{
    // The tone has to outlast the 1 + 31 + 15 frames run below; if it ended by itself, an inactive
    // channel would say nothing about the stop command.
    ASSERT_TRUE(WriteWav(SoundPath("tone.wav"), RATE, 1, 16, Sine(RATE, 1, 3.0, 441.0, 0.8)));
    Sound* sound = Start();
    // A sound's number is its place in this list: "dummy" takes 0, so "tone" is the 1 used by
    // load(1) and by the script.
    MemoryDatabase({{"dummy", QZL::SOUND_TYPE_SE}, {"tone", QZL::SOUND_TYPE_SE}});
    ASSERT_TRUE(sound->getSoundPool()->load(1));
    sound->createFXParam(3);

    // Gives the record a channel to forget, other than channel 0, where the played sound is
    // expected.
    gChr.seCh[2].channel = sound->getChannel(9);
    // Example 0x3E070313: 0x13 is group 19, 0x03 the sub-command, 0x07 takes the channel from r7,
    // 0x3E takes the next word, -1.0. Play leaves the channel in r3, so it is moved to r7 before a
    // later result can replace it. The waits put the pan sweep about 10 frames after the start and
    // the stop about 30.
    std::string source = R"(
        .header 1, 8, 32
            .word 0x003E0011          ; 17.0 master tune volume := 0.5
            .word 5
            .word 0x3E
            .float 0.5
            .word 0x003E0211          ; 17.2 SE level := 80
            .word 2
            .word 0x3E
            .word 80
            .word 0x3E000311          ; 17.3 r3 := SE level
            .word 2
            mov r8, r3
            .word 0x3E000411          ; 17.4 r3 := output channels
            .word 0
            mov r9, r3
            .word 0x003E0611          ; 17.6 reverb set 1 := preset 8, amount 0.25
            .word 1
            .word 0x3E
            .word 8
            .word 0x3E000000
            .float 0.25
            .word 0x3E000012          ; 18.0 play sound 1
            .word 1
            mov r7, r3
            .word 0x3E070313          ; 19.3 pan := -1
            .float -1.0
            wait 10
            .word 0x3E070513          ; 19.5 pan from -1 to 1 over 10 frames
            .float -1.0
            .word 0x3E000000
            .float 1.0
            .word 0x3E000000
            .word 10
            .word 0x003E0A13          ; 19.10 on channel 0: nothing, operands consumed
            .word 0
            .word 0x3E
            .word 0
            .float 1.0, 2.0, 3.0
            .text "Bone01"
            .word 0x003E0013          ; 19.0 on channel 0
            .word 0
            .word 0x3E
            .float 0.1
            wait 20
            .word 0x00000612          ; 18.6 the stage's music
            mov r10, r3
            .word 0x3E000812          ; 18.8 a character forgets its channels
            .word CHR
            .word 0x00000212          ; 18.2 stop all, keep nothing, 10 frames
            .word 0
            .word 10
            wait 20
            end
    )";
    // The 9 is the length of ".word CHR". The first match is replaced, and a missing placeholder
    // makes replace throw.
    source.replace(source.find(".word CHR"), 9, ".word " + std::to_string(QZL::AddrOf(&gChr)));
    QZSTSK_T* task = Run(source);
    ASSERT_NE(task, nullptr);
    ScriptFrames(1);
    SoundChannel* ch = sound->getChannel(0);
    ASSERT_TRUE(ch->isActive());
    EXPECT_EQ(task->qzs.pReg.Get()[1].r[7], QZL::AddrOf(ch));
    EXPECT_EQ(task->qzs.pReg.Get()[1].r[8], 80u);
    EXPECT_EQ(task->qzs.pReg.Get()[1].r[9], 2u);
    EXPECT_FLOAT_EQ(sound->getVolume(QZL::SOUND_TYPE_MASTER), 0.5f);
    EXPECT_FLOAT_EQ(sound->getFXParam(1)->getParam()->WetDryMix, 25.0f);
    // Now 32 frames in: past wait 10 and wait 20, so the stop has been given, but still inside its
    // 10-frame fade.
    ScriptFrames(31);
    EXPECT_EQ(task->qzs.pReg.Get()[1].r[10], 0u);  // no stage, no stage music
    EXPECT_EQ(gChr.seCh[2].channel.Get(), nullptr);  // the character forgot its channels
    EXPECT_EQ(gChr.seCh[2].action, -1);
    EXPECT_TRUE(ch->isFadingOut());
    ScriptFrames(15);
    EXPECT_FALSE(ch->isActive());

    const std::vector<float> heard = Heard();
    // The later windows count from the first audible sample, so they do not depend on when the
    // recording starts. The left side is searched because the pan begins at -1.
    const size_t first = FirstAbove(heard, 2, 0, 0.01f);
    ASSERT_NE(first, NONE);
    // Left only at 0.8 x 0.5 x 0.8, then the pan sweeps right, then the fade.
    EXPECT_NEAR(Peak(heard, 2, 0, first, first + FrameSamples(9)), 0.32f, 0.01f);
    EXPECT_LT(Peak(heard, 2, 1, first, first + FrameSamples(9)), 0.001f);
    // The sweep starts near frame 10 and takes 10, and the stop comes near 30, so frames 22 to 30
    // hold the tone steady on the right.
    const size_t right = first + FrameSamples(22);
    EXPECT_NEAR(Peak(heard, 2, 1, right, right + FrameSamples(8)), 0.32f, 0.01f);
    EXPECT_LT(Peak(heard, 2, 0, right, right + FrameSamples(8)), 0.001f);
    EXPECT_LT(Peak(heard, 2, 1, first + FrameSamples(42), heard.size() / 2), 0.001f);
}

// A device for a model, opened inside a sound test.
struct ModelDevice : DeviceFixture {
    // TestBody is pure virtual in gtest's Test, so the struct needs this empty one before a test
    // can create it as a plain object.
    void TestBody() override {}
    void Open() { SetUp(); }
    void Close() { TearDown(); }
};

// A fixed point from a bone: the bone is found by its whole name, however long.
TEST_F(SoundScriptTest, FixedPointFromABoneOfALongName)
{
    ASSERT_TRUE(WriteWav(SoundPath("tone.wav"), RATE, 1, 16, Sine(RATE, 1, 3.0, 441.0, 0.8)));
    Sound* sound = Start();
    MemoryDatabase({{"dummy", QZL::SOUND_TYPE_SE}, {"tone", QZL::SOUND_TYPE_SE}});
    ASSERT_TRUE(sound->getSoundPool()->load(1));

    ModelDevice device;
    device.Open();
    // The name is 30 bytes long, so a lookup that kept 23 of them would not find the bone.
    const std::string bone = "L_hand_of_a_name_past_23_bytes";
    ModelWriter::QzlModel written = ModelTest::TwoBoneModel();
    written.bones[1].name = bone;
    written.meshes[0].weights[1].bone = bone;
    const std::string text = ModelWriter::WriteQzlModel(written);
    QZL::ModelData* data = new (QZL::Memory::AREA_TYPE_APP) QZL::ModelData();
    ASSERT_TRUE(data->Create(text.data(), static_cast<uint32_t>(text.size())));
    QZL::Model* model = new (QZL::Memory::AREA_TYPE_APP) QZL::Model(data, nullptr);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 2.0f, 0.0f, 0.0f);
    model->SetWorldMatrix(&world);
    gChr.pModel = model;

    std::string source = R"(
        .header 1, 8, 32
            .word 0x3E000012          ; 18.0 play sound 1
            .word 1
            mov r7, r3
            .word 0x3E070A13          ; 19.10 fixed point from the character's bone
            .word CHR
            .float 1.0, 2.0, 3.0
            .text "BONE"
            wait 100
            end
    )";
    source.replace(source.find(".word CHR"), 9, ".word " + std::to_string(QZL::AddrOf(&gChr)));
    source.replace(source.find("BONE"), 4, bone);
    ASSERT_NE(Run(source), nullptr);
    ScriptFrames(1);
    SoundChannel* ch = sound->getChannel(0);
    ASSERT_TRUE(ch->isActive());
    // The script's offset (1, 2, 3) plus the bone's (0, 1, 0) plus the world's (2, 0, 0) gives (3,
    // 3, 3).
    const D3DXVECTOR3 at = ch->getWorldPosition();
    EXPECT_NEAR(at.x, 3.0f, 1e-5f);  // the world's 2 on x, the bone's 1 up on y
    EXPECT_NEAR(at.y, 3.0f, 1e-5f);
    EXPECT_NEAR(at.z, 3.0f, 1e-5f);

    // The script is still in its wait 100, so it is released before the model it was given. gChr
    // is static and must not keep a dead pointer for the next test. The model goes before the data
    // it was built on, and the device last.
    QzsTest::ReleaseScriptTasks();
    gChr.pModel = nullptr;
    delete model;
    delete data;
    device.Close();
}

TEST_F(SoundScriptTest, UnknownSubCommandsAreFatal)
{
    Start();
    const char* const scripts[] = {
        ".header 1, 8, 32\n .word 0x00000711\n end\n",
        ".header 1, 8, 32\n .word 0x00000912\n end\n",
        ".header 1, 8, 32\n .word 0x00001213\n end\n",
    };
    for (const char* source : scripts) {
        // TSK_ExecAll is what executes the started script, so it belongs inside the checked block.
        // The three words are 17.7, 18.9 and 19.18: in 0x00001213, 0x13 is 19 and 0x12 is 18.
        EXPECT_FATAL_ASSERT(
            {
                Run(source);
                TSK_ExecAll(true);
            },
            "スクリプトコマンドが不正です。");
    }
}

}  // namespace
