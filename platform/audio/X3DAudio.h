// The X3DAudio 1.7 interface over F3DAudio: the speaker layout handle, listener and emitter
// records, and the calculation of output matrix, delays and Doppler factor. The records are
// F3DAudio's, which share X3DAudio's layout.
#pragma once

#include <cstdint>

#include <F3DAudio.h>

#define X3DAUDIO_HANDLE_BYTESIZE F3DAUDIO_HANDLE_BYTESIZE
typedef F3DAUDIO_VECTOR X3DAUDIO_VECTOR;
typedef F3DAUDIO_CONE X3DAUDIO_CONE;
typedef F3DAUDIO_DISTANCE_CURVE_POINT X3DAUDIO_DISTANCE_CURVE_POINT;
typedef F3DAUDIO_DISTANCE_CURVE X3DAUDIO_DISTANCE_CURVE;
typedef F3DAUDIO_LISTENER X3DAUDIO_LISTENER;
typedef F3DAUDIO_EMITTER X3DAUDIO_EMITTER;
typedef F3DAUDIO_DSP_SETTINGS X3DAUDIO_DSP_SETTINGS;

struct X3DAUDIO_HANDLE {
    uint8_t bytes[X3DAUDIO_HANDLE_BYTESIZE];
};

enum : uint32_t {
    X3DAUDIO_CALCULATE_MATRIX = F3DAUDIO_CALCULATE_MATRIX,
    X3DAUDIO_CALCULATE_DELAY = F3DAUDIO_CALCULATE_DELAY,
    X3DAUDIO_CALCULATE_LPF_DIRECT = F3DAUDIO_CALCULATE_LPF_DIRECT,
    X3DAUDIO_CALCULATE_LPF_REVERB = F3DAUDIO_CALCULATE_LPF_REVERB,
    X3DAUDIO_CALCULATE_REVERB = F3DAUDIO_CALCULATE_REVERB,
    X3DAUDIO_CALCULATE_DOPPLER = F3DAUDIO_CALCULATE_DOPPLER,
    X3DAUDIO_CALCULATE_EMITTER_ANGLE = F3DAUDIO_CALCULATE_EMITTER_ANGLE,
    X3DAUDIO_CALCULATE_ZEROCENTER = F3DAUDIO_CALCULATE_ZEROCENTER,
    X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = F3DAUDIO_CALCULATE_REDIRECT_TO_LFE,
};

constexpr float X3DAUDIO_PI = F3DAUDIO_PI;
constexpr float X3DAUDIO_2PI = F3DAUDIO_2PI;

void X3DAudioInitialize(uint32_t speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE* instance);
// Checks what F3DAudio would assert on (a multichannel emitter needs one azimuth per channel, the
// matrix must be given, the scalers must be in range) and returns false instead of calculating.
bool X3DAudioCalculate(const X3DAUDIO_HANDLE* instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, uint32_t flags, X3DAUDIO_DSP_SETTINGS* settings);
