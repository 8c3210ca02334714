// The key queue that GetAsyncKeyState (WinUser.h) reads, fed by the message pump. Platform-
// internal: the window stand-ins' side of it.
#pragma once

// A key's change (a virtual key, 1..255) as the message queue saw it.
void Win_KeyChanged(int vk, bool down);
// The message pump's turn: the waiting changes show as far as their order lets them.
void Win_ShowWaitingKeys();
// Forgets every pressed and waiting key.
void Win_ResetKeys();
