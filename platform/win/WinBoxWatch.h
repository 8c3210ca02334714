// What keeps a message box usable while it is up. SDL shows a box in a process of its own and
// waits for it, so nothing of the program runs meanwhile:
// - without a window manager nothing gives the box the keyboard: on X11 the box's window is
//   found by its caption and given the input focus;
// - nothing gives the keyboard back when the box has gone (with a window manager, until the
//   pointer crosses a window): it goes to the program's window, or where it was before the box;
// - a termination signal (SIGTERM, SIGINT, SIGHUP) would end the program and leave the box
//   behind, or not end it at all: it ends the box's process and then the program, by that
//   signal.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <future>
#include <set>
#include <string>
#include <thread>

class Win_BoxWatch {
public:
    // Watches from now until destruction; `caption` is the box's title in UTF-8. `focusAfter`:
    // the X window to give the keyboard to when the box has gone (0: the one that had it when
    // the box came).
    Win_BoxWatch(const std::string& caption, uint32_t focusAfter);
    ~Win_BoxWatch();

    Win_BoxWatch(const Win_BoxWatch&) = delete;
    Win_BoxWatch& operator=(const Win_BoxWatch&) = delete;

private:
    void Run(std::promise<void>* ready);

    std::string mCaption;
    uint32_t mFocusAfter;
    std::set<pid_t> mBefore;  // the processes this one had started before: not the box's
    int mWake[2] = {-1, -1};  // written by the destructor: the box has gone
    std::thread mThread;
};
