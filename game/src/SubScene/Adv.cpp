/*
 * Plays one story scene chosen by a row number: the row's bit masks name the packs to load and the
 * textures to register, and its path names the script to run. Init reads the row from GCtrl and
 * requests the packs; Update then moves mStep through clear, load, run and end, waiting for the
 * file manager before it touches textures or the script. Release undoes this with the same masks,
 * so mRow must not change in between. The free ADV_ functions give range-checked access to the
 * same constant tables.
 */
#include "SubScene/Adv.h"

#include <cstdio>

#include "CommonData/CommonData.h"
#include "Config/SaveData.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "Graphics/QZLInterface.h"
#include "Graphics/Renderer/QZLRenderer.h"
#include "IO/QZLFileManager.h"
#include "QZS/QZS.h"
#include "Sound/QZLSound.h"
#include "SubScene/SubScene.h"
#include "Utility/QZLGameTime.h"
#include "win/WinKernel.h"

namespace {

// Bit g of portraits selects kPortraits[g]; bit p of pictures selects entry p of both kPictures
// and kPicturePacks. Reordering those tables therefore changes what every row loads.
struct AdvRow {
    const char* label;
    const char* script;
    uint32_t portraits;
    uint32_t pictures;
};

// Row 6, for example, has portraits 0x26 (bits 1, 2 and 5) and pictures 0x4 (bit 2), so it loads
// packs 0201, 0202, 0205 and 0252. The row number is the index here, so a new row in the middle
// shifts the ones after it.
const AdvRow kRows[ADV_ROW_NUM] = {
    {"インターミッションテスト", "data/script/adv/intermission.qzs", 0x0, 0x0},
    {"scene0-0「テスト」", "data/script/adv/adv0000.qzs", 0x0, 0x0},
    {"scene1-1「プロローグ」", "data/script/adv/adv0101.qzs", 0x1, 0x1},
    {"scene1-2「初戦を終えて ～長老樹」", "data/script/adv/adv0102.qzs", 0x1, 0x2},
    {"scene2-2「リスティンとシャイニー ～リタの森」", "data/script/adv/adv0202.qzs", 0x7, 0x1},
    {"scene2-3「アムルの石？ ～長老樹」", "data/script/adv/adv0203.qzs", 0x1, 0x2},
    {"scene2-4「ヴァスカー王激怒 ～ダルカ王国」", "data/script/adv/adv0204.qzs", 0x26, 0x4},
    {"scene2-5「ラーフ博士 ～ダルカ王国通路」", "data/script/adv/adv0205.qzs", 0x12, 0x8},
    {"scene3-3「リタとリスティン ～長老樹」", "data/script/adv/adv0303.qzs", 0x3, 0x2},
    {"scene4-1「シャイニー ～ダルカ王国通路」", "data/script/adv/adv0401.qzs", 0x14, 0x8},
    {"scene4-3「プラム ～ダルカ王国」", "data/script/adv/adv0403.qzs", 0x1e, 0x20},
    {"scene5-3「ヴァスカー王歓喜 ～ダルカ王国」", "data/script/adv/adv0503.qzs", 0x30, 0x4},
    {"scene5-4「長老樹亡き ～リタの森」", "data/script/adv/adv0504.qzs", 0x3, 0x1},
    {"scene5-5「石に取り込まれるプラム ～ダルカ王国保管庫」", "data/script/adv/adv0505.qzs", 0x8, 0x40},
    {"scene6-1「ダルカ王国へ ～ダルカ王国近郊」", "data/script/adv/adv0601.qzs", 0x3, 0x80},
    {"scene6-2「プラムを止めに ～ダルカ王国」", "data/script/adv/adv0602.qzs", 0x17, 0x110},
    {"scene6-3「プラムの中へ ～ダルカ王国」", "data/script/adv/adv0603.qzs", 0x1, 0x300},
    {"scene7-1「エピローグ ～ダルカ王国」", "data/script/adv/adv0701.qzs", 0x22, 0x405},
    {"ガーディアンモード「エンディング」", "data/script/adv/advgded.qzs", 0x5f, 0x801},
};

// Equals the largest group, the nine textures of group 0; a longer group needs this raised.
enum { PORTRAIT_MAX = 9 };

// Only the first count names are set; the remaining slots are null and must not be formatted into
// a path, so count has to match the list.
struct PortraitGroup {
    const char* pack;
    int count;
    const char* names[PORTRAIT_MAX];
};

const PortraitGroup kPortraits[ADV_PORTRAIT_GROUP_NUM] = {
    {"data/0200.qzp",
     9,
     {"Nivella_Std", "Nivella_Laugh", "Nivella_Question", "Nivella_Surprise", "Nivella_Yawn", "Nivella_Angry",
      "Nivella_Cry", "Nivella_CryStop", "Nivella_Smile"}},
    {"data/0201.qzp",
     7,
     {"Rystin_Std", "Rystin_Serious", "Rystin_Tension", "Rystin_Smile", "Rystin_Surprise", "Rystin_Through",
      "Rystin_Nosebleed"}},
    {"data/0202.qzp",
     6,
     {"Shynie_Std", "Shynie_Surprise", "Shynie_Doubt", "Shynie_Angry", "Shynie_Puzzle", "Shynie_Relieve"}},
    {"data/0203.qzp", 2, {"Plum_Std", "Plum_Pain"}},
    {"data/0204.qzp", 3, {"Rahu_Std", "Rahu_Surprise", "Rahu_Angry"}},
    {"data/0205.qzp", 3, {"Vasker_Std", "Vasker_Angry", "Vasker_Puzzle"}},
    {"data/0206.qzp", 1, {"DarkNivella_Std"}},
};

const char* const kPictures[ADV_PICTURE_NUM] = {
    "AdvBgForest",      "AdvBgRita",      "AdvBgDarcaAudience", "AdvBgDarcaPass",
    "AdvBgDarcaPass2",  "AdvBgDarcaRoom", "AdvBgDarcaRoom2",    "AdvBgHill",
    "AdvBgMonsterPlum", "AdvBgMonsterPlum2", "AdvBgEDRita",     "AdvBgEDGuardian",
};

// Runs parallel to kPictures: the pack at index p goes with the texture name at index p, so both
// lists must be extended together.
const char* const kPicturePacks[ADV_PICTURE_NUM] = {
    "data/0250.qzp", "data/0251.qzp", "data/0252.qzp", "data/0253.qzp", "data/0254.qzp", "data/0255.qzp",
    "data/0256.qzp", "data/0257.qzp", "data/0258.qzp", "data/0259.qzp", "data/0260.qzp", "data/0261.qzp",
};

const float kSkipFactor = 4.0f;
const int kFadeFrames = 30;
const uint32_t kKeepBgm = 0x1;
const int kScriptMarker = 0;

// mStep also takes the value STEP_END + 1, which has no name here: it falls to the default case of
// Update and means that End has already been called.
enum { STEP_CLEAR = 0, STEP_LOAD = 1, STEP_RUN = 2, STEP_END = 3 };

// Every pack of the row's masks, portrait groups first, in bit order.
template <typename F>
void EachPack(uint32_t portraits, uint32_t pictures, F function)
{
    for (int g = 0; g < ADV_PORTRAIT_GROUP_NUM; ++g) {
        if (portraits & (1u << g)) {
            function(kPortraits[g].pack);
        }
    }
    for (int p = 0; p < ADV_PICTURE_NUM; ++p) {
        if (pictures & (1u << p)) {
            function(kPicturePacks[p]);
        }
    }
}

void RegisterTexture(const char* path)
{
    COMMONDATA_RegisterPoolTexture(path);
}

void UnloadTexture(const char* path)
{
    COMMONDATA_UnloadPoolTexture(path);
}

}  // namespace

const char* ADV_GetLabel(int row)
{
    return row >= 0 && row < ADV_ROW_NUM ? kRows[row].label : "----";
}

const char* ADV_GetScript(int row)
{
    return row >= 0 && row < ADV_ROW_NUM ? kRows[row].script : nullptr;
}

// A result of 0 does not prove that the row is out of range, since rows 0 and 1 have empty masks
// too.
uint32_t ADV_GetPortraitMask(int row)
{
    return row >= 0 && row < ADV_ROW_NUM ? kRows[row].portraits : 0;
}

uint32_t ADV_GetPictureMask(int row)
{
    return row >= 0 && row < ADV_ROW_NUM ? kRows[row].pictures : 0;
}

const char* ADV_GetPortraitPack(int group)
{
    return group >= 0 && group < ADV_PORTRAIT_GROUP_NUM ? kPortraits[group].pack : nullptr;
}

int ADV_GetPortraitCount(int group)
{
    return group >= 0 && group < ADV_PORTRAIT_GROUP_NUM ? kPortraits[group].count : 0;
}

const char* ADV_GetPortraitTexture(int group, int n, char* path, size_t size)
{
    // This also covers a bad group: its count is 0, so no n passes. On null the buffer is left
    // untouched.
    if (n < 0 || n >= ADV_GetPortraitCount(group)) {
        return nullptr;
    }
    // snprintf cuts a path that does not fit in size, and the cut path is still returned.
    snprintf(path, size, "data/texture/chrfg_nmip/%s.dds", kPortraits[group].names[n]);
    return path;
}

const char* ADV_GetPicturePack(int picture)
{
    return picture >= 0 && picture < ADV_PICTURE_NUM ? kPicturePacks[picture] : nullptr;
}

const char* ADV_GetPictureTexture(int picture, char* path, size_t size)
{
    if (picture < 0 || picture >= ADV_PICTURE_NUM) {
        return nullptr;
    }
    snprintf(path, size, "data/texture/advbg_nmip/%s.png", kPictures[picture]);
    return path;
}

// Only the constructor sets mStep back to the first step; Init and Release leave it alone.
Adv::Adv() : QZL::Process(""), mStep(0), mRow(0), mpScript{}, mRegistered(0), mLoadStart(0) {}

Adv::~Adv() {}

void Adv::Init()
{
    GCtrl* gctrl = GCtrl::GetInstance();
    // Without a GCtrl the scene falls back to row 0.
    mRow = gctrl ? gctrl->mAdvNumber : 0;
    // Taken before the packs are requested, so the time logged in STEP_LOAD covers the whole wait.
    mLoadStart = GLDX_ReadCounter();
    if (!ValidRow()) {
        QZL::Logger::Print("Adv::Init: WARNING アドベンチャー番号が範囲外 (%d)\n", mRow);
        return;
    }
    EachPack(kRows[mRow].portraits, kRows[mRow].pictures,
             [](const char* pack) { QZL::IO::FileManager::Load(QZL::Path(pack), false); });
}

// The function gets a pointer to one local buffer that is overwritten for the next texture, so it
// must use or copy the path before it returns.
void Adv::EachTexture(void (*function)(const char* path)) const
{
    if (!ValidRow()) {
        return;
    }
    char path[128];
    for (int g = 0; g < ADV_PORTRAIT_GROUP_NUM; ++g) {
        if (kRows[mRow].portraits & (1u << g)) {
            for (int n = 0; n < kPortraits[g].count; ++n) {
                function(ADV_GetPortraitTexture(g, n, path, sizeof(path)));
            }
        }
    }
    for (int p = 0; p < ADV_PICTURE_NUM; ++p) {
        if (kRows[mRow].pictures & (1u << p)) {
            function(ADV_GetPictureTexture(p, path, sizeof(path)));
        }
    }
}

void Adv::Update(float)
{
    switch (mStep) {
    case STEP_CLEAR:
        // A row beyond the table has nothing to show: back to the title, so that the root does
        // not create this scene again every frame.
        if (!ValidRow()) {
            if (GCtrl* gctrl = GCtrl::GetInstance()) {
                gctrl->mNextScene = GCTRL_SCENE_TITLE;
            }
            // Skips past STEP_END so that End is called once and later updates do nothing but
            // count play time.
            mStep = STEP_END + 1;
            End();
            break;
        }
        SUBSCENE_Clear();
        if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
            renderer->fadeColorTo(0, 0);
        }
        mStep = STEP_LOAD;
        break;
    case STEP_LOAD: {
        // The break leaves only the switch, so a frame spent waiting still counts as play time.
        if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
            break;
        }
        int64_t now = 0;
        now = GLDX_ReadCounter();
        const int64_t frequency = GLDX_GetTimerFrequency();
        // Counter ticks become milliseconds here and seconds in the log: 25,000,000 ticks at
        // 10,000,000 per second give 2500 ms, logged as 2.50. A frequency of 0 gives 0 instead of
        // a division by zero.
        const float milliseconds =
            frequency > 0 ? static_cast<float>(static_cast<double>(now - mLoadStart) * 1000.0 / static_cast<double>(frequency))
                          : 0.0f;
        QZL::Logger::Log("LoadingTime ... %.2f sec", static_cast<double>(milliseconds / 1000.0f));
        // Textures are registered before the script task starts and before the fade begins, so
        // neither runs ahead of them.
        if (!mRegistered) {
            EachTexture(RegisterTexture);
            mRegistered = 1;
        }
        SUBSCENE_StartScriptTask(&mpScript, kRows[mRow].script, kScriptMarker);
        if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
            renderer->fadeColor(kFadeFrames, 0, 0xffffff);
        }
        mStep = STEP_RUN;
        break;
    }
    case STEP_RUN:
        GCtrl::SetSkipSpeed(kSkipFactor);
        if (!SUBSCENE_IsRunning()) {
            mStep = STEP_END;
        }
        break;
    case STEP_END:
        End();
        // Leaves STEP_END so that the next update does not call End again.
        ++mStep;
        break;
    default:
        break;
    }
    SAVEDATA_AddPlayTime();
}

void Adv::Release()
{
    // STEP_RUN sets a skip speed every frame and STEP_END does not undo it, so the speed goes back
    // to 1.0 here.
    QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
    TSK_Broadcast(0x80000, 0, nullptr);
    TSK_Broadcast(0x100, 0, nullptr);
    QZLIF_DeleteAll();
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->stopAll(0, kKeepBgm);
        sound->stopAll(kFadeFrames, 0);
    }
    // The script task is released before the textures, and the textures before the packs, the
    // reverse of the order in which they were set up.
    SUBSCENE_ReleaseScriptTask(&mpScript);
    mRegistered = 0;
    EachTexture(UnloadTexture);
    // EachPack is handed kRows[mRow] directly, so the row is checked here; EachTexture does that
    // check itself.
    if (ValidRow()) {
        EachPack(kRows[mRow].portraits, kRows[mRow].pictures,
                 [](const char* pack) { QZL::IO::FileManager::ReleaseByName(QZL::Path(pack)); });
    }
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->purgeDrawLists(0);
    }
    QZL::IO::FileManager::CancelAll();
}

void Adv::Resume() {}

void Adv::Draw() {}
