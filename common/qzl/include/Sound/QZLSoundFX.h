// Reverb: parameter sets filled from presets (the engine default and the I3DL2 presets), and
// the one-call holder of a reverb effect that a channel puts on its voice.
#pragma once

#include "audio/XAudio2Fx.h"

namespace QZL {

class SoundFXParam {
public:
    enum { PRESET_NUM = 30 };

    SoundFXParam();
    virtual ~SoundFXParam();

    // Preset 0 the engine default, 1..29 the I3DL2 presets; the wet/dry mix is scaled by the
    // amount (clamped 0..1). Other presets change nothing.
    void setPreset(int preset, float amount);
    XAUDIO2FX_REVERB_PARAMETERS* getParam() { return &mParam; }
    static const char* getPresetName(int preset);

private:
    XAUDIO2FX_REVERB_PARAMETERS mParam;
};

class SoundFX {
public:
    SoundFX();
    virtual ~SoundFX();

    // Null when the effect could not be created.
    IXAPO* getEffect() const { return mpEffect; }
    XAUDIO2_EFFECT_CHAIN* getEffectChain() { return &mChain; }
    // Gives up this holder's reference (the voice keeps its own).
    void releaseEffect();

private:
    SoundFX(const SoundFX&) = delete;
    SoundFX& operator=(const SoundFX&) = delete;

    IXAPO* mpEffect;
    XAUDIO2_EFFECT_DESCRIPTOR mDescriptor;
    XAUDIO2_EFFECT_CHAIN mChain;
};

}  // namespace QZL
