// The developer executable's additions around the game's start-up and shutdown: the
// engine's debug menu, the DirectSound sound system of the sound test tool, and the per-frame
// hook that runs them over every frame.
#pragma once

// After the application's start-up: builds the menu and installs the frame hook.
void DEVENTRY_Start();
// Before the application's shutdown, in reverse.
void DEVENTRY_End();
