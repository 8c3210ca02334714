// Sound viewer for the XAudio2 sound system: plays streams and one-shots with volume, pan,
// surround-pan and pitch ramps, fades, looping, reverb and 3D placement (at a point circling the
// listener), edits the reverb parameter sets field by field and the category volumes.
#pragma once

#include <cstdint>

#include "GameObject/QZLProcess.h"
#include "Viewer/SoundToolRows.h"
#include "d3dx9/D3DX9Math.h"

namespace QZL {
class SoundChannel;
}

class SoundViewer : public QZL::Process {
public:
    enum { PAGE_PLAY, PAGE_FIELD, PAGE_SFX, PAGE_SYSTEM, PAGE_NUM };
    enum { FIELD_NONE, FIELD_ORIGIN, FIELD_RANDOM, FIELD_PUT, FIELD_ATTACH, FIELD_NUM };

    struct PARAM_T {
        int32_t id;
        SNDTOOL_RAMP_T volume;
        SNDTOOL_RAMP_T pan;
        SNDTOOL_RAMP_T surroundPan;
        SNDTOOL_RAMP_T pitch;
        int32_t stopFade;
    };
    struct ONESHOT_T {
        PARAM_T param;
        int32_t pauseFade;
        int32_t resumeFade;
        bool loop;
        int32_t fieldType;
        int32_t sfxId;  // -1: no reverb
        float sfxRate;
    };

    SoundViewer();
    ~SoundViewer() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override {}

    // Plays the current stream or one-shot with the page's settings.
    void playSound(bool stream);

    // The tool's state, for tests.
    bool IsLoaded() const { return mLoaded; }
    int GetPage() const { return mPage; }
    int GetRow() const { return mRow; }
    int GetPart() const { return mPart; }
    const PARAM_T& GetStream() const { return mStream; }
    bool IsStreamFilePresent() const { return mStreamFileExists; }
    const ONESHOT_T& GetOneshot() const { return mOneshot; }
    const D3DXMATRIX& GetMovingPoint() const { return mMovingPoint; }
    float GetAngle() const { return mAngle; }
    int GetSfxPage() const { return mSfxPage; }
    int GetPreset() const { return mPreset; }
    // The channel the last play started (null when none did).
    QZL::SoundChannel* GetLastChannel() const { return mpLastChannel; }

private:
    void HandlePlay(uint32_t repeat, uint32_t trigger, bool ctrl);
    void HandleField(uint32_t repeat, uint32_t trigger);
    void HandleSfx(uint32_t repeat, uint32_t trigger);
    void HandleSystem(uint32_t repeat);
    void DrawPlay();
    void DrawField();
    void DrawSfx();
    void DrawSystem();
    void CheckStreamFile();
    void PrintRow(int row, const char* format, ...);

    bool mLoaded;
    int32_t mPage;
    int32_t mRow;
    int32_t mPart;
    PARAM_T mStream;
    bool mStreamFileExists;
    ONESHOT_T mOneshot;
    D3DXMATRIX mMovingPoint;
    float mDistanceScaler;
    float mDopplerScaler;
    float mAngle;
    float mRotationSpeed;
    float mRadius;
    int32_t mSfxPage;
    int32_t mPreset;
    bool mShift;
    QZL::SoundChannel* mpLastChannel;
};

QZL::IProcess* SOUNDVIEWER_Create();
