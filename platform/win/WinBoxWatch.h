// What keeps a message box usable while it is up. The box is shown by a process of its own, which
// the showing thread waits for, so nothing of the program runs meanwhile. The box is given the
// program's window as its parent where there is one: a window manager then puts it over that
// window and gives the keyboard back to it. Without a window manager nothing moves the keyboard,
// and one whose focus follows the pointer leaves it to the pointer when the box goes (a game
// takes no keys so), so on X11:
// - the box's own window (one that the box's process, started after the watch began, or a
//   process it started makes) is given the input focus once shown, where no window manager took
//   it;
// - when the box has gone and the keyboard went to no window, it goes back to the game's own
//   window: the program's, or the window of the running copy of this program that the box took
//   it from; never to another program's window.
// A termination signal (SIGTERM, SIGINT, SIGHUP) would end the program and leave the box behind,
// or not end it at all: it ends the box's process and then the program, by that signal; one that
// comes as the box goes is handed to the program's own handler. One the program ignores stays
// ignored.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>

#include <future>
#include <set>
#include <thread>

class Win_BoxWatch {
public:
    // Watches the box that the calling thread shows from now until destruction. `parent`: the X
    // window of the program's that the box is shown over (0: none).
    explicit Win_BoxWatch(uint32_t parent);
    ~Win_BoxWatch();

    Win_BoxWatch(const Win_BoxWatch&) = delete;
    Win_BoxWatch& operator=(const Win_BoxWatch&) = delete;

private:
    void Run(std::promise<void>* ready);

    uint32_t mParent;
    std::set<pid_t> mBefore;  // the processes this one had started before: not the box's
    int mWake[2] = {-1, -1};  // written by the destructor: the box has gone
    bool mHolding = false;    // the termination signals come to the watch
    sigset_t mSignalMask;     // the showing thread's, before the watch
    std::thread mThread;
};

// Tests: called on the watch's thread as it learns that the box has gone (null: nothing).
void Win_SetBoxGoneHook(void (*hook)());
