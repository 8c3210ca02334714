// The effect system's start-up, per-frame hook and shutdown.
#pragma once

// Effect programs and particles; the particle task is linked after the given group's marker.
void EFT_Initialize(int taskGroup);
void EFT_Finalize();
// Per-frame hook of the application's update; it does nothing.
void EFT_Update();
