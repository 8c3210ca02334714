#include "Graphics/QZLInterface.h"

// Least body: the cell pool arrives with the interface cells.
void QZLIF_Init() {}

void QZLIF_Finalize() {}

void QZLIF_UpdateScreenOffset() {}
