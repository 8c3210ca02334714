// Reverb parameter sets and the reverb effect holder.
#include "Sound/QZLSoundFX.h"

#include "Debug/QZLLogger.h"
#include "Utility/QZLNumFunction.h"

namespace QZL {

namespace {

// Turns a preset number and an amount into reverb parameters, and creates the effect that a voice
// can carry in its effect chain. One number selects both the name in this table and the parameter
// set: 0 is filled in by hand, the others come from the I3DL2 presets of XAudio2. When the effect
// cannot be created, the chain is left with no effects in it.
const char* const PRESET_NAMES[SoundFXParam::PRESET_NUM] = {
    "初期値", "汎用", "保護房", "部屋", "バスルーム", "リビング", "石室", "講堂", "コンサートホール", "洞窟",
    "アリーナ", "格納庫", "カーペットの廊下", "廊下", "石の回廊", "路地", "森", "市街地", "山", "採石場",
    "平野", "駐車場", "下水管", "水中", "小部屋", "中部屋", "大部屋", "中ホール", "大ホール", "プレートリバーブ",
};

}  // namespace

SoundFXParam::SoundFXParam()
{
    setPreset(0, 1.0f);
}

SoundFXParam::~SoundFXParam() = default;

void SoundFXParam::setPreset(int preset, float amount)
{
    amount = NUM_ClampFloat(amount, 0.0f, 1.0f);
    if (preset == 0) {
        // The engine's default reverb.
        mParam.WetDryMix = amount * 100.0f;
        mParam.ReflectionsDelay = 5;
        mParam.ReverbDelay = 5;
        mParam.RearDelay = 5;
        mParam.PositionLeft = 6;
        mParam.PositionRight = 6;
        mParam.PositionMatrixLeft = 27;
        mParam.PositionMatrixRight = 27;
        mParam.EarlyDiffusion = 8;
        mParam.LateDiffusion = 8;
        mParam.LowEQGain = 8;
        mParam.LowEQCutoff = 4;
        mParam.HighEQGain = 8;
        mParam.HighEQCutoff = 4;
        mParam.RoomFilterFreq = 5000.0f;
        mParam.RoomFilterMain = 0.0f;
        mParam.RoomFilterHF = 0.0f;
        mParam.ReflectionsGain = 0.0f;
        mParam.ReverbGain = 0.0f;
        mParam.DecayTime = 1.0f;
        mParam.Density = 100.0f;
        mParam.RoomSize = 100.0f;
        return;
    }
    // An unknown number leaves the current parameters as they were; the constructor has already
    // filled them with preset 0.
    if (preset < 1 || preset >= PRESET_NUM) {
        return;
    }
    ReverbConvertI3DL2ToNative(XAudio2Fx_GetI3DL2Preset(preset), &mParam);
    // The mix is a percentage, so a preset mix of 100 with an amount of 0.25 becomes 25.
    mParam.WetDryMix *= amount;
    // Negative levels are softened.
    if (mParam.RoomFilterMain < 0.0f) mParam.RoomFilterMain *= 0.01f;
    // A converted level of -6 becomes -0.3 here, while one of 0 or more stays as converted.
    if (mParam.RoomFilterHF < 0.0f) mParam.RoomFilterHF *= 0.05f;
    if (mParam.ReflectionsGain < 0.0f) mParam.ReflectionsGain *= 0.01f;
    if (mParam.ReverbGain < 0.0f) mParam.ReverbGain *= 0.01f;
}

const char* SoundFXParam::getPresetName(int preset)
{
    return (preset >= 0 && preset < PRESET_NUM) ? PRESET_NAMES[preset] : "";
}

SoundFX::SoundFX() : mpEffect(nullptr)
{
    mDescriptor.pEffect = nullptr;
    mDescriptor.InitialState = 0;
    mDescriptor.OutputChannels = 0;
    mChain.EffectCount = 0;
    mChain.pEffectDescriptors = nullptr;
    const HRESULT hr = XAudio2CreateReverb(&mpEffect, 0);
    if (FAILED(hr) || !mpEffect) {
        mpEffect = nullptr;
        Logger::Warning("SoundFX: 作成失敗 0x%x", static_cast<unsigned>(hr));
        return;
    }
    mDescriptor.pEffect = mpEffect;
    mDescriptor.InitialState = 1;
    mDescriptor.OutputChannels = 1;
    mChain.EffectCount = 1;
    // The chain points into this object, so it is usable only while the object stays at the same
    // address.
    mChain.pEffectDescriptors = &mDescriptor;
}

SoundFX::~SoundFX()
{
    releaseEffect();
}

void SoundFX::releaseEffect()
{
    if (mpEffect) {
        mpEffect->Release();
        // Clearing the pointer makes a second call do nothing.
        mpEffect = nullptr;
    }
}

}  // namespace QZL
