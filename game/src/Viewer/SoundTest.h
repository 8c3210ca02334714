// Sound test tool for the DirectSound sound system: plays one-shot sounds and streams by id with
// start and end values and ramp times for volume, pan and pitch, stops, pauses and resumes them
// with fades, chooses the reverb environment, and edits the categories' tune and user volumes.
#pragma once

#include <cstdint>

#include "GameObject/QZLProcess.h"
#include "Viewer/SoundToolRows.h"

struct _GLSND_T;

class SoundTest : public QZL::Process {
public:
    // Volume, pan and pitch: a start and an end value and a ramp time in frames.
    using RAMP_T = SNDTOOL_RAMP_T;
    struct PARAM_T {
        int32_t id;
        RAMP_T volume;
        RAMP_T pan;
        RAMP_T pitch;
        int32_t stopFade;
        int32_t pauseFade;   // one-shots only
        int32_t resumeFade;  // one-shots only
    };

    SoundTest();
    ~SoundTest() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override {}

    // The tool's state, for the pages and tests that look at it.
    static bool IsLoaded();
    static int GetPage();
    static int GetRow();
    static int GetColumn();
    static bool IsFilePresent();
    static const PARAM_T& GetStream();
    static const PARAM_T& GetOneshot();
    // The channel the last play started (null when none did).
    static _GLSND_T* GetLastChannel();
};

QZL::IProcess* SOUNDTEST_Create();
