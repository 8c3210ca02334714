// Stage objects: the pool of 8 and its task.
#include "Action/Stage/StageObject.h"

#include <cstring>

#include "Action/ActionCtrl.h"
#include "Action/Stage/Stage.h"
#include "CommonData/CommonData.h"
#include "Effect/QZLEffect.h"
#include "GCtrl.h"
#include "GameObject/QZLTask.h"
#include "Sound/QZLSound.h"
#include "Sound/QZLSoundChannel.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Serves twice: a frame step below it counts as stopped time in MarkCallback, and the loop's fade
// in STGOBJ_Req is given it as its first value.
const float kTiny = 0.0001f;
const float kSmallestNormal = 1.1754944e-38f;
const float kLargest = 3.4028235e38f;
// The search limit of STGOBJ_FindNearest. Its comparison is strict, so an object at exactly 100 is
// not found.
const float kNearLimit = 100.0f;
const float kFieldRadius = 3.0f;

_STGOBJ_T s_objects[STGOBJ_NUM];
TSK_T s_task;
// True while s_task hangs in the task list. It keeps STGOBJ_Init from zeroing a linked task and
// STGOBJ_Term from unlinking one that is not there.
bool s_linked = false;
// Creation serial: an effect mark keeps the serial of the object it was made for, so a
// record cleared and reused within one frame still ends the old marks.
uint32_t s_serial = 0;

// Rows go by difficulty 0-3 and columns by stage level 0-5; STGOBJ_GetDefence clamps both before
// it indexes.
const int32_t kStoryDefence[4][6] = {
    {60, 70, 80, 95, 110, 110},
    {30, 40, 50, 60, 70, 70},
    {70, 80, 95, 105, 120, 120},
    {90, 110, 125, 140, 160, 160},
};
const int32_t kGuardianDefence[12] = {30, 45, 60, 80, 100, 100, 120, 140, 160, 180, 200, 200};

float DeltaTime()
{
    ActionCtrl* ctrl = ActionCtrl::GetInstance();
    return ctrl ? ctrl->GetDeltaTime() : 1.0f;
}

// Polled by the effects made in STGOBJ_Req, with the object in userData and its serial in value.
// Bit 4 says the object is gone, bit 1 that time is all but stopped; both can be set at once.
uint32_t MarkCallback(void* program)
{
    const _EPRG_T* head = static_cast<const _EPRG_T*>(program);
    const _STGOBJ_T* object = static_cast<const _STGOBJ_T*>(head->userData.Get());
    if (!object) {
        return 0;
    }
    uint32_t result = 0;
    // The use flag alone is not enough: if a mark was made for serial 5 and the slot was cleared
    // and taken again as serial 6, the flag is set but 6 differs from 5.
    if (!(object->flags & STGOBJ_FLAG_USE) || object->serial != static_cast<uint32_t>(head->value)) {
        result |= 4;
    }
    if (DeltaTime() < kTiny) {
        result |= 1;
    }
    return result;
}

// A channel this record started and still owns.
QZL::SoundChannel* OwnLoop(const _STGOBJ_T* object)
{
    QZL::SoundChannel* channel = object->pLoopSe;
    // The channel may have gone on to play some other sound, in which case its play serial no
    // longer matches and the record must not stop it.
    return channel && channel->getPlaySerial() == object->loopSerial ? channel : nullptr;
}

int32_t ObjectTask(TSK_T*, uint32_t message)
{
    if (message == TSK_MSG_STEP) {
        _STAGE_T* stage = STAGE_GetCurrent();
        for (_STGOBJ_T& object : s_objects) {
            if (!(object.flags & STGOBJ_FLAG_USE)) {
                continue;
            }
            // Dropped once per step, so a hit set after one step stays readable until the next
            // one.
            object.flags &= ~STGOBJ_FLAG_HIT;
            if (stage && (stage->viewFlags & STAGE_VIEW_DEBUG)) {
                GLCOL_Draw(&object.prim);
            }
        }
        return 0;
    }
    // Tested only after the step message has returned, so a step never ends in this branch.
    // Clearing the objects here also stops their loops.
    if (message & 0x1) {
        TSK_CountReply();
        STGOBJ_ClearAll();
        return 1;
    }
    return 0;
}

}  // namespace

void STGOBJ_Init()
{
    if (s_linked) {
        return;
    }
    memset(&s_task, 0, sizeof(s_task));
    memset(s_objects, 0, sizeof(s_objects));
    // Without the marker s_linked stays false, so a later call tries again. Once linked, further
    // calls return at the top and leave live objects alone.
    if (TSK_T* marker = TSK_GetMarker(STGOBJ_TASK_MARKER)) {
        TSK_InsertAfter(marker, &s_task, ObjectTask);
        s_linked = true;
    }
}

void STGOBJ_Term()
{
    // Only the task is taken out; the records and their loops last until STGOBJ_Clear or
    // STGOBJ_ClearAll.
    if (s_linked) {
        TSK_Unlink(&s_task);
        s_linked = false;
    }
}

// Takes the lowest free slot and returns null when all 8 are in use. The pointer leads into the
// pool, so after a clear the same address can stand for another object.
_STGOBJ_T* STGOBJ_Req(const D3DXVECTOR3* position, int32_t life)
{
    int32_t index = 0;
    while (index < STGOBJ_NUM && (s_objects[index].flags & STGOBJ_FLAG_USE)) {
        ++index;
    }
    if (index >= STGOBJ_NUM) {
        return nullptr;
    }
    _STGOBJ_T* object = &s_objects[index];
    memset(object, 0, sizeof(*object));
    object->flags = STGOBJ_FLAG_USE;
    D3DXMatrixIdentity(&object->mtx);
    object->mtx._41 = position->x;
    object->mtx._42 = position->y;
    object->mtx._43 = position->z;
    object->life = static_cast<float>(life);
    object->maxLife = life;
    // Serial 0 is never given, so a zeroed record matches no mark.
    if (++s_serial == 0) {
        ++s_serial;
    }
    object->serial = s_serial;

    MTXROOT_T root;
    memset(&root, 0, sizeof(root));
    MTXROOT_SetMatrix(&root, &object->mtx);
    GLCOL_SetSphere(&object->prim, &root, nullptr, 0.5f);
    // This bit goes on the sphere's flag word, not on object->flags, although the constant sits
    // among the object's flags.
    object->prim.flags |= STGOBJ_PRIM_MARK;

    const D3DXVECTOR3 noRotation(0.0f, 0.0f, 0.0f);
    // MarkCallback casts the value back to unsigned, so serials past 0x7FFFFFFF still compare
    // equal.
    const int32_t value = static_cast<int32_t>(object->serial);
    EFT_ReqCommon(209, 0, position, &noRotation, nullptr, nullptr, MarkCallback, object, value);
    // Unlike 209 and 210, this effect gets neither callback nor object, so clearing the object
    // does not reach it.
    EFT_ReqCommon(211, 0, position, &noRotation, nullptr, nullptr, nullptr, nullptr, 0);
    _STAGE_FLOOR_T floor;
    STAGE_QueryFloor(&floor, position, nullptr);
    // The second mark keeps the object's x and z but takes the floor's height, so it lies on the
    // ground even when the object is placed above it.
    const D3DXVECTOR3 ground(position->x, floor.height, position->z);
    EFT_ReqCommon(210, 0, &ground, &noRotation, nullptr, nullptr, MarkCallback, object, value);

    if (QZL::Sound* sound = QZL::Sound::getInstance()) {
        if (QZL::SoundChannel* loop = sound->play(265, QZL::SoundChannel::PLAY_LOOP)) {
            object->pLoopSe = loop;
            object->loopSerial = loop->getPlaySerial();
            loop->fadeVolume(kTiny, 1.0f, 30);
            loop->setPosition(*position, nullptr, 8.0f, kSmallestNormal);
            COMMONDATA_ApplyStageSoundFX(loop, 1.0f);
        }
        // The one-shot is not kept in the record, so STGOBJ_Clear leaves it to play out.
        if (QZL::SoundChannel* once = sound->play(266, 0)) {
            once->setPosition(*position, nullptr, kLargest, kSmallestNormal);
            COMMONDATA_ApplyStageSoundFX(once, 1.0f);
        }
    }
    // Sent last, so a receiver that looks the index up finds a complete record.
    TSK_BroadcastInt(0x80000, 6, index, 0, 0, 0);
    return object;
}

void STGOBJ_Clear(uint32_t index)
{
    if (index >= STGOBJ_NUM) {
        return;
    }
    _STGOBJ_T* object = &s_objects[index];
    // Must come before the memset, which wipes the channel and the play serial that OwnLoop
    // compares.
    if (QZL::SoundChannel* loop = OwnLoop(object)) {
        loop->stop(0);
    }
    memset(object, 0, sizeof(*object));
}

void STGOBJ_ClearAll()
{
    for (uint32_t i = 0; i < STGOBJ_NUM; ++i) {
        STGOBJ_Clear(i);
    }
}

_STGOBJ_T* STGOBJ_Get(uint32_t index)
{
    return index < STGOBJ_NUM ? &s_objects[index] : nullptr;
}

// Straight 3D distance, height included. On a tie the lower slot wins, and null means no object in
// use is nearer than 100.
_STGOBJ_T* STGOBJ_FindNearest(const D3DXVECTOR3* point)
{
    float best = kNearLimit;
    _STGOBJ_T* result = nullptr;
    for (_STGOBJ_T& object : s_objects) {
        if (!(object.flags & STGOBJ_FLAG_USE)) {
            continue;
        }
        const D3DXVECTOR3 d(object.mtx._41 - point->x, object.mtx._42 - point->y, object.mtx._43 - point->z);
        const float distance = D3DXVec3Length(&d);
        if (distance < best) {
            result = &object;
            best = distance;
        }
    }
    return result;
}

bool STGOBJ_IsInField(const D3DXVECTOR3* point)
{
    for (const _STGOBJ_T& object : s_objects) {
        if (!(object.flags & STGOBJ_FLAG_USE)) {
            continue;
        }
        const D3DXVECTOR3 d(object.mtx._41 - point->x, object.mtx._42 - point->y, object.mtx._43 - point->z);
        // Strict as well: a point at exactly 3 lies outside the field.
        if (D3DXVec3Length(&d) < kFieldRadius) {
            return true;
        }
    }
    return false;
}

float STGOBJ_GetHealFrames()
{
    return 1800.0f;
}

// Story mode at difficulty 2 and level 3 gives 105, and level 9 is clamped to 5 and gives 120.
// Guardian mode uses the level alone; any other mode, or no GCtrl, gives 50.
float STGOBJ_GetDefence()
{
    GCtrl* gctrl = GCtrl::GetInstance();
    ActionCtrl* ctrl = ActionCtrl::GetInstance();
    if (!gctrl) {
        return 50.0f;
    }
    const int32_t level = ctrl ? ctrl->GetStageLevel(-1) : 0;
    if (gctrl->mMode == GCTRL_MODE_STORY) {
        const int32_t difficulty = NUM_ClampInt(gctrl->mDifficulty, 0, 3);
        return static_cast<float>(kStoryDefence[difficulty][NUM_ClampInt(level, 0, 5)]);
    }
    if (gctrl->mMode == GCTRL_MODE_GUARDIAN) {
        return static_cast<float>(kGuardianDefence[NUM_ClampInt(level, 0, 11)]);
    }
    return 50.0f;
}

bool STGOBJ_IsDown()
{
    for (const _STGOBJ_T& object : s_objects) {
        // The use flag has to be tested too, since a cleared record has life 0 and would count as
        // a lost battle.
        if ((object.flags & STGOBJ_FLAG_USE) && object.life <= 0.0f) {
            return true;
        }
    }
    return false;
}
