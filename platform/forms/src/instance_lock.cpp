/*
 * Finds a directory that belongs to the user alone and takes a non-blocking exclusive flock on a
 * file in it, so that a program can tell whether another instance is running. An InstanceLock owns
 * the descriptor: the lock lasts while that stays open, and a move hands it on. The lock file
 * itself stays behind.
 */
#include "forms/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace forms {

bool IsPrivateDirectory(const struct stat& st, uid_t uid) {
    // 077 covers the group and other bits, so 0700 and 0500 pass and 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

namespace {

bool UsableDirectory(const std::string& path, uid_t uid) {
    struct stat st {};
    // lstat judges a symbolic link as itself, so a link fails the directory test wherever it
    // points.
    return lstat(path.c_str(), &st) == 0 && IsPrivateDirectory(st, uid);
}

}  // namespace

std::optional<std::string> InstanceLockDirectory(const char* xdgRuntimeDir, uid_t uid,
                                                 const std::string& tmpRoot) {
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/') {
        std::string dir(xdgRuntimeDir);
        if (UsableDirectory(dir, uid))
            return dir;
    }
    std::string fallback = tmpRoot + "/forms-" + std::to_string(uid);
    // An existing entry is used only if it is ours and private; mkdir never follows a link.
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!UsableDirectory(fallback, uid))
        return std::nullopt;
    return fallback;
}

InstanceLock::InstanceLock(InstanceLock&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      state_(std::exchange(o.state_, InstanceState::Unavailable)),
      path_(std::move(o.path_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
    if (this != &o) {
        // Closing the descriptor held so far gives up its lock before the other one is taken over.
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        state_ = std::exchange(o.state_, InstanceState::Unavailable);
        path_ = std::move(o.path_);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        close(fd_);
}

InstanceLock InstanceLock::Acquire(const std::string& directory, std::string_view name) {
    InstanceLock lock;
    std::string file(name);
    // Such names would lead out of the directory or name no file of their own.
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
        file = "program";
    lock.path_ = directory + "/" + file + ".lock";
    // O_NOFOLLOW: a link planted in the directory is never followed. O_CLOEXEC: a program
    // started from this one does not inherit the lock.
    int fd = open(lock.path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return lock;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock.fd_ = fd;
        lock.state_ = InstanceState::First;
        return lock;
    }
    // Saved at once, because close may change errno.
    int error = errno;
    close(fd);
    lock.state_ = error == EWOULDBLOCK ? InstanceState::AnotherRunning : InstanceState::Unavailable;
    return lock;
}

}  // namespace forms
