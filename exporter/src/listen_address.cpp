#include "listen_address.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace corvane::exporter {

namespace {

std::optional<std::uint16_t> Port(std::string_view text) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

template <class SocketAddress>
ListenAddress Stored(const SocketAddress& address) {
    ListenAddress out;
    std::memcpy(&out.address, &address, sizeof address);
    out.length = sizeof address;
    return out;
}

ListenAddress V4(in_addr host, std::uint16_t port) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr = host;
    v4.sin_port = htons(port);
    return Stored(v4);
}

ListenAddress V6(in6_addr host, std::uint16_t port) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = host;
    v6.sin6_port = htons(port);
    return Stored(v6);
}

bool IsEveryInterface(const ListenAddress& address) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.address);
    return address.address.ss_family == AF_INET6 &&
           std::memcmp(&v6->sin6_addr, &in6addr_any, sizeof in6addr_any) == 0;
}

std::uint16_t PortOf(const ListenAddress& address) {
    return address.address.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address.address)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&address.address)->sin_port);
}

posix::UniqueFd Socket(int family) {
    return posix::UniqueFd(socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::uint16_t> port = Port(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    const std::string_view host = text.substr(0, colon);
    if (host.empty())
        return V6(in6addr_any, *port);
    if (host == "localhost") {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        return V4(loopback, *port);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        in6_addr v6{};
        if (inet_pton(AF_INET6, std::string(host.substr(1, host.size() - 2)).c_str(), &v6) != 1)
            return std::nullopt;
        return V6(v6, *port);
    }
    in_addr v4{};
    if (inet_pton(AF_INET, std::string(host).c_str(), &v4) != 1)
        return std::nullopt;
    return V4(v4, *port);
}

std::string ListenAddressText(const ListenAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address.address)->sin6_addr,
                  text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(PortOf(address));
    }
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.address)->sin_addr, text,
              sizeof text);
    return std::string(text) + ":" + std::to_string(PortOf(address));
}

Listener Listen(const ListenAddress& wanted) {
    Listener out;
    ListenAddress address = wanted;
    out.fd = Socket(address.address.ss_family);
    if (!out.fd && errno == EAFNOSUPPORT && IsEveryInterface(address)) {
        // No IPv6 here: every IPv4 interface.
        in_addr any{};
        any.s_addr = htonl(INADDR_ANY);
        address = V4(any, PortOf(wanted));
        out.fd = Socket(AF_INET);
    }
    const auto fail = [&](const char* what) {
        out.error = std::string(what) + ListenAddressText(address) + ": " + std::strerror(errno);
        out.fd.reset();
        return std::move(out);
    };
    if (!out.fd)
        return fail("cannot make a socket for ");
    const int on = 1;
    const int off = 0;
    setsockopt(out.fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (IsEveryInterface(address))
        setsockopt(out.fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (bind(out.fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) !=
            0 ||
        listen(out.fd.get(), 64) != 0)
        return fail("cannot listen on ");
    out.bound = address;
    out.bound.length = sizeof out.bound.address;
    if (getsockname(out.fd.get(), reinterpret_cast<sockaddr*>(&out.bound.address),
                    &out.bound.length) != 0)
        return fail("cannot read the address bound for ");
    return out;
}

}  // namespace corvane::exporter
