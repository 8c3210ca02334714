/*
 * Finds out within a time limit whether an X or Wayland display answers, using a non-blocking
 * socket and a small state machine. Win_PrepareDisplayAddress does the work that needs the
 * environment, the name service and the heap, leaving a list of addresses and a ready-made
 * greeting. Win_BeginQuestion points a question at that result, and Win_StepQuestion moves it
 * through connecting, sending and reading as far as it gets without blocking. Win_EndQuestion then
 * closes the socket or hands it over. Win_AskDisplay runs the whole sequence around poll; a caller
 * with several displays can drive the steps itself.
 */
#include "WinDisplayProbe.h"

#include <X11/X.h>
#include <X11/Xauth.h>
#include <xcb/xcb.h>

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char kCookieName[] = "MIT-MAGIC-COOKIE-1";
const int kXPort = 6000;
// The Wayland objects the question makes.
const uint32_t kRegistry = 2;
const uint32_t kCallback = 3;

// Appends one Unix socket address, or returns false and leaves the list as it was when the path
// does not fit or the tries are used up.
bool AddUnix(Win_DisplayAddress* out, const char* path, bool abstract)
{
    sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const size_t length = strlen(path);
    const size_t at = abstract ? 1 : 0;  // an abstract name begins with a zero byte
    // A file path needs room for its closing zero and an abstract name for its leading one, so
    // either costs one byte more than the text. With Linux's 108-byte sun_path, 107 characters
    // still fit.
    if (at + length + (abstract ? 0 : 1) > sizeof(address.sun_path) ||
        out->count == static_cast<int>(sizeof(out->tries) / sizeof(out->tries[0]))) {
        return false;
    }
    memcpy(address.sun_path + at, path, length);
    Win_DisplayAddress::Try& t = out->tries[out->count++];
    memset(&t.address, 0, sizeof(t.address));
    memcpy(&t.address, &address, sizeof(address));
    // The length is part of an abstract name, so it must stop at the last character; trailing
    // zeros would name another socket. "/tmp/.X11-unix/X0" has 17 characters: 2 + 1 + 17 = 20 as
    // an abstract name, 2 + 17 + 1 = 20 as a file.
    t.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + length + (abstract ? 0 : 1));
    return true;
}

// Every address of `host` on `port`, as libxcb tries them.
void AddTcp(Win_DisplayAddress* out, const char* host, int port)
{
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    char service[16];
    snprintf(service, sizeof(service), "%d", port);
    addrinfo* found = nullptr;
    // A failed lookup adds nothing; PrepareX learns of it from a count that stayed zero.
    if (getaddrinfo(host, service, &hints, &found) != 0) {
        return;
    }
    const int capacity = static_cast<int>(sizeof(out->tries) / sizeof(out->tries[0]));
    // Results keep the resolver's order, and those beyond the free tries are dropped.
    for (addrinfo* a = found; a && out->count < capacity; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        Win_DisplayAddress::Try& t = out->tries[out->count++];
        memset(&t.address, 0, sizeof(t.address));
        memcpy(&t.address, a->ai_addr, a->ai_addrlen);
        t.length = a->ai_addrlen;
    }
    freeaddrinfo(found);
}

// Writes in native byte order, which has to agree with the order mark PrepareXGreeting puts in the
// greeting's first byte.
void Put16(unsigned char* at, unsigned value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    memcpy(at, &v, 2);
}

// The X connection setup in this machine's byte order, with the cookie the user's authority file
// keeps for the display (the first address's family, as libxcb picks it), else none.
void PrepareXGreeting(Win_DisplayAddress* out, int number)
{
    unsigned short family = FamilyLocal;
    char hostname[256] = "";
    const char* address = hostname;
    unsigned short addressLength = 0;
    // Reads the first try, so at least one address must have been added before.
    const sockaddr_storage& first = out->tries[0].address;
    bool local = first.ss_family == AF_UNIX;
    if (first.ss_family == AF_INET) {
        const in_addr& in = reinterpret_cast<const sockaddr_in&>(first).sin_addr;
        local = (ntohl(in.s_addr) >> 24) == 127;
        family = FamilyInternet;
        address = reinterpret_cast<const char*>(&in);
        addressLength = 4;
    } else if (first.ss_family == AF_INET6) {
        const in6_addr& in6 = reinterpret_cast<const sockaddr_in6&>(first).sin6_addr;
        local = IN6_IS_ADDR_LOOPBACK(&in6);
        family = FamilyInternet6;
        address = reinterpret_cast<const char*>(&in6);
        addressLength = 16;
    }
    // Cookies for local displays are filed under the machine's host name, so a Unix socket and a
    // loopback address are both looked up that way. A remote address is looked up by its raw 4 or
    // 16 bytes.
    if (local) {
        family = FamilyLocal;
        gethostname(hostname, sizeof(hostname) - 1);
        address = hostname;
        addressLength = static_cast<unsigned short>(strlen(hostname));
    }
    char numberText[16];
    snprintf(numberText, sizeof(numberText), "%d", number);
    char* names[] = {const_cast<char*>(kCookieName)};
    int nameLengths[] = {static_cast<int>(sizeof(kCookieName) - 1)};
    Xauth* auth = XauGetBestAuthByAddr(family, addressLength, address, static_cast<unsigned short>(strlen(numberText)),
                                       numberText, 1, names, nameLengths);
    size_t nameLength = 0;
    size_t dataLength = 0;
    // The limit of 64 keeps the greeting inside its 128 bytes: 12 fixed, the 18-character name
    // padded to 20, and 64 of data make 96. Without a fitting cookie both lengths stay 0 and only
    // the 12 fixed bytes are sent.
    if (auth && auth->name_length == sizeof(kCookieName) - 1 && auth->data_length <= 64) {
        nameLength = auth->name_length;
        dataLength = auth->data_length;
    }
    unsigned char* g = out->greeting;
    memset(g, 0, sizeof(out->greeting));
    const uint16_t probe = 1;
    // The server reads the following 16-bit fields in the order announced here: 'l' for low byte
    // first, 'B' for high byte first.
    g[0] = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? 'l' : 'B';
    Put16(g + 2, 11);  // protocol 11.0
    Put16(g + 4, 0);
    Put16(g + 6, static_cast<unsigned>(nameLength));
    Put16(g + 8, static_cast<unsigned>(dataLength));
    size_t at = 12;
    if (nameLength > 0) {
        memcpy(g + at, auth->name, nameLength);
        // The protocol pads name and data to multiples of four, so 18 becomes 20. The buffer was
        // cleared before, so the padding is zero.
        at += (nameLength + 3) & ~size_t(3);
        memcpy(g + at, auth->data, dataLength);
        at += (dataLength + 3) & ~size_t(3);
    }
    out->greetingSize = at;
    if (auth) {
        XauDisposeAuth(auth);
    }
}

bool PrepareX(Win_DisplayAddress* out, std::string* problem)
{
    const char* name = getenv("DISPLAY");
    if (!name || !*name) {
        *problem = "DISPLAY is not set";
        return false;
    }
    char* host = nullptr;
    int number = 0;
    int screen = 0;
    // Splits the name into parts: ":1.2" gives an empty host, display 1 and screen 2. The host
    // string is allocated by xcb and freed below.
    if (!xcb_parse_display(name, &host, &number, &screen)) {
        *problem = std::string("DISPLAY=\"") + name + "\" is no display name";
        return false;
    }
    out->screen = screen;
    // A protocol before a slash ("unix/:0", "tcp/host:0") chooses the socket's kind.
    const char* slash = strrchr(name, '/');
    const bool tcpNamed = slash && strncmp(name, "tcp/", 4) == 0;
    const bool unixNamed = slash && strncmp(name, "unix/", 5) == 0;
    // An empty host tries both Unix sockets and then TCP on localhost, so ":1" ends with port
    // 6001. Naming "unix" leaves out the TCP fallback; another host, such as "box:10", goes
    // straight to TCP port 6010.
    if (!tcpNamed && (unixNamed || !*host || strcmp(host, "unix") == 0)) {
        char path[64];
        snprintf(path, sizeof(path), "/tmp/.X11-unix/X%d", number);
        AddUnix(out, path, true);
        AddUnix(out, path, false);
        if (!unixNamed && !*host) {
            AddTcp(out, "localhost", kXPort + number);
        }
    } else {
        AddTcp(out, host, kXPort + number);
    }
    free(host);
    if (out->count == 0) {
        *problem = std::string("DISPLAY=\"") + name + "\" names a host that cannot be found";
        return false;
    }
    PrepareXGreeting(out, number);
    return true;
}

bool PrepareWayland(Win_DisplayAddress* out, std::string* problem)
{
    const char* name = getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        name = "wayland-0";
    }
    std::string path = name;
    // An absolute name is used as the socket path itself and does not need XDG_RUNTIME_DIR.
    if (name[0] != '/') {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) {
            *problem = "XDG_RUNTIME_DIR is not set";
            return false;
        }
        path = std::string(runtime) + "/" + name;
    }
    if (!AddUnix(out, path.c_str(), false)) {
        *problem = "the Wayland display's path is too long";
        return false;
    }
    // In the machine's byte order: wl_display (object 1) get_registry (request 1) as object 2,
    // then sync (request 0) with a new callback object 3. The registry's globals come first, then
    // the callback's done event.
    const uint32_t words[6] = {1, (12u << 16) | 1, kRegistry, 1, 12u << 16, kCallback};
    // Each request is three words: object, then size in the upper and opcode in the lower 16 bits,
    // then the new id. Two requests of 12 bytes make a 24-byte greeting.
    memcpy(out->greeting, words, sizeof(words));
    out->greetingSize = sizeof(words);
    return true;
}

// The stages of a question.
enum Stage { kConnect, kConnecting, kSend, kRead };

// Errors that rule out only this address, so the next one is worth trying. Others, such as EACCES,
// end the whole question as refused.
bool NobodyThere(int error)
{
    return error == ENOENT || error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH ||
           error == EADDRNOTAVAIL;
}

// Leaves the socket open, because Win_EndQuestion may still hand it to the caller. Clearing events
// and retryAt leaves nothing to wait for.
void Finish(Win_DisplayQuestion* q, Win_DisplayAnswer answer)
{
    q->done = true;
    q->answer = answer;
    q->events = 0;
    q->retryAt = 0;
}

void CloseSocket(Win_DisplayQuestion* q)
{
    if (q->fd >= 0) {
        close(q->fd);
        q->fd = -1;
    }
}

// Nobody listens at the address tried: the next one, or refused when none is left.
void NextAddress(Win_DisplayQuestion* q)
{
    // The next address may be of another family, so Connect must make a new socket; it does so
    // when fd is -1.
    CloseSocket(q);
    ++q->tried;
    q->stage = kConnect;
    if (q->tried >= q->address->count) {
        Finish(q, WIN_DISPLAY_REFUSED);
    }
}

void Connect(Win_DisplayQuestion* q)
{
    const Win_DisplayAddress::Try& t = q->address->tries[q->tried];
    // After a full queue the same socket is used again, so only a first attempt at an address
    // creates one.
    if (q->fd < 0) {
        q->fd = socket(t.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (q->fd < 0) {
            Finish(q, WIN_DISPLAY_REFUSED);
            return;
        }
    }
    int result;
    do {
        result = connect(q->fd, reinterpret_cast<const sockaddr*>(&t.address), t.length);
    } while (result != 0 && errno == EINTR);
    q->retryAt = 0;
    if (result == 0) {
        q->stage = kSend;
        q->taken = true;
    } else if (errno == EAGAIN) {
        // A local socket whose queue is full: the server takes no new connection just now.
        q->events = 0;
        // The stage stays kConnect and no event is awaited, so only the clock brings the question
        // back here.
        q->retryAt = Win_MonotonicMs() + 10;
    } else if (errno == EINPROGRESS) {
        q->stage = kConnecting;
        q->events = POLLOUT;
    } else if (NobodyThere(errno)) {
        NextAddress(q);
    } else {
        Finish(q, WIN_DISPLAY_REFUSED);
    }
}

void Connected(Win_DisplayQuestion* q)
{
    pollfd ready = {q->fd, POLLOUT, 0};
    // SO_ERROR is also 0 while a connection is still being made, so writability has to be checked
    // first; otherwise an unfinished connection would pass for an established one.
    if (poll(&ready, 1, 0) == 0) {
        return;  // still under way
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(q->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    if (error == 0) {
        q->stage = kSend;
        q->taken = true;
    } else if (error != EINPROGRESS && error != EALREADY) {
        if (NobodyThere(error)) {
            NextAddress(q);
        } else {
            Finish(q, WIN_DISPLAY_REFUSED);
        }
    }
}

void Send(Win_DisplayQuestion* q)
{
    const Win_DisplayAddress& a = *q->address;
    while (q->sent < a.greetingSize) {
        // Resumes after the bytes already accepted by earlier calls. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that could end the process.
        const ssize_t n = send(q->fd, a.greeting + q->sent, a.greetingSize - q->sent, MSG_NOSIGNAL);
        if (n > 0) {
            q->sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            q->events = POLLOUT;
            return;
        } else {
            Finish(q, WIN_DISPLAY_REFUSED);
            return;
        }
    }
    q->stage = kRead;
    q->events = POLLIN;
}

// Reads up to `wanted` bytes into `at`: false when nothing more is there for now, or the display
// closed the connection (the question is then finished: unanswered it is refused; cut short after
// its first byte, it answered).
bool ReadSome(Win_DisplayQuestion* q, unsigned char* at, size_t wanted, size_t* got)
{
    for (;;) {
        const ssize_t n = read(q->fd, at, wanted);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            q->heard += *got;
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Reached at the end of the stream (n is 0) or on a real error; EAGAIN only means waiting
        // for more.
        if (!(n < 0 && errno == EAGAIN)) {
            Finish(q, q->heard == 0 ? WIN_DISPLAY_REFUSED : WIN_DISPLAY_ANSWERED);
        }
        return false;
    }
}

// X: the reply's fixed part, and of a success the screens' count (byte 28).
void ReadX(Win_DisplayQuestion* q)
{
    for (;;) {
        // The first byte decides how much is needed: 1 means success and asks for 29 bytes, while
        // any other value is an answer by itself.
        const size_t wanted = q->got > 0 && q->reply[0] == 1 ? 29 : 1;
        if (q->got >= wanted) {
            // Screens count from 0, so with one screen in byte 28, screen 0 exists and screen 1
            // gives WIN_DISPLAY_NO_SCREEN.
            const bool noScreen = wanted == 29 && q->address->screen >= q->reply[28];
            Finish(q, noScreen ? WIN_DISPLAY_NO_SCREEN : WIN_DISPLAY_ANSWERED);
            return;
        }
        size_t n = 0;
        if (!ReadSome(q, q->reply + q->got, wanted - q->got, &n)) {
            return;
        }
        q->got += n;
    }
}

// Wayland: each message's header and the start of its body, the rest passed over, until the
// callback's done event. A registry global named "wl_seat" is a seat.
void ReadWayland(Win_DisplayQuestion* q)
{
    static const char kSeat[8] = "wl_seat";
    const size_t kKept = sizeof(q->reply) - 8;  // the body's bytes looked at: name, length, "wl_seat\0"
    for (;;) {
        uint32_t header[2] = {0, 0};
        memcpy(header, q->reply, sizeof(header));
        // Until the 8 header bytes are in, reply may still hold the previous message, so the size
        // is taken as 8 and the header is not trusted.
        const size_t size = q->got >= 8 ? header[1] >> 16 : 8;
        if (q->got >= 8 && size < 8) {
            Finish(q, WIN_DISPLAY_ANSWERED);  // no Wayland message, but an answer all the same
            return;
        }
        if (q->got >= size) {
            const uint32_t object = header[0];
            const uint32_t opcode = header[1] & 0xFFFF;
            uint32_t length = 0;
            memcpy(&length, q->reply + 12, sizeof(length));
            // The string's length includes its closing zero, 8 for "wl_seat". The smallest size,
            // 24, covers the header, the global's name, the length and those 8 bytes, so nothing
            // left from an earlier message is compared.
            if (object == kRegistry && opcode == 0 && size >= 8 + 16 && length == sizeof(kSeat) &&
                memcmp(q->reply + 16, kSeat, sizeof(kSeat)) == 0) {
                q->seat = true;
            }
            if ((object == kCallback && opcode == 0) || (object == 1 && opcode == 0)) {
                Finish(q, WIN_DISPLAY_ANSWERED);  // the round trip's end, or a protocol error
                return;
            }
            q->got = 0;
            continue;
        }
        unsigned char passed[64];
        // Only the first 32 bytes of a message are stored; later ones go to a scratch buffer but
        // still count in got, which keeps the message boundaries right. A 36-byte message stores
        // 32 and passes over 4.
        const bool keep = q->got < 8 + kKept;
        const size_t wanted = keep ? std::min(size, 8 + kKept) - q->got : std::min(size - q->got, sizeof(passed));
        size_t n = 0;
        if (!ReadSome(q, keep ? q->reply + q->got : passed, wanted, &n)) {
            return;
        }
        q->got += n;
    }
}

void Read(Win_DisplayQuestion* q)
{
    if (q->address->kind == WIN_DISPLAY_X11) {
        ReadX(q);
    } else {
        ReadWayland(q);
    }
}

}  // namespace

int64_t Win_MonotonicMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 5 s and 250,900,000 ns give 5250.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Win_BeginQuestion(Win_DisplayQuestion* question, const Win_DisplayAddress& address)
{
    *question = Win_DisplayQuestion();
    // Only the pointer is kept, so the address must outlive the question. Resetting the question
    // closes no socket, so an earlier one must be ended first.
    question->address = &address;
    if (address.count == 0) {
        Finish(question, WIN_DISPLAY_REFUSED);
        return;
    }
    Win_StepQuestion(question);
}

void Win_StepQuestion(Win_DisplayQuestion* q)
{
    while (!q->done) {
        // Remembers the progress so far. The stage alone is not enough: a refused address goes
        // from kConnect to kConnect and shows only in tried, and partial sends and reads show only
        // in sent and heard.
        const int stage = q->stage;
        const size_t sent = q->sent;
        const size_t heard = q->heard;
        const int tried = q->tried;
        switch (stage) {
        case kConnect:
            // Waking early is harmless: before retryAt no new attempt is made.
            if (q->retryAt != 0 && Win_MonotonicMs() < q->retryAt) {
                return;
            }
            Connect(q);
            break;
        case kConnecting: Connected(q); break;
        case kSend: Send(q); break;
        case kRead: Read(q); break;
        }
        // Nothing moved: wait for the descriptor (or the time to try again).
        if (!q->done && q->stage == stage && q->sent == sent && q->heard == heard && q->tried == tried) {
            return;
        }
    }
}

void Win_EndQuestion(Win_DisplayQuestion* question, int* kept)
{
    if (kept) {
        *kept = -1;
    }
    // Only a full answer hands over the socket; WIN_DISPLAY_NO_SCREEN closes it too. Setting fd to
    // -1 keeps CloseSocket from closing what the caller now owns.
    if (kept && question->done && question->answer == WIN_DISPLAY_ANSWERED) {
        *kept = question->fd;
        question->fd = -1;
    }
    CloseSocket(question);
    question->events = 0;
    question->retryAt = 0;
}

bool Win_PrepareDisplayAddress(Win_DisplayKind kind, Win_DisplayAddress* out, std::string* problem)
{
    *out = Win_DisplayAddress();
    out->kind = kind;
    std::string reason;
    const bool ok = kind == WIN_DISPLAY_X11 ? PrepareX(out, &reason) : PrepareWayland(out, &reason);
    if (!ok && problem) {
        *problem = reason;
    }
    return ok;
}

Win_DisplayAnswer Win_AskDisplay(const Win_DisplayAddress& address, int milliseconds, int* kept, bool* seat)
{
    // A negative time counts as 0, which still allows the one pass made by Win_BeginQuestion.
    const int64_t deadline = Win_MonotonicMs() + (milliseconds > 0 ? milliseconds : 0);
    Win_DisplayQuestion question;
    Win_BeginQuestion(&question, address);
    while (!question.done) {
        const int64_t now = Win_MonotonicMs();
        if (now >= deadline) {
            break;
        }
        int64_t wake = deadline;
        // Sleeps until the earlier of the two times: at 1000 with a deadline of 1500 and a retry
        // at 1010, poll waits 10 ms.
        if (question.retryAt != 0 && question.retryAt < wake) {
            wake = question.retryAt;
        }
        pollfd p = {question.fd, question.events, 0};
        // Ready or not, the question looks again: poll says so, or the time to try again came.
        if (poll(&p, question.events ? 1 : 0, static_cast<int>(wake - now)) < 0 && errno != EINTR) {
            break;
        }
        Win_StepQuestion(&question);
    }
    // Running out of time gives WIN_DISPLAY_SILENT at whatever stage the question stopped, even
    // while still connecting.
    const Win_DisplayAnswer answer = question.done ? question.answer : WIN_DISPLAY_SILENT;
    if (seat) {
        *seat = question.seat;
    }
    Win_EndQuestion(&question, kept);
    return answer;
}
