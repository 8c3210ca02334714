// Whether a display answers, asked on a socket of the program's own. libxcb and libwayland wait
// for a display's first answer without a time limit; this asks with one. The address and the
// greeting are prepared first (that reads the environment, the X cookie and the name service);
// the asking itself uses only system calls on memory of its own (no heap, no lock), so a signal
// handler or a forked child may ask too.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

enum Win_DisplayKind { WIN_DISPLAY_X11, WIN_DISPLAY_WAYLAND };

enum Win_DisplayAnswer {
    WIN_DISPLAY_ANSWERED,   // the display answered the greeting (an X server's refusal of the cookie too)
    WIN_DISPLAY_NO_SCREEN,  // an X server answered and has no screen of the number the name asks for
    WIN_DISPLAY_REFUSED,    // no socket there, or the connection was refused or closed unanswered
    WIN_DISPLAY_SILENT,     // the connection was taken and nothing came back in the time given
};

// Where a display listens and what it is greeted with.
struct Win_DisplayAddress {
    Win_DisplayKind kind = WIN_DISPLAY_X11;
    // Tried in turn while one refuses: for a local X display its abstract socket, its socket file,
    // then TCP on the loopback; for a remote one each address of its host.
    struct Try {
        sockaddr_storage address;
        socklen_t length;
    } tries[8];
    int count = 0;
    // The X connection setup (with the user's cookie for the display, where one is kept), or a
    // Wayland round trip that lists the compositor's globals (wl_display.get_registry, then sync).
    unsigned char greeting[128];
    size_t greetingSize = 0;
    int screen = 0;  // X: the screen the name asks for
};

// Reads the display's name ($DISPLAY; $WAYLAND_DISPLAY in $XDG_RUNTIME_DIR, "wayland-0" without
// one) and prepares the address and greeting. False, with the reason in words for the user, when
// the name is not set or cannot be read ("DISPLAY=\"x\" is no display name").
bool Win_PrepareDisplayAddress(Win_DisplayKind kind, Win_DisplayAddress* out, std::string* problem);

// Connects, greets, and waits at most `milliseconds` (from the call) for the first answer.
// Async-signal-safe. Where `kept` is given, an answered connection is left open there for the
// caller to close (an X server resets when its last client leaves: a kept connection spans the
// moment until another one is made); -1 there otherwise. Where `seat` is given, it tells whether
// an answered Wayland display offers a seat.
Win_DisplayAnswer Win_AskDisplay(const Win_DisplayAddress& address, int milliseconds, int* kept = nullptr,
                                 bool* seat = nullptr);

// The same question asked without waiting, so that one thread can ask several displays at once
// and give up on any: begun, then stepped whenever its descriptor is ready for `events` (or at
// `retryAt`, a full queue of a local socket), until `done`. Async-signal-safe.
struct Win_DisplayQuestion {
    const Win_DisplayAddress* address = nullptr;
    int fd = -1;
    short events = 0;     // what to wait for on fd
    int64_t retryAt = 0;  // CLOCK_MONOTONIC milliseconds to step again at; 0: none
    bool taken = false;   // a connection was made: the display took it
    bool done = false;
    Win_DisplayAnswer answer = WIN_DISPLAY_SILENT;  // once done: never WIN_DISPLAY_SILENT
    // Wayland, once answered: the compositor offers a seat (a keyboard's and pointer's place).
    // Without one there is nothing to play with, and SDL's start faults on such a display.
    bool seat = false;
    // Where the question is.
    int tried = 0;  // the address being tried
    int stage = 0;
    size_t sent = 0;
    size_t got = 0;    // of the X reply, or of the Wayland message being read
    size_t heard = 0;  // every byte the display sent
    unsigned char reply[32] = {};
};

void Win_BeginQuestion(Win_DisplayQuestion* question, const Win_DisplayAddress& address);
void Win_StepQuestion(Win_DisplayQuestion* question);
// Gives the question up, or ends it: its connection is closed, or an answered one handed to
// `kept` (-1 there otherwise).
void Win_EndQuestion(Win_DisplayQuestion* question, int* kept = nullptr);

// CLOCK_MONOTONIC in milliseconds, the questions' clock.
int64_t Win_MonotonicMs();
