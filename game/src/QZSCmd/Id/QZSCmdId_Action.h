// Sub-command numbers of command group 22 (the battle's shared state, enemies, score and
// drops).
#pragma once

#include <cstdint>

enum QZSCMD_ACTION_SUB : uint8_t {
    QZSCMD_ACTION_IS_FROZEN = 0,         // r3 := r6 := 1 while action objects are frozen
    QZSCMD_ACTION_FLAG_TEST = 1,         // A: mask; r3 := r6 := flags & A
    QZSCMD_ACTION_FLAG_ON = 2,           // A: flags |= A
    QZSCMD_ACTION_FLAG_OFF = 3,          // A: flags &= ~A
    QZSCMD_ACTION_IS_GAME_OVER = 4,      // r3 := r6 := game over
    QZSCMD_ACTION_CLEAR_WAIT = 5,        // the scene's wait byte := 0
    QZSCMD_ACTION_GET_STATE = 6,         // r3 := r6 := the scene state
    QZSCMD_ACTION_GET_RESULT = 7,        // r3 := r6 := the result word
    QZSCMD_ACTION_SET_RESULT = 8,        // A: result word := A
    QZSCMD_ACTION_WAIT_RESULT = 9,       // A: wait until the result word equals A
    QZSCMD_ACTION_SFLAG_TEST = 10,       // W: r3 := r6 := script flags & W
    QZSCMD_ACTION_SFLAG_ON = 11,         // W: script flags |= W
    QZSCMD_ACTION_SFLAG_OFF = 12,        // W: script flags &= ~W
    QZSCMD_ACTION_WAIT_SFLAG = 13,       // A: wait while script flags & A
    QZSCMD_ACTION_GET_LOSE_DEMO = 14,    // r6 := the lost-battle demo number
    QZSCMD_ACTION_SET_LOSE_DEMO = 15,    // W: lost-battle demo number := W
    QZSCMD_ACTION_HIT_STOP = 16,         // W delay, W duration, F scale
    QZSCMD_ACTION_SPEED = 17,            // W frames, F: the eased speed moves to F
    QZSCMD_ACTION_EFFECT_SPEED = 18,     // W frames, F: the eased effect speed moves to F
    QZSCMD_ACTION_GET_STAGE_NUMBER = 19, // r6 := the stage number
    QZSCMD_ACTION_GET_STAGE_INDEX = 20,  // A: r6 := the stage index of stage number A
    QZSCMD_ACTION_GET_BATTLE_SECONDS = 21,  // r6 := whole seconds of the battle
    QZSCMD_ACTION_SET_ENEMY_LIMIT = 22,  // A: enemy limit := A
    QZSCMD_ACTION_SPAWN = 23,            // W kind, W action; waits until one comes
    QZSCMD_ACTION_SPAWN_AT = 24,         // W kind, W action, F x, F y, F z
    QZSCMD_ACTION_SPAWN_RANDOM = 25,     // W kind, W action, six floats (a box)
    QZSCMD_ACTION_SPAWN_AT_ALWAYS = 26,  // W kind, W action, F x, F y, F z; also after the end
    QZSCMD_ACTION_DEACTIVATE = 27,       // W: != 0 sends the focus enemy back as well
    QZSCMD_ACTION_KILL_ALL = 28,         // every enemy knocked out
    QZSCMD_ACTION_COUNT_ENEMIES = 29,    // r3 := r6 := enemies standing
    QZSCMD_ACTION_WAIT_ENEMIES = 30,     // W: wait while enemies count or the finish slows
    QZSCMD_ACTION_GET_COMBO = 31,        // r6 := the player's combo count
    QZSCMD_ACTION_GET_HIT_TOTAL = 32,    // r6 := enemies defeated in the stage
    QZSCMD_ACTION_GET_MAX_COMBO = 33,    // r6 := the stage's longest combo
    QZSCMD_ACTION_STAGE_BONUS = 34,      // r6 := the stage bonus just credited
    QZSCMD_ACTION_ANNOUNCE = 35,         // A: character; broadcast its screen point and value
    QZSCMD_ACTION_RADAR = 36,            // A: cell, W index, W centre x, W centre y
    QZSCMD_ACTION_DROP = 37,             // A: character; its status row's jewels
    QZSCMD_ACTION_GET_TABLE_VALUE = 38,  // A: r6 := the value table's entry A
    QZSCMD_ACTION_SET_VALUE_TABLE = 39,  // A: address of the per-stage value table
    QZSCMD_ACTION_SET_CHR_TABLE = 40,    // A: address of the per-stage kind-mask table
    QZSCMD_ACTION_GET_CONTINUES = 41,    // r6 := the continue count
    QZSCMD_ACTION_SET_CONTINUES = 42,    // A: continue count := A
};
