#include "SubScene/SubScene.h"

#include <new>

#include "Action/ActionCtrl.h"
#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrResource.h"
#include "CommonData/CommonData.h"
#include "Debug/QZLLogger.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "IO/QZLFileManager.h"
#include "Graphics/Renderer/QZLRenderer.h"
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

void ReleasePack(const char* pack)
{
    QZL::IO::FileManager::ReleaseByName(QZL::Path(pack));
}

void RequestPack(const char* pack)
{
    QZL::IO::FileManager::Load(QZL::Path(pack), false);
}

// The scene's tasks hear that what they drew on is gone, and nothing of it is drawn any more.
void TellTasksAndPurge()
{
    TSK_Broadcast(0x100, 0, nullptr);
    if (QZL::Renderer* renderer = QZL::Renderer::getInstance()) {
        renderer->purgeDrawLists(0);
    }
}

// Whether the character is still in a group list (a script or a table reset may have deleted
// it since it was listed).
bool IsAlive(const _CHR_T* chr)
{
    if (!CHR_IsTableValid()) {
        return false;
    }
    for (int group = 0; group < CHR_GROUP_NUM; ++group) {
        for (const _CHR_T* c = CHR_GetGroupTop(group); c; c = CHR_GetNext(c)) {
            if (c == chr) {
                return true;
            }
        }
    }
    return false;
}

// The embedded stage's models and task go; the gameplay state no longer names it.
void UnloadStage()
{
    STAGE_Unload(&s_env->stage);
    ActionCtrl* action = ActionCtrl::GetInstance();
    if (action && action->mStage == &s_env->stage) {
        action->mStage = nullptr;
    }
}

}  // namespace

void SUBSCENE_Create()
{
    if (!s_env) {
        void* memory = QZL::Memory::Allocater::Malloc(sizeof(SUBSCENE_ENV_T), QZL::Memory::AREA_TYPE_APP);
        s_env = new (memory) SUBSCENE_ENV_T();
        s_env->characterId = -1;
    }
    SUBSCENE_Clear();
    s_env->selection = 0;
}

void SUBSCENE_Clear()
{
    if (!s_env) {
        return;
    }
    // A script may leave a character, a stage or a background behind; forgetting them would
    // leak their resources and leave the gameplay stage pointer on a dead record.
    SUBSCENE_ClearCharacter();
    SUBSCENE_ReleaseStage();
    SUBSCENE_ReleaseBackgrounds();
    s_env->state = 0;
    s_env->signal = 0;
    s_env->background1Pack.clear();
    s_env->background1Texture.clear();
    s_env->background2Pack.clear();
    s_env->background2Texture.clear();
    s_env->stageKind = 0;
    s_env->characters.clear();
    s_env->characterId = -1;
    s_env->soundGroup = 0;
    s_env->floor = 0;
}

void SUBSCENE_Destroy()
{
    if (!s_env) {
        return;
    }
    // A stage still built keeps its task in the ring: it must not outlive the record.
    UnloadStage();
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
        ReleasePack(s_env->background1Pack.c_str());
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
            ReleasePack(s_env->background2Pack.c_str());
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
        ReleasePack(s_env->background1Pack.c_str());
        s_env->background1Pack.clear();
        s_env->background1Texture.clear();
    }
    if (!s_env->background2Pack.empty()) {
        COMMONDATA_UnloadPoolTexture(s_env->background2Texture.c_str());
        ReleasePack(s_env->background2Pack.c_str());
        s_env->background2Pack.clear();
        s_env->background2Texture.clear();
    }
}

void SUBSCENE_SetStage(int32_t kind)
{
    if (!s_env) {
        return;
    }
    SUBSCENE_ReleaseStage();
    if (kind == 0) {
        return;
    }
    if (kind < 1 || kind >= STAGE_INDEX_NUM) {
        QZL::Logger::Print("SUBSCENE_SetStage: WARNING ステージ番号が範囲外 (%d)\n", kind);
        return;
    }
    RequestPack(STAGE_GetPackName(kind));
    s_env->stageKind = kind;
}

void SUBSCENE_BuildStage()
{
    if (!s_env || s_env->stageKind <= 0) {
        return;
    }
    // A second build replaces the first stage's models instead of losing them.
    STAGE_Unload(&s_env->stage);
    STAGE_Init(&s_env->stage);
    if (ActionCtrl* action = ActionCtrl::GetInstance()) {
        action->mStage = &s_env->stage;
    }
    STAGE_Load(&s_env->stage, s_env->stageKind);
}

void SUBSCENE_ReleaseStage()
{
    if (!s_env || s_env->stageKind <= 0) {
        return;
    }
    UnloadStage();
    ReleasePack(STAGE_GetPackName(s_env->stageKind));
    TellTasksAndPurge();
    s_env->stageKind = 0;
}

void SUBSCENE_SetCharacter(int32_t kind)
{
    if (!s_env) {
        return;
    }
    SUBSCENE_ClearCharacter();
    // Kinds above the table have no loaded marks to set: refused.
    if (kind >= CHR_KIND_NUM) {
        QZL::Logger::Print("SUBSCENE_SetCharacter: WARNING キャラ種類が範囲外 (%d)\n", kind);
        return;
    }
    if (kind > 0) {
        CHRRESOURCE_Load(kind);
    }
    s_env->characterId = kind;
}

void SUBSCENE_CreateCharacter()
{
    if (!s_env || s_env->characterId <= 0) {
        return;
    }
    // Characters live in the character table, which only the extra scene sets up.
    if (!CHR_IsTableValid()) {
        QZL::Logger::Print("SUBSCENE_CreateCharacter: WARNING キャラテーブルが無い\n");
        return;
    }
    ActSetupChr setup;
    setup.mKind = s_env->characterId;
    if (_CHR_T* chr = CHR_Create(0, &setup)) {
        s_env->characters.push_back(chr);
    }
    if (ActionCtrl* action = ActionCtrl::GetInstance()) {
        action->mState = 4;
    }
    CHR_GroupClearFlag(0, 0, 0x10000);
    CHR_GroupSetFlag(0, 3, 0x3);
}

void SUBSCENE_ClearCharacter()
{
    if (!s_env || s_env->characterId < 0) {
        return;
    }
    for (_CHR_T* chr : s_env->characters) {
        if (IsAlive(chr)) {
            CHR_Delete(chr, true);
        }
    }
    s_env->characters.clear();
    if (s_env->characterId > 0) {
        CHRRESOURCE_Release(s_env->characterId);
    }
    TellTasksAndPurge();
    s_env->characterId = -1;
}

void SUBSCENE_SetSoundGroup(int32_t n)
{
    if (!s_env) {
        return;
    }
    // Rows past the table have no sounds to load: refused. A negative group stands for rows 1-20.
    if (n >= COMMONDATA_SOUND_GROUP_NUM) {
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

namespace {

// The task is a script task in the ring.
bool ScriptTaskLinked(const QZSTSK_T* task)
{
    TSK_T* first = TSK_GetMarker(0);
    for (TSK_T* node = first->next; node != first; node = node->next) {
        if (node == &task->tsk) {
            return node->callback.Get() == QZS_TaskCallback;
        }
    }
    return false;
}

// Unlinks a linked script task, releases its state and frees its record.
void FreeScriptTask(QZSTSK_T* task)
{
    TSK_Unlink(&task->tsk);
    QZS_Release(&task->qzs);
    QZL::Memory::Allocater::Free(task, QZL::Memory::AREA_TYPE_SYS);
}

}  // namespace

QZSTSK_T* SUBSCENE_StartScriptTask(SUBSCENE_SCRIPT_T* script, const char* path, int marker)
{
    script->task = QZS_ReqLoadNext(path, marker);
    script->serial = script->task ? QZS_GetSerial(script->task) : 0;
    return script->task;
}

void SUBSCENE_ReleaseScriptTask(SUBSCENE_SCRIPT_T* script)
{
    if (!script) {
        return;
    }
    // Read only once the record is known to be a live script task.
    if (script->task && ScriptTaskLinked(script->task) && QZS_GetSerial(script->task) == script->serial) {
        FreeScriptTask(script->task);
    }
    script->task = nullptr;
    script->serial = 0;
}

void SUBSCENE_ReleaseScriptTask(QZSTSK_T** task)
{
    if (!task || !*task) {
        return;
    }
    // A script that ran to its end unlinked and freed its task on the step after: only a task
    // still in the ring is ours to free.
    if (ScriptTaskLinked(*task)) {
        FreeScriptTask(*task);
    }
    *task = nullptr;
}
