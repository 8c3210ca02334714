// Sub-commands of group 28 (attack block and body spheres).
#pragma once

#include <cstdint>

enum QZSCMD_CHRCOL : uint8_t {
    QZSCMD_CHRCOL_CLEAR_DMG = 7,
    QZSCMD_CHRCOL_DMG = 8,
    QZSCMD_CHRCOL_AIM = 9,
    QZSCMD_CHRCOL_CLEAR_PUSH = 10,
    QZSCMD_CHRCOL_PUSH = 11,
};
