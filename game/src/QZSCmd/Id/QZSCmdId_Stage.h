// Sub-command numbers of command group 23 (the stage's obstacles and stage objects).
#pragma once

#include <cstdint>

enum QZSCMD_STAGE_SUB : uint8_t {
    QZSCMD_STAGE_CLEAR_OBSTACLE = 0,  // A: obstacle number, negative for all
    QZSCMD_STAGE_SET_OBSTACLES = 1,   // A: layout
    QZSCMD_STAGE_OBJ_REQ = 2,         // three floats (point), W = life
    QZSCMD_STAGE_OBJ_CLEAR = 3,       // A: index, negative for all
    QZSCMD_STAGE_OBJ_IS_USE = 4,      // A: index; r3 := r6 := 1 in use
    QZSCMD_STAGE_OBJ_LIFE_RATE = 5,   // A: index; r6 := life / maximum life (float)
    QZSCMD_STAGE_OBJ_IS_HIT = 6,      // A: index; r3 := r6 := 1 hit this frame
    QZSCMD_STAGE_GET_MODEL = 7,       // r3 := r6 := the stage model
};
