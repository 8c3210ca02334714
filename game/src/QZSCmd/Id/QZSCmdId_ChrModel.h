// Sub-commands of group 30 (facial animation).
#pragma once

#include <cstdint>

enum QZSCMD_CHRMODEL : uint8_t {
    QZSCMD_CHRMODEL_FACIAL_PLAY = 0,
    QZSCMD_CHRMODEL_FACIAL_TIME = 1,
    QZSCMD_CHRMODEL_FACIAL_STEP = 2,
    QZSCMD_CHRMODEL_FACIAL_CHANGED = 3,
};
