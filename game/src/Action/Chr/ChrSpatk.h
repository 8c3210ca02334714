// Special-attack interpreter: up to 48 tracks per character watch the input words for command
// inputs, check MP, gauge, flags and skills, and set a pending special attack that the action
// choice asks about and takes.
#pragma once

#include <cstdint>

#include "Action/Chr/ChrTypes.h"

// Requirement block words of `spatkCond`.
enum {
    CHRSPATK_COND_FREE = 0,
    CHRSPATK_COND_MASKS = 1,    // four groups of (any, none, not all): actionFlags, moveFlags, linkFlags, abilities
    CHRSPATK_COND_MIN_MP = 16,
    CHRSPATK_COND_MIN_GAUGE = 17,
    CHRSPATK_COND_ACTION = 18,
    CHRSPATK_COND_SCRIPT = 19,  // three words
};

// Pending flags the interpreter and the action choice read.
enum : uint32_t {
    CHRSPATK_GROUND_ONLY = 0x8,
    CHRSPATK_AIR_ONLY = 0x10,
    CHRSPATK_CHAIN_START = 0x40000,
    CHRSPATK_KEEP_COMBO = 0x80000,
    CHRSPATK_SKIP_RESET = 0x100000,
    CHRSPATK_AIR_ONCE = 0x3C00000,  // marks 0-3 at 0x400000 << n
};

enum { CHRSPATK_SKILL_NUM = 18 };

void CHRSPATK_Exec(_CHR_T* chr);
void CHRSPATK_Reset(_CHR_T* chr, int32_t start);
bool CHR_SpatkReady(_CHR_T* chr, int test);
bool CHR_SpatkCancelOk(const _CHR_T* chr);
bool CHR_SpatkCancelOk2(const _CHR_T* chr);
