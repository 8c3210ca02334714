// Small numeric toolbox: clamps and wraps, angle wrapping, the global random generator's
// short forms, sine and arctangent tables, packed colours, ease curves, and interpolator
// records that carry a value over game-time frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Debug/QZLLogger.h"

// ---- Clamps and wraps ----

// In place: below lo becomes lo, then above hi becomes hi; true when the value changed.
template <typename T>
inline bool NUM_Clamp(T* pNum, T lo, T hi)
{
    QZL_ASSERT(pNum);
    if (pNum == nullptr) return false;
    T v = *pNum;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    const bool changed = v != *pNum;
    *pNum = v;
    return changed;
}

// In place: adds d, then clamps; true when clamped.
template <typename T>
inline bool NUM_Clamp(T* pNum, T d, T lo, T hi)
{
    QZL_ASSERT(pNum);
    if (pNum == nullptr) return false;
    *pNum += d;
    return NUM_Clamp<T>(pNum, lo, hi);
}

// Clamped value; hi wins when lo > hi.
int NUM_ClampInt(int v, int lo, int hi);
float NUM_ClampFloat(float v, float lo, float hi);
int NUM_AddClampInt(int v, int d, int lo, int hi);
float NUM_AddClampFloat(float v, float d, float lo, float hi);

// v + d; below lo becomes hi, above hi becomes lo (no carry of the excess).
float NUM_AddWrap(float v, float d, float lo, float hi);
float NUM_StepWrapF(float v, float d, float lo, float hi);
// The same for integers; v unchanged when lo == hi.
int NUM_AddWrapInt(int v, int d, int lo, int hi);
// v + d wrapped around inside lo..hi (hi + 1 gives lo, lo - 1 gives hi); v when lo == hi.
int NUM_StepWrap(int v, int d, int lo, int hi);

// Degrees wrapped into -180..180 (both ends kept).
int NUM_WrapDeg(int deg);
// Integer part wrapped as NUM_WrapDeg, the fraction added back.
float NUM_WrapDegF(float deg);

// ---- Random numbers (the global QZL::Random) ----

void NUM_RandSeed(uint32_t seed);
int NUM_Rand();                          // 0 to 32766
int NUM_RandInt(int a, int b);           // each integer of a..b
float NUM_RandUnit();                    // 0 to 32766/32767
float NUM_RandFloat(float a, float b);   // a + (b - a) * unit

// ---- Tables and angles ----

enum {
    NUM_SIN_TABLE_SIZE = 16384,   // one turn
    NUM_ATAN_TABLE_SIZE = 2049,   // ratios 0..1 in 2048 steps
};
extern float NUM_SinTable[NUM_SIN_TABLE_SIZE];
extern uint16_t NUM_AtanTable[NUM_ATAN_TABLE_SIZE];

// Fills both tables; called once during initialisation before anything reads them.
void NUM_InitTables();

// Degrees to the table index: 65536 units per turn, 4 units per entry, rounded.
// Angles read from files may be huge, infinite or NaN: the units are truncated in 64 bits,
// and beyond 2^62 units (or for no number at all) every float is a whole number of turns.
inline int NUM_SinIndex(float degrees)
{
    const float units = degrees * 182.04445f;
    if (!(units > -4.0e18f && units < 4.0e18f)) {
        return 0;
    }
    const int64_t u = static_cast<int64_t>(units);
    return static_cast<int>(((u + 2) >> 2) & (NUM_SIN_TABLE_SIZE - 1));
}
inline float NUM_Sin(float degrees)
{
    return NUM_SinTable[NUM_SinIndex(degrees)];
}
inline float NUM_Cos(float degrees)
{
    return NUM_SinTable[(NUM_SinIndex(degrees) + 4096) & (NUM_SIN_TABLE_SIZE - 1)];
}

// Arctangent of a ratio 0..1 as a 65536-per-turn angle.
uint16_t NUM_AtanRatio(float x);
// Angle of (a, b) from the second axis toward the first, -32768..32768 units per turn.
int NUM_Atan2(float a, float b);
// Arctangent in radians.
float NUM_Atan(float x);

// ---- Ease curves ----

enum {
    NUM_EASE_LINEAR = 0,
    NUM_EASE_IN2 = -1,
    NUM_EASE_IN4 = -2,
    NUM_EASE_IN8 = -3,
    NUM_EASE_OUT2 = -4,
    NUM_EASE_OUT4 = -5,
    NUM_EASE_OUT8 = -6,
    // 1 and above: a trapezoid with that many acceleration frames.
};

float NUM_Ease(float from, float to, float time, float duration, int type);
const char* NUM_GetEaseName(int type);

// ---- Colours ----

// Packed ARGB: A bits 24-31, R 16-23, G 8-15, B 0-7.
uint32_t NUM_ArgbAdd(uint32_t colour, int dR, int dG, int dB, int dA);
uint32_t NUM_ArgbAddWrap(uint32_t colour, int dR, int dG, int dB, int dA);
// Alpha times factor, truncated and held in 0..255; R, G, B unchanged.
uint32_t NUM_ArgbScaleAlpha(uint32_t colour, float factor);
// Per channel a - (a - b) * t, truncated.
uint32_t* NUM_ArgbLerp(uint32_t* out, uint32_t a, uint32_t b, float t);
uint32_t NUM_ArgbLerp(uint32_t a, uint32_t b, float t);

// Four-integer colours (int[4], channels in the caller's order).
int* NUM_RgbaSetClamp(int* out, int c0, int c1, int c2, int c3);
void NUM_RgbaAddClamp(int* colour, int d0, int d1, int d2, int d3);
int* NUM_RgbaLerp(int* out, const int* a, const int* b, float t);

// Four floats; a positive limit clamps each result to 0..limit.
float* NUM_Vec4SetClamp(float* out, float limit, float x, float y, float z, float w);
float* NUM_Vec4AddClamp(float* v, float limit, float dx, float dy, float dz, float dw);
float* NUM_Vec4MulClamp(float* v, float limit, float fx, float fy, float fz, float fw);
float* NUM_Vec4Lerp(float* out, const float* a, const float* b, float t);
int NUM_LerpInt(int a, int b, float t);

// ---- Interpolators ----

enum {
    NUM_INTERP_ACTIVE = 0x1,
    NUM_INTERP_LOOP = 0x2,
    NUM_INTERP_PINGPONG = 0x4,  // neither loop nor ping-pong: stop at the end
};

// Records stored in effect files and run records: layouts are binding.
struct NUM_INTERPF_T {
    uint32_t flags;
    float current;
    float from;
    float to;
    float time;      // frames
    float duration;  // frames
    int32_t ease;
};
struct NUM_INTERPV2_T {
    uint32_t flags;
    float current[2];
    float from[2];
    float to[2];
    float time;
    float duration;
    int32_t ease;
};
struct NUM_INTERPV3_T {
    uint32_t flags;
    float current[3];
    float from[3];
    float to[3];
    float time;
    float duration;
    int32_t ease;
};
struct NUM_INTERPV4_T {
    uint32_t flags;
    float current[4];
    float from[4];
    float to[4];
    float time;
    float duration;
    int32_t ease;
};

static_assert(sizeof(NUM_INTERPF_T) == 28);
static_assert(offsetof(NUM_INTERPF_T, current) == 4 && offsetof(NUM_INTERPF_T, from) == 8 &&
              offsetof(NUM_INTERPF_T, to) == 12 && offsetof(NUM_INTERPF_T, time) == 16 &&
              offsetof(NUM_INTERPF_T, duration) == 20 && offsetof(NUM_INTERPF_T, ease) == 24);
static_assert(sizeof(NUM_INTERPV2_T) == 40);
static_assert(offsetof(NUM_INTERPV2_T, current) == 4 && offsetof(NUM_INTERPV2_T, from) == 12 &&
              offsetof(NUM_INTERPV2_T, to) == 20 && offsetof(NUM_INTERPV2_T, time) == 28 &&
              offsetof(NUM_INTERPV2_T, duration) == 32 && offsetof(NUM_INTERPV2_T, ease) == 36);
static_assert(sizeof(NUM_INTERPV3_T) == 52);
static_assert(offsetof(NUM_INTERPV3_T, current) == 4 && offsetof(NUM_INTERPV3_T, from) == 16 &&
              offsetof(NUM_INTERPV3_T, to) == 28 && offsetof(NUM_INTERPV3_T, time) == 40 &&
              offsetof(NUM_INTERPV3_T, duration) == 44 && offsetof(NUM_INTERPV3_T, ease) == 48);
static_assert(sizeof(NUM_INTERPV4_T) == 64);
static_assert(offsetof(NUM_INTERPV4_T, current) == 4 && offsetof(NUM_INTERPV4_T, from) == 20 &&
              offsetof(NUM_INTERPV4_T, to) == 36 && offsetof(NUM_INTERPV4_T, time) == 52 &&
              offsetof(NUM_INTERPV4_T, duration) == 56 && offsetof(NUM_INTERPV4_T, ease) == 60);

// Idle at a value: flags 0, current := value, everything else zero.
void NUM_InterpInitF(NUM_INTERPF_T* p, float value);
void NUM_InterpInitV2(NUM_INTERPV2_T* p, const float* value);
void NUM_InterpInitV3(NUM_INTERPV3_T* p, const float* value);
void NUM_InterpInitV4(NUM_INTERPV4_T* p, const float* value);

// Start from a parameter record (its current value is ignored). The float forms stay idle
// at from when the ends are within 0.0001.
void NUM_InterpStartF(NUM_INTERPF_T* p, const NUM_INTERPF_T* param);
void NUM_InterpStartV2(NUM_INTERPV2_T* p, const NUM_INTERPV2_T* param);
void NUM_InterpStartV3(NUM_INTERPV3_T* p, const NUM_INTERPV3_T* param);
void NUM_InterpStartV4(NUM_INTERPV4_T* p, const NUM_INTERPV4_T* param);
// A float interpolator started from one component of a vector parameter record.
void NUM_InterpStartFromV3X(NUM_INTERPF_T* p, const NUM_INTERPV3_T* param);
void NUM_InterpStartFromV3Y(NUM_INTERPF_T* p, const NUM_INTERPV3_T* param);
void NUM_InterpStartFromV3Z(NUM_INTERPF_T* p, const NUM_INTERPV3_T* param);
void NUM_InterpStartFromV4X(NUM_INTERPF_T* p, const NUM_INTERPV4_T* param);
void NUM_InterpStartFromV4Y(NUM_INTERPF_T* p, const NUM_INTERPV4_T* param);
void NUM_InterpStartFromV4Z(NUM_INTERPF_T* p, const NUM_INTERPV4_T* param);
void NUM_InterpStartFromV4W(NUM_INTERPF_T* p, const NUM_INTERPV4_T* param);

// Step by the game-time frame step.
void NUM_InterpStepF(NUM_INTERPF_T* p);
void NUM_InterpStepV2(NUM_INTERPV2_T* p);
void NUM_InterpStepV3(NUM_INTERPV3_T* p);
void NUM_InterpStepV4(NUM_INTERPV4_T* p);
// Step by the game-time frame step times a factor.
void NUM_InterpStepFScaled(NUM_INTERPF_T* p, float factor);
void NUM_InterpStepV2Scaled(NUM_INTERPV2_T* p, float factor);
void NUM_InterpStepV3Scaled(NUM_INTERPV3_T* p, float factor);
void NUM_InterpStepV4Scaled(NUM_INTERPV4_T* p, float factor);
// Step by a given number of frames.
void NUM_InterpStepFBy(NUM_INTERPF_T* p, float frames);
void NUM_InterpStepV2By(NUM_INTERPV2_T* p, float frames);
void NUM_InterpStepV3By(NUM_INTERPV3_T* p, float frames);
void NUM_InterpStepV4By(NUM_INTERPV4_T* p, float frames);

// End of a run: loop (time - duration), ping-pong (time 0, ends swapped) or stop at to.
void NUM_InterpEndF(NUM_INTERPF_T* p);
void NUM_InterpEndV2(NUM_INTERPV2_T* p);
void NUM_InterpEndV3(NUM_INTERPV3_T* p);
void NUM_InterpEndV4(NUM_INTERPV4_T* p);

bool NUM_InterpIsActiveF(const NUM_INTERPF_T* p);
bool NUM_InterpIsActiveV2(const NUM_INTERPV2_T* p);
bool NUM_InterpIsActiveV3(const NUM_INTERPV3_T* p);
bool NUM_InterpIsActiveV4(const NUM_INTERPV4_T* p);
