// Sub-command numbers of command group 24, the sub-scene environment.
#pragma once

#include <cstdint>

enum QZSCMD_SUBSCENE : uint8_t {
    QZSCMD_SUBSCENE_DONE = 0,            // the scene's script is done
    QZSCMD_SUBSCENE_TAKE_SELECTION = 1,  // r3, r6 := the selection, which is then 0
    QZSCMD_SUBSCENE_SET_SELECTION = 2,
    QZSCMD_SUBSCENE_SET_SIGNAL = 3,
    QZSCMD_SUBSCENE_IS_LOADED = 4,       // r3, r6 := 1 when every file request has finished
    QZSCMD_SUBSCENE_LOAD = 5,            // text path, text (unread)
    QZSCMD_SUBSCENE_RELEASE = 6,         // text path, text (unread)
    QZSCMD_SUBSCENE_REGISTER_TEXTURE = 7,
    QZSCMD_SUBSCENE_UNLOAD_TEXTURE = 8,
    QZSCMD_SUBSCENE_GET_FLOOR = 9,
    QZSCMD_SUBSCENE_SET_FLOOR = 10,
    QZSCMD_SUBSCENE_SET_BACKGROUND1 = 11,  // text pack, text texture
    QZSCMD_SUBSCENE_REGISTER_BACKGROUND1 = 12,
    QZSCMD_SUBSCENE_SET_BACKGROUND2 = 13,  // text pack, text texture
    QZSCMD_SUBSCENE_REGISTER_BACKGROUND2 = 14,
    QZSCMD_SUBSCENE_SET_STAGE = 15,
    QZSCMD_SUBSCENE_RELEASE_STAGE = 16,
    QZSCMD_SUBSCENE_BUILD_STAGE = 17,
    QZSCMD_SUBSCENE_SET_CHARACTER = 18,
    QZSCMD_SUBSCENE_CLEAR_CHARACTER = 19,
    QZSCMD_SUBSCENE_CREATE_CHARACTER = 20,
    QZSCMD_SUBSCENE_SET_SOUND_GROUP = 21,
    QZSCMD_SUBSCENE_LOAD_SOUND_GROUP = 22,
};
