// Numeric toolbox: clamps, wraps, tables, colours, ease curves and interpolators.
#include "Utility/QZLNumFunction.h"

#include <cmath>
#include <cstring>

#include "Utility/QZLGameTime.h"
#include "Utility/QZLRandom.h"

// One index step is 1/16384 of a turn, so index 4096 stands for a quarter turn. The entries are
// zero until NUM_InitTables has run.
float NUM_SinTable[NUM_SIN_TABLE_SIZE];
// Holds angles in units of 65536 per turn for ratios 0 to 1 in steps of 1/2048. NUM_AtanRatio can
// ask for index 2048, so the table needs at least 2049 entries.
uint16_t NUM_AtanTable[NUM_ATAN_TABLE_SIZE];

// ---- Clamps and wraps ----

int NUM_ClampInt(int v, int lo, int hi)
{
    // The upper test runs last, so with lo above hi the result is hi for any v.
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

float NUM_ClampFloat(float v, float lo, float hi)
{
    // NaN fails both comparisons and passes through unchanged.
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

int NUM_AddClampInt(int v, int d, int lo, int hi)
{
    return NUM_ClampInt(v + d, lo, hi);
}

float NUM_AddClampFloat(float v, float d, float lo, float hi)
{
    return NUM_ClampFloat(v + d, lo, hi);
}

float NUM_AddWrap(float v, float d, float lo, float hi)
{
    // Passing an end jumps to the opposite end and drops the overshoot: 350 + 20 in 0..360 gives
    // 0, not 10. Landing exactly on an end stays there.
    const float x = v + d;
    if (x < lo) return hi;
    if (x > hi) return lo;
    return x;
}

float NUM_StepWrapF(float v, float d, float lo, float hi)
{
    return NUM_AddWrap(v, d, lo, hi);
}

int NUM_AddWrapInt(int v, int d, int lo, int hi)
{
    // A range of one value returns v as it came, even when v lies outside it.
    if (lo == hi) return v;
    const int x = v + d;
    if (x < lo) return hi;
    if (x > hi) return lo;
    return x;
}

int NUM_StepWrap(int v, int d, int lo, int hi)
{
    if (lo == hi) return v;
    // Limits given in reverse are swapped, because the span n below must be positive.
    if (hi < lo) {
        const int t = lo;
        lo = hi;
        hi = t;
    }
    // The sum is formed in 64 bits, so a large v and d cannot overflow before the wrap.
    const int64_t x = static_cast<int64_t>(v) + d;
    if (x >= lo && x <= hi) return static_cast<int>(x);
    const int64_t n = static_cast<int64_t>(hi) - lo + 1;
    // A two-value range ignores the size of the step: 1 + 2 in 0..1 gives 0 here, where the
    // remainder below would give 1.
    if (n == 2) {
        return x < lo ? hi : lo;
    }
    // Continue past either end as often as needed: a step of any size stays in range.
    int64_t r = (x - lo) % n;
    // The % operator keeps the sign of its left side. For 2 - 5 in 0..9, x is -3, r is -3 and
    // adding n = 10 gives 7.
    if (r < 0) r += n;
    return static_cast<int>(lo + r);
}

int NUM_WrapDeg(int deg)
{
    // The result lies in -180..180 with both ends possible: 190 gives -170, 540 gives 180 and -540
    // gives -180.
    const int b = deg % 360;
    if (b > 180) return b - 360;
    if (b < -180) return b + 360;
    return b;
}

float NUM_WrapDegF(float deg)
{
    // Only the whole part is wrapped, and the fraction, which has the sign of deg, is put back
    // afterwards: 190.25 becomes -170 + 0.25 = -169.75.
    const float whole = std::trunc(deg);
    const float fraction = deg - whole;
    // fmod of a whole number by 360 is exact and keeps huge angles inside int range.
    return static_cast<float>(NUM_WrapDeg(static_cast<int>(std::fmod(whole, 360.0f)))) + fraction;
}

// ---- Random numbers ----

void NUM_RandSeed(uint32_t seed)
{
    // The NUM_Rand functions share this one global generator, so each draw also moves the sequence
    // that the others see.
    QZL::Random::GetGlobal().Seed(seed);
}

int NUM_Rand()
{
    return QZL::Random::GetGlobal().Next();
}

int NUM_RandInt(int a, int b)
{
    return QZL::Random::GetGlobal().NextInt(a, b);
}

float NUM_RandUnit()
{
    return QZL::Random::GetGlobal().NextUnit();
}

float NUM_RandFloat(float a, float b)
{
    return QZL::Random::GetGlobal().NextFloat(a, b);
}

// ---- Tables and angles ----

void NUM_InitTables()
{
    for (int i = 0; i < NUM_SIN_TABLE_SIZE; ++i) {
        // The index becomes degrees and then radians in single precision; only the sine itself is
        // taken in double.
        const float radians = static_cast<float>(i) * 360.0f * (1.0f / 16384.0f) * 0.017453293f;
        NUM_SinTable[i] = static_cast<float>(std::sin(static_cast<double>(radians)));
    }
    // Scales radians to 65536 units per turn, the unit of NUM_Atan2.
    const double unitsPerRadian = 65536.0 / static_cast<double>(6.2831855f);
    for (int i = 0; i < NUM_ATAN_TABLE_SIZE - 1; ++i) {
        // The cast cuts the fraction off: i = 1024 is the ratio 0.5, whose angle of about 4836.02
        // units is stored as 4836.
        NUM_AtanTable[i] = static_cast<uint16_t>(std::atan(i / 2048.0) * unitsPerRadian);
    }
    // Written by hand because the single-precision two pi above is slightly too large: the formula
    // would give just under 8192 and be cut to 8191, and 45 degrees must be exactly 8192.
    NUM_AtanTable[NUM_ATAN_TABLE_SIZE - 1] = 8192;
}

uint16_t NUM_AtanRatio(float x)
{
    // Ratios outside 0..1 (or NaN) would index outside the table: hold them at its ends.
    if (!(x > 0.0f)) return NUM_AtanTable[0];
    if (x >= 1.0f) return NUM_AtanTable[NUM_ATAN_TABLE_SIZE - 1];
    // Rounds to the nearest entry, so a ratio just below 1 reaches index 2048, the 45 degree
    // entry.
    return NUM_AtanTable[static_cast<int>(std::round(x * 2048.0f))];
}

int NUM_Atan2(float a, float b)
{
    // Treats a as the sine side and b as the cosine side, with 65536 units per turn and results
    // from -32768 to 32768. Each branch divides the smaller magnitude by the larger, so the ratio
    // stays within the table, and then adds or subtracts from the nearest axis. For a = 1, b = 1
    // this is 16384 - 8192 = 8192; for a = -1, b = -1 it is -8192 - 16384 = -24576.
    if (a >= 0.0f) {
        if (b >= 0.0f) {
            if (a < b) return NUM_AtanRatio(a / b);
            if (a == 0.0f) return 0;  // both zero
            return 16384 - NUM_AtanRatio(b / a);
        }
        if (a < -b) return 32768 - NUM_AtanRatio(a / -b);
        return 16384 + NUM_AtanRatio(-b / a);
    }
    if (b == 0.0f) return -16384;
    if (b > 0.0f) {
        if (b <= -a) return NUM_AtanRatio(b / -a) - 16384;
        return -NUM_AtanRatio(-a / b);
    }
    if (-b <= -a) return -NUM_AtanRatio(b / a) - 16384;
    return NUM_AtanRatio(a / b) - 32768;
}

float NUM_Atan(float x)
{
    return std::atan(x);
}

// ---- Ease curves ----

float NUM_Ease(float from, float to, float time, float duration, int type)
{
    // With time at or above zero this also catches a zero duration, so the divisions below never
    // see one.
    if (duration <= time) return to;

    // A positive type is not a curve number but the count of acceleration frames.
    if (type > 0) {
        // Trapezoid: accelerate for a frames, run, brake for a frames.
        const float H = static_cast<float>(static_cast<int>(duration * 0.5f));
        float a = static_cast<float>(type);
        // More acceleration frames than half the run leave no constant part: use half.
        if (a > H) a = H;
        // H is a whole number of frames, so a is zero when the duration is under two frames, and k
        // would then divide by zero.
        if (a >= 1.0f) {
            // k scales the three parts so that they meet. From 0 to 100 over 10 frames with type
            // 2: H = 5, a = 2, k = 1/16 and h = 50. Time 2 gives 50 + 12.5 * (2 - 5) = 12.5, time
            // 5 gives 50 and time 8 gives 100 - 3.125 * 4 = 87.5.
            const float k = 1.0f / (a * (2.0f * H - a));
            const float h = (to - from) * 0.5f;
            if (time < a) return from + time * time * k * h;
            if (time < duration - a) return (to + from) * 0.5f + 2.0f * a * k * h * (time - H);
            const float e = time - duration;
            return to - k * h * (e * e);
        }
        type = NUM_EASE_LINEAR;  // under two frames there is no room to accelerate
    }

    // s is the share of the run elapsed and r the share left. The curves turn them into w, the
    // weight still on from, which goes from 1 to 0.
    const float s = time / duration;
    const float r = (duration - time) / duration;
    float w;
    switch (type) {
    // The IN curves start slowly and the OUT curves end slowly. Halfway through, IN2 has w = 0.75,
    // a quarter of the way, while OUT2 has w = 0.25, three quarters of the way.
    case NUM_EASE_IN2: w = 1.0f - s * s; break;
    case NUM_EASE_IN4: { float s2 = s * s; w = 1.0f - s2 * s2; break; }
    case NUM_EASE_IN8: { float s2 = s * s; float s4 = s2 * s2; w = 1.0f - s4 * s4; break; }
    case NUM_EASE_OUT2: w = r * r; break;
    case NUM_EASE_OUT4: { float r2 = r * r; w = r2 * r2; break; }
    case NUM_EASE_OUT8: { float r2 = r * r; float r4 = r2 * r2; w = r4 * r4; break; }
    default: w = r; break;  // linear, and any unknown type
    }
    return to - (to - from) * w;
}

const char* NUM_GetEaseName(int type)
{
    // Indexed by the negated type, so the order must match types 0 down to -6. The two tests below
    // keep the index inside the array, and positive types, being frame counts, share one name.
    static const char* const names[] = {"等速", "加速0", "加速1", "加速2", "減速0", "減速1", "減速2"};
    if (type > 0) return "放物線";
    if (type < -6) return "不明";
    return names[-type];
}

// ---- Colours ----

namespace {

inline int Channel(uint32_t c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}

// Keeps just the low 8 bits of each channel, so 256 would become 0. Callers have to bring values
// into 0..255 first.
inline uint32_t Pack(int a, int r, int g, int b)
{
    return (static_cast<uint32_t>(a & 0xFF) << 24) | (static_cast<uint32_t>(r & 0xFF) << 16) |
           (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
}

inline int LerpChannel(int c, int e, float t)
{
    // The cast cuts toward zero: 0 to 255 at t = 0.5 is 127.5 and gives 127. t is not limited
    // here.
    return static_cast<int>(static_cast<float>(c) - static_cast<float>(c - e) * t);
}

}  // namespace

uint32_t NUM_ArgbAdd(uint32_t colour, int dR, int dG, int dB, int dA)
{
    // The deltas arrive as R, G, B, A but Pack takes alpha first, so dA is passed ahead of the
    // others.
    return Pack(NUM_AddClampInt(Channel(colour, 24), dA, 0, 255), NUM_AddClampInt(Channel(colour, 16), dR, 0, 255),
                NUM_AddClampInt(Channel(colour, 8), dG, 0, 255), NUM_AddClampInt(Channel(colour, 0), dB, 0, 255));
}

uint32_t NUM_ArgbAddWrap(uint32_t colour, int dR, int dG, int dB, int dA)
{
    // Each channel wraps by itself with no carry into its neighbour: 250 + 10 gives 4.
    return Pack(NUM_StepWrap(Channel(colour, 24), dA, 0, 255), NUM_StepWrap(Channel(colour, 16), dR, 0, 255),
                NUM_StepWrap(Channel(colour, 8), dG, 0, 255), NUM_StepWrap(Channel(colour, 0), dB, 0, 255));
}

uint32_t NUM_ArgbScaleAlpha(uint32_t colour, float factor)
{
    // Held in 0..255: a factor above 1 must not wrap the alpha round to transparent.
    float alpha = static_cast<float>(colour >> 24) * factor;
    int a;
    // The negated test also sends NaN to 0; converting NaN to int is undefined.
    if (!(alpha > 0.0f)) {
        a = 0;
    } else if (alpha >= 255.0f) {
        a = 255;
    } else {
        a = static_cast<int>(alpha);
    }
    return (static_cast<uint32_t>(a) << 24) | (colour & 0x00FFFFFFu);
}

uint32_t* NUM_ArgbLerp(uint32_t* out, uint32_t a, uint32_t b, float t)
{
    *out = NUM_ArgbLerp(a, b, t);
    return out;
}

uint32_t NUM_ArgbLerp(uint32_t a, uint32_t b, float t)
{
    // Keep t within 0..1: outside it a channel can leave the byte range, and Pack would keep only
    // its low bits.
    return Pack(LerpChannel(Channel(a, 24), Channel(b, 24), t), LerpChannel(Channel(a, 16), Channel(b, 16), t),
                LerpChannel(Channel(a, 8), Channel(b, 8), t), LerpChannel(Channel(a, 0), Channel(b, 0), t));
}

int* NUM_RgbaSetClamp(int* out, int c0, int c1, int c2, int c3)
{
    out[0] = NUM_ClampInt(c0, 0, 255);
    out[1] = NUM_ClampInt(c1, 0, 255);
    out[2] = NUM_ClampInt(c2, 0, 255);
    out[3] = NUM_ClampInt(c3, 0, 255);
    return out;
}

void NUM_RgbaAddClamp(int* colour, int d0, int d1, int d2, int d3)
{
    const int d[4] = {d0, d1, d2, d3};
    for (int i = 0; i < 4; ++i) {
        // A null colour still makes one NUM_Clamp call, with a null pointer, before the loop
        // returns.
        int* pNum = colour != nullptr ? colour + i : nullptr;
        NUM_Clamp<int>(pNum, d[i], 0, 255);
        if (pNum == nullptr) return;
    }
}

int* NUM_RgbaLerp(int* out, const int* a, const int* b, float t)
{
    // Each component is read before it is written, so out may be the same array as a or b. Results
    // are not limited to 0..255.
    for (int i = 0; i < 4; ++i) out[i] = LerpChannel(a[i], b[i], t);
    return out;
}

namespace {
inline void LimitVec4(float* v, float limit)
{
    // A limit of zero or less turns off both bounds, so negative components then stay negative.
    // With a positive limit, components are also raised to at least 0.
    if (limit > 0.0f) {
        for (int i = 0; i < 4; ++i) v[i] = NUM_ClampFloat(v[i], 0.0f, limit);
    }
}
}  // namespace

float* NUM_Vec4SetClamp(float* out, float limit, float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
    LimitVec4(out, limit);
    return out;
}

float* NUM_Vec4AddClamp(float* v, float limit, float dx, float dy, float dz, float dw)
{
    v[0] += dx;
    v[1] += dy;
    v[2] += dz;
    v[3] += dw;
    LimitVec4(v, limit);
    return v;
}

float* NUM_Vec4MulClamp(float* v, float limit, float fx, float fy, float fz, float fw)
{
    v[0] *= fx;
    v[1] *= fy;
    v[2] *= fz;
    v[3] *= fw;
    LimitVec4(v, limit);
    return v;
}

float* NUM_Vec4Lerp(float* out, const float* a, const float* b, float t)
{
    // Works in place on a or b, as each component is read before it is written. Neither t nor the
    // result is limited.
    for (int i = 0; i < 4; ++i) out[i] = a[i] - (a[i] - b[i]) * t;
    return out;
}

int NUM_LerpInt(int a, int b, float t)
{
    // The integers pass through float, so magnitudes above 16777216 can lose their low bits.
    return LerpChannel(a, b, t);
}

// ---- Interpolators ----
//
// The four record types differ only in their component count; one template serves all.

namespace {

// Gets the count from the byte size of the from field, so one float gives 1 and an array of three
// gives 3. The field must hold the floats itself; a pointer there would give a wrong count.
template <typename R>
constexpr int Components()
{
    return sizeof(R::from) / sizeof(float);
}

// Component arrays of a record: the float record's fields are single floats.
inline float* Cur(NUM_INTERPF_T& r) { return &r.current; }
inline float* From(NUM_INTERPF_T& r) { return &r.from; }
inline float* To(NUM_INTERPF_T& r) { return &r.to; }
// The plain overloads above win for NUM_INTERPF_T, whose single float could not be returned as a
// pointer by these templates.
template <typename R>
inline float* Cur(R& r) { return r.current; }
template <typename R>
inline float* From(R& r) { return r.from; }
template <typename R>
inline float* To(R& r) { return r.to; }

template <typename R>
void InterpInit(R* p, const float* value)
{
    // Clearing the record also clears its flags, so steps leave the value alone until a start sets
    // the active bit. value must supply as many floats as the record has components.
    std::memset(p, 0, sizeof(R));
    std::memcpy(Cur(*p), value, sizeof(float) * Components<R>());
}

// Vector starts: the whole record, without the equal-ends test.
template <typename R>
void InterpStartVec(R* p, const R* param)
{
    *p = *param;
    // The loop and ping-pong bits come from param, and so does time, so a run can begin part of
    // the way through. Only current is reset, to from.
    p->flags |= NUM_INTERP_ACTIVE;
    std::memcpy(Cur(*p), From(*p), sizeof(float) * Components<R>());
}

// Float starts from component i of a record: idle at from when the ends are within 0.0001.
template <typename R>
void InterpStartComponent(NUM_INTERPF_T* p, const R* param, int i)
{
    // The test looks at one component only. With a record going from (0, 5, 0) to (10, 5, 0), X
    // runs while Y goes idle at 5. The idle path leaves the other fields of p as they were.
    const float from = param->from[i];
    const float to = param->to[i];
    if (std::fabs(from - to) < 0.0001f) {
        p->flags = 0;
        p->current = from;
        return;
    }
    p->from = from;
    p->to = to;
    p->time = param->time;
    p->duration = param->duration;
    p->ease = param->ease;
    p->flags = param->flags | NUM_INTERP_ACTIVE;
    p->current = from;
}

// Handles the end of a run. Loop wins over ping-pong when both bits are set, and a plain run
// clears all flags and lands exactly on to.
template <typename R>
void InterpEnd(R* p)
{
    if (p->flags & NUM_INTERP_LOOP) {
        // Keeps the overshoot so that the period does not drift: time 10.5 with duration 10 goes
        // on at 0.5. One duration is taken off per call.
        p->time -= p->duration;
    } else if (p->flags & NUM_INTERP_PINGPONG) {
        // Ping-pong drops the overshoot and swaps the ends, so the way back uses the same ease
        // type from its start.
        p->time = 0.0f;
        float* from = From(*p);
        float* to = To(*p);
        for (int i = 0; i < Components<R>(); ++i) {
            const float t = from[i];
            from[i] = to[i];
            to[i] = t;
        }
    } else {
        p->flags = 0;
        std::memcpy(Cur(*p), To(*p), sizeof(float) * Components<R>());
    }
}

template <typename R>
void InterpStep(R* p, float step)
{
    if (!(p->flags & NUM_INTERP_ACTIVE)) return;
    float* cur = Cur(*p);
    const float* from = From(*p);
    const float* to = To(*p);
    for (int i = 0; i < Components<R>(); ++i) {
        // The value is computed before time moves on, so the first step shows the starting time.
        // With duration 10 and step 1, the eleventh step evaluates at time 10, gives to, and then
        // ends the run.
        cur[i] = NUM_Ease(from[i], to[i], p->time, p->duration, p->ease);
    }
    p->time += step;
    // Strictly greater, so a run standing exactly at its duration gets one more step, which shows
    // to.
    if (p->time > p->duration) InterpEnd(p);
}

inline float GameStep()
{
    return QZL::GameTime::GetInstance()->GetScaledFrames();
}

}  // namespace

// The address of the single float serves as a one-component array.
void NUM_InterpInitF(NUM_INTERPF_T* p, float value) { InterpInit(p, &value); }
void NUM_InterpInitV2(NUM_INTERPV2_T* p, const float* value) { InterpInit(p, value); }
void NUM_InterpInitV3(NUM_INTERPV3_T* p, const float* value) { InterpInit(p, value); }
void NUM_InterpInitV4(NUM_INTERPV4_T* p, const float* value) { InterpInit(p, value); }

void NUM_InterpStartF(NUM_INTERPF_T* p, const NUM_INTERPF_T* param)
{
    // The same equal-ends test as in InterpStartComponent, made before the copy so that an idle
    // start leaves the rest of p unchanged.
    if (std::fabs(param->from - param->to) < 0.0001f) {
        p->flags = 0;
        p->current = param->from;
        return;
    }
    *p = *param;
    p->flags |= NUM_INTERP_ACTIVE;
    p->current = p->from;
}
// Vector records with equal ends still count as active until their duration has passed.
void NUM_InterpStartV2(NUM_INTERPV2_T* p, const NUM_INTERPV2_T* param) { InterpStartVec(p, param); }
void NUM_InterpStartV3(NUM_INTERPV3_T* p, const NUM_INTERPV3_T* param) { InterpStartVec(p, param); }
void NUM_InterpStartV4(NUM_INTERPV4_T* p, const NUM_INTERPV4_T* param) { InterpStartVec(p, param); }

// One axis runs alone here, taking the time, duration, ease and flags that the whole vector record
// shares.
void NUM_InterpStartFromV3X(NUM_INTERPF_T* p, const NUM_INTERPV3_T* param) { InterpStartComponent(p, param, 0); }
void NUM_InterpStartFromV3Y(NUM_INTERPF_T* p, const NUM_INTERPV3_T* param) { InterpStartComponent(p, param, 1); }
void NUM_InterpStartFromV3Z(NUM_INTERPF_T* p, const NUM_INTERPV3_T* param) { InterpStartComponent(p, param, 2); }
void NUM_InterpStartFromV4X(NUM_INTERPF_T* p, const NUM_INTERPV4_T* param) { InterpStartComponent(p, param, 0); }
void NUM_InterpStartFromV4Y(NUM_INTERPF_T* p, const NUM_INTERPV4_T* param) { InterpStartComponent(p, param, 1); }
void NUM_InterpStartFromV4Z(NUM_INTERPF_T* p, const NUM_INTERPV4_T* param) { InterpStartComponent(p, param, 2); }
void NUM_InterpStartFromV4W(NUM_INTERPF_T* p, const NUM_INTERPV4_T* param) { InterpStartComponent(p, param, 3); }

void NUM_InterpStepF(NUM_INTERPF_T* p) { InterpStep(p, GameStep()); }
void NUM_InterpStepV2(NUM_INTERPV2_T* p) { InterpStep(p, GameStep()); }
void NUM_InterpStepV3(NUM_INTERPV3_T* p) { InterpStep(p, GameStep()); }
void NUM_InterpStepV4(NUM_INTERPV4_T* p) { InterpStep(p, GameStep()); }

// factor stretches the game-time step. At 0 time stands still, but current is still recomputed.
void NUM_InterpStepFScaled(NUM_INTERPF_T* p, float factor) { InterpStep(p, GameStep() * factor); }
void NUM_InterpStepV2Scaled(NUM_INTERPV2_T* p, float factor) { InterpStep(p, GameStep() * factor); }
void NUM_InterpStepV3Scaled(NUM_INTERPV3_T* p, float factor) { InterpStep(p, GameStep() * factor); }
void NUM_InterpStepV4Scaled(NUM_INTERPV4_T* p, float factor) { InterpStep(p, GameStep() * factor); }

// The caller gives the frames directly, so game time has no influence.
void NUM_InterpStepFBy(NUM_INTERPF_T* p, float frames) { InterpStep(p, frames); }
void NUM_InterpStepV2By(NUM_INTERPV2_T* p, float frames) { InterpStep(p, frames); }
void NUM_InterpStepV3By(NUM_INTERPV3_T* p, float frames) { InterpStep(p, frames); }
void NUM_InterpStepV4By(NUM_INTERPV4_T* p, float frames) { InterpStep(p, frames); }

// Does not test the active bit. On a looping or ping-pong record it performs one turnover and does
// not stop it; only a plain record goes idle at to.
void NUM_InterpEndF(NUM_INTERPF_T* p) { InterpEnd(p); }
void NUM_InterpEndV2(NUM_INTERPV2_T* p) { InterpEnd(p); }
void NUM_InterpEndV3(NUM_INTERPV3_T* p) { InterpEnd(p); }
void NUM_InterpEndV4(NUM_INTERPV4_T* p) { InterpEnd(p); }

bool NUM_InterpIsActiveF(const NUM_INTERPF_T* p) { return (p->flags & NUM_INTERP_ACTIVE) != 0; }
bool NUM_InterpIsActiveV2(const NUM_INTERPV2_T* p) { return (p->flags & NUM_INTERP_ACTIVE) != 0; }
bool NUM_InterpIsActiveV3(const NUM_INTERPV3_T* p) { return (p->flags & NUM_INTERP_ACTIVE) != 0; }
bool NUM_InterpIsActiveV4(const NUM_INTERPV4_T* p) { return (p->flags & NUM_INTERP_ACTIVE) != 0; }
