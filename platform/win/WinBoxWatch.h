// What keeps a message box usable while it is up. SDL shows a box in a process of its own and
// waits for it, so nothing of the program runs meanwhile. The box is given the program's window
// as its parent where there is one: a window manager then puts it over that window and gives the
// keyboard back to it. Without a window manager nothing moves the keyboard, and one whose focus
// follows the pointer leaves it to the pointer when the box goes (a game takes no keys so), so
// on X11:
// - the box's own window (one that the box's process makes after the watch began) is given the
//   input focus once shown, where no window manager took it;
// - when the box has gone and the keyboard went to no window, it goes back to the game's own
//   window: the program's, or the window of the running copy of this program that the box took
//   it from; never to another program's window.
// A termination signal (SIGTERM, SIGINT, SIGHUP) would end the program and leave the box behind,
// or not end it at all: it ends the box's process and then the program, by that signal; one that
// comes as the box goes is handed to the program's own handler. One the program ignores stays
// ignored. The box's process ends with the program, however the program ends, and by a
// termination signal sent to it alone, as any process does.
// SDL's box falls back to the desktop's dialog program (zenity) when its own box cannot show or
// its process ends early: that box would show the same question again where the player had ended
// the first, or print the toolkit's complaints where no display is. A second process of the box
// is refused (it ends at once, as where that program is not installed), except where the desktop
// has only a Wayland display, on which SDL's own box cannot show.
// The box's process reads its characters as UTF-8 whatever the user's locale: SDL's X11 box takes
// the user's locale while it is up, and one that is not UTF-8 (C, POSIX) draws no character beyond
// ASCII, one that is not installed leaves the process's own (C).
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <future>
#include <set>
#include <string>
#include <thread>

class Win_BoxWatch {
public:
    // Watches the box that the calling thread shows from now until destruction. `parent`: the X
    // window of the program's that the box is shown over (0: none).
    explicit Win_BoxWatch(uint32_t parent);
    ~Win_BoxWatch();

    // The signal that ended the box's process before it was answered; 0: none, or not known.
    int EndingSignal() const;
    // Whether the box's process ended before the box was answered (by a signal, or a fault).
    bool Ended() const;
    // Why the box has no answer, as far as the watch saw it (UTF-8), once SDL has come back with
    // a failure: its process ended by a signal, or SDL's reason for its own box where a second
    // box was refused; empty when the watch knows nothing (SDL's own error then tells).
    std::string Failure() const;

    Win_BoxWatch(const Win_BoxWatch&) = delete;
    Win_BoxWatch& operator=(const Win_BoxWatch&) = delete;

private:
    void Run(std::promise<void>* ready);

    uint32_t mParent;
    std::set<pid_t> mBefore;  // the processes this one had started before: not the box's
    int mWake[2] = {-1, -1};  // written by the destructor: the box has gone
    bool mHolding = false;    // the termination signals come to the watch
    int mSlot = -1;           // where the box's process tells the signal that ended it
    std::thread mThread;
};

// Tests: called on the watch's thread as it learns that the box has gone (null: nothing).
void Win_SetBoxGoneHook(void (*hook)());
