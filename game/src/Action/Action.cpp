// The battle scene. Next-stage preparation never drops reserve kinds: the scene keeps its whole
// reserve until it ends and only loads the resources of the next stage's kinds.
#include "Action/Action.h"

#include <cstdio>
#include <cstring>

#include "Action/ActCamera.h"
#include "Action/ActScore.h"
#include "Action/ActionCtrl.h"
#include "Action/Juwel.h"
#include "Action/Shot/Shot.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "Action/Chr/ChrStatus.h"
#include "Action/Stage/StageObject.h"
#include "Camera/QZLCamera.h"
#include "CommonData/Achievement.h"
#include "CommonData/CommonData.h"
#include "Config/SaveData.h"
#include "Config/SystemData.h"
#include "Debug/QZLDataFault.h"
#include "Debug/QZLLogger.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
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

// The usual round is BEGIN, GENERATOR, BATTLE, END and back to BEGIN for the next stage. LOAD runs
// once per scene. LEAVE clears up after an abort, a continue or a retreat and goes to INTERMISSION
// or BEGIN; FINISH ends the scene.
enum {
    STATE_LOAD = 0,
    STATE_INTERMISSION = 1,
    STATE_BEGIN = 2,
    STATE_GENERATOR = 3,
    STATE_BATTLE = 4,
    STATE_END = 5,
    STATE_LEAVE = 6,
    STATE_FINISH = 7,
};

// Values of the controller's mResult that UpdateEnd tells apart. After a battle that was not lost,
// anything else means going on to the next stage.
const int32_t kResultContinue = 10;
const int32_t kResultRetreat = 11;
const uint32_t kOpaqueWhite = 0xFFFFFFFFu;
const uint32_t kFadeBlack = 0x000000u;
const uint32_t kFadeWhite = 0xFFFFFFu;
const int kScriptMarker = 0;
const int kUiMarker = 25;
const int kCoverMarker = 26;
const int kMoveMarker = 4;
const int kPostMarker = 6;
const int kPlayerPad = 0;
const int kEnemyPad = 1;
// Set on the characters while loading and when a battle is over, and cleared when the generator
// script starts, so the bits are off only around the battle itself.
const int kChrFlagWord = 3;
const uint32_t kChrFlagBits = 3;
const uint32_t kSceneMessage = 0x80000;
const int32_t kContinueAward = 15;
const uint32_t kCellBattleInterface = 0x1;  // second flag word: hidden while flag 0x10 is set

const char kUiScript[] = "data/script/ui/action/uiemitter.qzs";
const char kIntermissionScript[] = "data/script/adv/intermission.qzs";
const char kActTable[] = "data/script/action/acttable.qzs";
const char kLoseDemoFormat[] = "data/script/demo/end/demoe%04d.qzs";

// The row numbered -1 must stay last in each demo table: it stops the search and supplies the demo
// for stages without a row. Stage 7 is not listed here, so it gets demos0001.
const ACTION_DEMO_ROW_T kStoryBegin[] = {
    {1, "data/script/demo/start/demos0101.qzs"},  {4, "data/script/demo/start/demos0104.qzs"},
    {5, "data/script/demo/start/demos0105.qzs"},  {6, "data/script/demo/start/demos0106.qzs"},
    {10, "data/script/demo/start/demos0110.qzs"}, {11, "data/script/demo/start/demos0111.qzs"},
    {15, "data/script/demo/start/demos0115.qzs"}, {16, "data/script/demo/start/demos0116.qzs"},
    {20, "data/script/demo/start/demos0120.qzs"}, {21, "data/script/demo/start/demos0121.qzs"},
    {22, "data/script/demo/start/demos0002.qzs"}, {23, "data/script/demo/start/demos0002.qzs"},
    {24, "data/script/demo/start/demos0002.qzs"}, {25, "data/script/demo/start/demos0125.qzs"},
    {-1, "data/script/demo/start/demos0001.qzs"},
};
const ACTION_DEMO_ROW_T kStoryEnd[] = {
    {1, "data/script/demo/end/demoe0101.qzs"},  {5, "data/script/demo/end/demoe0105.qzs"},
    {10, "data/script/demo/end/demoe0110.qzs"}, {15, "data/script/demo/end/demoe0115.qzs"},
    {20, "data/script/demo/end/demoe0120.qzs"}, {24, "data/script/demo/end/demoe0124.qzs"},
    {25, "data/script/demo/end/demoe0125.qzs"}, {-1, "data/script/demo/end/demoe0000.qzs"},
};
const ACTION_DEMO_ROW_T kGuardianBegin[] = {
    {1, "data/script/demo/start/demos0201.qzs"},
    {99, "data/script/demo/start/demos0299.qzs"},
    {-1, "data/script/demo/start/demos0001.qzs"},
};
const ACTION_DEMO_ROW_T kGuardianEnd[] = {
    {-1, "data/script/demo/end/demoe0200.qzs"},
};

// Indexed by the ACTION_DEMO_* constants, so the order here has to match theirs.
const ACTION_DEMO_ROW_T* const kDemoTables[4] = {kStoryBegin, kStoryEnd, kGuardianBegin, kGuardianEnd};

// Characters made per kind, indexed by kind. Kind 0 has none, so a stage mask that names it adds
// no enemy.
const int32_t kReserve[ACTION_KIND_NUM] = {0, 1, 8, 8, 8, 8, 5, 5, 5, 5, 6, 6, 1, 3, 5, 2, 1, 1, 1, 1, 1};

// A character's floor-effect table and the surface attribute under it, for the effects.
const int32_t* ChrFloorEffects(const void* chr, int32_t* floorAttr)
{
    const _CHR_T* c = static_cast<const _CHR_T*>(chr);
    *floorAttr = c->floorAttr;
    return c->pFloorEffectTable.Get();
}

// Battle-interface cells stay out of the draw lists while the scene hides the interface.
int CellHook(_QZLIF_CELL_T* cell)
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    return (cell->userFlags & kCellBattleInterface) && action && (action->mFlags & ACTCTRL_FLAG_ENTERED) ? 1 : 0;
}

void Fade(int frames, uint32_t from, uint32_t to)
{
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->fadeColor(frames, from, to);
    }
}

void StopSounds(int frames, uint32_t keep)
{
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->stopAll(frames, keep);
    }
}

_GLCAM_T* Camera0()
{
    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    return renderer ? renderer->getCamera(0) : nullptr;
}

// The demo tables of a game mode: story unless guardian.
int BeginTable(int32_t mode)
{
    return mode == GCTRL_MODE_GUARDIAN ? ACTION_DEMO_GUARDIAN_BEGIN : ACTION_DEMO_STORY_BEGIN;
}
int EndTable(int32_t mode)
{
    return mode == GCTRL_MODE_GUARDIAN ? ACTION_DEMO_GUARDIAN_END : ACTION_DEMO_STORY_END;
}

}  // namespace

const ACTION_DEMO_ROW_T* ACTION_FindDemo(int table, int32_t stageNumber)
{
    if (table < 0 || table > ACTION_DEMO_GUARDIAN_END) {
        return nullptr;
    }
    const ACTION_DEMO_ROW_T* row = kDemoTables[table];
    // The negative number of the last row ends the loop, so a valid table gives a row for any
    // stage number. Asking for -1 matches no earlier row and picks the default directly.
    while (row->number >= 0 && row->number != stageNumber) {
        ++row;
    }
    return row;
}

// The tests run from special to general: practice wins over any number, then numbers outside the
// mode's range get the test or dummy script. Story files are named by stage number, guardian files
// by stage level: story stage 7 gives gen_st007, while a guardian stage of level 4 gives gen_gd004
// whatever its number.
void ACTION_GetGeneratorPath(char* out, size_t size, int32_t mode, int32_t stageNumber, bool practice)
{
    const int32_t last = mode == GCTRL_MODE_GUARDIAN ? 99 : 25;
    if (practice) {
        snprintf(out, size, "data/script/generator/gen_practice.qzs");
    } else if (stageNumber < 1) {
        snprintf(out, size, "data/script/generator/gen_test.qzs");
    } else if (stageNumber > last) {
        snprintf(out, size, "data/script/generator/gen_dummy.qzs");
    } else if (mode == GCTRL_MODE_GUARDIAN) {
        const ActionCtrl* action = ActionCtrl::GetInstance();
        const int32_t level = action ? action->GetStageLevel(stageNumber) : 0;
        snprintf(out, size, "data/script/generator/guardian/gen_gd%03d.qzs", level);
    } else {
        snprintf(out, size, "data/script/generator/story/gen_st%03d.qzs", stageNumber);
    }
}

int32_t ACTION_GetReserveCount(int32_t kind)
{
    return kind >= 0 && kind < ACTION_KIND_NUM ? kReserve[kind] : 0;
}

Action::Action()
    : QZL::Process(""),
      mBegun(false),
      mStateFrames(0),
      mUiScript(nullptr),
      mBeginScript{},
      mBeginRow(nullptr),
      mEndScript{},
      mEndRow(nullptr),
      mLoseDemo(false),
      mGeneratorScript{},
      mPrepareStep(0),
      mIntermissionScript{},
      mIntermissionCover(nullptr),
      mLoadStart(0)
{
    memset(&mMoveTask, 0, sizeof(mMoveTask));
    memset(&mPostTask, 0, sizeof(mPostTask));
    memset(&mStage, 0, sizeof(mStage));
    mGeneratorPath[0] = '\0';
}

Action::~Action() {}

void Action::Init()
{
    GCtrl* gctrl = GCtrl::GetInstance();
    ActionCtrl* action = ActionCtrl::GetInstance();

    // A start level rebuilds the save from nothing by adding the experience between neighbouring
    // levels one step at a time; level 3 takes three calls. It is zeroed afterwards so that the
    // next Init does not wipe the save again.
    if (gctrl->mStartLevel > 0) {
        SAVEDATA_Reset();
        for (int32_t level = 1; level <= gctrl->mStartLevel; ++level) {
            SAVEDATA_AddExperience(SAVEDATA_GetLevelExp(static_cast<uint32_t>(level)) -
                                       SAVEDATA_GetLevelExp(static_cast<uint32_t>(level - 1)),
                                   nullptr);
        }
        gctrl->mStartLevel = 0;
    }
    if (gctrl->mDebugFlags & 1) {
        SKILL_SetAllMax();
    }

    action->Reset();
    action->mFlags |= ACTCTRL_FLAG_ENTERED;
    GCTRL_ClearFlags(1);

    SHOT_Clear();
    JUWEL_Init();
    STGOBJ_Init();
    STAGE_Init(&mStage);
    QZLIF_SetHook(CellHook);
    EFT_SetChrFloorEffectSource(ChrFloorEffects);

    gctrl->mNextScene = GCTRL_SCENE_ACTION;
    action->mState = STATE_LOAD;
    mBegun = false;
    CHR_TableInit();
    // The stage index comes from scripts: one outside the stage table cannot be played.
    if (gctrl->mStageIndex < 1 || gctrl->mStageIndex >= STAGE_INDEX_NUM) {
        QZL::Logger::Error("Action::Init: ステージ番号が不正[%d]", gctrl->mStageIndex);
    }
    action->mStageIndex = gctrl->mStageIndex;
    action->mStageNumber = gctrl->mStageNumber;
    action->mStage = &mStage;
    mStateFrames = 0;
    mUiScript = nullptr;
    mBeginScript = mEndScript = mGeneratorScript = mIntermissionScript = SUBSCENE_SCRIPT_T{};
    mBeginRow = mEndRow = nullptr;
    mLoseDemo = false;
    mGeneratorPath[0] = '\0';
    mPrepareStep = 0;
    mIntermissionCover = nullptr;

    if (_GLCAM_T* camera = Camera0()) {
        GLCAM_Init(camera);
        GLCAM_SetMode(camera, GLCAM_MODE_AUTO, 1);
        ACTCAMERA_Init();
        ACTCAMERA_SetMode(camera, ACTCAMERA_MODE_FOLLOW);
    }

    QZL::Logger::Log("ステージロード開始[%s]...", STAGE_GetDispName(action->mStageIndex));
    // The stage pack, the act table and the character resources are all asked for in Init.
    // UpdateLoad then holds the scene until the file manager is idle, before it creates anything
    // from them.
    QZL::IO::FileManager::Load(QZL::Path(STAGE_GetPackName(action->mStageIndex)), false);
    action->LoadActTable(kActTable);
    CHRRESOURCE_Load(gctrl->mPlayerKind);
    const uint32_t mask = action->GetStageChrMask(action->mStageNumber);
    for (int32_t kind = 0; kind < ACTION_KIND_NUM; ++kind) {
        // One bit per kind: a mask of 0x6 loads kinds 1 and 2.
        if (mask & (1u << kind)) {
            CHRRESOURCE_Load(kind);
        }
    }

    QZL::Renderer* renderer = QZL::Renderer::getInstance();
    // Skipped when the fade is already heading for this colour, so that it is not started a second
    // time.
    if (renderer && renderer->getFadeTarget() != kOpaqueWhite) {
        renderer->fadeColorTo(30, kOpaqueWhite);
    }
    mLoadStart = GLDX_ReadCounter();
}

// Clears the result and the frame count along with the switch. Callers that need mResult must read
// it first. mWait is not touched, so a state that waits for a script needs it set separately.
void Action::ChangeState(int32_t state)
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    action->mState = state;
    action->mResult = 0;
    mStateFrames = 0;
}

void Action::Update(float)
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    GCtrl* gctrl = GCtrl::GetInstance();
    // The state is copied before its handler runs, so that the end of the update can tell whether
    // the handler changed it.
    const int32_t state = action->mState;
    switch (state) {
    case STATE_LOAD: UpdateLoad(); break;
    case STATE_INTERMISSION: UpdateIntermission(); break;
    case STATE_BEGIN: UpdateBegin(); break;
    case STATE_GENERATOR: UpdateGeneratorChoice(); break;
    case STATE_BATTLE: UpdateBattle(); break;
    case STATE_END: UpdateEnd(); break;
    case STATE_LEAVE: UpdateLeave(); break;
    case STATE_FINISH:
        SAVEDATA_CapturePlayer();
        End();
        break;
    default: break;
    }

    // The two rates multiply: an effect speed of 0.5 during a finish scale of 0.5 plays effects at
    // a quarter speed.
    EFT_SetTimeScale(action->mEffectSpeed.GetCurrent() * action->GetFinishTimeScale());
    COMMONDATA_SetSoundListenerOffset(1);
    // Tested after the handler, whatever the state, so leaving for the title overrides the next
    // scene the handler may have left in place.
    if (action->mFlags & ACTCTRL_FLAG_TO_TITLE) {
        // No pause once the scene leaves: the battle goes away at the next frame.
        GCTRL_ClearFlags(GCTRL_FLAG_PAUSE_ALLOWED);
        SUBSCENE_SetSelection(1);
        gctrl->mNextScene = GCTRL_SCENE_TITLE;
        End();
    }
    // Counts only updates that stayed in the same state. A handler that has just been switched to
    // therefore sees 0 on its first run, which UpdateIntermission uses to do its setup once.
    if (action->mState == state) {
        ++mStateFrames;
    }
    SAVEDATA_AddPlayTime();
}

void Action::UpdateLoad()
{
    if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE) {
        return;
    }
    int64_t now = 0;
    now = GLDX_ReadCounter();
    const int64_t frequency = GLDX_GetTimerFrequency();
    // A timer frequency of zero would divide by zero, so the time is then logged as 0.
    const double seconds = frequency > 0 ? static_cast<double>(now - mLoadStart) / static_cast<double>(frequency) : 0.0;
    QZL::Logger::Log("Loading [Action]... %.2f sec", seconds);

    ActionCtrl* action = ActionCtrl::GetInstance();
    ActSetupChr setup;
    setup.mKind = GCtrl::GetInstance()->mPlayerKind;
    setup.mGroup = 0;
    setup.mValue = 0;
    // The player is the first character the scene makes and is looked up later as slot 0. Creation
    // can fail, which is why those lookups test for null. Characters in mCharacters are deleted by
    // Release.
    if (_CHR_T* player = CHR_Create(kPlayerPad, &setup)) {
        CHR_Init(player);
        mCharacters.push_back(player);
    }
    // The task records are members of this object, linked into the task list by address. They have
    // to be unlinked in Release before the scene goes away.
    TSK_InsertAfter(TSK_GetMarker(kMoveMarker), &mMoveTask, CHR_MoveTask);
    TSK_InsertAfter(TSK_GetMarker(kPostMarker), &mPostTask, CHR_PostTask);
    STAGE_Load(&mStage, action->GetStageIndex(-1));
    mUiScript = QZS_ReqLoadNext(kUiScript, kUiMarker);
    Fade(90, kFadeBlack, kFadeWhite);
    CHR_GroupSetFlag(-1, kChrFlagWord, kChrFlagBits);
    // Stage 1 goes straight to its begin demo; a scene entered at any other stage opens with the
    // intermission.
    ChangeState(action->mStageNumber == 1 ? STATE_BEGIN : STATE_INTERMISSION);
}

// The first update starts the script and lays a black cell over the screen. Later ones poll mWait,
// and once it is released the cover fades, the script is dropped and the characters are reset for
// the begin state.
void Action::UpdateIntermission()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (mStateFrames == 0) {
        GCTRL_ClearFlags(1);
        SUBSCENE_StartScriptTask(&mIntermissionScript, kIntermissionScript, kScriptMarker);
        action->mWait = 1;
        action->mFlags |= ACTCTRL_FLAG_ENTERED;
        action->mFlags &= ~ACTCTRL_FLAG_PRACTICE;
        if ((mIntermissionCover = QZLIF_Cell(kCoverMarker)) != nullptr) {
            mIntermissionCover->priority = 64;
            QZLIF_SetSize(mIntermissionCover, 1280.0f, 720.0f);
            const D3DXVECTOR3 centre(480.0f, 360.0f, 0.0f);
            QZLIF_SetPos(mIntermissionCover, &centre);
            QZLIF_SetColor(mIntermissionCover, 0xFF000000u);
        }
        return;
    }
    // Only the low byte holds the state back: a value of 0x100 counts as released.
    if (action->mWait & 0xFF) {
        return;
    }
    if (mIntermissionCover) {
        mIntermissionCover->flags |= QZLIF_FLAG_END_ALPHA;
        NUM_INTERPF_T run = {};
        run.flags = NUM_INTERP_ACTIVE;
        // The fade starts from the cover's present alpha, so there is no jump if it is not fully
        // opaque. The scene gives up its pointer once the run is set, and does not touch the cell
        // afterwards.
        run.from = mIntermissionCover->colour[QZLIF_A][0].current;
        run.to = 0.0f;
        run.duration = 60.0f;
        QZLIF_MoveColorA(mIntermissionCover, &run);
        mIntermissionCover = nullptr;
    }
    SUBSCENE_ReleaseScriptTask(&mIntermissionScript);
    CHR_ResetAll();
    ChangeState(STATE_BEGIN);
}

// Tops up the enemy reserve for the current stage. A kind with even one character in mCharacters
// is skipped whole, so repeated calls add only new kinds: with kind 2 present, a mask of kinds 2
// and 3 creates just the 8 of kind 3.
void Action::CreateReserve()
{
    const uint32_t mask = ActionCtrl::GetInstance()->GetStageChrMask(-1);
    for (int32_t kind = 0; kind < ACTION_KIND_NUM; ++kind) {
        if (!(mask & (1u << kind))) {
            continue;
        }
        bool present = false;
        for (_CHR_T* chr : mCharacters) {
            present = present || chr->kind == kind;
        }
        if (present) {
            continue;
        }
        ActSetupChr setup;
        setup.mKind = kind;
        setup.mGroup = 1;
        setup.mValue = 1;
        // A failed creation is reported and ends the loop only when the kind itself is unusable.
        // Otherwise the loop tries the next one and the reserve simply ends up smaller.
        for (int32_t i = 0; i < kReserve[kind]; ++i) {
            if (_CHR_T* chr = CHR_Create(kEnemyPad, &setup)) {
                chr->statusFlags |= CHR_ST_POOLED;
                mCharacters.push_back(chr);
            } else if (const char* unusable = CHRRESOURCE_FindUnusable(kind)) {
                // A kind the day needs that cannot be made: the day would never end.
                QZL::DataFault(unusable);
                break;
            }
        }
    }
}

void Action::UpdateBegin()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    // These messages go out once per scene; mBegun stays set until the next Init, so later stages
    // skip them.
    if (!mBegun) {
        for (uint32_t code : {4u, 7u, 12u}) {
            TSK_Broadcast(kSceneMessage, code, nullptr);
        }
    }
    CreateReserve();
    if (_CHR_T* player = CHR_GetBySlot(0)) {
        CHRSTATUS_Refill(player);
    }
    ACTSCORE_ResetStage();
    // The backup is taken after the refill and before the battle. UpdateLeave goes back to it when
    // progress is not to be kept.
    SAVEDATA_Backup();
    // The previous battle's generator script is kept through the end and leave states, which
    // release only the demo scripts, and is dropped here.
    SUBSCENE_ReleaseScriptTask(&mGeneratorScript);
    mGeneratorPath[0] = '\0';

    const bool practice = (action->mFlags & ACTCTRL_FLAG_PRACTICE) != 0;
    const int table = BeginTable(GCtrl::GetInstance()->mMode);
    // Practice asks for -1 and so gets the default demo whatever the stage number. BeginTable
    // yields a valid table, so the row is not null.
    mBeginRow = practice ? ACTION_FindDemo(table, -1) : ACTION_FindDemo(table, action->mStageNumber);
    SUBSCENE_StartScriptTask(&mBeginScript, mBeginRow->path, kScriptMarker);
    ChangeState(STATE_GENERATOR);
    mBegun = true;
    // Makes the next state wait for the demo just started. Without it UpdateGeneratorChoice would
    // go on at once and release the demo script.
    action->mWait = 1;
}

void Action::ReleaseDemoScripts()
{
    SUBSCENE_ReleaseScriptTask(&mBeginScript);
    SUBSCENE_ReleaseScriptTask(&mEndScript);
}

// Waits out the begin demo, then starts the script that drives the battle and hands over to
// UpdateBattle.
void Action::UpdateGeneratorChoice()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    GCtrl* gctrl = GCtrl::GetInstance();
    action->UpdateTimeEffects();
    if (action->mWait & 0xFF) {
        return;
    }
    // The battle has to start at normal speed, whatever the demo left behind.
    QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
    GCTRL_SetFlags(1);
    ReleaseDemoScripts();
    // The next scene can change while the demo runs. The battle is then skipped and the scene
    // finishes, before a generator script is started.
    if (gctrl->mNextScene != GCTRL_SCENE_ACTION) {
        ChangeState(STATE_FINISH);
        return;
    }
    const bool practice = (action->mFlags & ACTCTRL_FLAG_PRACTICE) != 0;
    ACTION_GetGeneratorPath(mGeneratorPath, sizeof(mGeneratorPath), gctrl->mMode, action->mStageNumber, practice);
    SUBSCENE_StartScriptTask(&mGeneratorScript, mGeneratorPath, kScriptMarker);
    CHR_GroupClearFlag(-1, kChrFlagWord, kChrFlagBits);
    _GLCAM_T* camera = Camera0();
    // Only a camera that was taken out of AUTO is set up again; -1 brings back the last action
    // mode instead of forcing follow.
    if (camera && camera->mode != GLCAM_MODE_AUTO) {
        GLCAM_SetMode(camera, GLCAM_MODE_AUTO, 1);
        ACTCAMERA_SetMode(camera, -1);
    }
    if (_CHR_T* player = CHR_GetBySlot(0)) {
        // Practice grants base ability 3. Elsewhere it is taken away, so that it does not outlast
        // practice, unless bit 0 of the first group flag word is set.
        if (practice) {
            CHR_SetBaseAbility(player, 3);
        } else if (!(gctrl->mGroupFlags[0] & 1)) {
            CHR_ClearBaseAbility(player, 3);
        }
    }
    action->ResetForBattle();
    ChangeState(STATE_BATTLE);
}

void Action::UpdateBattle()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    // Runs before the flag and wait tests below, so that what it changes there is acted on in the
    // same update.
    action->CheckBattleEnd();
    action->UpdateTimeEffects();
    // An abort skips the end demo and goes through LEAVE to the intermission. It does not set
    // KEEP_PROGRESS itself.
    if (action->mFlags & ACTCTRL_FLAG_ABORT) {
        Fade(30, kFadeBlack, kFadeWhite);
        action->mFlags |= ACTCTRL_FLAG_TO_INTERMISSION;
        ChangeState(STATE_LEAVE);
        return;
    }
    if (action->mWait & 0xFF) {
        return;
    }
    CHR_GroupSetFlag(-1, kChrFlagWord, kChrFlagBits);
    char path[ACTION_PATH_SIZE * 2];
    // A defeat has no table row: its path is built from the controller's number, so 12 gives
    // demoe0012.qzs, and mEndRow stays null.
    if (action->mFlags & ACTCTRL_FLAG_LOST) {
        snprintf(path, sizeof(path), kLoseDemoFormat, action->mLoseDemoNumber);
        mLoseDemo = true;
        mEndRow = nullptr;
    } else {
        mLoseDemo = false;
        mEndRow = ACTION_FindDemo(EndTable(GCtrl::GetInstance()->mMode), action->mStageNumber);
        snprintf(path, sizeof(path), "%s", mEndRow->path);
    }
    SUBSCENE_StartScriptTask(&mEndScript, path, kScriptMarker);
    GCTRL_ClearFlags(1);
    for (_CHR_T* chr = CHR_GetGroupTop(0); chr; chr = CHR_GetNext(chr)) {
        CHR_RemoveStatusEffect(chr, 2);
    }
    STGOBJ_ClearAll();
    ChangeState(STATE_END);
    // Set after the state change so that UpdateEnd waits for the end demo, while step 0 lets the
    // preparation of the next stage start over.
    action->mWait = 1;
    mPrepareStep = 0;
}

// The scene cannot go on by itself when another scene is due or when the next stage uses another
// stage index. Only Init loads a stage pack, so a new index needs a new scene.
bool Action::MustFinish() const
{
    const GCtrl* gctrl = GCtrl::GetInstance();
    return gctrl->mNextScene != GCTRL_SCENE_ACTION || gctrl->mStageIndex != ActionCtrl::GetInstance()->mStageIndex;
}

// Spreads the preparation over updates while the end demo plays. It returns false for step 0 and
// again for the update that requests the resources, then true. Cases with no next stage to prepare
// return true at once.
bool Action::PrepareNextStage()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (mPrepareStep == 2 || (action->mFlags & ACTCTRL_FLAG_LOST) || MustFinish() || action->mStageNumber < 1 ||
        action->mStageNumber > 98) {
        return true;
    }
    if (mPrepareStep == 0) {
        mPrepareStep = 1;  // reserve kinds are kept
        return false;
    }
    // The limit of 98 above keeps this next number at 99 or less.
    const uint32_t mask = action->GetStageChrMask(action->mStageNumber + 1);
    for (int32_t kind = 0; kind < ACTION_KIND_NUM; ++kind) {
        if (mask & (1u << kind)) {
            CHRRESOURCE_Load(kind);
        }
    }
    mPrepareStep = 2;
    return false;
}

void Action::UpdateEnd()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    action->UpdateTimeEffects();
    if (!PrepareNextStage()) {
        return;
    }
    // Both the loads and the end demo must be done before the result is read, so a quick demo
    // still waits for slow files.
    if (QZL::IO::FileManager::GetState() != QZL::IO::FileManager::STATE_IDLE || (action->mWait & 0xFF)) {
        return;
    }
    QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
    ReleaseDemoScripts();
    // Copied here because ChangeState clears mResult.
    int32_t result = action->mResult;
    // A lost battle cannot go on to the next stage: without a choice of its end demo it is a
    // retreat.
    if ((action->mFlags & ACTCTRL_FLAG_LOST) && result != kResultContinue && result != kResultRetreat) {
        QZL::Logger::Warning("Action::UpdateEnd: 敗北後の結果[%d]を撤退として扱う", result);
        result = kResultRetreat;
    }
    if (result == kResultContinue) {
        // Without TO_INTERMISSION, LEAVE goes directly to BEGIN. The stage number is not raised,
        // so the same stage is played again with the progress made so far.
        action->mFlags |= ACTCTRL_FLAG_KEEP_PROGRESS | ACTCTRL_FLAG_RESULT;
        Fade(30, kFadeBlack, kFadeWhite);
        ChangeState(STATE_LEAVE);
        ++action->mContinueCount;
        _STATISTICS_T* stats = SYSTEMDATA_GetStatistics();
        ++stats->continues;
        // The fifteenth continue is the first to pass; later ones ask for the same unlock again.
        if (stats->continues >= static_cast<uint32_t>(kContinueAward)) {
            ACHIEVEMENT_Unlock(49);
        }
    } else if (result == kResultRetreat) {
        action->mFlags |= ACTCTRL_FLAG_KEEP_PROGRESS | ACTCTRL_FLAG_RESULT | ACTCTRL_FLAG_TO_INTERMISSION;
        Fade(30, kFadeBlack, kFadeWhite);
        ChangeState(STATE_LEAVE);
    } else {
        action->mFlags |= ACTCTRL_FLAG_NEXT_STAGE;
        action->mFlags &= ~ACTCTRL_FLAG_RESULT;
        // Numbers below 1 are not counted up, so the test stage repeats instead of turning into
        // stage 1.
        if (action->mStageNumber > 0) {
            ++action->mStageNumber;
        }
        // No LEAVE is needed here: the characters stay as they are, and CreateReserve adds only
        // the kinds the next stage lacks.
        ChangeState(MustFinish() ? STATE_FINISH : STATE_BEGIN);
        action->ResetAfterStage();
    }
}

// Clears the battlefield and settles the save before a stage is replayed or the intermission
// opens. The player is captured before CHR_ResetAll so that the save gets the values from the
// battle.
void Action::UpdateLeave()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (_GLCAM_T* camera = Camera0()) {
        GLCAM_StopShake(camera);
    }
    StopSounds(0, 9);
    for (uint32_t message : {0x40000u, 0x100000u, 0x100u}) {
        TSK_Broadcast(message, 0, nullptr);
    }
    STGOBJ_ClearAll();
    ReleaseDemoScripts();
    action->mFlags &= ~ACTCTRL_FLAG_NEXT_STAGE;
    // Set by UpdateEnd for a continue or a retreat. Otherwise the save goes back to the backup
    // taken in UpdateBegin.
    if (action->mFlags & ACTCTRL_FLAG_KEEP_PROGRESS) {
        SAVEDATA_OnStageClear();
        SAVEDATA_CapturePlayer();
    } else {
        SAVEDATA_Restore();
    }
    CHR_ResetAll();
    STAGE_StartEffects(&mStage);
    // Read before ResetAfterStage, so that the choice of state does not depend on what the reset
    // does to the flags.
    const bool toIntermission = (action->mFlags & ACTCTRL_FLAG_TO_INTERMISSION) != 0;
    action->ResetAfterStage();
    ChangeState(toIntermission ? STATE_INTERMISSION : STATE_BEGIN);
}

// Takes the scene apart from its users down to its data: messages and a last task pass first, then
// cells and hooks, then the stage, characters and files they drew on.
void Action::Release()
{
    ActionCtrl* action = ActionCtrl::GetInstance();
    // A pause still in force would keep the next scene's task groups stopped and this scene's
    // draw entries in the lists: it ends with the scene.
    if (GCTRL_TestFlags(GCTRL_FLAG_PAUSED)) {
        GCTRL_SetFlags(GCTRL_FLAG_RESUME);
        GCTRL_CheckResume();
    }
    QZL::GameTime::GetInstance()->SetSpeed(0, 1.0f);
    const bool keepMusic = (action->mFlags & ACTCTRL_FLAG_KEEP_MUSIC) != 0;
    TSK_Broadcast(kSceneMessage, 0, nullptr);
    TSK_Broadcast(0x100, 0, nullptr);
    EFT_SetTimeScale(1.0f);
    TSK_Broadcast(1, 0, nullptr);
    CHR_DropScriptTasks();
    // Gives the task list one more pass after the broadcasts, while the characters and the stage
    // still exist.
    TSK_ExecAll(false);
    QZLIF_DeleteAll();
    // Both hooks point at functions of this scene, and the floor-effect one reads characters that
    // are deleted below.
    QZLIF_SetHook(nullptr);
    EFT_SetChrFloorEffectSource(nullptr);
    StopSounds(0, 1);
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        *sound->getSoundField()->getListenerOffset() = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
    GCTRL_ClearFlags(1);
    STGOBJ_Term();
    JUWEL_Term();
    STAGE_Unload(&mStage);
    for (_CHR_T* chr : mCharacters) {
        CHR_Delete(chr, false);
    }
    // The pointers are dangling after the deletions, so the list is emptied before anything else
    // can walk it.
    mCharacters.clear();
    TSK_Unlink(&mMoveTask);
    TSK_Unlink(&mPostTask);
    CHR_TableTerm();
    // Pending loads are cancelled before the stage pack is released. The controller's index is
    // used because the one in GCtrl may already name the next stage.
    QZL::IO::FileManager::CancelAll();
    QZL::IO::FileManager::ReleaseByName(QZL::Path(STAGE_GetPackName(action->mStageIndex)));
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->purgeDrawLists(0);
    }
    // A second stop with a fade of 30, whose keep argument follows the flag read at the start of
    // Release.
    StopSounds(30, keepMusic ? 1 : 0);
    // The stage is a member of this scene, so the controller must not hold its address any longer.
    action->mStage = nullptr;
}
