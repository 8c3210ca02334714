/*
 * Ties a character to its per-kind resources, its script tasks and its sounds. Sound groups and
 * facial data are loaded per kind behind a shared flag table, while tasks and sound records live
 * in each _CHR_T. Scripts are started from paths built on the kind name, and the same names find
 * the script image around a program pointer. A sound record pairs a channel with the play serial
 * it had at the start, and later calls compare the two before acting on the channel.
 * CHR_UpdateSounds has to run regularly, since it frees ended voices and keeps looped effects
 * going while their action lasts.
 */
#include "Action/Chr/ChrResource.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "Action/Chr/Chr.h"
#include "Action/Chr/ChrFacial.h"
#include "Action/Chr/ChrStatus.h"
#include "CommonData/CommonData.h"
#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "IO/Resource/QZLModelResource.h"
#include "IO/Resource/QZLQZSResource.h"
#include "IO/Resource/QZLResourceManager.h"
#include "QZS/QZS.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"

namespace {

// A flag per kind, not a count: two loads of a kind are undone by a single release.
uint8_t s_loaded[CHR_KIND_NUM];

constexpr float kVoiceKeepFrames = 45.0f;

// A negative kind means 1 to CHR_KIND_NUM - 1, so kind 0 is reached only when asked for by number.
// Kinds past the end are ignored, which keeps s_loaded in bounds.
void ForKinds(int32_t kind, void (*f)(int32_t))
{
    if (kind < 0) {
        for (int32_t k = 1; k < CHR_KIND_NUM; ++k) f(k);
    } else if (kind < CHR_KIND_NUM) {
        f(kind);
    }
}

void LoadOne(int32_t kind)
{
    if (s_loaded[kind]) return;
    COMMONDATA_RequestSoundGroup(kind);
    CHRFACIAL_LoadKind(kind);
    s_loaded[kind] = 1;
}

void ReleaseOne(int32_t kind)
{
    if (!s_loaded[kind]) return;
    COMMONDATA_ReleaseSoundGroup(kind);
    CHRFACIAL_ReleaseKind(kind);
    s_loaded[kind] = 0;
}

// Starts a script task after a marker with the character as its owner and runs it once.
QZSTSK_T* StartScript(_CHR_T* chr, const char* path, int marker)
{
    QZSTSK_T* task = QZS_ReqLoadNext(path, marker);
    if (task) {
        // The owner has to be in the register before TSK_Exec, because the script's first run
        // happens inside that call.
        task->qzs.pReg.Get()[0].r[SREG0_MSG_DATA] = QZL::AddrOf(chr);
        TSK_Exec(&task->tsk);
    }
    return task;
}

// Takes the task off the list before its memory goes back. The slot is cleared last, so a second
// call on it does nothing.
void StopScript(QZL::Ptr32<QZSTSK_T>& slot)
{
    QZSTSK_T* task = slot.Get();
    if (!task) return;
    TSK_Unlink(&task->tsk);
    QZS_Release(&task->qzs);
    QZL::Memory::Allocater::Free(task, QZL::Memory::AREA_TYPE_SYS);
    slot = nullptr;
}

// The serial tells this play from a later one on the same channel; an active channel alone doesn't
// prove the sound is still ours.
bool Plays(QZL::SoundChannel* ch, int32_t serial)
{
    return ch && ch->getPlaySerial() == serial && ch->isActive();
}

}  // namespace

void CHRRESOURCE_Init()
{
    // Only forgets the flags and releases nothing, so kinds still loaded need CHRRESOURCE_Release
    // first.
    memset(s_loaded, 0, sizeof(s_loaded));
}

bool CHRRESOURCE_IsLoaded(int32_t kind)
{
    return kind >= 0 && kind < CHR_KIND_NUM && s_loaded[kind] != 0;
}

void CHRRESOURCE_Load(int32_t kind)
{
    ForKinds(kind, LoadOne);
}

void CHRRESOURCE_Release(int32_t kind)
{
    ForKinds(kind, ReleaseOne);
}

// Overwrites the task slots without stopping what they hold; call CHRRESOURCE_StopScripts before
// starting again. pCpuTask is left as it was when the kind has no AI script.
void CHRRESOURCE_StartScriptTask(_CHR_T* chr)
{
    const char* name = CHR_GetKindName(chr->kind);
    char path[128];
    snprintf(path, sizeof(path), "data/script/chr/%s/%s.qzs", name, name);
    chr->pScriptTask = StartScript(chr, path, 5);
    QZL_ASSERT(chr->pScriptTask.Get() || (0 && "キャラスクリプト読み込み失敗"));
    if (chr->pStatusData) {
        CHRSTATUS_TableInit(chr);
    }
    char cpuName[64];
    snprintf(cpuName, sizeof(cpuName), "%sCpu.qzs", name);
    // Only kinds with an AI script in their pack get one (the player kind has none).
    if (QZL::IO::Resource::ResourceManager::IsExist(cpuName)) {
        snprintf(path, sizeof(path), "data/script/cpu/%s/%sCpu.qzs", name, name);
        chr->pCpuTask = StartScript(chr, path, 7);
    }
}

// Answers nullptr when nothing is wrong, and a file that doesn't exist counts as nothing wrong.
// The script is checked first, so a bad model is named only once the script passes. The text sits
// in a static buffer that the next failing call overwrites.
const char* CHRRESOURCE_FindUnusable(int32_t kind)
{
    using namespace QZL::IO::Resource;
    static char file[160];
    // The file the resource was built from, with its folders (the name alone without one).
    auto source = [](const ResourceBase* resource, const char* key) {
        snprintf(file, sizeof(file), "%s", resource ? resource->GetSourcePath().GetCString() : key);
        return file;
    };
    const char* name = CHR_GetKindName(kind);
    char key[64];
    snprintf(key, sizeof(key), "%s.qzs", name);
    if (ResourceManager::IsExist(key)) {
        const QZSResource* script = ResourceManager::GetResourceOf<QZSResource>(key, RESOURCE_TYPE_SCRIPT);
        // Nothing to run after the header: the character would stand for ever.
        if (!script || !script->GetCode() || script->GetSize() <= QZS_HEADER_WORDS * 4) {
            return source(script, key);
        }
    }
    snprintf(key, sizeof(key), "%s.mdl", name);
    if (ResourceManager::IsExist(key)) {
        const ModelResource* model = ResourceManager::GetResourceOf<ModelResource>(key, RESOURCE_TYPE_MODEL);
        // Nothing to draw or to hit.
        if (!model || !model->GetModelData() || model->GetModelData()->mMeshes.empty()) {
            return source(model, key);
        }
    }
    return nullptr;
}

void CHRRESOURCE_StopScripts(_CHR_T* chr)
{
    StopScript(chr->pScriptTask);
    StopScript(chr->pCpuTask);
}

const uint8_t* CHRRESOURCE_GetImageEnd(const _CHR_T* chr, const void* p)
{
    return CHRRESOURCE_GetImage(chr, p, nullptr);
}

// Tries the character script, then the AI script, and takes the image with begin <= p < end. With
// an image at 0x1000 of 0x200 bytes, 0x11FF gives 0x1200, but 0x1200 itself gives nullptr.
// beginOut is written only on success.
const uint8_t* CHRRESOURCE_GetImage(const _CHR_T* chr, const void* p, const uint8_t** beginOut)
{
    using namespace QZL::IO::Resource;
    const char* name = CHR_GetKindName(chr->kind);
    char key[64];
    for (int i = 0; i < 2; ++i) {
        snprintf(key, sizeof(key), i == 0 ? "%s.qzs" : "%sCpu.qzs", name);
        IResource* res = ResourceManager::IsExist(key) ? ResourceManager::GetResource(key) : nullptr;
        // The type test must precede the static_cast, as the lookup by key returns a plain
        // IResource.
        if (!res || res->GetType() != RESOURCE_TYPE_SCRIPT) continue;
        const QZSResource* script = static_cast<const QZSResource*>(res);
        const uint8_t* begin = script->GetCode();
        const uint8_t* end = begin ? begin + script->GetSize() : nullptr;
        const uint8_t* at = static_cast<const uint8_t*>(p);
        if (begin && at >= begin && at < end) {
            if (beginOut) *beginOut = begin;
            return end;
        }
    }
    return nullptr;
}

// A lower number is the stronger priority. While a voice of priority 2 plays, a request of 3 is
// refused, 1 cuts it off at once, and another 2 gets through only when the voice's age has reached
// kVoiceKeepFrames.
QZL::SoundChannel* CHR_PlayVoice(_CHR_T* chr, int32_t id, int32_t priority)
{
    if (id < 0) {
        return nullptr;
    }
    QZL::SoundChannel* current = chr->voiceCh.channel.Get();
    if (Plays(current, chr->voiceCh.serial)) {
        if (chr->voiceCh.priority < priority) {
            return nullptr;
        }
        if (chr->voiceCh.priority == priority && current->getAge() < kVoiceKeepFrames) {
            return nullptr;
        }
        current->stop(0);
    }
    QZL::Sound* sound = QZL::Sound::getInstance();
    QZL::SoundChannel* ch = sound ? sound->play(id, 0) : nullptr;
    if (!ch) {
        return nullptr;
    }
    chr->voiceCh.channel = ch;
    chr->voiceCh.serial = ch->getPlaySerial();
    chr->voiceCh.priority = priority;
    const _CHRVOICETABLE_T* table = chr->pVoiceTable.Get();
    // With boneKind 0 or no table or model, the voice gets no position here.
    if (table && table->boneKind != 0 && chr->pModel) {
        MTXROOT_T root{};
        MTXROOT_SetBone(&root, chr->pModel.Get(), table->boneKind == 2 ? "head" : "Y");
        const D3DXVECTOR3 offset(table->offset[0], table->offset[1], table->offset[2]);
        ch->setPosition(offset, &root, FLT_MAX, FLT_MIN);
    }
    COMMONDATA_ApplyStageSoundFX(ch, 1.0f);
    return ch;
}

// A null channel marks a free record; when all are taken, no sound starts.
QZL::SoundChannel* CHR_PlaySE(_CHR_T* chr, int32_t id, int32_t fadeFrames)
{
    _CHRSECH_T* rec = nullptr;
    for (_CHRSECH_T& r : chr->seCh) {
        if (!r.channel) {
            rec = &r;
            break;
        }
    }
    if (!rec) {
        return nullptr;
    }
    QZL::Sound* sound = QZL::Sound::getInstance();
    QZL::SoundChannel* ch = sound ? sound->play(id, QZL::SoundChannel::PLAY_LOOP) : nullptr;
    if (!ch) {
        return nullptr;
    }
    rec->channel = ch;
    rec->action = chr->action;
    rec->serial = ch->getPlaySerial();
    // The stop is requested right at the start of the loop; CHR_UpdateSounds then raises
    // FLAG_KEEP_ALIVE as long as the action recorded above is still current.
    ch->requestStop(fadeFrames);
    return ch;
}

// A negative index means every record. The channel isn't stopped, only forgotten, so
// CHR_UpdateSounds no longer keeps it alive.
void CHR_DetachSE(_CHR_T* chr, int32_t index)
{
    for (int32_t i = 0; i < CHR_SE_NUM; ++i) {
        if (index < 0 || index == i) {
            chr->seCh[i].channel = nullptr;
            chr->seCh[i].action = -1;
        }
    }
}

void CHR_UpdateSounds(_CHR_T* chr)
{
    if (chr->voiceCh.channel && !Plays(chr->voiceCh.channel.Get(), chr->voiceCh.serial)) {
        chr->voiceCh.channel = nullptr;
    }
    for (_CHRSECH_T& r : chr->seCh) {
        QZL::SoundChannel* ch = r.channel.Get();
        if (!ch) continue;
        // Once the action changes or the channel carries another play, the record is freed without
        // touching the channel.
        if (r.action == chr->action && ch->getPlaySerial() == r.serial) {
            ch->setFlags(ch->getFlags() | QZL::SoundChannel::FLAG_KEEP_ALIVE);
        } else {
            r.channel = nullptr;
            r.action = -1;
        }
    }
}

// Only the voice is stopped outright; looped effects are just dropped from their records.
void CHR_ResetSounds(_CHR_T* chr)
{
    if (Plays(chr->voiceCh.channel.Get(), chr->voiceCh.serial)) {
        chr->voiceCh.channel->stop(0);
    }
    memset(&chr->voiceCh, 0, sizeof(chr->voiceCh));
    for (_CHRSECH_T& r : chr->seCh) {
        r.channel = nullptr;
        r.action = -1;
        r.serial = 0;
    }
}

// Frees the playing sounds from their positions but keeps the records, so they can still be
// updated or reset afterwards.
void CHR_DetachSounds(_CHR_T* chr)
{
    if (Plays(chr->voiceCh.channel.Get(), chr->voiceCh.serial)) {
        chr->voiceCh.channel->detachPosition();
    }
    for (_CHRSECH_T& r : chr->seCh) {
        if (Plays(r.channel.Get(), r.serial)) r.channel->detachPosition();
    }
}

// Picks the bone as CHR_PlayVoice does, except that a missing table or boneKind 0 also falls back
// to "Y". On false, out is untouched.
bool CHR_GetVoiceBoneMatrix(D3DXMATRIX* out, _CHR_T* chr)
{
    QZL::Model* model = chr->pModel.Get();
    if (!model) {
        return false;
    }
    const _CHRVOICETABLE_T* table = chr->pVoiceTable.Get();
    const char* bone = (table && table->boneKind == 2) ? "head" : "Y";
    if (!model->HasBone(bone)) {
        return false;
    }
    *out = model->GetBoneWorldMatrix(bone);
    return true;
}
