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
    kAnswer,    // answers as an X server with one screen, or a Wayland compositor's round trip
};

// A display socket that a test scripts: each connection, by its number (the first is 0), gets
// the reply `plan` gives it. Bound where `path` says (a leading '@' for the abstract namespace);
// `ok` when it listens.
class DisplayStandIn {
public:
    DisplayStandIn(const std::string& path, bool wayland, std::function<Reply(int)> plan)
        : mWayland(wayland), mPlan(std::move(plan))
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof(address.sun_path) - 1));
        if (path[0] == '@') {
            address.sun_path[0] = '\0';
        }
        mListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] == '@' ? 0 : 1));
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
    };

    void Serve()
    {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> fds = {{mStop[0], POLLIN, 0}, {mListen, POLLIN, 0}};
            for (const Client& client : clients) {
                fds.push_back({client.fd, POLLIN, 0});
            }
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
                    if (reply == Reply::kRefuse) {
                        close(fd);
                    } else {
                        clients.push_back({fd, reply, NowMs() + 10000});
                    }
                }
            }
            // What a client sends is read, answered or not; one that has gone is let go. (Only
            // those polled: one just taken is at the end, without its place in `fds`.)
            for (size_t i = 0; i + 2 < fds.size(); ++i) {
                if (fds[2 + i].revents && !Take(clients[i].fd, clients[i].reply == Reply::kAnswer)) {
                    clients[i].reply = Reply::kRefuse;
                }
            }
            const int64_t now = NowMs();
            for (auto at = clients.begin(); at != clients.end();) {
                if (at->reply == Reply::kRefuse || (at->reply == Reply::kDropLate && now >= at->dropAt)) {
                    close(at->fd);
                    at = clients.erase(at);
                } else {
                    ++at;
                }
            }
        }
        for (const Client& client : clients) {
            close(client.fd);
        }
    }

    // Reads what the client sent and, where `answer`, answers it: an X connection's setup (a
    // server with one screen), or the round trip of a Wayland client (the done event of each
    // wl_display.sync). False when the client has gone.
    bool Take(int fd, bool answer)
    {
        uint8_t in[512];
        const ssize_t got = read(fd, in, sizeof(in));
        if (got <= 0 || !answer) {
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
            }
        }
        if (!out.empty() && write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        }
        return true;
    }

    bool mWayland;
    std::function<Reply(int)> mPlan;
    int mListen = -1;
    int mStop[2] = {-1, -1};
    std::atomic<int> mCount{0};
    std::thread mThread;
};

// An X display stand-in: a socket where an X server keeps its own (in the abstract namespace,
// where libxcb looks first). Its name for DISPLAY; empty when no display number was free.
class XStandIn {
public:
    explicit XStandIn(std::function<Reply(int)> plan)
    {
        for (int number = 5000 + getpid() % 1000 + 13 * sCount++; name.empty() && number < 7000; ++number) {
            socket = std::make_unique<DisplayStandIn>("@/tmp/.X11-unix/X" + std::to_string(number), false, plan);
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
