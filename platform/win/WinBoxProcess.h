// A message box in a process that is only a box. SDL shows its X11 box from a process it forks,
// which sets the locale and runs the X library: forked from a threaded program, such a process
// can find a lock held for good by a thread it does not have, and it would run the program's
// own fault handlers. So the box's process is this program's file started afresh (posix_spawn,
// which runs nothing of the program's between its clone and the exec), given the box in a file of
// memory (its command line, which anyone may read in `ps` and which holds only so much, carries
// no word of it): before the program's own start it shows the box through SDL, writes the answer
// to a pipe and ends. There SDL may fork: the process has one thread.
// - It ends with the program, however the program ends, and so does SDL's own box process in it.
// - It ends by any signal as a process does (the program's handlers are not there), and keeps
//   ignoring what the program ignores. A signal that ends SDL's box process is told back.
// - SDL's box falls back to the desktop's dialog program (zenity) when its own box cannot show or
//   its process ends early: that box would ask again what the player had ended, or print the
//   toolkit's complaints where no display is. That second process is refused (it ends at once,
//   as where the program is not installed), except on a desktop with only a Wayland display, on
//   which SDL's own box cannot show.
// - It reads its characters as UTF-8 whatever the user's locale: SDL's box takes the user's
//   locale while it is up, and one that is not UTF-8 (C, POSIX) draws nothing beyond ASCII, one
//   that is not installed leaves the process's own (C).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// Shows the box `data` describes (its `window` unused) over the program's X window `parent`
// (0: none) and waits for it; SDL's result, and the button pressed in `pressed`. `why` gets what
// became of a box without an answer (UTF-8): "could not be shown (...)", "was ended without an
// answer (...)" or "was closed without an answer".
int Win_ShowBoxInItsProcess(const SDL_MessageBoxData& data, uint32_t parent, int* pressed, std::string* why);

// The environment the box's process starts with: the program's, with a locale that reads UTF-8
// where the user's does not load whole or reads another code set. It is read as getenv reads it,
// so no other thread may add a variable meanwhile (the program sets none).
std::vector<std::string> Win_BoxEnvironment();
