#include "SubScene/SubScene.h"

#include <new>

#include "CommonData/CommonData.h"
#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"
#include "IO/QZLFileManager.h"
#include "QZS/QZS.h"
#include "Sound/QZLSound.h"

namespace {

// Voices stop when the sound group changes; BGM, SE and ambience play on.
const uint32_t kSoundGroupKeepMask = 0x1 | 0x2 | 0x8;

SUBSCENE_ENV_T* s_env = nullptr;

const char* Text(const char* text)
{
    return text ? text : "";
}

void ReleasePack(const stl::sys::string& pack)
{
    QZL::IO::FileManager::ReleaseByName(QZL::Path(pack.c_str()));
}

void RequestPack(const char* pack)
{
    QZL::IO::FileManager::Load(QZL::Path(pack), false);
}

}  // namespace

void SUBSCENE_Create()
{
    if (!s_env) {
        void* memory = QZL::Memory::Allocater::Malloc(sizeof(SUBSCENE_ENV_T), QZL::Memory::AREA_TYPE_APP);
        s_env = new (memory) SUBSCENE_ENV_T();
    }
    SUBSCENE_Clear();
    s_env->selection = 0;
}

void SUBSCENE_Clear()
{
    if (!s_env) {
        return;
    }
    // A title or adventure script may leave a background behind; forgetting it would leak
    // its pack and pool texture.
    SUBSCENE_ReleaseBackgrounds();
    s_env->state = 0;
    s_env->signal = 0;
    s_env->background1Pack.clear();
    s_env->background1Texture.clear();
    s_env->background2Pack.clear();
    s_env->background2Texture.clear();
    s_env->stageKind = 0;
    s_env->characterId = -1;
    s_env->soundGroup = 0;
    s_env->floor = 0;
}

void SUBSCENE_Destroy()
{
    if (!s_env) {
        return;
    }
    s_env->~SUBSCENE_ENV_T();
    QZL::Memory::Allocater::Free(s_env, QZL::Memory::AREA_TYPE_APP);
    s_env = nullptr;
}

SUBSCENE_ENV_T* SUBSCENE_Get()
{
    return s_env;
}

bool SUBSCENE_IsRunning()
{
    return s_env && s_env->state != 1;
}

void SUBSCENE_SetState(int32_t value)
{
    if (s_env) {
        s_env->state = value;
    }
}

int32_t SUBSCENE_TakeSelection()
{
    if (!s_env) {
        return 0;
    }
    const int32_t value = s_env->selection;
    s_env->selection = 0;
    return value;
}

void SUBSCENE_SetSelection(int32_t value)
{
    if (s_env) {
        s_env->selection = value;
    }
}

uint8_t SUBSCENE_TakeSignal()
{
    if (!s_env) {
        return 0;
    }
    const uint8_t value = s_env->signal;
    s_env->signal = 0;
    return value;
}

void SUBSCENE_SetSignal(int32_t value)
{
    if (s_env) {
        s_env->signal = static_cast<uint8_t>(value);
    }
}

uint8_t SUBSCENE_GetFloorEnable()
{
    return s_env ? s_env->floor : 0;
}

void SUBSCENE_SetFloorEnable(int32_t value)
{
    if (s_env) {
        s_env->floor = value ? 1 : 0;
    }
}

void SUBSCENE_SetBackground1(const char* pack, const char* texture)
{
    if (!s_env) {
        return;
    }
    // The same pack with another picture: the old one leaves the pool, the pack stays.
    if (s_env->background1Pack == Text(pack)) {
        if (s_env->background1Texture != Text(texture)) {
            if (!s_env->background1Texture.empty()) {
                COMMONDATA_UnloadPoolTexture(s_env->background1Texture.c_str());
            }
            s_env->background1Texture = Text(texture);
        }
        return;
    }
    if (!s_env->background1Pack.empty()) {
        COMMONDATA_UnloadPoolTexture(s_env->background1Texture.c_str());
        ReleasePack(s_env->background1Pack);
    }
    if (*Text(pack)) {
        RequestPack(pack);
    }
    s_env->background1Pack = Text(pack);
    s_env->background1Texture = Text(texture);
}

void SUBSCENE_SetBackground2(const char* pack, const char* texture)
{
    if (!s_env) {
        return;
    }
    if (s_env->background2Texture != Text(texture) && !s_env->background2Texture.empty()) {
        COMMONDATA_UnloadPoolTexture(s_env->background2Texture.c_str());
    }
    if (s_env->background2Pack != Text(pack)) {
        if (!s_env->background2Pack.empty()) {
            ReleasePack(s_env->background2Pack);
        }
        if (*Text(pack)) {
            RequestPack(pack);
        }
    }
    s_env->background2Pack = Text(pack);
    s_env->background2Texture = Text(texture);
}

void SUBSCENE_RegisterBackground1()
{
    if (s_env && !s_env->background1Texture.empty()) {
        COMMONDATA_RegisterPoolTexture(s_env->background1Texture.c_str());
    }
}

void SUBSCENE_RegisterBackground2()
{
    if (s_env && !s_env->background2Texture.empty()) {
        COMMONDATA_RegisterPoolTexture(s_env->background2Texture.c_str());
    }
}

void SUBSCENE_ReleaseBackgrounds()
{
    if (!s_env) {
        return;
    }
    // The released slots forget their pack and texture: a later set then requests the pack
    // again instead of releasing it a second time.
    if (!s_env->background1Pack.empty()) {
        COMMONDATA_UnloadPoolTexture(s_env->background1Texture.c_str());
        ReleasePack(s_env->background1Pack);
        s_env->background1Pack.clear();
        s_env->background1Texture.clear();
    }
    if (!s_env->background2Pack.empty()) {
        COMMONDATA_UnloadPoolTexture(s_env->background2Texture.c_str());
        ReleasePack(s_env->background2Pack);
        s_env->background2Pack.clear();
        s_env->background2Texture.clear();
    }
}

void SUBSCENE_SetSoundGroup(int32_t n)
{
    if (!s_env) {
        return;
    }
    if (n < 0 || n >= COMMONDATA_SOUND_GROUP_NUM) {
        QZL::Logger::Print("SUBSCENE_SetSoundGroup: WARNING サウンドグループ番号が範囲外 (%d)\n", n);
        n = 0;
    }
    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        sound->stopAll(0, kSoundGroupKeepMask);
    }
    COMMONDATA_ReleaseSoundGroup(n);
    if (n > 0) {
        COMMONDATA_RequestSoundGroup(n);
    }
    s_env->soundGroup = n;
}

void SUBSCENE_LoadSoundGroup()
{
    if (s_env && s_env->soundGroup != 0) {
        COMMONDATA_LoadSoundGroup(s_env->soundGroup);
    }
}

void SUBSCENE_ReleaseScriptTask(QZSTSK_T** task)
{
    if (!task || !*task) {
        return;
    }
    // A script that ran to its end unlinked and freed its task on the step after: only a task
    // still in the ring is ours to free.
    bool linked = false;
    TSK_T* first = TSK_GetMarker(0);
    for (TSK_T* node = first->next; node != first; node = node->next) {
        if (node == &(*task)->tsk) {
            linked = node->callback.Get() == QZS_TaskCallback;
            break;
        }
    }
    if (linked) {
        TSK_Unlink(&(*task)->tsk);
        QZS_Release(&(*task)->qzs);
        QZL::Memory::Allocater::Free(*task, QZL::Memory::AREA_TYPE_SYS);
    }
    *task = nullptr;
}
