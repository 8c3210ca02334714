// The developer executable's additions around the game's start-up and shutdown: the resident
// data the tools look up, the engine's debug menu, the DirectSound sound system of the sound
// test tool, and the per-frame hook that runs them over every frame.
#pragma once

// After the application's start-up: loads the resident data, builds the menu and installs the
// frame hook.
void DEVENTRY_Start();
// Before the application's shutdown, in reverse (the resident data goes with the application).
void DEVENTRY_End();
