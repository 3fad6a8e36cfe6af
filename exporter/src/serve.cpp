#include "serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <posix/unique_fd.h>

#include "http_request.h"

namespace corvane::exporter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriteTimeoutMs = 10000;
constexpr int kDrainTimeoutMs = 500;
// Connections read at once; beyond it the oldest is dropped (MakeRoom).
constexpr std::size_t kMaxConnections = 16;
// What a client may still send after a refusal before it is cut off.
constexpr std::size_t kMaxDrained = 64 * 4096;

std::string Errno(int error) {
    return std::strerror(error);
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// What waiting on a connection ended with.
enum class Wait { Ready, TimedOut, Signalled, Failed };

Wait WaitFor(int fd, short events, int signals, Clock::time_point deadline) {
    while (true) {
        pollfd fds[2] = {{fd, events, 0}, {signals, POLLIN, 0}};
        const int n = poll(fds, 2, RemainingMs(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Failed;
        if (fds[1].revents & POLLIN)
            return Wait::Signalled;
        if (n == 0)
            return Wait::TimedOut;
        return Wait::Ready;
    }
}

// Sends all of `data` before the deadline; false when the client went away or did not read.
bool SendAll(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A signal does not cut an answer short: it is seen after this connection.
            if (WaitFor(fd, POLLOUT, -1, deadline) != Wait::Ready)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

HttpAnswer Refusal(int status, const std::string& why) {
    return HttpAnswer{status, "text/plain; charset=utf-8", why + "\n"};
}

// A connection between its accept and its close: first its request is read (before
// `deadline`, counted from the accept), then, after a refusal, what the client still sends is
// read and dropped for a moment, so that the kernel does not reset the connection before the
// answer is read.
struct Connection {
    posix::UniqueFd fd;
    Clock::time_point deadline;
    std::string received;
    bool draining = false;
    std::size_t drained = 0;
};

// A small answer sent without waiting (it fits the socket's buffer), then the connection is
// closed: for clients that are being dropped.
void SendAndClose(Connection& connection, int status, const std::string& why) {
    const std::string answer = HttpResponse(status, "text/plain; charset=utf-8", why + "\n");
    (void)send(connection.fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(connection.fd.get(), SHUT_WR);
    connection.fd.reset();
}

// Reads what has arrived without waiting: the check of the request so far (NeedMore while it
// is not whole), or nothing when the client went away.
std::optional<RequestCheck> ReadSome(Connection& connection) {
    while (true) {
        RequestCheck check = CheckRequest(connection.received);
        if (check.state != RequestCheck::State::NeedMore)
            return check;
        char chunk[4096];
        const std::size_t room = kMaxRequestHead + 1 - connection.received.size();
        const ssize_t n =
            recv(connection.fd.get(), chunk, room < sizeof chunk ? room : sizeof chunk, 0);
        if (n > 0) {
            connection.received.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            return std::nullopt;  // the client gave up before its request was whole
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return check;
        return std::nullopt;
    }
}

// Reads and drops what the client sends after its answer; false once it is done (closed,
// failed, or sent more than a client that reads its answer would).
bool DrainSome(Connection& connection) {
    char scrap[4096];
    while (true) {
        const ssize_t n = recv(connection.fd.get(), scrap, sizeof scrap, 0);
        if (n > 0) {
            connection.drained += static_cast<std::size_t>(n);
            if (connection.drained > kMaxDrained)
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The answer to a whole (or refused) request; a scrape runs here, one at a time. The
// connection is closed after it, or left draining after a refusal.
void Answer(Connection& connection, const RequestCheck& check,
            const std::function<HttpAnswer(Exposition)>& metrics) {
    HttpAnswer answer;
    bool drain = true;
    if (check.state == RequestCheck::State::Refused) {
        answer = Refusal(check.status, check.reason);
    } else {
        const int status = StatusFor(check.request);
        if (status == 200) {
            answer = metrics(ChooseExposition(check.request.accept));
            drain = false;
        } else if (status == 405) {
            answer = Refusal(405, "only GET is answered");
        } else {
            answer = Refusal(status, "only /metrics is served");
        }
    }
    const std::string response = HttpResponse(answer.status, answer.contentType, answer.body);
    const int fd = connection.fd.get();
    if (!SendAll(fd, response, Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs))) {
        connection.fd.reset();
        return;
    }
    shutdown(fd, SHUT_WR);
    connection.draining = true;
    connection.deadline = Clock::now() + std::chrono::milliseconds(drain ? kDrainTimeoutMs : 0);
    if (!drain || !DrainSome(connection))
        connection.fd.reset();
}

// Room for one more connection: when all are taken, the oldest one goes, a draining one
// first, else the one that has waited longest for its request (answered 503). A client that
// holds many connections open thus cannot keep a real scrape, which sends its request at
// once, from being read.
void MakeRoom(std::vector<Connection>& connections) {
    if (connections.size() < kMaxConnections)
        return;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->draining) {
            connections.erase(it);
            return;
        }
    }
    SendAndClose(connections.front(), 503, "too many connections waiting");
    connections.erase(connections.begin());
}

// SIGTERM and SIGINT, blocked and read from a descriptor, so that they end the server between
// connections (or while it waits on one) and never in the middle of a library call.
class SignalDescriptor {
  public:
    SignalDescriptor() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGINT);
        sigprocmask(SIG_BLOCK, &set_, &previous_);
        fd_.reset(signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK));
    }
    SignalDescriptor(const SignalDescriptor&) = delete;
    SignalDescriptor& operator=(const SignalDescriptor&) = delete;
    ~SignalDescriptor() {
        // A second signal that came meanwhile is taken too, so that unblocking does not
        // deliver it and end the process after a clean stop.
        while (Take() != 0) {
        }
        fd_.reset();
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }
    int get() const { return fd_.get(); }
    // The signal that arrived, or 0.
    int Take() const {
        signalfd_siginfo info{};
        if (read(fd_.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return 0;
        return static_cast<int>(info.ssi_signo);
    }

  private:
    sigset_t set_{};
    sigset_t previous_{};
    posix::UniqueFd fd_;
};

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress address;
    std::string_view host;
    std::string_view port = text;
    if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value, 10);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535)
        return std::nullopt;
    address.port = static_cast<std::uint16_t>(value);
    if (host.empty() || host == "localhost")
        return address;
    in_addr parsed{};
    if (inet_pton(AF_INET, std::string(host).c_str(), &parsed) != 1)
        return std::nullopt;
    address.host = ntohl(parsed.s_addr);
    return address;
}

std::string ListenAddressText(const ListenAddress& address) {
    in_addr raw{};
    raw.s_addr = htonl(address.host);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &raw, text, sizeof text);
    return std::string(text) + ":" + std::to_string(address.port);
}

int Serve(const ServeOptions& options, const std::function<HttpAnswer(Exposition)>& metrics,
          const std::function<void(const std::string&)>& log) {
    const std::string wanted = ListenAddressText(options.address);
    SignalDescriptor signals;
    if (signals.get() < 0) {
        log("corvane: serve: cannot watch for signals: " + Errno(errno));
        return 1;
    }
    posix::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) {
        log("corvane: serve: cannot make a socket: " + Errno(errno));
        return 1;
    }
    const int on = 1;
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(options.address.host);
    bound.sin_port = htons(options.address.port);
    if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        log("corvane: serve: cannot listen on " + wanted + ": " + Errno(errno));
        return 1;
    }
    if (listen(listener.get(), 16) != 0) {
        log("corvane: serve: cannot listen on " + wanted + ": " + Errno(errno));
        return 1;
    }
    socklen_t length = sizeof bound;
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    ListenAddress actual = options.address;
    actual.port = ntohs(bound.sin_port);
    log("corvane: serving http://" + ListenAddressText(actual) + "/metrics");

    std::vector<Connection> connections;
    // Reads what a connection sent; a whole request is answered (its scrape run), a closed or
    // failed connection let go. False while the request is still incomplete.
    const auto ReadOrAnswer = [&](Connection& connection) {
        const std::optional<RequestCheck> check = ReadSome(connection);
        if (!check)
            connection.fd.reset();
        else if (check->state != RequestCheck::State::NeedMore)
            Answer(connection, *check, metrics);
        else
            return false;
        return true;
    };
    std::vector<pollfd> fds;
    while (true) {
        // Closed connections leave; those past their deadline are answered 408 (or, draining,
        // simply closed). A request that came whole while a scrape ran is still answered.
        const Clock::time_point now = Clock::now();
        for (Connection& connection : connections) {
            if (!connection.fd || now < connection.deadline)
                continue;
            if (connection.draining) {
                connection.fd.reset();
                continue;
            }
            if (!ReadOrAnswer(connection))
                SendAndClose(connection, 408, "no whole request in time");
        }
        std::erase_if(connections, [](const Connection& c) { return !c.fd; });

        fds.clear();
        fds.push_back({listener.get(), POLLIN, 0});
        fds.push_back({signals.get(), POLLIN, 0});
        Clock::time_point wake = Clock::time_point::max();
        for (const Connection& connection : connections) {
            fds.push_back({connection.fd.get(), POLLIN, 0});
            wake = std::min(wake, connection.deadline);
        }
        const int n = poll(fds.data(), fds.size(),
                           wake == Clock::time_point::max() ? -1 : RemainingMs(wake) + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            log("corvane: serve: " + Errno(errno));
            return 1;
        }
        if (fds[1].revents & POLLIN)
            break;
        // The connections that were polled, in the order they were accepted; a whole request
        // is answered (and its scrape run) before the next connection is looked at.
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (connection.draining) {
                if (!DrainSome(connection))
                    connection.fd.reset();
                continue;
            }
            ReadOrAnswer(connection);
        }
        std::erase_if(connections, [](const Connection& c) { return !c.fd; });
        if (fds[0].revents & POLLIN) {
            // Everything waiting is taken, up to the cap's worth in one round.
            for (std::size_t taken = 0; taken < kMaxConnections; ++taken) {
                posix::UniqueFd client(
                    accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (!client) {
                    // Out of descriptors for now: a moment, not a busy loop.
                    if (errno == EMFILE || errno == ENFILE)
                        usleep(100000);
                    break;
                }
                MakeRoom(connections);
                connections.push_back(
                    Connection{std::move(client),
                               Clock::now() + std::chrono::milliseconds(options.readTimeoutMs),
                               {}});
            }
        }
    }
    const int signal = signals.Take();
    log(std::string("corvane: stopped by ") + (signal == SIGINT    ? "SIGINT"
                                               : signal == SIGTERM ? "SIGTERM"
                                                                   : "a signal"));
    return 0;
}

}  // namespace corvane::exporter
