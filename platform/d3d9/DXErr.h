// Names of result codes for log lines, as the DirectX SDK's error-string function gives them.
#pragma once

#include "win/WinError.h"

// The symbolic name of a result ("D3DERR_DEVICELOST", "S_OK", ...), "Unknown" otherwise.
const char* DXGetErrorStringA(HRESULT result);
