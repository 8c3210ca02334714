// The configuration: the player's settings moved between the settings singleton and
// "data/config.dat", and the pad assignment of the nine key actions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Config/Savehead.h"

enum {
    GAMEINFO_KEY_ACTION_NUM = 9,     // actions 0-4 in the settings, 5-8 in the extended block
    GAMEINFO_EXTRA_KEY_WORDS = 5,    // word 0 kept as it is, words 1-4 the masks of actions 5-8
    GAMEINFO_RECORD_SIZE = 1408,
    GAMEINFO_VERSION = 1011,
};

#define GAMEINFO_MAGIC "lmnvconfig"
#define GAMEINFO_PATH "data/config.dat"

// The configuration record as it lies in the file.
struct GAMEINFO_RECORD {
    SAVEHEAD head;
    uint32_t flags;          // settings flag word (bit 0x1 never stored)
    int32_t language;        // 0 Japanese, 1 English
    int32_t resolution;
    int32_t aspect;
    int32_t antialias;
    int32_t textureFilter;
    int32_t soundChannel;    // 0-6: 16 to 64 one-shot channels
    int32_t volume[5];       // master, BGM, SE, VOICE, AMBIENT levels
    uint32_t keyAssign[5];   // masks of key actions 0-4
    uint32_t reserved0[64];
    uint32_t extraKeyAssign[GAMEINFO_EXTRA_KEY_WORDS];
    uint32_t reserved1[256];
};

static_assert(sizeof(GAMEINFO_RECORD) == GAMEINFO_RECORD_SIZE, "configuration record is 1408 bytes");
static_assert(offsetof(GAMEINFO_RECORD, flags) == 40 && offsetof(GAMEINFO_RECORD, language) == 44 &&
                  offsetof(GAMEINFO_RECORD, resolution) == 48 && offsetof(GAMEINFO_RECORD, aspect) == 52 &&
                  offsetof(GAMEINFO_RECORD, antialias) == 56 && offsetof(GAMEINFO_RECORD, textureFilter) == 60 &&
                  offsetof(GAMEINFO_RECORD, soundChannel) == 64,
              "configuration settings words");
static_assert(offsetof(GAMEINFO_RECORD, volume) == 68 && offsetof(GAMEINFO_RECORD, keyAssign) == 88 &&
                  offsetof(GAMEINFO_RECORD, reserved0) == 108 && offsetof(GAMEINFO_RECORD, extraKeyAssign) == 364 &&
                  offsetof(GAMEINFO_RECORD, reserved1) == 384,
              "configuration volume and key words");

// Start-up: reads the configuration into the settings (defaults when it cannot be read).
void GAMEINFO_Load();
// Shutdown: writes the settings into the configuration; false when the file was not written.
bool GAMEINFO_Save();

// Bit index 0-31 of the action's button mask (its lowest set bit); -1 for an empty mask or an
// action outside 0-8.
int GAMEINFO_GetKeyAssign(int action);
// The action's mask := 1 << bit (a bit outside 0-31 leaves it unassigned); actions outside 0-8
// do nothing.
void GAMEINFO_SetKeyAssign(int action, int bit);
// Gives the action the raw pad button pressed this frame, handing the action's old button to
// the one other action of its group that had the new one. False when no button was pressed.
bool GAMEINFO_ReassignKey(int action);
void GAMEINFO_SetDefaultKeyAssign();
// The extended key block (five words).
uint32_t* GAMEINFO_GetExtraKeyAssign();
