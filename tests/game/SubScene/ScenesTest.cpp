// The title and adventure scenes under the process manager, on generated packs and scripts:
// loading, pool textures, the script's end, the release that leaves no task, cell, draw entry,
// texture or pack behind, the title's pack requested ahead once, the adventure table and its
// fast-forward.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "IO/QZLPad.h"
#include "Utility/QZLRandom.h"
#include "SubScene/Adv.h"
#include "SubScene/Title.h"
#include "SceneFixture.h"

namespace {

using SceneTest::Dds;
using SceneTest::Png;
using SceneTest::Script;

// The string is hashed as it stands, so a caller passes the texture's base name already in
// capitals: "ADVBGFOREST", with no folder or extension. The cast to signed matches the record's id
// field, which the slot check compares it with.
int32_t IdOf(const char* upperName)
{
    return static_cast<int32_t>(HashFNV1(upperName, strlen(upperName)));
}

// Adds a pad and cleared statistics to the scene fixture, because the adventure scene's
// fast-forward depends on both the held buttons and the unlock flags.
class ScenesTest : public SceneTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        QZL::Pad::Create(nullptr);
        // The unlock flags start at zero, so a test that needs the story cleared sets the flag
        // itself after this point.
        memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
    }
    void TearDown() override
    {
        // The statistics outlive the fixture; an unlock flag left by one test would change the
        // speed results of the next.
        memset(SYSTEMDATA_GetStatistics(), 0, sizeof(_STATISTICS_T));
        QZL::Pad::Destroy();
        SceneFixture::TearDown();
    }

    // Frames 1 ms apart until the process list is empty (at most 5 s); false when it is not.
    bool RunToEnd()
    {
        // The sleep gives the load thread real time between frames, and the bound turns a scene
        // that never ends into a failed check instead of a hang.
        for (int i = 0; i < 5000 && manager->GetCount() > 0; ++i) {
            Frame();
            usleep(1000);
        }
        return manager->GetCount() == 0;
    }
    // Compares with plain zero, not with a count taken earlier: outside a scene the fixture itself
    // keeps no task, cell, draw entry or pool texture. EXPECT lets every check report even when an
    // earlier one fails.
    void ExpectNothingLeft()
    {
        EXPECT_EQ(TSK_Count(), 0);
        EXPECT_EQ(QZLIF_GetCount(), 0);
        EXPECT_EQ(QZL::Renderer::getInstance()->getDrawList(0)->getCount(), 0);
        EXPECT_EQ(PoolCount(), 0);
    }
    // Gives a reference into the live pad, so a value written to hold counts as held in the
    // following frames until the test writes another.
    QZL::Pad::ButtonState& Buttons() { return QZL::Pad::GetInstance()->GetPad(-1)->buttons; }
};

// Waits three frames, leaves a cell and a draw entry, asks for the signal when the selection
// is 1, chooses the adventure scene and is done; it then idles until the scene frees it.
const char kTitleScript[] = R"(
.header 1, 16, 32
    wait 3
    ui.cell #3
    scene.takesel
    i.jz r3, nosignal
    scene.signal #1
nosignal:
    game.adv 2
    scene.done
idle:
    wait 1
    jmp idle
)";

// Runs the same scene twice in one process, so whatever the first visit wrongly keeps or drops
// shows up in the second.
TEST_F(ScenesTest, TitleRunsItsScriptWithItsPicturesAndLeavesNothingButThePackAhead)
{
    // Entry names come from the scene's own file table, so the pack answers exactly the paths the
    // title asks for.
    std::vector<QZPack::Entry> entries = {{TITLE_GetFile(TITLE_FILE_SCRIPT), Script(kTitleScript)}};
    for (int n = TITLE_FILE_TEXTURE_FIRST; n <= TITLE_FILE_TEXTURE_LAST; ++n) {
        entries.push_back({TITLE_GetFile(n), Png(0xff000000u | static_cast<uint32_t>(n))});
    }
    Pack(TITLE_PACK, entries);
    Pack("data/0010.qzp", {{"data/later/Later.bin", {1, 2, 3, 4}}});
    QZL::Renderer* renderer = QZL::Renderer::getInstance();

    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        const size_t mark = TestLog::Mark();
        // Set again on each visit: the first one leaves the adventure scene here, and the later
        // check would then pass without the script doing anything.
        GCtrl::GetInstance()->mNextScene = GCTRL_SCENE_TITLE;
        if (visit == 1) {
            renderer->fadeColorTo(0, 0);  // a fade to black is turned back to white
            renderer->update();
        }
        Title* title = new (QZL::Memory::AREA_TYPE_APP) Title();
        manager->AddProcess(title, nullptr);
        EXPECT_EQ(title->GetName(), "");
        // Checked before any frame has run, so creating and adding the title must already have set
        // the white target.
        EXPECT_EQ(renderer->getFadeTarget(), 0xffffffffu);
        EXPECT_EQ(renderer->isColorFading(), visit == 1);  // already white: no new fade

        // For the title, step 0 is loading and step 1 is the running script. The adventure scene
        // numbers its steps differently.
        for (int i = 0; i < 5000 && title->GetStep() == 0; ++i) {
            Frame();
            usleep(1000);
        }
        ASSERT_EQ(title->GetStep(), 1);
        EXPECT_NE(TestLog::Since(mark).find("Loading [Title]... "), std::string::npos);
        EXPECT_EQ(PoolCount(), 6);
        for (const char* name : {"MakerLogo", "TitleLogo", "Menu00_jp", "Menu00_en", "TitleCine", "ESRB"}) {
            EXPECT_NE(COMMONDATA_FindTexture(name), nullptr) << name;
        }
        // Processes run before the task ring within a frame, so the title can see the script's
        // done mark in the next frame at the earliest. Four frames are enough to get past the
        // waits and create the cell, but not so many that the scene is already released with it.
        Frame(4);  // the script's three waits
        EXPECT_EQ(QZLIF_GetCount(), 1);
        ASSERT_TRUE(RunToEnd());

        EXPECT_EQ(GCtrl::GetInstance()->mNextScene, GCTRL_SCENE_ADVENTURE);
        ExpectNothingLeft();
        // Asks the file manager, not the disk: the pack file stays in the data folder, and the
        // second visit loads it from there again.
        EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path(TITLE_PACK)));
        // Requested on the first visit only, and kept.
        EXPECT_EQ(Refs("data/0010.qzp"), 1);
    }
}

TEST_F(ScenesTest, PoolSlotsOfOneTextureShareItsRecordUntilTheLastGoes)
{
    Pack("data/0098.qzp", {{"data/texture/x/Shared.png", Png(0xff112233)}, {"data/texture/x/Other.png", Png(0xff445566)}});
    // Loaded by hand because no scene runs here. The registrations follow without a wait, so the
    // pack's contents must be readable once this returns.
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path("data/0098.qzp"), true), 0u);
    _GL2DOBJ_T* first = COMMONDATA_RegisterPoolTexture("data/texture/x/Shared.png");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(COMMONDATA_RegisterPoolTexture("data/texture/x/Other.png"), first);
    // Registering a path again takes a new slot but returns the same record: slots 0, 1 and 2 now
    // hold Shared, Other and Shared, three slots on two records.
    EXPECT_EQ(COMMONDATA_RegisterPoolTexture("data/texture/x/Shared.png"), first);
    EXPECT_EQ(PoolCount(), 3);
    // What a cell found by name stays valid while another slot holds the texture.
    COMMONDATA_UnloadPoolTexture("data/texture/x/Shared.png");
    EXPECT_EQ(PoolCount(), 2);
    // One unload empties one slot, the lowest that holds the texture. Slot 2 still refers to the
    // record, so the name lookup and the old pointer keep working.
    EXPECT_EQ(COMMONDATA_GetPoolTexture(0), nullptr);
    EXPECT_EQ(COMMONDATA_FindTexture("Shared"), first);
    EXPECT_EQ(first->width, 4.0f);
    // This empties slot 2, the last holder, so the record goes too and the pointer in first must
    // not be read from here on.
    COMMONDATA_UnloadPoolTexture("data/texture/x/Shared.png");
    EXPECT_EQ(COMMONDATA_FindTexture("Shared"), nullptr);
    COMMONDATA_UnloadPoolTexture("data/texture/x/Shared.png");  // nothing left to unload
    EXPECT_EQ(PoolCount(), 1);
    // A slot freed in the middle is the next one filled.
    EXPECT_NE(COMMONDATA_RegisterPoolTexture("data/texture/x/Shared.png"), nullptr);
    // Only slot 1 was still in use, so slots 0 and 2 were both free; the new texture goes into the
    // lower one.
    EXPECT_NE(COMMONDATA_GetPoolTexture(0), nullptr);
}

// Pins the whole table, plus one row past its end and one below zero, which both give the
// placeholder label, no script and empty masks.
TEST_F(ScenesTest, AdventureTableRows)
{
    struct Row {
        int row;
        const char* label;
        const char* script;
        uint32_t portraits, pictures;
    };
    // Bit n of a mask selects group or picture n. Row 4 has portraits 0x7, so groups 0, 1 and 2,
    // and pictures 0x1, so picture 0; row 18 has pictures 0x801, so pictures 0 and 11.
    const Row rows[] = {
        {0, "インターミッションテスト", "data/script/adv/intermission.qzs", 0x0, 0x0},
        {1, "scene0-0「テスト」", "data/script/adv/adv0000.qzs", 0x0, 0x0},
        {2, "scene1-1「プロローグ」", "data/script/adv/adv0101.qzs", 0x1, 0x1},
        {3, "scene1-2「初戦を終えて ～長老樹」", "data/script/adv/adv0102.qzs", 0x1, 0x2},
        {4, "scene2-2「リスティンとシャイニー ～リタの森」", "data/script/adv/adv0202.qzs", 0x7, 0x1},
        {5, "scene2-3「アムルの石？ ～長老樹」", "data/script/adv/adv0203.qzs", 0x1, 0x2},
        {6, "scene2-4「ヴァスカー王激怒 ～ダルカ王国」", "data/script/adv/adv0204.qzs", 0x26, 0x4},
        {7, "scene2-5「ラーフ博士 ～ダルカ王国通路」", "data/script/adv/adv0205.qzs", 0x12, 0x8},
        {8, "scene3-3「リタとリスティン ～長老樹」", "data/script/adv/adv0303.qzs", 0x3, 0x2},
        {9, "scene4-1「シャイニー ～ダルカ王国通路」", "data/script/adv/adv0401.qzs", 0x14, 0x8},
        {10, "scene4-3「プラム ～ダルカ王国」", "data/script/adv/adv0403.qzs", 0x1e, 0x20},
        {11, "scene5-3「ヴァスカー王歓喜 ～ダルカ王国」", "data/script/adv/adv0503.qzs", 0x30, 0x4},
        {12, "scene5-4「長老樹亡き ～リタの森」", "data/script/adv/adv0504.qzs", 0x3, 0x1},
        {13, "scene5-5「石に取り込まれるプラム ～ダルカ王国保管庫」", "data/script/adv/adv0505.qzs", 0x8, 0x40},
        {14, "scene6-1「ダルカ王国へ ～ダルカ王国近郊」", "data/script/adv/adv0601.qzs", 0x3, 0x80},
        {15, "scene6-2「プラムを止めに ～ダルカ王国」", "data/script/adv/adv0602.qzs", 0x17, 0x110},
        {16, "scene6-3「プラムの中へ ～ダルカ王国」", "data/script/adv/adv0603.qzs", 0x1, 0x300},
        {17, "scene7-1「エピローグ ～ダルカ王国」", "data/script/adv/adv0701.qzs", 0x22, 0x405},
        {18, "ガーディアンモード「エンディング」", "data/script/adv/advgded.qzs", 0x5f, 0x801},
        {19, "----", nullptr, 0, 0},
        {-1, "----", nullptr, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_STREQ(ADV_GetLabel(r.row), r.label);
        if (r.script) {
            EXPECT_STREQ(ADV_GetScript(r.row), r.script);
        } else {
            EXPECT_EQ(ADV_GetScript(r.row), nullptr);
        }
        EXPECT_EQ(ADV_GetPortraitMask(r.row), r.portraits);
        EXPECT_EQ(ADV_GetPictureMask(r.row), r.pictures);
    }
    char path[128];
    EXPECT_STREQ(ADV_GetPortraitTexture(6, 0, path, sizeof(path)), "data/texture/chrfg_nmip/DarkNivella_Std.dds");
    // A number past the end of its group gives null and no path, so group 3 has at most two
    // portraits.
    EXPECT_EQ(ADV_GetPortraitTexture(3, 2, path, sizeof(path)), nullptr);
    EXPECT_STREQ(ADV_GetPictureTexture(11, path, sizeof(path)), "data/texture/advbg_nmip/AdvBgEDGuardian.png");
    EXPECT_STREQ(ADV_GetPicturePack(11), "data/0261.qzp");
}

// Row 4: portrait groups 0-2 and picture 0. Its script idles until the selection is set,
// then is done and runs to its end (the task frees itself before the scene's release).
const char kAdvScript[] = R"(
.header 1, 16, 32
    ui.cell #3
poll:
    wait 1
    scene.takesel
    i.jz r3, poll
    game.title
    scene.done
    end
)";

// The buttons are held from before the scene exists, so the speed checks show that loading ignores
// them and that only the running script is sped up.
TEST_F(ScenesTest, AdventureRegistersPortraitsInTableOrderAndFastForwardsOnlyWhileItsScriptRuns)
{
    for (int g = 0; g < 3; ++g) {
        std::vector<QZPack::Entry> entries;
        char path[128];
        for (int n = 0; n < ADV_GetPortraitCount(g); ++n) {
            entries.push_back({ADV_GetPortraitTexture(g, n, path, sizeof(path)), Dds(0xff808080)});
        }
        // The script travels in the first portrait group's pack, which row 4 loads anyway.
        if (g == 0) {
            entries.push_back({ADV_GetScript(4), Script(kAdvScript)});
        }
        Pack(ADV_GetPortraitPack(g), entries);
    }
    char picture[128];
    Pack(ADV_GetPicturePack(0), {{ADV_GetPictureTexture(0, picture, sizeof(picture)), Png(0xff204060)}});

    // Held skip buttons after the first story clear.
    SYSTEMDATA_GetStatistics()->unlockFlags = STATISTICS_UNLOCK_STORY_CLEARED;
    Buttons().hold = 0x3000000;
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    GCtrl::GetInstance()->mAdvNumber = 4;
    GCtrl::GetInstance()->mNextScene = GCTRL_SCENE_ADVENTURE;
    // Taken before the scene starts; one frame later the accumulator must have grown although the
    // scene is still loading.
    const float playStart = SAVEDATA_GetCurrent()->frameAccumulator;
    const size_t mark = TestLog::Mark();
    Adv* adv = new (QZL::Memory::AREA_TYPE_APP) Adv();
    manager->AddProcess(adv, nullptr);
    Frame();
    // Step 1 is loading here and step 2 the running script.
    EXPECT_EQ(adv->GetStep(), 1);
    EXPECT_EQ(time->GetSpeed(), 1.0f);
    EXPECT_GT(SAVEDATA_GetCurrent()->frameAccumulator, playStart);
    for (int i = 0; i < 5000 && adv->GetStep() == 1; ++i) {
        Frame();
        usleep(1000);
    }
    ASSERT_EQ(adv->GetStep(), 2);
    EXPECT_NE(TestLog::Since(mark).find("LoadingTime ... "), std::string::npos);

    // Slots in table order: the nine heroine portraits first, then groups 1 and 2, then the picture.
    const char* expected[] = {"NIVELLA_STD", "NIVELLA_LAUGH", "NIVELLA_QUESTION", "NIVELLA_SURPRISE", "NIVELLA_YAWN",
                              "NIVELLA_ANGRY", "NIVELLA_CRY", "NIVELLA_CRYSTOP", "NIVELLA_SMILE", "RYSTIN_STD",
                              "RYSTIN_SERIOUS", "RYSTIN_TENSION", "RYSTIN_SMILE", "RYSTIN_SURPRISE", "RYSTIN_THROUGH",
                              "RYSTIN_NOSEBLEED", "SHYNIE_STD", "SHYNIE_SURPRISE", "SHYNIE_DOUBT", "SHYNIE_ANGRY",
                              "SHYNIE_PUZZLE", "SHYNIE_RELIEVE", "ADVBGFOREST"};
    // 9 + 7 + 6 portraits and 1 picture make 23. ASSERT, because the loop below reads through each
    // slot's pointer.
    ASSERT_EQ(PoolCount(), 23);
    for (int slot = 0; slot < 23; ++slot) {
        ASSERT_NE(COMMONDATA_GetPoolTexture(slot), nullptr);
        EXPECT_EQ(COMMONDATA_GetPoolTexture(slot)->id, IdOf(expected[slot])) << slot;
    }

    // Step 2 was only just reached, so one more frame is needed before the buttons take effect.
    Frame();
    EXPECT_EQ(time->GetSpeed(), 4.0f);
    Buttons().hold = 0;
    Frame();
    EXPECT_EQ(time->GetSpeed(), 1.0f);
    // Held again so that the scene ends at speed 4; otherwise the return to 1 checked after the
    // release would prove nothing.
    Buttons().hold = 0x3000000;
    Frame();
    EXPECT_EQ(time->GetSpeed(), 4.0f);

    // A selection other than zero lets the script leave its poll loop. Its task then ends by
    // itself, so the release has to cope with a task that is already gone.
    SUBSCENE_SetSelection(1);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(time->GetSpeed(), 1.0f);
    EXPECT_EQ(GCtrl::GetInstance()->mNextScene, GCTRL_SCENE_TITLE);
    ExpectNothingLeft();
    for (int g = 0; g < 3; ++g) {
        EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path(ADV_GetPortraitPack(g)))) << g;
    }
    EXPECT_FALSE(QZL::IO::FileManager::IsExist(QZL::Path(ADV_GetPicturePack(0))));
}

TEST_F(ScenesTest, AdventureBeforeTheStoryClearAndBeyondTheTable)
{
    // Row 1 loads nothing; before the first story clear the skip buttons leave the speed alone.
    Pack("data/0099.qzp", {{ADV_GetScript(1), Script(kAdvScript)}});
    // Row 1 has both masks at zero, so the scene loads no pack that could carry its script; the
    // script has to be readable beforehand.
    ASSERT_NE(QZL::IO::FileManager::Load(QZL::Path("data/0099.qzp"), true), 0u);
    Buttons().hold = 0x3000000;
    QZL::GameTime* time = QZL::GameTime::GetInstance();
    // 0.5 is neither the normal speed nor the fast one, so both a stray reset and a stray
    // fast-forward would show.
    time->SetSpeed(0, 0.5f);
    GCtrl::GetInstance()->mAdvNumber = 1;
    Adv* adv = new (QZL::Memory::AREA_TYPE_APP) Adv();
    manager->AddProcess(adv, nullptr);
    Frame(3);
    EXPECT_EQ(adv->GetStep(), 2);
    EXPECT_EQ(PoolCount(), 0);
    EXPECT_EQ(time->GetSpeed(), 0.5f);
    SUBSCENE_SetSelection(1);
    ASSERT_TRUE(RunToEnd());
    // The release sets the speed to 1 even when the scene never changed it.
    EXPECT_EQ(time->GetSpeed(), 1.0f);

    // Number 40: a warning, nothing loaded, and the title next.
    const size_t mark = TestLog::Mark();
    // The last row is 18, so 40 is well outside the table.
    GCtrl::GetInstance()->mAdvNumber = 40;
    GCtrl::GetInstance()->mNextScene = GCTRL_SCENE_ADVENTURE;
    manager->AddProcess(new (QZL::Memory::AREA_TYPE_APP) Adv(), nullptr);
    // Read before the first frame: adding the scene must not have queued a load.
    EXPECT_EQ(QZL::IO::FileManager::GetRequestCount(), 0u);
    // One frame is enough, since Frame removes ended processes right after updating them.
    Frame();
    EXPECT_EQ(manager->GetCount(), 0u);
    EXPECT_EQ(GCtrl::GetInstance()->mNextScene, GCTRL_SCENE_TITLE);
    EXPECT_NE(TestLog::Since(mark).find("WARNING アドベンチャー番号が範囲外 (40)"), std::string::npos);
    ExpectNothingLeft();
}

}  // namespace
