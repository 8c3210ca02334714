// Timed values.
#include "Utility/QZLTransValue.h"

#include <cmath>

namespace QZL {

namespace {
// Serves both as the tolerance for equal ends and as the shortest duration that is interpolated.
constexpr float EQUAL_EPSILON = 0.0001f;
}

void TransValue::Update(float)
{
}

// Rewinds and sets the timing only; the ends and the current value in the typed classes are
// untouched.
void TransValue::Setup(int endMode, float duration, int curve, int accel)
{
    mEndMode = endMode;
    mDuration = duration;
    mCurve = curve;
    mAccel = accel;
    mTime = 0.0f;
}

float TransValue::Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

void TransValue::EvaluateN(float* out, const float* from, const float* to, int count)
{
    // A duration this short yields from, whatever the time, and keeps the divisions below away
    // from zero.
    if (mDuration < EQUAL_EPSILON) {
        for (int i = 0; i < count; ++i) out[i] = from[i];
        return;
    }
    if (mTime >= mDuration) {
        for (int i = 0; i < count; ++i) out[i] = to[i];
        return;
    }
    const float t = mTime;
    const float d = mDuration;

    if (mCurve == CURVE_TRAPEZOID) {
        const int half = static_cast<int>(d / 2.0f);
        // The limits are written back to the member, so a corrected mAccel stays for later calls.
        // Raising to 1 comes first, so that a half of 0 can still bring it down to 0 and lead to
        // the linear case.
        if (mAccel < 1) mAccel = 1;
        if (mAccel > half) mAccel = half;
        // Under two frames there is no room to accelerate: such a run is linear.
        if (mAccel >= 1) {
            const float a = static_cast<float>(mAccel);
            const float H = static_cast<float>(half);
            // From 0 to 100 over 10 frames with mAccel 2: half is 5, k is 1/16 and h is 50. Time 1
            // gives 3.125, time 5 gives 50 and time 9 gives 100 - 3.125 = 96.875.
            const float k = 1.0f / (a * (2.0f * H - a));
            for (int i = 0; i < count; ++i) {
                const float h = (to[i] - from[i]) / 2.0f;
                if (t < a) {
                    out[i] = from[i] + h * k * (t * t);
                } else if (t < d - a) {
                    const float m = (from[i] + to[i]) / 2.0f;
                    out[i] = m + 2.0f * a * h * k * (t - H);
                } else {
                    const float e = t - d;
                    out[i] = to[i] - h * k * (e * e);
                }
            }
            return;
        }
    }

    const float s = t / d;
    const float r = (d - t) / d;
    // w is the weight still on from, falling from 1 to 0. One weight serves all the components, so
    // they move in step.
    float w;
    switch (mCurve) {
    case CURVE_IN2: w = 1.0f - s * s; break;
    case CURVE_IN4: { float s2 = s * s; w = 1.0f - s2 * s2; break; }
    case CURVE_IN8: { float s2 = s * s; float s4 = s2 * s2; w = 1.0f - s4 * s4; break; }
    case CURVE_OUT2: w = r * r; break;
    case CURVE_OUT4: { float r2 = r * r; w = r2 * r2; break; }
    case CURVE_OUT8: { float r2 = r * r; float r4 = r2 * r2; w = r4 * r4; break; }
    default: w = r; break;  // linear, and any unknown curve
    }
    for (int i = 0; i < count; ++i) {
        out[i] = to[i] + (from[i] - to[i]) * w;
    }
}

float TransValue::Evaluate(float from, float to)
{
    float out;
    EvaluateN(&out, &from, &to, 1);
    return out;
}

void TransValue::Evaluate(D3DXVECTOR3* out, const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    // Reads and writes three consecutive floats beginning at x, so it relies on x, y and z lying
    // next to each other.
    EvaluateN(&out->x, &from.x, &to.x, 3);
}

void TransValue::Evaluate(D3DXVECTOR4* out, const D3DXVECTOR4& from, const D3DXVECTOR4& to)
{
    EvaluateN(&out->x, &from.x, &to.x, 4);
}

bool TransValue::Begin(int endMode, float duration, int curve, int accel, bool equal, uint8_t force)
{
    // With equal ends and no force the value goes idle, and the old time and duration remain. The
    // typed Start methods ignore the result and store their ends either way.
    if (force == 0 && equal) {
        mEndMode = END_NONE;
        return false;
    }
    mTime = 0.0f;
    mEndMode = endMode;
    mDuration = duration;
    mCurve = curve;
    mAccel = accel;
    return true;
}

bool TransValue::Advance(float step)
{
    mTime += step;
    // Strictly greater, so a time exactly at the duration is still evaluated once, giving to,
    // before the run turns over or stops.
    if (!(mTime > mDuration)) {
        return false;
    }
    switch (mEndMode) {
    case END_STOP:
        mEndMode = END_NONE;
        break;
    case END_LOOP:
        // A loop keeps its overshoot, 10.5 of 10 becoming 0.5, while ping-pong below starts again
        // at 0. The ends themselves live in the typed classes and are not touched here.
        mTime -= mDuration;
        break;
    case END_PINGPONG:
        mTime = 0.0f;
        break;
    default:
        break;
    }
    return true;
}

// ---- TransFloat ----

void TransFloat::Update(float step)
{
    // An idle value keeps mCurrent as it is and its time does not move.
    if (mEndMode == END_NONE) return;
    // Evaluated before Finish is given the step, so the first update after Start shows the value
    // at time 0.
    mCurrent = Evaluate(mFrom, mTo);
    Finish(step, mCurrent, mFrom, mTo);
}

void TransFloat::Set(float value)
{
    // Also stops a run in progress; otherwise the next Update would overwrite the value.
    mEndMode = END_NONE;
    mCurrent = value;
}

void TransFloat::Start(int endMode, float duration, int curve, int accel, float from, float to, uint8_t force)
{
    Begin(endMode, duration, curve, accel, std::fabs(from - to) < EQUAL_EPSILON, force);
    // Set whether or not Begin started a run, so an idle start still shows from.
    mCurrent = from;
    mFrom = from;
    mTo = to;
}

void TransFloat::SetTime(float time)
{
    // Recomputes mCurrent from the stored ends even when idle, and leaves the end mode alone.
    mTime = time;
    mCurrent = Evaluate(mFrom, mTo);
}

// ---- TransRgba ----

namespace {
// Channels in the order R, G, B, A as byte values.
void Unpack(uint32_t c, float* out)
{
    // The packed colour has alpha in its top byte, but here alpha goes last; EvaluateColour
    // reverses this when it packs.
    out[0] = static_cast<float>((c >> 16) & 0xFF);
    out[1] = static_cast<float>((c >> 8) & 0xFF);
    out[2] = static_cast<float>(c & 0xFF);
    out[3] = static_cast<float>(c >> 24);
}
}  // namespace

uint32_t TransRgba::EvaluateColour()
{
    float from[4], to[4], out[4];
    Unpack(mFrom, from);
    Unpack(mTo, to);
    EvaluateN(out, from, to, 4);
    uint32_t ch[4];
    for (int i = 0; i < 4; ++i) {
        // Fractions are cut off, not rounded: halfway along a linear run from 0xFF000000 to
        // 0xFFFFFFFF each colour channel is 127.5, which gives 0xFF7F7F7F.
        ch[i] = static_cast<uint32_t>(static_cast<int>(out[i])) & 0xFFu;
    }
    return (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
}

void TransRgba::Update(float step)
{
    if (mEndMode == END_NONE) return;
    mCurrent = EvaluateColour();
    Finish(step, mCurrent, mFrom, mTo);
}

void TransRgba::Set(uint32_t value)
{
    mEndMode = END_NONE;
    mCurrent = value;
}

void TransRgba::Start(int endMode, float duration, int curve, int accel, uint32_t from, uint32_t to,
                      uint8_t force)
{
    // Packed colours are compared exactly; no tolerance is needed for integers.
    Begin(endMode, duration, curve, accel, from == to, force);
    mCurrent = from;
    mFrom = from;
    mTo = to;
}

void TransRgba::SetTime(float time)
{
    mTime = time;
    mCurrent = EvaluateColour();
}

// ---- TransVec ----

TransVec::TransVec() : mCurrent(0.0f, 0.0f, 0.0f), mFrom(0.0f, 0.0f, 0.0f), mTo(0.0f, 0.0f, 0.0f)
{
}

void TransVec::Update(float step)
{
    if (mEndMode == END_NONE) return;
    Evaluate(&mCurrent, mFrom, mTo);
    Finish(step, mCurrent, mFrom, mTo);
}

void TransVec::Set(const D3DXVECTOR3& value)
{
    mEndMode = END_NONE;
    mCurrent = value;
}

void TransVec::Start(int endMode, float duration, int curve, int accel, const D3DXVECTOR3& from,
                     const D3DXVECTOR3& to, uint8_t force)
{
    const float dx = from.x - to.x, dy = from.y - to.y, dz = from.z - to.z;
    // Compares the true length of the difference, so the ends must lie within 0.0001 of each
    // other.
    const bool equal = std::sqrt(dx * dx + dy * dy + dz * dz) < EQUAL_EPSILON;
    Begin(endMode, duration, curve, accel, equal, force);
    // The vectors arrive by reference and mCurrent and mFrom are written before to is read, so to
    // must not refer to either of them.
    mCurrent = from;
    mFrom = from;
    mTo = to;
}

void TransVec::SetTime(float time)
{
    mTime = time;
    Evaluate(&mCurrent, mFrom, mTo);
}

// ---- TransVec4 ----

TransVec4::TransVec4()
    : mCurrent(0.0f, 0.0f, 0.0f, 0.0f), mFrom(0.0f, 0.0f, 0.0f, 0.0f), mTo(0.0f, 0.0f, 0.0f, 0.0f)
{
}

void TransVec4::Update(float step)
{
    if (mEndMode == END_NONE) return;
    Evaluate(&mCurrent, mFrom, mTo);
    Finish(step, mCurrent, mFrom, mTo);
}

void TransVec4::Set(const D3DXVECTOR4& value)
{
    mEndMode = END_NONE;
    mCurrent = value;
}

void TransVec4::Start(int endMode, float duration, int curve, int accel, const D3DXVECTOR4& from,
                      const D3DXVECTOR4& to, uint8_t force)
{
    // Squared distance, as colours compare.
    const float dx = from.x - to.x, dy = from.y - to.y, dz = from.z - to.z, dw = from.w - to.w;
    // With no square root taken, ends closer than 0.01 count as equal, a wider tolerance than
    // TransVec uses.
    const bool equal = (dx * dx + dy * dy + dz * dz + dw * dw) < EQUAL_EPSILON;
    Begin(endMode, duration, curve, accel, equal, force);
    mCurrent = from;
    mFrom = from;
    mTo = to;
}

void TransVec4::SetTime(float time)
{
    // Takes effect at once, without waiting for Update, and does not restart an idle value.
    mTime = time;
    Evaluate(&mCurrent, mFrom, mTo);
}

}  // namespace QZL
