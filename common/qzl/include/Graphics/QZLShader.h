// Shader resources: effect files (".fx", ".cfx") built into effects on the device.
#pragma once

#include "d3dx9/D3DX9Effect.h"

// Installs the build of shader resources (device loss and reset are forwarded to the effects).
void GLSHADER_Init();

// The effect of the shader resource of that name (file name with extension), or null when
// there is none (the resource manager warns).
ID3DXEffect* GLSHADER_GetEffect(const char* name);
