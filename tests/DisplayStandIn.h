// Display stand-ins that a test scripts: sockets where an X server or a Wayland compositor keeps
// its own, each connection answered, held, dropped late or refused as the test says.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace TestDisplay {

// Milliseconds of a monotonic clock.
inline int64_t NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What a display stand-in does with a connection.
enum class Reply {
    kRefuse,    // closes it at once, as a server that cannot take it
    kHold,      // takes it and never answers
    kDropLate,  // takes it and closes it unanswered ten seconds later
    kAnswer,    // answers as an X server with one screen, or a Wayland compositor with a seat
    kAnswerWithoutSeat,  // a Wayland compositor that offers no seat (a headless one)
    kForward,   // passes it on to the real display the stand-in was given, both ways
};

// A socket address where a display listens (a leading '@' for the abstract namespace), and its
// length.
inline socklen_t DisplayAddress(const std::string& path, sockaddr_un* address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, path.data(), std::min(path.size(), sizeof(address->sun_path) - 1));
    if (path[0] == '@') {
        address->sun_path[0] = '\0';
    }
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] == '@' ? 0 : 1));
}

// A display socket that a test scripts: each connection, by its number (the first is 0), gets
// the reply `plan` gives it. Bound where `path` says (a leading '@' for the abstract namespace);
// `ok` when it listens. Connections forwarded go to the display listening at `real`.
class DisplayStandIn {
public:
    DisplayStandIn(const std::string& path, bool wayland, std::function<Reply(int)> plan, std::string real = "")
        : mWayland(wayland), mPlan(std::move(plan)), mReal(std::move(real))
    {
        sockaddr_un address;
        const socklen_t size = DisplayAddress(path, &address);
        mListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = bind(mListen, reinterpret_cast<const sockaddr*>(&address), size) == 0 && listen(mListen, 16) == 0 &&
             pipe2(mStop, O_CLOEXEC) == 0;
        if (ok) {
            mThread = std::thread(&DisplayStandIn::Serve, this);
        }
    }
    ~DisplayStandIn()
    {
        if (mThread.joinable()) {
            const char byte = 0;
            if (write(mStop[1], &byte, 1) != 1) {
            }
            mThread.join();
        }
        for (int fd : {mListen, mStop[0], mStop[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    DisplayStandIn(const DisplayStandIn&) = delete;
    DisplayStandIn& operator=(const DisplayStandIn&) = delete;

    // The connections taken so far.
    int Connections() const { return mCount.load(); }

    bool ok = false;

private:
    struct Client {
        int fd;
        Reply reply;
        int64_t dropAt;
        int real = -1;  // forwarded: the connection to the real display
    };

    // A connection to the real display; -1 when it cannot be made.
    int ConnectReal() const
    {
        sockaddr_un address;
        const socklen_t size = DisplayAddress(mReal, &address);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Passes what came on `from` to `to`; false when either has gone (never a SIGPIPE: a client
    // closes a connection as soon as it has the answer it wanted).
    static bool Pass(int from, int to)
    {
        uint8_t buffer[4096];
        const ssize_t got = read(from, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            return true;
        }
        for (ssize_t sent = 0; got > 0 && sent < got;) {
            const ssize_t n = send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                return false;
            }
            sent += n > 0 ? n : 0;
        }
        return got > 0;
    }

    void Serve()
    {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> fds = {{mStop[0], POLLIN, 0}, {mListen, POLLIN, 0}};
            for (const Client& client : clients) {
                fds.push_back({client.fd, POLLIN, 0});
            }
            for (const Client& client : clients) {
                fds.push_back({client.real, static_cast<short>(client.real >= 0 ? POLLIN : 0), 0});
            }
            const size_t polled = clients.size();
            if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) {
                break;
            }
            if (fds[0].revents) {
                break;
            }
            if (fds[1].revents) {
                const int fd = accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    const Reply reply = mPlan(mCount++);
                    const int real = reply == Reply::kForward ? ConnectReal() : -1;
                    if (reply == Reply::kRefuse || (reply == Reply::kForward && real < 0)) {
                        close(fd);
                    } else {
                        clients.push_back({fd, reply, NowMs() + 10000, real});
                    }
                }
            }
            // What a client sends is read, answered or not; one that has gone is let go. (Only
            // those polled: one just taken is at the end, without its place in `fds`.)
            for (size_t i = 0; i < polled; ++i) {
                Client& client = clients[i];
                const short in = fds[2 + i].revents;
                const short back = fds[2 + polled + i].revents;
                const bool forwarded = client.reply == Reply::kForward;
                if ((in && !(forwarded ? Pass(client.fd, client.real) : Take(client.fd, client.reply))) ||
                    (back && !Pass(client.real, client.fd))) {
                    client.reply = Reply::kRefuse;
                }
            }
            const int64_t now = NowMs();
            for (auto at = clients.begin(); at != clients.end();) {
                if (at->reply == Reply::kRefuse || (at->reply == Reply::kDropLate && now >= at->dropAt)) {
                    close(at->fd);
                    if (at->real >= 0) {
                        close(at->real);
                    }
                    at = clients.erase(at);
                } else {
                    ++at;
                }
            }
        }
        for (const Client& client : clients) {
            close(client.fd);
            if (client.real >= 0) {
                close(client.real);
            }
        }
    }

    // Reads what the client sent and, where `reply` answers, answers it: an X connection's setup
    // (a server with one screen), or the requests of a Wayland client: the registry's globals (a
    // seat among them unless it answers without), and the done event of each wl_display.sync.
    // False when the client has gone.
    bool Take(int fd, Reply reply)
    {
        uint8_t in[512];
        const ssize_t got = read(fd, in, sizeof(in));
        if (got <= 0 || (reply != Reply::kAnswer && reply != Reply::kAnswerWithoutSeat)) {
            return got > 0 || (got < 0 && errno == EINTR);
        }
        std::vector<uint8_t> out;
        auto put32 = [&](uint32_t value) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<uint8_t>(value >> (8 * i)));
            }
        };
        auto put16 = [&](uint16_t value) {
            out.push_back(static_cast<uint8_t>(value));
            out.push_back(static_cast<uint8_t>(value >> 8));
        };
        if (!mWayland) {
            // Success, protocol 11.0, 18 words: the fixed part, no vendor, no formats, one screen
            // without depths.
            out = {1, 0};
            put16(11);
            put16(0);
            put16(18);
            put32(0);           // release
            put32(0x00200000);  // resource id base
            put32(0x001FFFFF);  // resource id mask
            put32(0);           // motion buffer
            put16(0);           // vendor length
            put16(0xFFFF);      // maximum request length
            out.insert(out.end(), {1, 0, 0, 0, 32, 32, 8, 255});
            put32(0);
            put32(0x25);  // root
            put32(0x20);  // colormap
            put32(0xFFFFFF);
            put32(0);
            put32(0);
            put16(640);
            put16(480);
            put16(169);
            put16(127);
            put16(1);
            put16(1);
            put32(0x21);  // root visual
            out.insert(out.end(), {0, 0, 24, 0});
        } else {
            for (ssize_t at = 0; at + 12 <= got; at += 12) {
                uint32_t object, opcode, id;
                memcpy(&object, in + at, 4);
                memcpy(&opcode, in + at + 4, 4);
                memcpy(&id, in + at + 8, 4);
                if (object == 1 && (opcode & 0xFFFF) == 0) {
                    put32(id);
                    put32(12u << 16);  // wl_callback.done
                    put32(1);
                }
                if (object == 1 && (opcode & 0xFFFF) == 1) {
                    // wl_registry.global: name, interface (length with its zero, padded), version.
                    auto global = [&](uint32_t name, const std::string& interface) {
                        const uint32_t length = static_cast<uint32_t>(interface.size() + 1);
                        const uint32_t padded = (length + 3) & ~3u;
                        put32(id);
                        put32((8 + 4 + 4 + padded + 4) << 16);
                        put32(name);
                        put32(length);
                        out.insert(out.end(), interface.begin(), interface.end());
                        out.insert(out.end(), padded - interface.size(), 0);
                        put32(1);
                    };
                    global(1, "wl_compositor");
                    global(2, "zwp_linux_explicit_synchronization_v1");
                    if (reply == Reply::kAnswer) {
                        global(3, "wl_seat");
                    }
                }
            }
        }
        if (!out.empty() && write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        }
        return true;
    }

    bool mWayland;
    std::function<Reply(int)> mPlan;
    std::string mReal;
    int mListen = -1;
    int mStop[2] = {-1, -1};
    std::atomic<int> mCount{0};
    std::thread mThread;
};

// An X display stand-in: a socket where an X server keeps its own (in the abstract namespace,
// where libxcb looks first). Its name for DISPLAY; empty when no display number was free.
class XStandIn {
public:
    // `real`: the real X display (":N") forwarded connections go to.
    explicit XStandIn(std::function<Reply(int)> plan, const std::string& real = "")
    {
        const std::string realPath = real.empty() ? "" : "@/tmp/.X11-unix/X" + real.substr(1);
        for (int number = 5000 + getpid() % 1000 + 13 * sCount++; name.empty() && number < 7000; ++number) {
            socket = std::make_unique<DisplayStandIn>("@/tmp/.X11-unix/X" + std::to_string(number), false, plan, realPath);
            if (socket->ok) {
                name = ":" + std::to_string(number);
            }
        }
    }
    int Connections() const { return socket ? socket->Connections() : 0; }

    std::string name;

private:
    static inline int sCount = 0;
    std::unique_ptr<DisplayStandIn> socket;
};

// A Wayland display stand-in named "wayland-standin" in a runtime folder of its own.
class WaylandStandIn {
public:
    explicit WaylandStandIn(std::function<Reply(int)> plan)
    {
        char folder[] = "/tmp/qzl-wayland-XXXXXX";
        if (mkdtemp(folder)) {
            runtime = folder;
            socket = std::make_unique<DisplayStandIn>(runtime + "/wayland-standin", true, plan);
        }
    }
    ~WaylandStandIn()
    {
        socket.reset();
        if (!runtime.empty()) {
            unlink((runtime + "/wayland-standin").c_str());
            rmdir(runtime.c_str());
        }
    }
    WaylandStandIn(const WaylandStandIn&) = delete;
    WaylandStandIn& operator=(const WaylandStandIn&) = delete;

    bool Ok() const { return socket && socket->ok; }

    std::string runtime;

private:
    std::unique_ptr<DisplayStandIn> socket;
};

}  // namespace TestDisplay
