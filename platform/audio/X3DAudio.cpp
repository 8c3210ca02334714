// X3DAudio over F3DAudio.
#include "audio/X3DAudio.h"

#include <cfloat>

// Fills the caller's handle, which X3DAudioCalculate reads, so this has to run first.
void X3DAudioInitialize(uint32_t speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE* instance)
{
    F3DAudioInitialize(speakerChannelMask, speedOfSound, instance->bytes);
}

bool X3DAudioCalculate(const X3DAUDIO_HANDLE* instance, const X3DAUDIO_LISTENER* listener,
                       const X3DAUDIO_EMITTER* emitter, uint32_t flags, X3DAUDIO_DSP_SETTINGS* settings)
{
    if (!instance || !listener || !emitter || !settings) {
        return false;
    }
    if (emitter->ChannelCount == 0 || (emitter->ChannelCount > 1 && !emitter->pChannelAzimuths)) {
        return false;
    }
    // Written as negated range tests so that NaN, which fails every comparison, is refused as
    // well; FLT_MAX keeps infinity out. A Doppler scaler of 0 is accepted, a distance scaler of 0
    // is not.
    if (!(emitter->CurveDistanceScaler >= FLT_MIN && emitter->CurveDistanceScaler <= FLT_MAX) ||
        !(emitter->DopplerScaler >= 0.0f && emitter->DopplerScaler <= FLT_MAX)) {
        return false;
    }
    if (settings->SrcChannelCount != emitter->ChannelCount || settings->DstChannelCount == 0) {
        return false;
    }
    // The output arrays are required only when their flag asks for them.
    if ((flags & X3DAUDIO_CALCULATE_MATRIX) && !settings->pMatrixCoefficients) {
        return false;
    }
    if ((flags & X3DAUDIO_CALCULATE_DELAY) && !settings->pDelayTimes) {
        return false;
    }
    F3DAudioCalculate(instance->bytes, listener, emitter, flags, settings);
    return true;
}
