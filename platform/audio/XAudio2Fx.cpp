// The reverb effect over FAudio's reverb.
#include "audio/XAudio2Fx.h"

#include <cstddef>
#include <cstring>
#include <new>

#include <FAPO.h>

// The conversion at the end of the file copies these structs byte for byte into FAudio's types, so
// a size mismatch must stop the build.
static_assert(sizeof(XAUDIO2FX_REVERB_PARAMETERS) == sizeof(FAudioFXReverbParameters), "reverb layouts agree");
// Equal sizes alone would not reveal a shifted member, so the offset of one field is compared too.
static_assert(offsetof(XAUDIO2FX_REVERB_PARAMETERS, RoomFilterFreq) ==
                  offsetof(FAudioFXReverbParameters, RoomFilterFreq),
              "reverb layouts agree");
static_assert(sizeof(XAUDIO2FX_REVERB_I3DL2_PARAMETERS) == sizeof(FAudioFXReverbI3DL2Parameters),
              "I3DL2 layouts agree");

namespace {

// One reference-counted holder of an FAudio processor. The voices that use the processor take
// references of their own on it, so the holder may go while they play on.
class XAudio2Reverb : public IXAPO {
public:
    // Takes over the reference the caller already holds on the processor, which is why the count
    // starts at 1 without an AddRef.
    explicit XAudio2Reverb(FAPO* processor) : mpProcessor(processor), mRefCount(1) {}
    uint32_t AddRef() override
    {
        mpProcessor->AddRef(mpProcessor);
        return ++mRefCount;
    }
    // Each holder reference is matched by one on the processor. If a voice holds its own
    // reference, the processor stands at 2 after creation, and the last Release here leaves it at
    // 1, still alive. The processor may be gone after the first call, so nothing below touches it.
    uint32_t Release() override
    {
        mpProcessor->Release(mpProcessor);
        // Kept in a local because the member no longer exists after the delete.
        const uint32_t count = --mRefCount;
        if (count == 0) {
            delete this;
        }
        return count;
    }
    FAPO* GetProcessor() override { return mpProcessor; }

private:
    // Private, so outside code has to end the holder's life through Release.
    ~XAudio2Reverb() override = default;
    FAPO* mpProcessor;
    uint32_t mRefCount;
};


// The position in this table is the preset index, so reordering entries changes what callers get.
// An entry short of the count would be filled with zeros without a compile error.
const XAUDIO2FX_REVERB_I3DL2_PARAMETERS PRESETS[XAUDIO2FX_I3DL2_PRESET_COUNT] = {
    XAUDIO2FX_I3DL2_PRESET_DEFAULT,     XAUDIO2FX_I3DL2_PRESET_GENERIC,       XAUDIO2FX_I3DL2_PRESET_PADDEDCELL,
    XAUDIO2FX_I3DL2_PRESET_ROOM,        XAUDIO2FX_I3DL2_PRESET_BATHROOM,      XAUDIO2FX_I3DL2_PRESET_LIVINGROOM,
    XAUDIO2FX_I3DL2_PRESET_STONEROOM,   XAUDIO2FX_I3DL2_PRESET_AUDITORIUM,    XAUDIO2FX_I3DL2_PRESET_CONCERTHALL,
    XAUDIO2FX_I3DL2_PRESET_CAVE,        XAUDIO2FX_I3DL2_PRESET_ARENA,         XAUDIO2FX_I3DL2_PRESET_HANGAR,
    XAUDIO2FX_I3DL2_PRESET_CARPETEDHALLWAY, XAUDIO2FX_I3DL2_PRESET_HALLWAY,   XAUDIO2FX_I3DL2_PRESET_STONECORRIDOR,
    XAUDIO2FX_I3DL2_PRESET_ALLEY,       XAUDIO2FX_I3DL2_PRESET_FOREST,        XAUDIO2FX_I3DL2_PRESET_CITY,
    XAUDIO2FX_I3DL2_PRESET_MOUNTAINS,   XAUDIO2FX_I3DL2_PRESET_QUARRY,        XAUDIO2FX_I3DL2_PRESET_PLAIN,
    XAUDIO2FX_I3DL2_PRESET_PARKINGLOT,  XAUDIO2FX_I3DL2_PRESET_SEWERPIPE,     XAUDIO2FX_I3DL2_PRESET_UNDERWATER,
    XAUDIO2FX_I3DL2_PRESET_SMALLROOM,   XAUDIO2FX_I3DL2_PRESET_MEDIUMROOM,    XAUDIO2FX_I3DL2_PRESET_LARGEROOM,
    XAUDIO2FX_I3DL2_PRESET_MEDIUMHALL,  XAUDIO2FX_I3DL2_PRESET_LARGEHALL,     XAUDIO2FX_I3DL2_PRESET_PLATE,
};

}  // namespace

const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* XAudio2Fx_GetI3DL2Preset(int index)
{
    // The result points into the static table, so callers must not free it.
    return (index >= 0 && index < XAUDIO2FX_I3DL2_PRESET_COUNT) ? &PRESETS[index] : nullptr;
}

HRESULT XAudio2CreateReverb(IXAPO** effect, uint32_t flags)
{
    if (!effect) {
        return XAUDIO2_E_INVALID_CALL;
    }
    *effect = nullptr;
    FAPO* processor = nullptr;
    const uint32_t hr = FAudioCreateReverb(&processor, flags);
    if (hr != 0 || !processor) {
        // A zero result without a processor still has to be reported as a failure.
        return hr != 0 ? static_cast<HRESULT>(hr) : XAUDIO2_E_INVALID_CALL;
    }
    XAudio2Reverb* holder = new (std::nothrow) XAudio2Reverb(processor);
    if (!holder) {
        // No holder took over the reference, so it is dropped here to avoid a leak.
        processor->Release(processor);
        return XAUDIO2_E_OUT_OF_MEMORY;
    }
    *effect = holder;
    return S_OK;
}

void ReverbConvertI3DL2ToNative(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* i3dl2, XAUDIO2FX_REVERB_PARAMETERS* native)
{
    // Local copies give the converter FAudio's own types without casting the pointers. Both
    // arguments must be non-null, as neither is checked.
    FAudioFXReverbI3DL2Parameters in;
    FAudioFXReverbParameters out;
    memcpy(&in, i3dl2, sizeof(in));
    ::ReverbConvertI3DL2ToNative(&in, &out);
    memcpy(native, &out, sizeof(out));
}
