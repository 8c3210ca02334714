// A draw list: the frame's drawing callbacks, each with a priority, the task group that owns
// it and layer bits, sorted by priority and run once per camera.
#pragma once

#include <cstdint>

namespace QZL {

class DrawList {
public:
    typedef void (*CALLBACK)(void* user);

    struct ENTRY_T {
        int32_t priority;  // larger runs earlier
        int32_t owner;     // task group 0..29 whose pause keeps the entry; other values: none
        uint32_t flags;    // low byte: layer bits; FLAG_TEMPORARY: added while paused
        CALLBACK callback;
        void* user;
    };

    enum : uint32_t {
        ENTRY_MAX = 2048,
        FLAG_LAYER_MASK = 0xFF,
        FLAG_TEMPORARY = 0x100,
    };

    DrawList();
    virtual ~DrawList();

    // Appends an entry; false when the list is full (warned) or the callback is null.
    bool addList(int priority, int owner, uint32_t flags, CALLBACK callback, void* user);
    // Stable sort by descending priority.
    void sort();
    // Runs, in list order, the callbacks whose layer bits share a bit with the mask's low
    // byte; entries a callback appends run in the same pass.
    void exec(uint32_t mask);
    // End of an unpaused frame: only untemporary entries of paused task groups stay.
    void purge();
    // End of a paused frame: the temporary entries go.
    void purgeTemporary();
    // Drops the entries that draw an object going away (its user pointer), only those of one
    // callback when one is given: the entries of a paused group outlive their frame.
    void forget(const void* user, CALLBACK callback);

    // The switch that makes new entries temporary (the renderer's pause switch); null is off.
    void setPauseSwitch(const uint8_t* pauseSwitch) { mpPauseSwitch = pauseSwitch; }
    int getCount() const { return mCount; }
    const ENTRY_T& getEntry(int index) const { return mEntries[index]; }

private:
    DrawList(const DrawList&) = delete;
    DrawList& operator=(const DrawList&) = delete;

    // Keeps, in order, the entries the predicate accepts.
    template <typename Keep>
    void compact(Keep keep);

    int mCount;
    ENTRY_T mEntries[ENTRY_MAX];
    const uint8_t* mpPauseSwitch;
};

}  // namespace QZL
