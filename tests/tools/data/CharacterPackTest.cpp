// The generated character pack played headless: the heroine and both enemies are created from
// data/0010.qzp with their own models, motions, character scripts and CPU scripts; the pad
// runs the heroine right, jumps her and swings her combo, and the enemies close in on her and
// attack.
#include "game/Action/Chr/ChrDeviceFixture.h"
#include "game/Action/Chr/ChrTestSupport.h"

#include <cmath>
#include <map>

#include "Action/Chr/ChrStatus.h"
#include "Config/GameInfo.h"
#include "Config/SaveData.h"
#include "GenJson.h"
#include "Graphics/Model/QZLAnimationController.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLGraphics.h"
#include "IO/QZLPad.h"
#include "win/WinUser.h"

namespace {

uint32_t s_pad = 0;
uint32_t ReadPad(int32_t padNo)
{
    return padNo == 0 ? s_pad : 0;
}

TSK_T s_moveTask;
TSK_T s_postTask;

class CharacterPack : public ChrTest::ChrFixture {
protected:
    CharacterPack() { mDefaultScripts = false; }

    void SetUp() override
    {
        ChrFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(ChrTest::OpenChrDevice("CharacterPackTest", &mWindow));
        using namespace QZL::IO;
        // The resident pack first: the characters draw with its skinning shader.
        for (const char* name : {"0000.qzp", "0010.qzp"}) {
            std::vector<uint8_t>& bytes = mPacks[name];
            ASSERT_TRUE(GenJson::ReadFile(std::string(QZL_RUN_DIR) + "/data/" + name, bytes)) << name;
            ASSERT_NE(FileManager::RegistFromMemory(QZL::Path((std::string("data/") + name).c_str()), bytes.data(),
                                                    static_cast<uint32_t>(bytes.size())),
                      0u);
        }
        uint32_t* keys = GAMEINFO_GetExtraKeyAssign();
        memcpy(mSavedKeys, keys, sizeof(mSavedKeys));
        keys[1] = QZL::Pad::ACTION_0;  // button 1: jump
        keys[2] = (QZL::Pad::ACTION_0 << 1);  // button 2: swing
        CHR_SetPadReader(ReadPad);
        TSK_InsertAfter(TSK_GetMarker(4), &s_moveTask, CHR_MoveTask);
        TSK_InsertAfter(TSK_GetMarker(6), &s_postTask, CHR_PostTask);
    }

    void TearDown() override
    {
        TSK_Unlink(&s_moveTask);
        TSK_Unlink(&s_postTask);
        CHR_SetPadReader(nullptr);
        memcpy(GAMEINFO_GetExtraKeyAssign(), mSavedKeys, sizeof(mSavedKeys));
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            while (_CHR_T* c = CHR_GetGroupTop(g)) CHR_Delete(c, true);
        }
        ChrFixture::TearDown();
        GLDX_Release();
        DestroyWindow(mWindow);
    }

    HWND mWindow = nullptr;
    std::map<std::string, std::vector<uint8_t>> mPacks;
    uint32_t mSavedKeys[5] = {};
};

TEST_F(CharacterPack, HeroineRunsJumpsAndSwingsWhileBothEnemiesCloseInAndAttack)
{
    ActionCtrl::GetInstance()->mState = 4;
    _CHR_T* heroine = Create(1, 0, 0);
    _CHR_T* golem = Create(2, 1, -1, false, 1);
    _CHR_T* hand = Create(6, 1, -1, false, 2);
    ASSERT_NE(heroine, nullptr);
    ASSERT_NE(golem, nullptr);
    ASSERT_NE(hand, nullptr);
    for (_CHR_T* c : {heroine, golem, hand}) {
        ASSERT_NE(c->pModel.Get(), nullptr) << c->kind;
        EXPECT_NE(c->pStatusData.Get(), nullptr) << c->kind;
        EXPECT_NE(c->pVoiceTable.Get(), nullptr) << c->kind;
    }
    EXPECT_FALSE(heroine->pModel->IsNodeVisible("Lhand01"));  // her hand nodes are hidden
    EXPECT_TRUE(heroine->pModel->IsNodeVisible("me"));
    EXPECT_EQ(heroine->pCpuTask.Get(), nullptr);
    ASSERT_NE(golem->pCpuTask.Get(), nullptr);
    ASSERT_NE(hand->pCpuTask.Get(), nullptr);
    EXPECT_FLOAT_EQ(golem->status.hp, 80.0f);
    EXPECT_FLOAT_EQ(hand->status.hp, 160.0f);
    golem->pos[0] = 4.0f;
    hand->pos[0] = -5.0f;

    auto motion = [](_CHR_T* c) { return c->pAnmCtrl->GetMotionId(); };
    bool golemAttacked = false, handAttacked = false, jumped = false;
    int swings = 0, lastSwing = -1;
    for (int frame = 1; frame <= 600; ++frame) {
        // Right for a second, a jump, then three presses of the swing button.
        s_pad = frame <= 60 ? QZL::Pad::LSTICK_RIGHT
                            : frame == 80 ? QZL::Pad::ACTION_0
                                          : (frame == 140 || frame == 150 || frame == 165) ? (QZL::Pad::ACTION_0 << 1) : 0u;
        TSK_ExecAll(true);
        SCOPED_TRACE(frame);
        if (frame > 10 && frame <= 60) {
            EXPECT_EQ(motion(heroine), 2);  // run
            EXPECT_NEAR(heroine->pos[0], heroine->prevPos[0] + 0.08f, 1e-3f);
        }
        jumped = jumped || heroine->pos[1] > 0.5f;
        const int m = motion(heroine);
        if (m >= 6 && m <= 8 && m != lastSwing) {
            ++swings;
            EXPECT_EQ(m, 6 + swings - 1);  // the combo in order
        }
        lastSwing = m;
        golemAttacked = golemAttacked || motion(golem) == 2;
        handAttacked = handAttacked || motion(hand) == 2;
    }
    EXPECT_TRUE(jumped);
    EXPECT_EQ(swings, 3);
    // Both enemies walked up to her and attacked.
    EXPECT_LT(std::fabs(golem->pos[0] - heroine->pos[0]), 1.2f);
    EXPECT_LT(std::fabs(hand->pos[0] - heroine->pos[0]), 1.5f);
    EXPECT_TRUE(golemAttacked);
    EXPECT_TRUE(handAttacked);
    EXPECT_EQ(ChrTest::Errors(), 0);
}

}  // namespace
