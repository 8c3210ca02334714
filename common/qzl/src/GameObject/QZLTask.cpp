/*
 * Keeps tasks in one circular doubly linked list and calls their callbacks in list order. Markers
 * without a callback split the ring into groups, and marker 0 is where a walk starts and ends.
 * TSK_ExecAll steps the tasks, passing over paused ones if asked, while TSK_Broadcast hands a
 * message and a payload to tasks whether paused or not. TSK_Init has to run first: until then the
 * markers' links are null, so inserts return null and walks end at once.
 */
#include "GameObject/QZLTask.h"

#include <cstring>

#include "Core/QZLMemory.h"

namespace {

TSK_T s_markers[TSK_MARKER_NUM];
int32_t s_replyCount = 0;

// Data copied to matching tasks by a broadcast; nothing sets it, so no copy takes place.
struct BroadcastData {
    const void* source;
    int32_t targetId;
    int32_t subId;
};
BroadcastData s_data = {nullptr, 0, -1};

bool ValidMarker(int n)
{
    return n >= 0 && n < TSK_MARKER_NUM;
}

// Leaves next, prev and the payload alone, so it may run after the task is linked.
void ClearHeader(TSK_T* task, TSK_FUNC* callback, int32_t group)
{
    task->callback = callback;
    task->copyDest = nullptr;
    task->copySize = 0;
    task->targetId = 0;
    task->subId = -1;
    task->group = group;
    task->word0 = 0;
    task->word1 = 0;
    task->pause = 0;
    task->word2 = 0;
}

void LinkAfter(TSK_T* node, TSK_T* task)
{
    // Read before node->next changes. With a node alone in the ring, next is the node itself, and
    // both its links end up at the task.
    TSK_T* next = node->next;
    task->prev = node;
    task->next = next;
    next->prev = task;
    node->next = task;
}

}  // namespace

void TSK_Init()
{
    // Tasks still linked from before are dropped from the ring, not freed.
    memset(s_markers, 0, sizeof(s_markers));
    TSK_T* base = &s_markers[0];
    base->next = base;
    base->prev = base;
    for (int n = 0; n < TSK_MARKER_NUM; ++n) {
        ClearHeader(&s_markers[n], nullptr, n);
        if (n > 0) {
            // Each marker goes in behind the one before, giving 0, 1, 2 and so on, with the last
            // leading back to 0.
            LinkAfter(&s_markers[n - 1], &s_markers[n]);
        }
    }
    s_replyCount = 0;
    s_data = BroadcastData{nullptr, 0, -1};
}

TSK_T* TSK_GetMarker(int n)
{
    return ValidMarker(n) ? &s_markers[n] : nullptr;
}

// The task goes directly behind the node, so of several inserted after one marker the newest runs
// first. The storage is the caller's and must stay valid while linked.
void* TSK_InsertAfter(TSK_T* node, TSK_T* task, TSK_FUNC* callback)
{
    if (!node || !task || !node->next) {
        return nullptr;
    }
    LinkAfter(node, task);
    ClearHeader(task, callback, node->group);
    return TSK_GetWork(task);
}

void* TSK_InsertBefore(TSK_T* node, TSK_T* task, TSK_FUNC* callback)
{
    if (!node || !task || !node->prev) {
        return nullptr;
    }
    TSK_T* before = node->prev;
    LinkAfter(before, task);
    // The group is that of the node in front: a task inserted before marker 2 closes group 1, and
    // one before marker 0 lands at the ring's end, in the last marker's group.
    ClearHeader(task, callback, before->group);
    return TSK_GetWork(task);
}

void* TSK_CreateAfter(int marker, TSK_FUNC* callback, size_t workSize)
{
    if (!ValidMarker(marker)) {
        return nullptr;
    }
    // Header and work area share one block. The caller gets the address of the work area, whose
    // bytes are not cleared here.
    TSK_T* task = static_cast<TSK_T*>(
        QZL::Memory::Allocater::Malloc(TSK_HEADER_SIZE + workSize, QZL::Memory::AREA_TYPE_SYS));
    if (!task) {
        return nullptr;
    }
    return TSK_InsertAfter(&s_markers[marker], task, callback);
}

void* TSK_CreateBefore(int marker, TSK_FUNC* callback, size_t workSize)
{
    if (!ValidMarker(marker)) {
        return nullptr;
    }
    TSK_T* task = static_cast<TSK_T*>(
        QZL::Memory::Allocater::Malloc(TSK_HEADER_SIZE + workSize, QZL::Memory::AREA_TYPE_SYS));
    if (!task) {
        return nullptr;
    }
    return TSK_InsertBefore(&s_markers[marker], task, callback);
}

// Only takes the task out of the ring; its memory is left to the caller.
void TSK_Unlink(TSK_T* task)
{
    if (!task || !task->next || !task->prev) {
        return;
    }
    TSK_T* next = task->next;
    TSK_T* prev = task->prev;
    prev->next = next;
    next->prev = prev;
    // Cleared links make a second unlink harmless.
    task->next = nullptr;
    task->prev = nullptr;
}

void TSK_ExecAll(bool honourPause)
{
    TSK_T* base = &s_markers[0];
    if (!base->next) {
        return;
    }
    bool groupPaused = false;
    TSK_T* node = base;
    do {
        TSK_FUNC* callback = node->callback;
        // Read before the call, so a callback may unlink or free its own task. It must leave the
        // following one linked, as the walk goes there next. A task inserted right behind the
        // running one waits for the next pass.
        TSK_T* next = node->next;
        if (!callback) {
            // A node without a callback counts as a marker, and its pause holds for the nodes up
            // to the next such node. A task's own pause stops that task alone.
            groupPaused = node->pause != 0;
        }
        bool skip = honourPause && (node->pause != 0 || groupPaused);
        if (!skip && callback) {
            callback(node, TSK_MSG_STEP);
        }
        node = next;
    } while (node && node != base);
}

// Steps one task at once, whatever its own pause or its group's.
void TSK_Exec(TSK_T* task)
{
    if (task && task->callback) {
        task->callback.Get()(task, TSK_MSG_STEP);
    }
}

// Returns the reply of the last callback run, or -1 if none ran. The reply count restarts at zero,
// so callbacks can tally themselves with TSK_CountReply; a broadcast sent from inside a callback
// restarts it too.
int32_t TSK_Broadcast(uint32_t message, uint32_t code, const uint32_t* payload)
{
    s_replyCount = 0;
    int32_t result = -1;
    TSK_T* base = &s_markers[0];
    TSK_T* node = base;
    if (base->next) {
        do {
            TSK_T* next = node->next;
            TSK_FUNC* callback = node->callback;
            if (callback) {
                if (s_data.source && node->copyDest && s_data.targetId == node->targetId &&
                    (s_data.subId < 0 || s_data.subId == node->subId)) {
                    memcpy(node->copyDest.Get(), s_data.source, static_cast<size_t>(node->copySize));
                }
                if (payload) {
                    // Copies the full size of the node's payload, so the caller's array must be at
                    // least that long.
                    memcpy(node->payload, payload, sizeof(node->payload));
                } else {
                    memset(node->payload, 0, sizeof(node->payload));
                }
                // Word 0 always carries the code, replacing whatever the caller's payload held
                // there.
                node->payload[0] = code;
                result = callback(node, message);
            }
            node = next;
        } while (node && node != base);
    }
    s_data = BroadcastData{nullptr, 0, -1};
    return result;
}

int32_t TSK_BroadcastInt(uint32_t message, uint32_t code, int32_t i1, int32_t i2, int32_t i3, int32_t i4)
{
    // Integers travel in words 1 to 4 and floats in 5 to 8; the words not filled stay zero.
    uint32_t payload[TSK_PAYLOAD_WORDS] = {};
    payload[1] = static_cast<uint32_t>(i1);
    payload[2] = static_cast<uint32_t>(i2);
    payload[3] = static_cast<uint32_t>(i3);
    payload[4] = static_cast<uint32_t>(i4);
    return TSK_Broadcast(message, code, payload);
}

int32_t TSK_BroadcastFloat(uint32_t message, uint32_t code, float f1, float f2, float f3, float f4)
{
    uint32_t payload[TSK_PAYLOAD_WORDS] = {};
    // The bits are copied, not converted: 1.0f arrives as 0x3F800000, and the receiver has to copy
    // them back into a float.
    memcpy(&payload[5], &f1, 4);
    memcpy(&payload[6], &f2, 4);
    memcpy(&payload[7], &f3, 4);
    memcpy(&payload[8], &f4, 4);
    return TSK_Broadcast(message, code, payload);
}

int32_t TSK_CountReply()
{
    return ++s_replyCount;
}

void TSK_SetReplyCount(int32_t n)
{
    s_replyCount = n;
}

int32_t TSK_GetReplyCount()
{
    return s_replyCount;
}

void TSK_SetPause(int n, bool paused)
{
    if (ValidMarker(n)) {
        // Sets the marker's flag only, leaving the tasks' own flags as they are; it takes effect
        // in TSK_ExecAll when honourPause is true.
        s_markers[n].pause = paused ? 1 : 0;
    }
}

bool TSK_IsPaused(int n)
{
    return ValidMarker(n) && s_markers[n].pause != 0;
}

// Looks at the markers alone: a task paused by its own flag does not count.
bool TSK_IsAnyPaused()
{
    for (const TSK_T& marker : s_markers) {
        if (marker.pause) {
            return true;
        }
    }
    return false;
}

void* TSK_GetWork(TSK_T* task)
{
    // Plain address arithmetic, valid only for a task with its work area right behind the header.
    return reinterpret_cast<uint8_t*>(task) + TSK_HEADER_SIZE;
}

int TSK_Count()
{
    int count = 0;
    TSK_T* base = &s_markers[0];
    if (!base->next) {
        return 0;
    }
    TSK_T* node = base;
    do {
        // Markers have no callback and so are left out of the count.
        if (node->callback) {
            ++count;
        }
        node = node->next;
    } while (node && node != base);
    return count;
}
