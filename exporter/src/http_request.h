// The little of HTTP/1.x that the metrics endpoint speaks: reading one request's head,
// checking it, and writing the one response it gets. No sockets here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "exposition.h"

namespace corvane::exporter {

// Limits on what a client may send before its answer: the request line, and the whole head
// (request line and header fields).
inline constexpr std::size_t kMaxRequestLine = 4096;
inline constexpr std::size_t kMaxRequestHead = 8192;

struct HttpRequest {
    std::string method;
    std::string target;
    std::string path;    // the target up to any '?'
    std::string accept;  // the Accept field, the values of several joined by ", "
};

struct RequestCheck {
    enum class State { NeedMore, Complete, Refused } state = State::NeedMore;
    int status = 0;       // Refused: 400, 414 or 431
    std::string reason;   // Refused: what was wrong, for the response's body
    HttpRequest request;  // Complete
};

// Reads the head of one request from the bytes received so far: NeedMore until the blank line
// that ends it, unless the limits are already passed. Lines end in CR LF or LF alone. The
// request line must be METHOD SP TARGET SP HTTP/1.0 or HTTP/1.1, the target in origin form;
// field names are tokens with the colon right after them; HTTP/1.1 needs a Host field.
RequestCheck CheckRequest(std::string_view received);

// What the endpoint answers a complete request: 200 for GET /metrics (a query string is
// ignored), 404 for another path, 405 for another method on /metrics.
int StatusFor(const HttpRequest& request);

// OpenMetrics, unless the Accept field names the Prometheus text format (text/plain) and not
// OpenMetrics: what Prometheus asks for, and what older readers can still get. A media range
// with q=0 is not acceptable: OpenMetrics refused so (by name or by a wildcard) gives the text
// format unless that is refused too; when both are, OpenMetrics is sent all the same.
Exposition ChooseExposition(std::string_view accept);

// A whole response with Content-Length and "Connection: close" (one request per connection).
// A 405 names the one method allowed.
std::string HttpResponse(int status, std::string_view contentType, std::string_view body);

// The reason phrase of the statuses the endpoint uses.
const char* StatusText(int status);

}  // namespace corvane::exporter
