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
    if (mCount < 2) {
        return;
    }
    // Higher priorities first, equal priorities in insertion order: a merge sort from the
    // bottom up, between the list and a scratch array on the stack (no heap allocation);
    // an entry of the right-hand run goes first only when its priority is higher.
    ENTRY_T scratch[ENTRY_MAX];
    ENTRY_T* from = mEntries;
    ENTRY_T* to = scratch;
    for (int width = 1; width < mCount; width *= 2) {
        for (int left = 0; left < mCount; left += 2 * width) {
            const int mid = left + width < mCount ? left + width : mCount;
            const int right = left + 2 * width < mCount ? left + 2 * width : mCount;
            int a = left;
            int b = mid;
            int out = left;
            while (a < mid && b < right) {
                to[out++] = from[b].priority > from[a].priority ? from[b++] : from[a++];
            }
            while (a < mid) {
                to[out++] = from[a++];
            }
            while (b < right) {
                to[out++] = from[b++];
            }
        }
        ENTRY_T* swap = from;
        from = to;
        to = swap;
    }
    if (from != mEntries) {
        memcpy(mEntries, from, sizeof(ENTRY_T) * mCount);
    }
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
        // Entries past the count are zero already.
        memset(mEntries, 0, sizeof(ENTRY_T) * mCount);
        mCount = 0;
        return;
    }
    compact([](const ENTRY_T& e) { return TSK_IsPaused(e.owner) && !(e.flags & FLAG_TEMPORARY); });
}

void DrawList::purgeTemporary()
{
    compact([](const ENTRY_T& e) { return !(e.flags & FLAG_TEMPORARY); });
}

void DrawList::forget(const void* user, CALLBACK callback)
{
    compact([=](const ENTRY_T& e) { return e.user != user || (callback && e.callback != callback); });
}

}  // namespace QZL
