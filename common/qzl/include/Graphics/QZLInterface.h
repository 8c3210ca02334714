// Interface cells: the 2D elements of the game's screens, run as tasks.
#pragma once

void QZLIF_Init();
void QZLIF_Finalize();
// Recomputes the 16:9 offset after a device reset.
void QZLIF_UpdateScreenOffset();
