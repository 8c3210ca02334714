// The key queue behind GetAsyncKeyState: key changes as the message queue saw them, shown to the
// reads in their order.
#include "WinKeyQueue.h"

#include "WinUser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The keys as GetAsyncKeyState reports them. Key changes are shown in the order they came, and
// each until the keys have been read: a change of a key already changed since the last read waits
// for the next one, and every change that came after it waits behind it. So a press and its
// release, or two keys tapped one after the other, that come between two frames (as in a frame
// that a device reset makes long) each show for a frame and in their order. Changes of different
// keys that come between two reads with nothing waiting show together, as keys pressed at once.
// What a long frame replays is bounded: a key keeps at most two taps waiting, further ones fold
// away with its last state kept, and the waiting changes never need more than nine reads, so
// every change is read within ten. Where they would need more, the oldest two reads that can be
// taken as one are: the later one's changes of keys the earlier did not change move into it, as
// keys pressed at once. Every change of every key stays (a tap of each of ten keys is read), and
// only the order between the changes so brought together is lost.
struct KeyChange {
    uint8_t key;
    bool down;
};
bool s_keys[256];
bool s_keyShown[256];  // changed since the keys were last read
bool s_keysRead = false;
const size_t kKeyChangesWaitingMax = 4;  // of one key: two taps
const size_t kKeyReadsWaitingMax = 9;    // the reads that the waiting changes may need
const size_t kKeyWaitingMax = 256 * kKeyChangesWaitingMax;  // every key's most: never full
KeyChange s_keyWaiting[kKeyWaitingMax];  // oldest first
size_t s_keyWaitingCount = 0;
void ShowKey(const KeyChange& change)
{
    s_keys[change.key] = change.down;
    s_keyShown[change.key] = true;
}

void DropWaitingKeys(size_t at, size_t count)
{
    std::copy(s_keyWaiting + at + count, s_keyWaiting + s_keyWaitingCount, s_keyWaiting + at);
    s_keyWaitingCount -= count;
}

// The oldest waiting changes are shown, up to the first whose key changed since the last read.
void ShowWaitingKeys()
{
    if (s_keysRead) {
        memset(s_keyShown, 0, sizeof(s_keyShown));
        s_keysRead = false;
    }
    size_t shown = 0;
    while (shown < s_keyWaitingCount && !s_keyShown[s_keyWaiting[shown].key]) {
        ShowKey(s_keyWaiting[shown]);
        ++shown;
    }
    DropWaitingKeys(0, shown);
}

// The reads that the waiting changes need: one for each run of changes of different keys.
size_t WaitingReads()
{
    bool inRun[256] = {};
    size_t reads = 0;
    for (size_t at = 0; at < s_keyWaitingCount; ++at) {
        int key = s_keyWaiting[at].key;
        if (reads == 0 || inRun[key]) {
            memset(inRun, 0, sizeof(inRun));
            ++reads;
        }
        inRun[key] = true;
    }
    return reads;
}

// A reader this far behind takes the oldest two reads that can be one as one: the changes of the
// later whose keys the earlier did not change move into it (shown at once when the earlier is the
// read the keys are showing now), ahead of the later one's other changes. Each key's changes keep
// their order and their own reads. Returns whether any two could be taken as one.
bool MergeOldestReads()
{
    bool earlier[256];
    memcpy(earlier, s_keyShown, sizeof(earlier));
    size_t start = 0;  // the later read's first change
    while (start < s_keyWaitingCount) {
        bool later[256] = {};
        size_t end = start;
        while (end < s_keyWaitingCount && !later[s_keyWaiting[end].key]) {
            later[s_keyWaiting[end].key] = true;
            ++end;
        }
        KeyChange* first = s_keyWaiting + start;
        KeyChange* moved = std::stable_partition(first, s_keyWaiting + end,
                                                 [&](const KeyChange& change) { return !earlier[change.key]; });
        if (moved != first) {
            if (start == 0) {
                std::for_each(first, moved, ShowKey);
                DropWaitingKeys(0, static_cast<size_t>(moved - first));
            }
            return true;
        }
        memcpy(earlier, later, sizeof(earlier));
        start = end;
    }
    return false;
}

// A key with its most changes waiting folds a press and release away to take a new one: the
// latest two of its changes (the new one counting) with no other key's change between them, else
// its last waiting change with the new one. Only the key's state as read between the two is
// lost; its last state and the order of all others stay. Returns whether the new change went.
bool FoldKey(int vk)
{
    size_t later = s_keyWaitingCount;  // the new change's place
    size_t last = s_keyWaitingCount;
    for (size_t at = s_keyWaitingCount; at-- > 0;) {
        if (s_keyWaiting[at].key != vk) {
            continue;
        }
        if (later == at + 1) {
            bool withNew = later == s_keyWaitingCount;
            DropWaitingKeys(at, withNew ? 1 : 2);
            return withNew;
        }
        if (last == s_keyWaitingCount) {
            last = at;
        }
        later = at;
    }
    DropWaitingKeys(last, 1);
    return true;
}

void SetKey(int vk, bool down)
{
    bool last = s_keys[vk];
    size_t changes = 0;
    for (size_t i = 0; i < s_keyWaitingCount; ++i) {
        if (s_keyWaiting[i].key == vk) {
            last = s_keyWaiting[i].down;
            ++changes;
        }
    }
    if (down == last) {
        return;
    }
    if (changes < kKeyChangesWaitingMax || !FoldKey(vk)) {
        s_keyWaiting[s_keyWaitingCount++] = {static_cast<uint8_t>(vk), down};
    }
    ShowWaitingKeys();
    // Runs of different keys that each hold every key of the next need no more reads than a key
    // has changes waiting, so this always comes within the bound.
    while (WaitingReads() > kKeyReadsWaitingMax && MergeOldestReads()) {
    }
}

}  // namespace

void Win_KeyChanged(int vk, bool down)
{
    if (vk > 0 && vk < 256) {
        SetKey(vk, down);
    }
}

void Win_ShowWaitingKeys()
{
    ShowWaitingKeys();
}

void Win_ResetKeys()
{
    memset(s_keys, 0, sizeof(s_keys));
    memset(s_keyShown, 0, sizeof(s_keyShown));
    s_keysRead = false;
    s_keyWaitingCount = 0;
}

SHORT GetAsyncKeyState(int key)
{
    if (key < 0 || key > 255) {
        return 0;
    }
    s_keysRead = true;
    bool down = s_keys[key];
    switch (key) {
    case VK_SHIFT:
        down = s_keys[VK_LSHIFT] || s_keys[VK_RSHIFT];
        break;
    case VK_CONTROL:
        down = s_keys[VK_LCONTROL] || s_keys[VK_RCONTROL];
        break;
    case VK_MENU:
        down = s_keys[VK_LMENU] || s_keys[VK_RMENU];
        break;
    default:
        break;
    }
    return down ? static_cast<SHORT>(0x8000) : 0;
}
