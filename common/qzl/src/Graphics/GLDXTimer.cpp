#include "Graphics/GLDXTimer.h"

#include "Core/QZLSystem.h"
#include "Debug/QZLLogger.h"
#include "win/WinKernel.h"

namespace {

// A schedule that lags further behind than this many frames (a long load, a window that
// was inactive) restarts from now instead of running the missed frames unpaced.
constexpr int64_t kMaxLagFrames = 15;

int64_t SystemCounter()
{
    int64_t ticks = 0;
    QueryPerformanceCounter(&ticks);
    return ticks;
}

int64_t SystemFrequency()
{
    int64_t frequency = 0;
    QueryPerformanceFrequency(&frequency);
    return frequency;
}

uint32_t SystemClock()
{
    return timeGetTime();
}

// The system clock's resolution is well below a millisecond: a period of 1 ms is always there.
uint32_t SystemPeriodMin()
{
    return 1;
}

bool SystemBeginPeriod(uint32_t)
{
    return true;
}

void SystemEndPeriod(uint32_t) {}

const GLDX_TIMERSRC_T kSystemSource = {
    SystemCounter, SystemFrequency, SystemClock, SystemPeriodMin, SystemBeginPeriod, SystemEndPeriod,
};

GLDX_TIMERSRC_T s_source = kSystemSource;

bool s_counterMode = true;
bool s_vsync = false;
int64_t s_frequency = 0;
int64_t s_next = 0;
int64_t s_prev = 0;
uint32_t s_nextMs = 0;
uint32_t s_prevMs = 0;
uint32_t s_period = 0;  // timer period begun at start, 0 for none

int FrameRate()
{
    const QZL::System* system = QZL::System::getInstance();
    const int fps = system ? system->mFps : 60;
    return (fps > 0) ? fps : 60;
}

bool NoWait()
{
    const QZL::System* system = QZL::System::getInstance();
    return system && system->testFlags(QZL::SYSFLAG_NO_WAIT);
}

}  // namespace

void GLDX_SetTimerSource(const GLDX_TIMERSRC_T* source)
{
    const GLDX_TIMERSRC_T& from = source ? *source : kSystemSource;
    s_source.counter = from.counter ? from.counter : kSystemSource.counter;
    s_source.frequency = from.frequency ? from.frequency : kSystemSource.frequency;
    s_source.clock = from.clock ? from.clock : kSystemSource.clock;
    s_source.periodMin = from.periodMin ? from.periodMin : kSystemSource.periodMin;
    s_source.beginPeriod = from.beginPeriod ? from.beginPeriod : kSystemSource.beginPeriod;
    s_source.endPeriod = from.endPeriod ? from.endPeriod : kSystemSource.endPeriod;
}

int64_t GLDX_ReadCounter()
{
    return s_source.counter();
}

int64_t GLDX_ReadFrequency()
{
    return s_source.frequency();
}

void GLDX_InitTimer()
{
    s_counterMode = true;
    s_period = 0;
    const uint32_t periodMin = s_source.periodMin();
    if (GLDX_ReportFailure(periodMin == 0, "timeGetDevCaps()")) {
        s_counterMode = false;
    } else if (GLDX_ReportFailure(!s_source.beginPeriod(periodMin), "timeBeginPeriod()")) {
        s_counterMode = false;
    } else {
        s_period = periodMin;
    }
    s_frequency = s_source.frequency();
    const int fps = FrameRate();
    // Only the next frame time is set: the previous one comes with the first frame wait.
    if (s_counterMode) {
        s_next = s_source.counter() + s_frequency / fps;
    } else {
        if (s_source.beginPeriod(1)) {
            s_period = 1;
        }
        s_nextMs = s_source.clock() + 1000u / static_cast<uint32_t>(fps);
    }
}

bool GLDX_IsFrameWaiting()
{
    const bool noWait = NoWait();
    const int fps = FrameRate();
    if (s_counterMode) {
        const int64_t now = s_source.counter();
        if (!noWait && s_next > now) {
            return true;
        }
        const int64_t period = s_frequency / fps;
        // Under no-wait the schedule must not run ahead of now, and far behind it restarts.
        if (s_next > now || now - s_next > period * kMaxLagFrames) {
            s_next = now;
        }
        s_prev = s_next;
        s_next += period;
        return false;
    }
    const uint32_t now = s_source.clock();
    // Signed difference: the millisecond clock wraps every 49.7 days.
    if (!noWait && static_cast<int32_t>(s_nextMs - now) > 0) {
        return true;
    }
    s_prevMs = s_nextMs;
    s_nextMs = now + 1000u / static_cast<uint32_t>(fps);
    return false;
}

float GLDX_GetFrameTime()
{
    const float maxTime = 1.0f / 30.0f;
    if (s_vsync) {
        return 1.0f / static_cast<float>(FrameRate());
    }
    float time;
    if (s_counterMode) {
        if (s_frequency <= 0) {
            return maxTime;
        }
        const double ms = static_cast<double>((s_next - s_prev) * 1000) / static_cast<double>(s_frequency);
        time = static_cast<float>(ms / 1000.0);
    } else {
        time = static_cast<float>(s_nextMs - s_prevMs) / 1000.0f;
    }
    return (time > maxTime) ? maxTime : time;
}

int64_t GLDX_GetTimerFrequency()
{
    return s_frequency;
}

void GLDX_EndTimer()
{
    if (s_period != 0) {
        s_source.endPeriod(s_period);
        s_period = 0;
    }
}

bool GLDX_ReportFailure(int failed, const char* name)
{
    if (!failed) {
        return false;
    }
    QZL::Logger::Print("%sが失敗しました。", name);
    return true;
}

void GLDX_SetTimerVSync(bool on)
{
    s_vsync = on;
}

bool GLDX_GetTimerVSync()
{
    return s_vsync;
}

bool GLDX_IsCounterMode()
{
    return s_counterMode;
}
