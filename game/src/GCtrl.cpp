/*
 * Keeps the single GCtrl object, whose fields carry choices from one scene to the next, and a
 * separate flag word that drives pausing. GCTRL_UpdatePause runs two steps: GCTRL_CheckPause
 * reacts to the pause button by holding sounds and task groups, and GCTRL_CheckResume releases
 * them once GCTRL_FLAG_RESUME has been set. The flag word lies outside the object, so GCtrl::Init
 * does not touch it; GCTRL_ClearAllFlags does.
 */
#include "GCtrl.h"

#include "Config/SystemData.h"
#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "IO/QZLPad.h"
#include "Sound/QZLSound.h"
#include "Utility/QZLGameTime.h"

namespace {

// Logical pad bits of the key actions: 0 decide, 1 cancel, 4 pause.
const uint32_t kPadDecide = QZL::Pad::ACTION_0;
const uint32_t kPadCancel = QZL::Pad::ACTION_0 << 1;
const uint32_t kPadPause = QZL::Pad::ACTION_0 << 4;

// Task groups that a pause holds; the action interface script (25 and above) goes on.
const int kPausedMarkers = 25;
const uint32_t kSceneMessage = 0x80000;
const uint32_t kScenePauseCode = 1;
const int kSoundFadeFrames = 15;
// Sound type n takes bit n - 1 of the mask: type 1 would be 0x1, type 3 would be 0x4.
const uint32_t kKeepBgm = 1u << (QZL::SOUND_TYPE_BGM - 1);

uint32_t s_gameFlags = 0;

QZL::Pad::DeviceRecord* DefaultPad()
{
    QZL::Pad* pad = QZL::Pad::GetInstance();
    return pad ? pad->GetPad(-1) : nullptr;
}

void PauseTaskGroups(bool paused)
{
    for (int marker = 0; marker < kPausedMarkers; ++marker) {
        TSK_SetPause(marker, paused);
    }
}

}  // namespace

GCtrl* GCtrl::mpInstance = nullptr;

GCtrl* GCtrl::Create()
{
    return new (QZL::Memory::AREA_TYPE_APP) GCtrl();
}

void GCtrl::Destroy()
{
    // The destructor clears mpInstance, so the address is kept here for the Free that follows.
    // Without an instance the call does nothing.
    GCtrl* instance = mpInstance;
    if (instance) {
        instance->~GCtrl();
        QZL::Memory::Allocater::Free(instance, QZL::Memory::AREA_TYPE_APP);
    }
}

GCtrl::GCtrl()
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
    Init();
}

GCtrl::~GCtrl()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
}

void GCtrl::Init()
{
    // Runs from the constructor and again from GameProcess::Init, so a restarted game does not
    // inherit the last run's choices.
    mDebugFlags = 0;
    mMode = GCTRL_MODE_STORY;
    mDifficulty = GCTRL_DIFFICULTY_NORMAL;
    mGroupFlags[0] = 0;
    mGroupFlags[1] = 0;
    mStartLevel = 0;
    mPlayerKind = 1;
    mStageIndex = 1;
    mStageNumber = 0;
    mAdvNumber = 2;
    mNextScene = GCTRL_SCENE_TITLE;
    mLastSlot = 0;
}

void GCtrl::SetSkipSpeed(float factor)
{
    if (!(SYSTEMDATA_GetStatistics()->unlockFlags & STATISTICS_UNLOCK_STORY_CLEARED)) {
        return;
    }
    QZL::Pad::DeviceRecord* pad = DefaultPad();
    const uint32_t both = kPadDecide | kPadCancel;
    // Comparing with the whole mask demands both buttons; one alone leaves the speed at 1. As the
    // speed is set on each call, letting go takes effect at the next one.
    const bool held = pad && (pad->buttons.hold & both) == both;
    QZL::GameTime::GetInstance()->SetSpeed(0, held ? factor : 1.0f);
}

ActSetupChr::ActSetupChr() : mKind(0), mVariant(0), mGroup(0), mValue(0), mLinkPart(0) {}

const char* GCTRL_GetGameModeName(int mode)
{
    static const char* const kNames[] = {"STORY", "GUARDIAN"};
    // The cast turns a negative mode into a huge number, so one comparison guards both ends: -1
    // becomes 4294967295 and gives the empty text.
    return static_cast<unsigned>(mode) < 2u ? kNames[mode] : "";
}

const char* GCTRL_GetDifficultyName(int difficulty)
{
    static const char* const kNames[] = {"EASY", "NORMAL", "HARD", "CRUEL"};
    return static_cast<unsigned>(difficulty) < 4u ? kNames[difficulty] : "";
}

void GCTRL_ClearAllFlags()
{
    s_gameFlags = 0;
}

uint32_t GCTRL_TestFlags(uint32_t bits)
{
    return s_gameFlags & bits;
}

void GCTRL_SetFlags(uint32_t bits)
{
    s_gameFlags |= bits;
}

void GCTRL_ClearFlags(uint32_t bits)
{
    s_gameFlags &= ~bits;
}

void GCTRL_CheckPause()
{
    QZL::Pad::DeviceRecord* pad = DefaultPad();
    if (!pad || !(pad->buttons.trigger & kPadPause)) {
        return;
    }
    // A press while already paused is ignored, so the sounds and task groups are not paused a
    // second time.
    if (!(s_gameFlags & GCTRL_FLAG_PAUSE_ALLOWED) || (s_gameFlags & GCTRL_FLAG_PAUSED)) {
        return;
    }
    s_gameFlags |= GCTRL_FLAG_PAUSED;
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->setVolumeByType(QZL::SOUND_TYPE_BGM, 0.5f, kSoundFadeFrames);
        sound->pauseAll(kSoundFadeFrames, kKeepBgm);
    }
    PauseTaskGroups(true);
    TSK_Broadcast(kSceneMessage, kScenePauseCode, nullptr);
}

void GCTRL_CheckResume()
{
    if (!(s_gameFlags & GCTRL_FLAG_RESUME)) {
        return;
    }
    // Clearing the request makes it act once, while the permission bit stays so the game can be
    // paused again: 0x17 becomes 0x1.
    s_gameFlags &= ~(GCTRL_FLAG_PAUSED | GCTRL_FLAG_RESUME | GCTRL_FLAG_SCRIPT);
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->setVolumeByType(QZL::SOUND_TYPE_BGM, 1.0f, kSoundFadeFrames);
        sound->resumeAll(kSoundFadeFrames, 0);
    }
    PauseTaskGroups(false);
}

void GCTRL_UpdatePause()
{
    // Pause is checked first: while paused, a press in the same frame as a resume request is
    // ignored, and the resume then goes through. In the other order that press would pause the
    // game again at once.
    GCTRL_CheckPause();
    GCTRL_CheckResume();
}
