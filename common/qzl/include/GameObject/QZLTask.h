// The task ring: every per-frame task of the program in one circular list, divided into
// 30 groups by permanent marker nodes. A task record begins with the 84-byte TSK_T header;
// the owner's work area follows it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/QZLPtr32.h"

struct TSK_T;

// Step-and-message callback: message 0 is one frame's step.
typedef int32_t TSK_FUNC(TSK_T* task, uint32_t message);

enum {
    TSK_MARKER_NUM = 30,
    TSK_PAYLOAD_WORDS = 9,
    TSK_HEADER_SIZE = 84,
};

// Messages with an agreed meaning.
enum : uint32_t {
    TSK_MSG_STEP = 0,
    TSK_MSG_SHUTDOWN = 0x100,
};

// A 4-byte slot for a callback: code lies below 4 GiB in this program (no PIE).
struct TSK_FuncSlot {
    uint32_t value;

    TSK_FuncSlot& operator=(TSK_FUNC* function)
    {
        uintptr_t v = reinterpret_cast<uintptr_t>(function);
        if (v > 0xFFFFFFFFu) {
            QZL::Ptr32Overflow(reinterpret_cast<const void*>(v));
        }
        value = static_cast<uint32_t>(v);
        return *this;
    }
    operator TSK_FUNC*() const { return reinterpret_cast<TSK_FUNC*>(static_cast<uintptr_t>(value)); }
    TSK_FUNC* Get() const { return *this; }
};

struct TSK_T {
    QZL::Ptr32<TSK_T> next;
    QZL::Ptr32<TSK_T> prev;
    TSK_FuncSlot callback;  // null on a marker
    QZL::Ptr32<void> copyDest;      // where a broadcast's data block is copied
    int32_t copySize;
    int32_t targetId;
    int32_t subId;
    uint32_t payload[TSK_PAYLOAD_WORDS];  // last broadcast: word 0 its code, 1-8 its arguments
    int32_t group;
    uint32_t word0;
    uint32_t word1;
    uint8_t pause;
    uint8_t pad[3];
    uint32_t word2;
};

static_assert(sizeof(TSK_T) == TSK_HEADER_SIZE, "TSK_T is 84 bytes");
static_assert(offsetof(TSK_T, next) == 0 && offsetof(TSK_T, prev) == 4 && offsetof(TSK_T, callback) == 8,
              "TSK_T links");
static_assert(offsetof(TSK_T, copyDest) == 12 && offsetof(TSK_T, copySize) == 16 && offsetof(TSK_T, targetId) == 20 &&
                  offsetof(TSK_T, subId) == 24,
              "TSK_T broadcast fields");
static_assert(offsetof(TSK_T, payload) == 28 && offsetof(TSK_T, group) == 64 && offsetof(TSK_T, pause) == 76 &&
                  offsetof(TSK_T, word2) == 80,
              "TSK_T payload and group");

void TSK_Init();
// Marker n's header; null for a number outside 0..29.
TSK_T* TSK_GetMarker(int n);
// Link the task right after / right before the node; return its work area (null when the
// node or the task is null).
void* TSK_InsertAfter(TSK_T* node, TSK_T* task, TSK_FUNC* callback);
void* TSK_InsertBefore(TSK_T* node, TSK_T* task, TSK_FUNC* callback);
// Allocate (system area) and link after marker n / before it; null on failure or a bad marker.
void* TSK_CreateAfter(int marker, TSK_FUNC* callback, size_t workSize);
void* TSK_CreateBefore(int marker, TSK_FUNC* callback, size_t workSize);
// Takes the task out of the ring and clears its links; the memory stays the caller's.
void TSK_Unlink(TSK_T* task);
void TSK_ExecAll(bool honourPause);
void TSK_Exec(TSK_T* task);
int32_t TSK_Broadcast(uint32_t message, uint32_t code, const uint32_t* payload);
int32_t TSK_BroadcastInt(uint32_t message, uint32_t code, int32_t i1, int32_t i2, int32_t i3, int32_t i4);
int32_t TSK_BroadcastFloat(uint32_t message, uint32_t code, float f1, float f2, float f3, float f4);
int32_t TSK_CountReply();
void TSK_SetReplyCount(int32_t n);
int32_t TSK_GetReplyCount();
// Pause of group n; numbers outside 0..29 are refused (ignored, not paused).
void TSK_SetPause(int n, bool paused);
bool TSK_IsPaused(int n);
bool TSK_IsAnyPaused();
void* TSK_GetWork(TSK_T* task);
int TSK_Count();
