// Sub-command numbers of script command group 18 (QZSCMD_GROUP_SOUNDCTRL), starting and stopping
// sounds. The group's handler switches on them and the assembler's mnemonics are built from them,
// so the two cannot drift.
#pragma once

#include <cstdint>

enum QZSCMD_SOUNDCTRL_ID : uint8_t {
    QZSCMD_SOUNDCTRL_PLAY = 0,
    QZSCMD_SOUNDCTRL_STREAM = 1,
    QZSCMD_SOUNDCTRL_STOPALL = 2,
    QZSCMD_SOUNDCTRL_STOPALLSE = 3,
    QZSCMD_SOUNDCTRL_PAUSEALL = 4,
    QZSCMD_SOUNDCTRL_RESUMEALL = 5,
    QZSCMD_SOUNDCTRL_STAGEBGM = 6,
    QZSCMD_SOUNDCTRL_CHRSE = 7,
    QZSCMD_SOUNDCTRL_CHRDETACH = 8,
    QZSCMD_SOUNDCTRL_SUB_COUNT = 9,
};
