// The sub-scene environment: the one record through which the title, adventure and extra
// scripts talk to their scene (state, selection, signal) and borrow backgrounds, a stage, a
// displayed character, a sound group and the floor switch.
#pragma once

#include <cstdint>

#include "Action/Stage/Stage.h"
#include "Core/QZLMemory.h"

struct QZSTSK_T;
struct _CHR_T;

struct SUBSCENE_ENV_T {
    int32_t state;      // 0 while the scene's script runs; 1 once it is done
    int32_t selection;  // passed between scripts and scenes; read-and-cleared
    uint8_t signal;     // read-and-cleared by the title scene's release
    stl::sys::string background1Pack;
    stl::sys::string background1Texture;
    stl::sys::string background2Pack;
    stl::sys::string background2Texture;
    _STAGE_T stage;       // a full stage, shown outside the battle scene
    int32_t stageKind;    // 0: none
    stl::sys::vector<_CHR_T*> characters;  // created here
    int32_t characterId;  // kind whose resources are loaded; -1: none
    int32_t soundGroup;   // 0: none
    uint8_t floor;
};

void SUBSCENE_Create();
// Every scene's start: the words back to "nothing held", after releasing what the last
// scene's scripts left (characters and their kind's resources, the stage, background
// textures and packs); the selection is kept.
void SUBSCENE_Clear();
void SUBSCENE_Destroy();
// The environment, or null before SUBSCENE_Create and after SUBSCENE_Destroy.
SUBSCENE_ENV_T* SUBSCENE_Get();

bool SUBSCENE_IsRunning();
void SUBSCENE_SetState(int32_t value);
int32_t SUBSCENE_TakeSelection();
void SUBSCENE_SetSelection(int32_t value);
uint8_t SUBSCENE_TakeSignal();
void SUBSCENE_SetSignal(int32_t value);
uint8_t SUBSCENE_GetFloorEnable();
void SUBSCENE_SetFloorEnable(int32_t value);

void SUBSCENE_SetBackground1(const char* pack, const char* texture);
void SUBSCENE_SetBackground2(const char* pack, const char* texture);
void SUBSCENE_RegisterBackground1();
void SUBSCENE_RegisterBackground2();
void SUBSCENE_ReleaseBackgrounds();

// Stage kinds 1-6: the set requests the stage's pack, the build (once it has loaded) makes
// the stage the current one, the release unloads it and its pack. A kind outside 1-6 but 0
// is refused with a warning; either way the environment then holds no stage.
void SUBSCENE_SetStage(int32_t kind);
void SUBSCENE_BuildStage();
void SUBSCENE_ReleaseStage();

// Character kinds 1-20: the set loads the kind's resources, the create adds a character of
// that kind to the player's group, the clear deletes the listed characters and releases the
// kind's resources. A kind outside 1-20 but 0 is refused with a warning; either way the
// environment then holds no character kind.
void SUBSCENE_SetCharacter(int32_t kind);
void SUBSCENE_CreateCharacter();
void SUBSCENE_ClearCharacter();

// A row outside the sound-group table is refused with a warning: the environment then holds
// no sound group.
void SUBSCENE_SetSoundGroup(int32_t n);
void SUBSCENE_LoadSoundGroup();

// A scene's script task at its release: unlinked, its state released and freed; a task that
// has already ended (and freed itself) is only forgotten. The pointer is then null.
void SUBSCENE_ReleaseScriptTask(QZSTSK_T** task);

// A scene's own script task with its serial. A script that ends by itself frees its task on
// the step after, and a task started later may take the same record: only the serial tells
// the scene's task from that one, which its release must leave running.
struct SUBSCENE_SCRIPT_T {
    QZSTSK_T* task;
    uint32_t serial;
};
// Loads and starts the script after the marker (QZS_ReqLoadNext); the task, null when none.
QZSTSK_T* SUBSCENE_StartScriptTask(SUBSCENE_SCRIPT_T* script, const char* path, int marker);
// Releases the task when it is still the one started; either way the record is then empty.
void SUBSCENE_ReleaseScriptTask(SUBSCENE_SCRIPT_T* script);
