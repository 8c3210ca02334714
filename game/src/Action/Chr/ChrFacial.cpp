#include "Action/Chr/ChrFacial.h"

#include "Utility/QZLNumFunction.h"

void CHRFACIAL_LoadKind(int32_t) {}
void CHRFACIAL_ReleaseKind(int32_t) {}

void CHRFACIAL_Reset(_CHR_T* chr)
{
    _CHRFACIALSTATE_T& f = chr->facial;
    f.anmId = -1;
    f.time = 0.0f;
    f.eventIndex = 0;
    f.blinkTimer = 0.0f;
    f.blinkInterval = NUM_RandInt(60, 180);
    f.startAction = -1;
    f.eyeTex = -1;
    f.mouthTex = -1;
}

void CHRFACIAL_Init(_CHR_T* chr)
{
    CHRFACIAL_Reset(chr);
    chr->facial.editor[0] = chr->facial.editor[1] = chr->facial.editor[2] = 0;
    chr->facial.pFacialAnm = nullptr;
}

void CHRFACIAL_UpdateBlink(_CHR_T* chr)
{
    _CHRFACIALSTATE_T& f = chr->facial;
    f.blinkTimer += chr->timeScale;
    if (static_cast<int32_t>(f.blinkTimer) >= f.blinkInterval + 6) {
        f.blinkTimer = 0.0f;
        f.blinkInterval = NUM_RandInt(60, 180);
    }
}
