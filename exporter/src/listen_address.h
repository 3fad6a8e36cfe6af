// Where the exporter listens, as --web.listen-address gives it, and the socket bound there.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

#include <posix/unique_fd.h>

namespace corvane::exporter {

// Loopback, on a port outside the range that Prometheus's exporters have taken (9100 to 9999
// and the first ports above 10000).
inline constexpr const char* kDefaultListenAddress = "127.0.0.1:19779";

struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// "HOST:PORT" as Prometheus's exporters read it: HOST an IPv4 address in dotted decimal, an
// IPv6 address in brackets ("[::1]:PORT"), or "localhost" (127.0.0.1); no HOST (":PORT") is
// every interface, IPv6 and IPv4 where the system has IPv6, else IPv4. PORT is 0 to 65535 (0:
// a free port). Nothing for anything else (a name to look up among them).
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// "127.0.0.1:19779", "[::1]:19779".
std::string ListenAddressText(const ListenAddress& address);

// A socket listening there, non-blocking and closed on exec, or the reason it could not be
// made ("cannot listen on 192.0.2.1:0: Cannot assign requested address").
struct Listener {
    posix::UniqueFd fd;
    ListenAddress bound;  // the address itself, with the port the system chose for 0
    std::string error;
};
Listener Listen(const ListenAddress& address);

}  // namespace corvane::exporter
