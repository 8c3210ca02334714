// Registered primitives: shapes and models asked for during a frame's draw and drawn later
// in the frame from a fixed pool.
#pragma once

#include <cstdint>

void GLPRIM_Init();
// End of frame: the pool rewinds unless paused.
void GLPRIM_Reset(uint8_t paused);
bool GLPRIM_2DRect(float x, float y, float width, float height, uint32_t colour);
