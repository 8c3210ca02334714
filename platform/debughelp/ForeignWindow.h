// A window of another process on the X display ($DISPLAY), reached on a connection of this
// process's own: what the crash report's process does to the game's window, whose own connection
// may be held by the thread that faulted. Each call connects, asks and disconnects; it waits for
// the server's answers, so a caller bounds it (DbgHelp_RunStep).
#pragma once

#include <cstdint>
#include <vector>

// The window's pixels as the X server keeps them, as RGBA rows from the top: the part of the window
// that lies on the screen. False when the window cannot be read: not shown (a minimised window has
// no pixels), off the screen, or of a pixel format other than 32 bits of true or direct colour (its colour map taken as the
// identity, as GL drivers keep it).
bool Win_CaptureForeignWindow(uint32_t window, std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height);

// Asks the window manager to take the window out of full screen and to minimise it, as Xlib's
// XIconifyWindow asks (without a window manager nothing happens). False when the display could not
// be reached.
bool Win_MinimizeForeignWindow(uint32_t window);

// Shows the pointer over the window again: its cursor becomes its parent's (a program hides the
// pointer with a blank cursor of its window).
bool Win_ShowForeignCursor(uint32_t window);
