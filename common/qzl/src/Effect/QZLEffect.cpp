#include "Effect/QZLEffect.h"

// Least body: effect pools and particles arrive with the effect system.
void EFT_Initialize(int) {}

void EFT_Finalize() {}

void EFT_Update() {}
