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

namespace {

// Appends what is left of the file to `out`, to `limit` bytes in all. With `wholeAtFirst`, a
// read that leaves room unfilled is taken as the end (a file the kernel writes whole at once).
bool ReadOn(int fd, std::string& out, std::size_t limit, bool wholeAtFirst = false) {
    while (out.size() < limit) {
        // /proc files report size 0, so their length is only known at the end: grow as needed,
        // keeping the capacity of earlier reads.
        if (out.capacity() - out.size() < 4096) {
            out.reserve(out.size() + 16 * 1024 > 2 * out.capacity() ? out.size() + 16 * 1024
                                                                    : 2 * out.capacity());
        }
        const std::size_t used = out.size();
        // Each read asks for no more than the text so far, or 16 KiB, doubles: the room is
        // cleared before the read, and a short file must not pay for clearing all the
        // capacity that a long one left behind.
        const std::size_t room =
            std::min({out.capacity() - used, limit - used, std::max<std::size_t>(16 * 1024, used)});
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
        if (n == 0 || (wholeAtFirst && static_cast<std::size_t>(n) < room)) {
            break;
        }
    }
    return true;
}

}  // namespace

bool ReadAll(int fd, std::string& out, std::size_t limit) {
    out.clear();
    return ReadOn(fd, out, limit);
}

bool ReadFileAt(int dir_fd, const char* path, std::string& out, std::size_t limit) {
    UniqueFd fd = OpenAt(dir_fd, path, O_RDONLY);
    if (!fd) {
        out.clear();
        return false;
    }
    return ReadAll(fd.get(), out, limit);
}

bool ReadRecordAt(int dir_fd, const char* path, std::string& out) {
    UniqueFd fd = OpenAt(dir_fd, path, O_RDONLY);
    out.clear();
    if (!fd) {
        return false;
    }
    // A process's records fit here whole (stat takes a few hundred bytes, status one or two
    // thousand): what the read brings is copied, instead of clearing room in `out` before it.
    char first[4096];
    ssize_t n;
    do {
        n = ::read(fd.get(), first, sizeof first);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return false;
    }
    out.assign(first, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof first) {
        return true;  // room was left: the kernel wrote it whole
    }
    return ReadOn(fd.get(), out, SIZE_MAX, /*wholeAtFirst=*/true);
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
