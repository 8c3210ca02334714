// Shared SDL side of the input stand-ins.
#pragma once

struct _SDL_GameController;

// Starts SDL's joystick and game-controller support once; false when it is unavailable.
bool InputSDL_Start();
