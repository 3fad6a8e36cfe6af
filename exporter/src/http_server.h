// The exporter's HTTP server: libmicrohttpd, driven from this one thread (its epoll descriptor
// polled beside the stop signals), so that every answer is made on the thread that created the
// library's object, and a client that never reads only fills its own socket: the library
// writes without blocking and goes on with the others.
#pragma once

#include <functional>
#include <string>

#include "listen_address.h"
#include "signals.h"

namespace corvane::exporter {

struct HttpRequest {
    std::string method;          // "GET", "HEAD", ...
    std::string path;            // the target up to any '?'
    std::string accept;          // every Accept field, joined by ", "
    std::string acceptEncoding;  // every Accept-Encoding field, joined by ", "
};

struct HttpAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string contentEncoding;  // "gzip" when the body is compressed
};

struct ServerOptions {
    // The request's head must come whole within this time of the connection's accept (408).
    int readTimeoutMs = 5000;
    // A connection that neither sends nor reads for this long is closed (one whose client does
    // not read its answer, one idle between its requests).
    unsigned idleTimeoutSeconds = 10;
};

// Serves on `listener` (the socket is the server's from now on) until `signals` has SIGTERM or
// SIGINT (0), or until the server cannot be set up (1, said through `log`). `answer` answers each
// request whose head is whole, on this thread; libmicrohttpd itself refuses a request it cannot
// read (400), a request line or head too long for its buffer (414, 431). With 16 connections
// waiting for their first request, a new one makes the oldest go (503). `log` gets whole
// lines, without the program's name: the signal that ended it, and failures.
int Serve(Listener listener, const ServerOptions& options, const StopSignals& signals,
          const std::function<HttpAnswer(const HttpRequest&)>& answer,
          const std::function<void(const std::string&)>& log);

// The reason phrase of the statuses the exporter answers.
const char* StatusText(int status);

}  // namespace corvane::exporter
