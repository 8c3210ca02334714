// The XAudio2 2.7 reverb effect over FAudio's reverb: creation, its native parameter record,
// the I3DL2 parameter record with the thirty published presets, and the conversion between them.
#pragma once

#include <cstdint>

#include <FAudioFX.h>

#include "audio/XAudio2.h"

#pragma pack(push, 1)
// One-byte packing leaves no gaps: two four-byte fields, twelve single bytes and eight floats make
// 8 + 12 + 32 = 52 bytes. RoomFilterFreq therefore starts at offset 20, still a multiple of four.
// Reordering or widening a field breaks the layout the effect is given.
struct XAUDIO2FX_REVERB_PARAMETERS {
    float WetDryMix;
    uint32_t ReflectionsDelay;
    uint8_t ReverbDelay;
    uint8_t RearDelay;
    uint8_t PositionLeft;
    uint8_t PositionRight;
    uint8_t PositionMatrixLeft;
    uint8_t PositionMatrixRight;
    uint8_t EarlyDiffusion;
    uint8_t LateDiffusion;
    uint8_t LowEQGain;
    uint8_t LowEQCutoff;
    uint8_t HighEQGain;
    uint8_t HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;
    float RoomFilterHF;
    float ReflectionsGain;
    float ReverbGain;
    float DecayTime;
    float Density;
    float RoomSize;
};

// Thirteen four-byte fields, again 52 bytes. Both records having the same size means a size check
// cannot tell one from the other, so a caller has to convert with ReverbConvertI3DL2ToNative
// before handing these values over as native ones. The two delays are floats here but integers in
// the native record.
struct XAUDIO2FX_REVERB_I3DL2_PARAMETERS {
    float WetDryMix;
    int32_t Room;
    int32_t RoomHF;
    float RoomRolloffFactor;
    float DecayTime;
    float DecayHFRatio;
    int32_t Reflections;
    float ReflectionsDelay;
    int32_t Reverb;
    float ReverbDelay;
    float Diffusion;
    float Density;
    float HFReference;
};
#pragma pack(pop)
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS) == 52, "reverb parameter record is 52 bytes");
static_assert(sizeof(XAUDIO2FX_REVERB_I3DL2_PARAMETERS) == 52, "I3DL2 parameter record is 52 bytes");

// The published I3DL2 presets, as aggregate initialisers.
#define XAUDIO2FX_I3DL2_PRESET_DEFAULT FAUDIOFX_I3DL2_PRESET_DEFAULT
// Each preset is a braced list matched to fields by position, so it can only initialise an
// XAUDIO2FX_REVERB_I3DL2_PARAMETERS whose field order stays as declared above. Changing that order
// would silently move values into the wrong fields.
#define XAUDIO2FX_I3DL2_PRESET_GENERIC FAUDIOFX_I3DL2_PRESET_GENERIC
#define XAUDIO2FX_I3DL2_PRESET_PADDEDCELL FAUDIOFX_I3DL2_PRESET_PADDEDCELL
#define XAUDIO2FX_I3DL2_PRESET_ROOM FAUDIOFX_I3DL2_PRESET_ROOM
#define XAUDIO2FX_I3DL2_PRESET_BATHROOM FAUDIOFX_I3DL2_PRESET_BATHROOM
#define XAUDIO2FX_I3DL2_PRESET_LIVINGROOM FAUDIOFX_I3DL2_PRESET_LIVINGROOM
#define XAUDIO2FX_I3DL2_PRESET_STONEROOM FAUDIOFX_I3DL2_PRESET_STONEROOM
#define XAUDIO2FX_I3DL2_PRESET_AUDITORIUM FAUDIOFX_I3DL2_PRESET_AUDITORIUM
#define XAUDIO2FX_I3DL2_PRESET_CONCERTHALL FAUDIOFX_I3DL2_PRESET_CONCERTHALL
#define XAUDIO2FX_I3DL2_PRESET_CAVE FAUDIOFX_I3DL2_PRESET_CAVE
#define XAUDIO2FX_I3DL2_PRESET_ARENA FAUDIOFX_I3DL2_PRESET_ARENA
#define XAUDIO2FX_I3DL2_PRESET_HANGAR FAUDIOFX_I3DL2_PRESET_HANGAR
#define XAUDIO2FX_I3DL2_PRESET_CARPETEDHALLWAY FAUDIOFX_I3DL2_PRESET_CARPETEDHALLWAY
#define XAUDIO2FX_I3DL2_PRESET_HALLWAY FAUDIOFX_I3DL2_PRESET_HALLWAY
#define XAUDIO2FX_I3DL2_PRESET_STONECORRIDOR FAUDIOFX_I3DL2_PRESET_STONECORRIDOR
#define XAUDIO2FX_I3DL2_PRESET_ALLEY FAUDIOFX_I3DL2_PRESET_ALLEY
#define XAUDIO2FX_I3DL2_PRESET_FOREST FAUDIOFX_I3DL2_PRESET_FOREST
#define XAUDIO2FX_I3DL2_PRESET_CITY FAUDIOFX_I3DL2_PRESET_CITY
#define XAUDIO2FX_I3DL2_PRESET_MOUNTAINS FAUDIOFX_I3DL2_PRESET_MOUNTAINS
#define XAUDIO2FX_I3DL2_PRESET_QUARRY FAUDIOFX_I3DL2_PRESET_QUARRY
#define XAUDIO2FX_I3DL2_PRESET_PLAIN FAUDIOFX_I3DL2_PRESET_PLAIN
#define XAUDIO2FX_I3DL2_PRESET_PARKINGLOT FAUDIOFX_I3DL2_PRESET_PARKINGLOT
#define XAUDIO2FX_I3DL2_PRESET_SEWERPIPE FAUDIOFX_I3DL2_PRESET_SEWERPIPE
#define XAUDIO2FX_I3DL2_PRESET_UNDERWATER FAUDIOFX_I3DL2_PRESET_UNDERWATER
#define XAUDIO2FX_I3DL2_PRESET_SMALLROOM FAUDIOFX_I3DL2_PRESET_SMALLROOM
#define XAUDIO2FX_I3DL2_PRESET_MEDIUMROOM FAUDIOFX_I3DL2_PRESET_MEDIUMROOM
#define XAUDIO2FX_I3DL2_PRESET_LARGEROOM FAUDIOFX_I3DL2_PRESET_LARGEROOM
#define XAUDIO2FX_I3DL2_PRESET_MEDIUMHALL FAUDIOFX_I3DL2_PRESET_MEDIUMHALL
#define XAUDIO2FX_I3DL2_PRESET_LARGEHALL FAUDIOFX_I3DL2_PRESET_LARGEHALL
#define XAUDIO2FX_I3DL2_PRESET_PLATE FAUDIOFX_I3DL2_PRESET_PLATE

// The thirty presets above in their published order (DEFAULT ... PLATE); null outside 0..29.
constexpr int XAUDIO2FX_I3DL2_PRESET_COUNT = 30;
// The index follows the order of the macros above: 0 is DEFAULT, 5 is LIVINGROOM and 29 is PLATE.
// Test the result before reading through it when the index comes from data.
const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* XAudio2Fx_GetI3DL2Preset(int index);

// Creates a reverb effect (one reference, the caller's).
HRESULT XAudio2CreateReverb(IXAPO** effect, uint32_t flags = 0);
// The SDK's conversion of I3DL2 parameters into native reverb parameters.
void ReverbConvertI3DL2ToNative(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* i3dl2, XAUDIO2FX_REVERB_PARAMETERS* native);
