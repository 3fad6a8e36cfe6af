// The metrics endpoint: a plain HTTP/1.x server on one IPv4 address that answers GET /metrics
// until SIGTERM or SIGINT. One thread: it reads the requests of up to 16 connections at once
// and answers them (running the scrapes) one at a time as each request becomes whole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "exposition.h"

namespace corvane::exporter {

struct ListenAddress {
    std::uint32_t host = 0x7F000001;  // in host order: 127.0.0.1 unless told otherwise
    std::uint16_t port = 0;           // 0: any free port, which is then announced
};

// "HOST:PORT" with HOST an IPv4 address in dotted decimal ("0.0.0.0" for every interface) or
// "localhost"; ":PORT" and "PORT" bind 127.0.0.1. PORT is 0 to 65535. Nothing for anything
// else.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// "127.0.0.1:9100"
std::string ListenAddressText(const ListenAddress& address);

struct HttpAnswer {
    int status = 200;
    std::string contentType;
    std::string body;
};

struct ServeOptions {
    ListenAddress address;
    int readTimeoutMs = 5000;  // for the request's head, from the connection's accept
};

// Serves until SIGTERM or SIGINT (0), or until the socket cannot be set up (1, said through
// `log`). `metrics` answers each GET /metrics in the exposition that the request accepts;
// every other request gets its 4xx without calling it. `log` gets whole lines: the address
// bound ("corvane: serving http://127.0.0.1:PORT/metrics"), the signal that ended it, and
// failures. A client that sends no whole request within readTimeoutMs of its accept gets 408;
// one that does not read its answer is dropped after 10 seconds. With 16 connections waiting
// for their requests, a new one makes the oldest go (503), so that idle connections cannot
// hold back a scrape.
int Serve(const ServeOptions& options, const std::function<HttpAnswer(Exposition)>& metrics,
          const std::function<void(const std::string&)>& log);

}  // namespace corvane::exporter
