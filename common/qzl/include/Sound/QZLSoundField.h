// The repeat filter, which refuses a one-shot sound started within the last frames, and the 3D
// sound field: the speaker layout, the listener kept on the camera by a callback, and the
// per-channel calculation of output matrix, frequency ratio, distance and Doppler factor.
#pragma once

#include <cstdint>

#include "audio/X3DAudio.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {

class SoundChannel;

class SoundHistory {
public:
    enum { SLOT_NUM = 32, KEEP_FRAMES = 2 };

    SoundHistory();
    virtual ~SoundHistory();

    // True when the id may play (recorded when there is room).
    bool add(int id);
    // Ages the slots; once per frame.
    void update();

private:
    struct Slot {
        int16_t id;   // -1 free
        uint8_t age;  // updates since the id was recorded
    };
    Slot mSlots[SLOT_NUM];
};

class SoundField {
public:
    // Fills the listener's orientation, position and velocity from the camera each frame.
    typedef void (*ListenerCallback)(X3DAUDIO_LISTENER* listener, const D3DXVECTOR3* offset);

    SoundField();
    virtual ~SoundField();

    // The speaker layout of the mastering voice, with its output channel count.
    void initialize(uint32_t channelMask, int outputChannels);
    void updateListener();
    // The 3D step of one channel; nothing without a listener callback.
    void calculate(SoundChannel* channel);

    void setListenerCallback(ListenerCallback callback) { mpListenerCallback = callback; }
    ListenerCallback getListenerCallback() const { return mpListenerCallback; }
    D3DXVECTOR3* getListenerOffset() { return &mListenerOffset; }
    X3DAUDIO_LISTENER* getListener() { return &mListener; }

private:
    X3DAUDIO_HANDLE mHandle;
    X3DAUDIO_EMITTER mEmitter;
    X3DAUDIO_LISTENER mListener;
    D3DXVECTOR3 mListenerOffset;
    ListenerCallback mpListenerCallback;
    uint32_t mChannelMask;
    int32_t mOutputChannels;
    float mDelayTimes[8];
};

}  // namespace QZL
