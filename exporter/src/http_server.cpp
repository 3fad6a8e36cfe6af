#include "http_server.h"

#include <microhttpd.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "waiting_connections.h"

namespace corvane::exporter {

namespace {

using Clock = std::chrono::steady_clock;

// Connections at once; beyond it the library closes new ones at their accept.
constexpr unsigned kMaxConnections = 512;
// Connections waiting for their first request at once; beyond it the oldest goes (503).
constexpr std::size_t kMaxWaiting = 16;
// The longest request target answered; a longer one is 414.
constexpr std::size_t kMaxTarget = 4096;
// The memory that one connection's request head and answer's head may take: a head that does
// not fit is 431.
constexpr std::size_t kConnectionMemory = 8 * 1024;

struct DaemonStop {
    void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};
struct ResponseRelease {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using Response = std::unique_ptr<MHD_Response, ResponseRelease>;

// What the library's callbacks share with the loop.
struct ServerState {
    const std::function<HttpAnswer(const HttpRequest&)>* answer;
    WaitingConnections waiting;
    std::vector<WaitingConnections::Action> pending;  // carried out after the library's step
};

// Markers of a request: its head has been seen (its answer comes with the next call), or its
// target is too long.
char g_headSeen;
char g_targetTooLong;

// A small answer written straight to a socket that the library has not written to: for a
// connection refused before its request was whole.
void SendRefusal(int fd, int status) {
    const std::string body =
        status == 408 ? "no whole request in time\n" : "too many connections waiting\n";
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                               "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void CarryOut(const std::vector<WaitingConnections::Action>& actions) {
    for (const WaitingConnections::Action& action : actions) {
        if (action.status != 0) {
            SendRefusal(action.fd, action.status);
            shutdown(action.fd, SHUT_WR);
        } else {
            shutdown(action.fd, SHUT_RD);
        }
    }
}

// The request target as sent, before the library takes it apart: one longer than the limit is
// marked, to be answered 414.
void* TargetSeen(void* /*cls*/, const char* target, MHD_Connection* /*connection*/) {
    return target && std::strlen(target) > kMaxTarget ? &g_targetTooLong : nullptr;
}

void Notified(void* cls, MHD_Connection* connection, void** /*socket_context*/,
              MHD_ConnectionNotificationCode code) {
    auto* state = static_cast<ServerState*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        state->waiting.Closed(connection);
        return;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info)
        return;
    for (const auto& action : state->waiting.Accepted(connection, info->connect_fd, Clock::now()))
        state->pending.push_back(action);
}

// Every field of that name, joined as one list.
std::string Joined(MHD_Connection* connection, const char* name) {
    struct Collect {
        const char* name;
        std::string out;
    } collect{name, {}};
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            auto* c = static_cast<Collect*>(cls);
            if (key && value && strcasecmp(key, c->name) == 0) {
                if (!c->out.empty())
                    c->out += ", ";
                c->out += value;
            }
            return MHD_YES;
        },
        &collect);
    return collect.out;
}

MHD_Result Queue(MHD_Connection* connection, const HttpAnswer& answer) {
    Response response(MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY));
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE,
                            answer.contentType.c_str());
    if (!answer.contentEncoding.empty()) {
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_ENCODING,
                                answer.contentEncoding.c_str());
    }
    if (answer.status == 405)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return MHD_queue_response(connection, static_cast<unsigned>(answer.status), response.get());
}

MHD_Result Answered(void* cls, MHD_Connection* connection, const char* url, const char* method,
                    const char* /*version*/, const char* /*upload_data*/,
                    std::size_t* upload_data_size, void** request) {
    auto* state = static_cast<ServerState*>(cls);
    if (state->waiting.Refused(connection))
        return MHD_NO;  // answered already, before its request was whole
    if (*request == &g_targetTooLong) {
        state->waiting.Requested(connection);
        *request = &g_headSeen;
        return Queue(connection, HttpAnswer{414,
                                            "text/plain; charset=utf-8",
                                            "the request target is longer than 4096 bytes\n",
                                            {}});
    }
    if (*request == nullptr) {
        state->waiting.Requested(connection);
        *request = &g_headSeen;
        // A body is never read: a request that has one is answered now, as its method is not
        // one the exporter takes.
        const bool bodiless = strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0;
        if (bodiless)
            return MHD_YES;
    } else if (*upload_data_size != 0) {
        *upload_data_size = 0;
        return MHD_YES;
    }
    HttpRequest request_;
    request_.method = method;
    request_.path = url;
    request_.accept = Joined(connection, MHD_HTTP_HEADER_ACCEPT);
    request_.acceptEncoding = Joined(connection, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    return Queue(connection, (*state->answer)(request_));
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : left > 60000 ? 60000 : static_cast<int>(left) + 1;
}

}  // namespace

int Serve(Listener listener, const ServerOptions& options, const StopSignals& signals,
          const std::function<HttpAnswer(const HttpRequest&)>& answer,
          const std::function<void(const std::string&)>& log) {
    if (signals.get() < 0) {
        log(std::string("cannot watch for signals: ") + std::strerror(errno));
        return 1;
    }
    ServerState state{
        &answer,
        WaitingConnections(std::chrono::milliseconds(options.readTimeoutMs), kMaxWaiting),
        {}};
    const int listenFd = listener.fd.release();
    std::unique_ptr<MHD_Daemon, DaemonStop> daemon(MHD_start_daemon(
        MHD_USE_EPOLL, 0, nullptr, nullptr, &Answered, &state, MHD_OPTION_LISTEN_SOCKET, listenFd,
        MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_CONNECTION_TIMEOUT, options.idleTimeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION,
        &Notified, &state, MHD_OPTION_URI_LOG_CALLBACK, &TargetSeen, nullptr, MHD_OPTION_END));
    if (!daemon) {
        // The socket is left open: whether the library closed it on its way out is not said,
        // and the program ends next.
        log("cannot start the HTTP server");
        return 1;
    }
    const MHD_DaemonInfo* epoll = MHD_get_daemon_info(daemon.get(), MHD_DAEMON_INFO_EPOLL_FD);
    if (!epoll) {
        log("cannot start the HTTP server: no epoll descriptor");
        return 1;
    }
    while (true) {
        int waitMs = -1;
        MHD_UNSIGNED_LONG_LONG libraryMs = 0;
        if (MHD_get_timeout(daemon.get(), &libraryMs) == MHD_YES)
            waitMs = libraryMs > 60000 ? 60000 : static_cast<int>(libraryMs);
        if (const auto next = state.waiting.NextDeadline()) {
            const int dueMs = RemainingMs(*next);
            waitMs = waitMs < 0 ? dueMs : std::min(waitMs, dueMs);
        }
        pollfd fds[2] = {{epoll->epoll_fd, POLLIN, 0}, {signals.get(), POLLIN, 0}};
        const int n = poll(fds, 2, waitMs);
        if (n < 0 && errno != EINTR) {
            log(std::string("cannot wait for clients: ") + std::strerror(errno));
            return 1;
        }
        if (n > 0 && (fds[1].revents & POLLIN))
            break;
        MHD_run(daemon.get());
        CarryOut(state.pending);
        state.pending.clear();
        CarryOut(state.waiting.Due(Clock::now()));
    }
    log(std::string("stopped by ") + SignalName(signals.Take()));
    return 0;
}

const char* StatusText(int status) {
    const char* text = MHD_get_reason_phrase_for(static_cast<unsigned>(status));
    return text ? text : "Error";
}

}  // namespace corvane::exporter
