// Group 22: the battle's shared state, the enemy spawner, the score and the per-stage tables.
// A character or cell operand is the address of its record; a table operand is an address
// in the script's own image (p.lea r8, @label).
#include "QzsAsm.h"

#include "QZSCmd/Id/QZSCmdGroup.h"
#include "QZSCmd/Id/QZSCmdId_Action.h"

namespace qzsasm {

namespace {
constexpr uint8_t G22 = QZSCMD_GROUP_ACTION;
}  // namespace

const OpInfo kOpsAction[] = {
    {"act.frozen", G22, QZSCMD_ACTION_IS_FROZEN, ""},
    {"act.flagtest", G22, QZSCMD_ACTION_FLAG_TEST, "1"},
    {"act.flagon", G22, QZSCMD_ACTION_FLAG_ON, "1"},
    {"act.flagoff", G22, QZSCMD_ACTION_FLAG_OFF, "1"},
    {"act.gameover", G22, QZSCMD_ACTION_IS_GAME_OVER, ""},
    {"act.done", G22, QZSCMD_ACTION_CLEAR_WAIT, ""},
    {"act.state", G22, QZSCMD_ACTION_GET_STATE, ""},
    {"act.result", G22, QZSCMD_ACTION_GET_RESULT, ""},
    {"act.setresult", G22, QZSCMD_ACTION_SET_RESULT, "1"},
    {"act.waitresult", G22, QZSCMD_ACTION_WAIT_RESULT, "1"},
    {"act.sflagtest", G22, QZSCMD_ACTION_SFLAG_TEST, "W"},
    {"act.sflagon", G22, QZSCMD_ACTION_SFLAG_ON, "W"},
    {"act.sflagoff", G22, QZSCMD_ACTION_SFLAG_OFF, "W"},
    {"act.waitsflag", G22, QZSCMD_ACTION_WAIT_SFLAG, "1"},
    {"act.losedemo", G22, QZSCMD_ACTION_GET_LOSE_DEMO, ""},
    {"act.setlosedemo", G22, QZSCMD_ACTION_SET_LOSE_DEMO, "W"},
    {"act.hitstop", G22, QZSCMD_ACTION_HIT_STOP, "WWF"},     // delay, duration, scale
    {"act.speed", G22, QZSCMD_ACTION_SPEED, "WF"},           // frames, speed
    {"act.eftspeed", G22, QZSCMD_ACTION_EFFECT_SPEED, "WF"},
    {"act.stageno", G22, QZSCMD_ACTION_GET_STAGE_NUMBER, ""},
    {"act.stageindex", G22, QZSCMD_ACTION_GET_STAGE_INDEX, "1"},
    {"act.seconds", G22, QZSCMD_ACTION_GET_BATTLE_SECONDS, ""},
    {"act.enemylimit", G22, QZSCMD_ACTION_SET_ENEMY_LIMIT, "1"},
    {"act.spawn", G22, QZSCMD_ACTION_SPAWN, "WW"},           // kind, action
    {"act.spawnat", G22, QZSCMD_ACTION_SPAWN_AT, "WWFFF"},   // kind, action, point
    {"act.spawnrnd", G22, QZSCMD_ACTION_SPAWN_RANDOM, "WWFFFFFF"},  // kind, action, box
    {"act.spawnalways", G22, QZSCMD_ACTION_SPAWN_AT_ALWAYS, "WWFFF"},
    {"act.deactivate", G22, QZSCMD_ACTION_DEACTIVATE, "W"},
    {"act.killall", G22, QZSCMD_ACTION_KILL_ALL, ""},
    {"act.enemies", G22, QZSCMD_ACTION_COUNT_ENEMIES, ""},
    {"act.waitenemies", G22, QZSCMD_ACTION_WAIT_ENEMIES, "W"},
    {"act.combo", G22, QZSCMD_ACTION_GET_COMBO, ""},
    {"act.hittotal", G22, QZSCMD_ACTION_GET_HIT_TOTAL, ""},
    {"act.maxcombo", G22, QZSCMD_ACTION_GET_MAX_COMBO, ""},
    {"act.bonus", G22, QZSCMD_ACTION_STAGE_BONUS, ""},
    {"act.announce", G22, QZSCMD_ACTION_ANNOUNCE, "1"},      // character
    {"act.radar", G22, QZSCMD_ACTION_RADAR, "1WWW"},        // cell; index, centre x, centre y
    {"act.drop", G22, QZSCMD_ACTION_DROP, "1"},              // character
    {"act.tablevalue", G22, QZSCMD_ACTION_GET_TABLE_VALUE, "1"},
    {"act.valuetable", G22, QZSCMD_ACTION_SET_VALUE_TABLE, "1"},  // table address
    {"act.chrtable", G22, QZSCMD_ACTION_SET_CHR_TABLE, "1"},        // table address
    {"act.continues", G22, QZSCMD_ACTION_GET_CONTINUES, ""},
    {"act.setcontinues", G22, QZSCMD_ACTION_SET_CONTINUES, "1"},
    {nullptr, 0, 0, nullptr},
};

}  // namespace qzsasm
