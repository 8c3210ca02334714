// Game time: the game-speed factor (which can glide to a new value over frames), a frame
// counter, and the frame step in 60 Hz frames scaled by the speed.
#pragma once

#include <cstdint>

#include "Utility/QZLTransValue.h"

namespace QZL {

class GameTime {
public:
    // The singleton, created in the system area on first call.
    static GameTime* GetInstance();
    static void Destroy();

    GameTime();
    virtual ~GameTime();

    // Speed 1 at once.
    void ResetSpeed();
    // Once per update: advances the speed's glide by one frame and counts the frame.
    void Step();
    // frames <= 0 sets the speed at once, else it glides there over that many frames.
    void SetSpeed(int frames, float speed);
    float GetSpeed() const { return mSpeed.GetCurrent(); }
    // The frame's time in 60 Hz frames times the speed: the step of frame-based animation.
    float GetScaledFrames() const;
    int32_t GetFrameCount() const { return mFrameCount; }

private:
    GameTime(const GameTime&) = delete;
    GameTime& operator=(const GameTime&) = delete;

    TransFloat mSpeed;
    int32_t mFrameCount;

    static GameTime* mpInstance;
};

}  // namespace QZL
