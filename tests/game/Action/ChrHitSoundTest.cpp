// A hit is heard: the clean-hit sound of the attack plays at the contact point on the real
// mixer (SDL's disk driver), and nothing sounds without a hit.
#include "common/Sound/SoundTestSupport.h"

#include "common/QZS/QZSScriptFixture.h"

#include "Action/ActionCtrl.h"
#include "Action/AtkCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Action/ChrDamage.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "IO/FileReadCallback/QZLReadCallbacks.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZSCmd/QZSCmd.h"
#include "QzsAsm.h"
#include "Utility/QZLNumFunction.h"

namespace {

using namespace SoundTest;
using namespace AudioTest;

D3DXMATRIX g_body;

// Both characters run scripts that only wait, so the attack, its line, the damage sphere and the
// HP come from the test's own calls and no task ring is run.
class ChrHitSoundTest : public SoundSystemTest {
protected:
    void SetUp() override
    {
        SoundSystemTest::SetUp();
        NUM_InitTables();
        TSK_Init();
        QZSCmd_Init();
        QZL::IO::Resource::ResourceManager::Create();
        QZL::IO::FileManager::RegistReadCallback(new (QZL::Memory::AREA_TYPE_SYS) QZL::IO::QZSReadCallback());
        // An instance that already exists is used as it is; the flag makes TearDown destroy only
        // what was created here.
        if (!GCtrl::GetInstance()) {
            GCtrl::Create();
            mOwnGCtrl = true;
        }
        GCtrl::GetInstance()->Init();
        if (!ActionCtrl::GetInstance()) {
            ActionCtrl::Create();
            mOwnAction = true;
        }
        ActionCtrl::GetInstance()->Reset();
        CHR_TableInit();
        CHRRESOURCE_Init();
        // Each script is an endless loop of one-frame waits: it never ends and never touches its
        // character. A registration that gives 0 stops SetUp, and the test body is then skipped.
        for (const char* path : {"data/script/chr/Nivella/Nivella.qzs", "data/script/chr/Enemy00/Enemy00.qzs"}) {
            const qzsasm::Result r = qzsasm::Assemble(".header 1, 4, 16\nloop:\n    wait 1\n    jmp loop\n");
            const std::vector<uint8_t> bytes = qzsasm::Complement(r.code);
            ASSERT_NE(QZL::IO::FileManager::RegistFromMemory(QZL::Path(path), bytes.data(),
                                                              static_cast<uint32_t>(bytes.size())),
                      0u);
        }
    }
    void TearDown() override
    {
        // The top of the group is fetched again after each delete, so no pointer to a deleted
        // character is followed. The loop ends only because CHR_Delete takes the character out of
        // its group at once. The characters go before the table that holds them.
        for (int g = 0; g < CHR_GROUP_NUM; ++g) {
            while (_CHR_T* c = CHR_GetGroupTop(g)) CHR_Delete(c, true);
        }
        CHR_TableTerm();
        QzsTest::ReleaseScriptTasks();
        ActionCtrl::GetInstance()->Reset();
        if (mOwnAction) ActionCtrl::Destroy();
        if (mOwnGCtrl) GCtrl::Destroy();
        QZL::IO::Resource::ResourceManager::Destroy();
        SoundSystemTest::TearDown();
    }

    // Gives null when CHR_Create fails, so the caller must check the result before using it.
    static _CHR_T* Make(int kind, int group, int padNo)
    {
        ActSetupChr setup;
        setup.mKind = kind;
        setup.mGroup = group;
        setup.mValue = 0;
        setup.mLinkPart = 0;
        _CHR_T* c = CHR_Create(padNo, &setup);
        if (c) CHR_Init(c);
        return c;
    }

    // The heroine's attack line crosses the enemy's sphere at (1, 1, 0) when hit is true.
    void Swing(bool hit)
    {
        // The line is upright, from y 0.5 to 1.5. At x 1 it passes through the centre of the
        // sphere of radius 0.3; at x 4 it is 3 away, far beyond 0.3 + 0.05. Hit and miss take the
        // same steps otherwise, so only the distance can make the difference.
        _ATKCTRL_T* b = &hero->atkCtrl;
        ATKCTRL_Begin(b, hero->action, 0.0f, 0.0f, 10.0f);
        const float x = hit ? 1.0f : 4.0f;
        const D3DXVECTOR3 from(x, 0.5f, 0.0f), to(x, 1.5f, 0.0f);
        ATKCTRL_SetPrimLine(b, nullptr, &from, nullptr, &to, 0.05f);
        b->hitSe[0] = 1;  // the clean-hit sound of this attack
        ATKCTRL_Update(b, 1.0f);
        CHR_CheckHitChr(hero, enemy);
    }

    _CHR_T* hero = nullptr;
    _CHR_T* enemy = nullptr;
    bool mOwnGCtrl = false;
    bool mOwnAction = false;
};

TEST_F(ChrHitSoundTest, TheCleanHitSoundIsHeardOnlyOnAHit)
{
    ASSERT_TRUE(WriteWav(SoundPath("hit.wav"), RATE, 1, 16, Sine(RATE, 1, 0.5, 441.0, 0.8)));
    QZL::Sound* sound = Start();
    // Ids follow the order of the list: "none" is 0 and "hit" is 1, the number used by load, hitSe
    // and the channel count.
    MemoryDatabase({{"none", QZL::SOUND_TYPE_SE}, {"hit", QZL::SOUND_TYPE_SE}});
    ASSERT_TRUE(sound->getSoundPool()->load(1));

    hero = Make(1, 0, 0);
    enemy = Make(2, 1, -1);
    ASSERT_TRUE(hero && enemy);
    D3DXMatrixTranslation(&g_body, 1.0f, 1.0f, 0.0f);
    MTXROOT_T ref;
    MTXROOT_SetMatrix(&ref, &g_body);
    GLCOL_SetSphere(&enemy->dmgPrim[0], &ref, nullptr, 0.3f);
    enemy->status.hp = enemy->status.maxHp = 1000.0f;

    // Channels playing the hit sound (id 1) on the real mixer.
    auto playing = [sound] {
        int n = 0;
        for (int i = 0; i < sound->getChannelNum(); ++i) {
            QZL::SoundChannel* ch = sound->getChannel(i);
            // Missing and idle channels add nothing. A count, unlike a yes or no, also catches the
            // sound being started twice.
            n += (ch && ch->isActive() && ch->getSoundId() == 1) ? 1 : 0;
        }
        return n;
    };
    // The miss comes first, while no hit sound can be left playing from an earlier swing and the
    // HP is still exactly 1000.
    Swing(false);
    Frames(2);
    EXPECT_EQ(playing(), 0);
    EXPECT_FLOAT_EQ(enemy->status.hp, 1000.0f);
    Swing(true);
    EXPECT_LT(enemy->status.hp, 1000.0f);
    // The mixer gets two frames to start the sound, few enough that the tone has not run out when
    // the channels are counted.
    Frames(2);
    EXPECT_EQ(playing(), 1);
    Heard();
}

}  // namespace
