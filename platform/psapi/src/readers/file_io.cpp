#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace psapi {

UniqueFd OpenAt(int dir_fd, const char* path, int flags) {
    int fd;
    do {
        fd = ::openat(dir_fd, path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

bool ReadAll(int fd, std::string& out, std::size_t limit) {
    out.clear();
    while (out.size() < limit) {
        // /proc files report size 0, so their length is only known at the end: grow as needed,
        // keeping the capacity of earlier reads.
        if (out.capacity() - out.size() < 4096) {
            out.reserve(out.size() + 16 * 1024 > 2 * out.capacity() ? out.size() + 16 * 1024
                                                                    : 2 * out.capacity());
        }
        const std::size_t used = out.size();
        const std::size_t room = std::min(out.capacity() - used, limit - used);
        out.resize(used + room);
        ssize_t n;
        do {
            n = ::read(fd, out.data() + used, room);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            out.clear();
            return false;
        }
        out.resize(used + static_cast<std::size_t>(n));
        if (n == 0) {
            break;
        }
    }
    return true;
}

bool ReadFileAt(int dir_fd, const char* path, std::string& out, std::size_t limit) {
    UniqueFd fd = OpenAt(dir_fd, path, O_RDONLY);
    if (!fd) {
        out.clear();
        return false;
    }
    return ReadAll(fd.get(), out, limit);
}

std::optional<std::string> ReadLinkAt(int dir_fd, const char* path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir_fd, path, target.data(), target.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        // Possibly cut: ask again with room to spare.
        if (target.size() > (1u << 20)) {
            return std::nullopt;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace psapi
