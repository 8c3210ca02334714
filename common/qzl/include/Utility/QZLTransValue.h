// Timed values: a value carried from one end to another over a number of frames along a
// curve, then stopped, looped or swung back and forth. Owners step them once per frame.
#pragma once

#include <cstdint>

#include "d3dx9/D3DX9Math.h"

namespace QZL {

class TransValue {
public:
    // End modes.
    enum {
        END_NONE = 0,      // not running
        END_STOP = 1,      // stop at the end
        END_LOOP = 2,      // start over, the overshoot carried
        END_PINGPONG = 3,  // swing back and forth
    };
    // Curves: 0 linear, 1 trapezoid (accel frames each side), 2-4 ease in (s^2, s^4, s^8),
    // 5-7 ease out (r^2, r^4, r^8).
    enum {
        CURVE_LINEAR = 0,
        CURVE_TRAPEZOID = 1,
        CURVE_IN2 = 2,
        CURVE_IN4 = 3,
        CURVE_IN8 = 4,
        CURVE_OUT2 = 5,
        CURVE_OUT4 = 6,
        CURVE_OUT8 = 7,
    };

    TransValue() = default;
    virtual ~TransValue() = default;
    virtual void Update(float step);

    // Sets the run's header and rewinds it; the values stay.
    void Setup(int endMode, float duration, int curve, int accel);
    static float Lerp(float a, float b, float t);

    bool IsRunning() const { return mEndMode != END_NONE; }
    int GetEndMode() const { return mEndMode; }
    float GetTime() const { return mTime; }
    float GetDuration() const { return mDuration; }
    int GetCurve() const { return mCurve; }
    int GetAccel() const { return mAccel; }

protected:
    // Value of the run at the present time. The trapezoid stores its clamped accel back.
    float Evaluate(float from, float to);
    void Evaluate(D3DXVECTOR3* out, const D3DXVECTOR3& from, const D3DXVECTOR3& to);
    void Evaluate(D3DXVECTOR4* out, const D3DXVECTOR4& from, const D3DXVECTOR4& to);
    void EvaluateN(float* out, const float* from, const float* to, int count);

    // Shared by every kind's Start: true when the run starts (ends distinct or forced).
    bool Begin(int endMode, float duration, int curve, int accel, bool equal, uint8_t force);
    // Advances time by step; true when the end of the run was passed (time > duration).
    bool Advance(float step);
    // Advances the run and applies its end mode: stop lands on the target, ping-pong swaps
    // the ends.
    template <typename T>
    void Finish(float step, T& current, T& from, T& to)
    {
        const int mode = mEndMode;
        if (Advance(step)) {
            if (mode == END_STOP) {
                current = to;
            } else if (mode == END_PINGPONG) {
                T t = from;
                from = to;
                to = t;
            }
        }
    }

    int32_t mEndMode = END_NONE;
    float mTime = 0.0f;
    float mDuration = 60.0f;
    int32_t mCurve = CURVE_LINEAR;
    int32_t mAccel = 1;
};

class TransFloat : public TransValue {
public:
    TransFloat() = default;
    void Update(float step) override;

    void Set(float value);
    void Start(int endMode, float duration, int curve, int accel, float from, float to, uint8_t force);
    void SetTime(float time);

    float GetCurrent() const { return mCurrent; }
    void SetCurrent(float value) { mCurrent = value; }
    float GetFrom() const { return mFrom; }
    float GetTo() const { return mTo; }

private:
    float mCurrent = 0.0f;
    float mFrom = 0.0f;
    float mTo = 0.0f;
};

// Packed ARGB colour (A in bits 24-31), run channel by channel.
class TransRgba : public TransValue {
public:
    TransRgba() = default;
    void Update(float step) override;

    void Set(uint32_t value);
    void Start(int endMode, float duration, int curve, int accel, uint32_t from, uint32_t to, uint8_t force);
    void SetTime(float time);

    uint32_t GetCurrent() const { return mCurrent; }
    void SetCurrent(uint32_t value) { mCurrent = value; }
    uint32_t GetFrom() const { return mFrom; }
    uint32_t GetTo() const { return mTo; }

private:
    uint32_t EvaluateColour();

    uint32_t mCurrent = 0xFFFFFFFFu;
    uint32_t mFrom = 0xFFFFFFFFu;
    uint32_t mTo = 0xFFFFFFFFu;
};

class TransVec : public TransValue {
public:
    TransVec();
    void Update(float step) override;

    void Set(const D3DXVECTOR3& value);
    void Start(int endMode, float duration, int curve, int accel, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
               uint8_t force);
    void SetTime(float time);

    const D3DXVECTOR3& GetCurrent() const { return mCurrent; }
    void SetCurrent(const D3DXVECTOR3& value) { mCurrent = value; }
    const D3DXVECTOR3& GetFrom() const { return mFrom; }
    const D3DXVECTOR3& GetTo() const { return mTo; }

private:
    D3DXVECTOR3 mCurrent;
    D3DXVECTOR3 mFrom;
    D3DXVECTOR3 mTo;
};

class TransVec4 : public TransValue {
public:
    TransVec4();
    void Update(float step) override;

    void Set(const D3DXVECTOR4& value);
    void Start(int endMode, float duration, int curve, int accel, const D3DXVECTOR4& from, const D3DXVECTOR4& to,
               uint8_t force);
    void SetTime(float time);

    const D3DXVECTOR4& GetCurrent() const { return mCurrent; }
    void SetCurrent(const D3DXVECTOR4& value) { mCurrent = value; }
    const D3DXVECTOR4& GetFrom() const { return mFrom; }
    const D3DXVECTOR4& GetTo() const { return mTo; }

private:
    D3DXVECTOR4 mCurrent;
    D3DXVECTOR4 mFrom;
    D3DXVECTOR4 mTo;
};

}  // namespace QZL
