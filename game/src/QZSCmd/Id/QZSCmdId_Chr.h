// Sub-commands of group 25 (characters: lookup, per-frame steps, flags and inputs).
#pragma once

#include <cstdint>

enum QZSCMD_CHR : uint8_t {
    QZSCMD_CHR_GROUP_ACTION = 0,
    QZSCMD_CHR_GET_SLOT = 1,
    QZSCMD_CHR_GET_FOCUS = 2,
    QZSCMD_CHR_INIT = 3,
    QZSCMD_CHR_THINK = 4,
    QZSCMD_CHR_MOVE = 5,
    QZSCMD_CHR_FLAG_TEST = 6,
    QZSCMD_CHR_FLAG_SET = 7,
    QZSCMD_CHR_FLAG_ON = 8,
    QZSCMD_CHR_FLAG_OFF = 9,
    QZSCMD_CHR_DEACTIVATE = 10,
    QZSCMD_CHR_INPUT = 11,
    QZSCMD_CHR_DISP_NAME = 12,
    QZSCMD_CHR_COPY_NAME = 13,
};
