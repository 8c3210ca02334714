// Developer tool: the facial editor. It loads one character kind with its facial files and
// edits base poses of the jaw, eye information, auto mouths and facial animations (event
// timelines) on the character itself, and saves them as the four facial file kinds.
#pragma once

#include "Action/Chr/ChrFacial.h"
#include "Action/Chr/ChrTypes.h"
#include "Core/QZLPtr32.h"
#include "GameObject/QZLProcess.h"

// One animation of the editor: the ".fan" header and its own buffer of 256 events.
struct FACIALVIEWER_ANM_T {
    _CHRFACIALANM_T head;
    QZL::Ptr32<_CHRFACIALEVENT_T> events;
};
static_assert(sizeof(FACIALVIEWER_ANM_T) == 20);

class FacialViewer : public QZL::Process {
public:
    enum { PAGE_SELECT, PAGE_LOADING, PAGE_MODE, PAGE_BASEPOSE, PAGE_EYEINFO, PAGE_AUTOMOUTH, PAGE_ANIMATION };
    enum : uint32_t { FLAG_LOCK = 0x1, FLAG_SPAN = 0x2, FLAG_PLAY = 0x4, FLAG_REFRESH = 0x8 };
    enum {
        ANM_MAX = 64,
        EVENT_MAX = 256,
        BASEPOSE_MAX = 32,
        AUTOMOUTH_MAX = 32,
        EYE_TEX_NUM = 64,
        KIND_MAX = 20,
        FRAME_MAX = 999,
    };

    FacialViewer();
    ~FacialViewer() override;

    void Init() override;
    void Release() override;
    void Update(float elapsed) override;
    void Draw() override;

    // Event operations of the timeline (pose -1 keeps, -2 places an auto-mouth start, -3 its
    // end; eye and mouth -1 keep). SetEvent answers false when nothing was placed.
    bool SetEvent(int32_t anm, int32_t frame, int32_t pose, int32_t eye, int32_t mouth);
    void DeleteEvent(int32_t anm, int32_t frame, bool partner);
    void MoveEvent(uint32_t repeat);
    void ResetCamera();
    void ReleaseCharacter();

    // What the pages edit (null before loading or past the count).
    FACIALVIEWER_ANM_T* GetAnm(int32_t index);
    _CHRBASEPOSE_T* GetBasePose(int32_t index);
    _CHRAUTOMOUTH_T* GetAutoMouth(int32_t index);
    _CHREYEINFO_T* GetEyeInfo();

    int32_t page = PAGE_SELECT;
    int32_t modeCursor = 0;
    _CHR_T chr = {};
    uint32_t flags = 0;
    float blinkClock = 0.0f;
    int32_t basePoseCount = 0;
    int32_t autoMouthCount = 0;
    int32_t anmCount = 0;
    int32_t basePoseRow = 0;
    int32_t basePoseCurrent = 0;
    int32_t eyeRow = 0;
    int32_t eyeTexId = 0;
    int32_t autoMouthRow = 0;
    int32_t autoMouthCurrent = 0;
    int32_t anmRow = 0;
    int32_t addMode = 0;
    int32_t anmCurrent = 0;
    int32_t chosenPose = 0;
    int32_t chosenEye = 0;
    int32_t chosenMouth = 0;
    int32_t chosenAutoMouth = 0;
    int32_t spanStart = 0;
    int32_t cursorFrame = 0;

private:
    void stepSelect(uint32_t repeat, uint32_t trigger);
    void stepLoad();
    void stepModeSelect(uint32_t repeat, uint32_t trigger);
    void stepBasePose(uint32_t repeat, uint32_t trigger, uint32_t keysHeld);
    void stepEyeInfo(uint32_t repeat, uint32_t trigger);
    void stepAutoMouth(uint32_t repeat, uint32_t trigger);
    void stepAnimation(uint32_t repeat, uint32_t trigger, uint32_t keys, uint32_t keysHeld);
    void stepAnm(uint32_t repeat, uint32_t trigger);
    void drawAnimation(uint32_t keysHeld);
    void LoadTables();
    void SaveAnimations();
    // Title with the kind's display name and the menu box of a page.
    void DrawPage(const char* format, float menuHeight);
    // Row cursor move and the page exit shared by pages 3-6; true when the page was left.
    bool StepRows(int32_t* row, int32_t rows, uint32_t repeat, uint32_t trigger, bool lockedAtStart);
};

QZL::IProcess* FACIALVIEWER_Create();

// Whether a facial file is whole as the editor takes it: a ".fan" of 16 + 6 x count bytes with
// 0-256 events, a ".bpo" of 28, an ".amo" of 36 and an ".eyi" of 192 bytes.
enum { FACIALVIEWER_FILE_ANM, FACIALVIEWER_FILE_POSE, FACIALVIEWER_FILE_AUTOMOUTH, FACIALVIEWER_FILE_EYEINFO };
bool FACIALVIEWER_CheckFile(int32_t type, const void* data, uint32_t size);
