#include "Graphics/QZLPrimitive.h"

// Least body: the pool and its draw callbacks arrive with the draw lists.
void GLPRIM_Init() {}

void GLPRIM_Reset(uint8_t) {}

bool GLPRIM_2DRect(float, float, float, float, uint32_t)
{
    return true;
}
