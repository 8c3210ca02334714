#include "Graphics/Renderer/QZLDrawList.h"

#include <cstring>

#include "Debug/QZLLogger.h"
#include "GameObject/QZLTask.h"

namespace QZL {

DrawList::DrawList() : mCount(0), mpPauseSwitch(nullptr)
{
    memset(mEntries, 0, sizeof(mEntries));
}

DrawList::~DrawList() {}

bool DrawList::addList(int priority, int owner, uint32_t flags, CALLBACK callback, void* user)
{
    if (mCount >= static_cast<int>(ENTRY_MAX)) {
        Logger::Warning("DrawListaddList: リストオーバー\n");
        return false;
    }
    // A null callback would be taken for a free slot by the sort and called by exec.
    if (!callback) {
        return false;
    }
    ENTRY_T& e = mEntries[mCount];
    e.priority = priority;
    e.owner = owner;
    e.flags = flags;
    if (mpPauseSwitch && *mpPauseSwitch) {
        e.flags |= FLAG_TEMPORARY;
    }
    e.callback = callback;
    e.user = user;
    ++mCount;
    return true;
}

void DrawList::sort()
{
    if (mCount == 0) {
        return;
    }
    // Insertion into a scratch copy on the stack: each entry goes before the first one of
    // lower priority, so equal priorities keep their order.
    ENTRY_T scratch[ENTRY_MAX];
    memset(scratch, 0, sizeof(ENTRY_T) * mCount);
    for (int i = 0; i < mCount; ++i) {
        const ENTRY_T& e = mEntries[i];
        for (int pos = 0; pos <= i; ++pos) {
            if (!scratch[pos].callback) {
                scratch[pos] = e;
                break;
            }
            if (scratch[pos].priority < e.priority) {
                memmove(&scratch[pos + 1], &scratch[pos], sizeof(ENTRY_T) * (i - pos));
                scratch[pos] = e;
                break;
            }
        }
    }
    memcpy(mEntries, scratch, sizeof(ENTRY_T) * mCount);
}

void DrawList::exec(uint32_t mask)
{
    for (int i = 0; i < mCount; ++i) {
        const ENTRY_T& e = mEntries[i];
        if (e.flags & mask & FLAG_LAYER_MASK) {
            e.callback(e.user);
        }
    }
}

template <typename Keep>
void DrawList::compact(Keep keep)
{
    int kept = 0;
    for (int i = 0; i < mCount; ++i) {
        if (keep(mEntries[i])) {
            mEntries[kept++] = mEntries[i];
        }
    }
    memset(&mEntries[kept], 0, sizeof(ENTRY_T) * (mCount - kept));
    mCount = kept;
}

void DrawList::purge()
{
    if (!TSK_IsAnyPaused()) {
        mCount = 0;
        memset(mEntries, 0, sizeof(mEntries));
        return;
    }
    compact([](const ENTRY_T& e) { return TSK_IsPaused(e.owner) && !(e.flags & FLAG_TEMPORARY); });
}

void DrawList::purgeTemporary()
{
    compact([](const ENTRY_T& e) { return !(e.flags & FLAG_TEMPORARY); });
}

}  // namespace QZL
