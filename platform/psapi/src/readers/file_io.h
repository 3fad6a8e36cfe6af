// File descriptors and whole-file reads relative to a directory descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace psapi {

// Owns one file descriptor; move-only, -1 when empty.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// openat with O_CLOEXEC added, retried on EINTR; an empty descriptor on failure (errno set).
UniqueFd OpenAt(int dir_fd, const char* path, int flags);

// Reads from the descriptor's current position to the end, or to `limit` bytes, into `out`
// (replaced; its capacity is reused). False on a read error.
bool ReadAll(int fd, std::string& out, std::size_t limit = SIZE_MAX);

// Opens `path` relative to `dir_fd` and reads it whole into `out`. False when it cannot be
// opened or read.
bool ReadFileAt(int dir_fd, const char* path, std::string& out, std::size_t limit = SIZE_MAX);

// The target of a symbolic link relative to `dir_fd`, in full however long; nothing on failure.
std::optional<std::string> ReadLinkAt(int dir_fd, const char* path);

}  // namespace psapi
