// What the combo and special-attack interpreters share: a program cursor that never reads
// outside the script image holding the program, and the flag test of both.
#pragma once

#include <cstdint>
#include <cstring>

#include "Action/Chr/ChrTypes.h"

enum { CHRPROGRAM_BUDGET = 256 };  // instructions one track may run in one frame

struct CHRPROGRAM_T {
    const uint8_t* begin;  // the script image
    const uint8_t* end;
    const uint8_t* pc;     // the instruction being run
    int32_t budget;

    // The image holds `words` words from the instruction on.
    bool Has(uint32_t words) const
    {
        return pc >= begin && pc <= end && static_cast<size_t>(end - pc) / 4 >= words;
    }
    uint32_t Word(uint32_t i) const
    {
        uint32_t w;
        memcpy(&w, pc + 4 * i, 4);
        return w;
    }
    int32_t Int(uint32_t i) const { return static_cast<int32_t>(Word(i)); }
    // An inline text at word i: the number of words it takes with its terminator and padding,
    // or 0 when it is not terminated inside the image.
    uint32_t TextWords(uint32_t i) const
    {
        const uint8_t* text = pc + 4 * i;
        if (text > end) return 0;
        const void* nul = memchr(text, 0, static_cast<size_t>(end - text));
        if (!nul) return 0;
        return static_cast<uint32_t>((static_cast<const uint8_t*>(nul) - text) / 4 + 1);
    }
};

// Script-word address of a program point, and back.
inline uint32_t CHRPROGRAM_Addr(const uint8_t* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
inline const uint8_t* CHRPROGRAM_Ptr(uint32_t word)
{
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(word));
}

// The flag test of both interpreters: the flag word of a type (6: status abilities, other
// unknown types 0) masked; compare type 0 holds when it is 0, 1 when it is not 0, 2 when it
// differs from the mask. Answers 1 holds, 0 does not, -1 for another compare type.
int CHRPROGRAM_CheckFlag(const _CHR_T* chr, int32_t compare, int32_t type, uint32_t mask);
