// The frame timer: a fixed schedule of frame times at the settings' frame rate, the wait
// test that paces the loop without vertical sync, and the frame time handed to the game.
#pragma once

#include <cstdint>

// Where the timer reads time. A null member keeps the system's own source for that member;
// tests install a source of their own to drive the schedule.
struct GLDX_TIMERSRC_T {
    int64_t (*counter)();            // performance-counter reading in ticks
    int64_t (*frequency)();          // performance-counter ticks per second
    uint32_t (*clock)();             // multimedia clock in milliseconds, wraps at 2^32
    uint32_t (*periodMin)();         // smallest timer period in ms; 0 when unavailable
    bool (*beginPeriod)(uint32_t);   // false when the period cannot be set
    void (*endPeriod)(uint32_t);
};

// Installs a time source (null: the system's). Takes effect at once; call GLDX_InitTimer after.
void GLDX_SetTimerSource(const GLDX_TIMERSRC_T* source);
// The performance counter's present reading and its frequency, through the time source.
int64_t GLDX_ReadCounter();
int64_t GLDX_ReadFrequency();

// Starts the schedule; at start-up once the device exists.
void GLDX_InitTimer();
// True while the next frame time has not come; otherwise advances the schedule.
bool GLDX_IsFrameWaiting();
// This frame's time step in seconds, at most 1/30 s.
float GLDX_GetFrameTime();
// The counter frequency read when the timer started.
int64_t GLDX_GetTimerFrequency();
// Ends the timer period that GLDX_InitTimer began.
void GLDX_EndTimer();
// When failed is non-zero prints "<name>が失敗しました。" and returns true.
bool GLDX_ReportFailure(int failed, const char* name);

// Vertical sync as the device presents (presentation interval DEFAULT); off until the
// device says otherwise. Under it the frame time is one frame at the settings' rate.
void GLDX_SetTimerVSync(bool on);
bool GLDX_GetTimerVSync();
// True while the performance counter drives the schedule, false in multimedia-clock mode.
bool GLDX_IsCounterMode();
