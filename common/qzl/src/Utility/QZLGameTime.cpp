/*
 * Keeps one game clock, created on first use, that counts steps and holds a speed factor, which
 * Step advances and GetScaledFrames applies to the frame time.
 */
#include "Utility/QZLGameTime.h"

#include <new>

#include "Core/QZLMemory.h"
#include "Debug/QZLLogger.h"
#include "Graphics/GLDXTimer.h"

namespace QZL {

GameTime* GameTime::mpInstance = nullptr;

GameTime* GameTime::GetInstance()
{
    if (!mpInstance) {
        // The constructor stores itself in mpInstance, so the result of new is not needed.
        new (Memory::AREA_TYPE_SYS) GameTime();
    }
    return mpInstance;
}

void GameTime::Destroy()
{
    // The destructor clears mpInstance, so the address is kept here for Free.
    GameTime* instance = mpInstance;
    if (instance) {
        instance->~GameTime();
        Memory::Allocater::Free(instance, Memory::AREA_TYPE_SYS);
    }
}

GameTime::GameTime() : mFrameCount(0)
{
    QZL_ASSERT(!mpInstance && "Already instance constructed.");
    mpInstance = this;
    mSpeed.Set(1.0f);
}

GameTime::~GameTime()
{
    QZL_ASSERT(mpInstance && "Already instance destructed.");
    mpInstance = nullptr;
}

void GameTime::ResetSpeed()
{
    mSpeed.SetCurrent(1.0f);
}

void GameTime::Step()
{
    mSpeed.Update(1.0f);
    ++mFrameCount;
}

void GameTime::SetSpeed(int frames, float speed)
{
    if (frames <= 0) {
        mSpeed.Set(speed);
    } else {
        mSpeed.Start(TransValue::END_STOP, static_cast<float>(frames), TransValue::CURVE_LINEAR, 0,
                     mSpeed.GetCurrent(), speed, 0);
    }
}

float GameTime::GetScaledFrames() const
{
    // Frame time in sixtieths of a second, times the speed: 1/30 s at speed 0.5 gives 0.5 * 2 = 1.
    return mSpeed.GetCurrent() * (GLDX_GetFrameTime() / (1.0f / 60.0f));
}

}  // namespace QZL
