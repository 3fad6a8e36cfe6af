// The per-user lock that tells whether another instance of a program runs: an flock on a file
// in the user's runtime directory. The kernel drops the lock when its holder ends, so a lock
// file left by a process that died never blocks a new start.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace forms {

// A directory may hold the lock when it is a real directory (not a symbolic link) owned by
// uid that no one else can write to or enter.
bool IsPrivateDirectory(const struct stat& st, uid_t uid);

// Where the lock file lives: $XDG_RUNTIME_DIR when it is set, absolute and private to this
// user; else /tmp/forms-UID, created with mode 0700 when missing. Empty when neither is
// usable (for instance a /tmp/forms-UID that belongs to someone else).
std::optional<std::string> InstanceLockDirectory(const char* xdgRuntimeDir, uid_t uid,
                                                 const std::string& tmpRoot = "/tmp");

enum class InstanceState {
    First,           // this process holds the lock now
    AnotherRunning,  // a live process holds it
    Unavailable,     // no usable directory or lock file: nobody can tell
};

class InstanceLock {
  public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    InstanceLock(InstanceLock&& o) noexcept;
    InstanceLock& operator=(InstanceLock&& o) noexcept;
    ~InstanceLock();

    // Tries to take the lock "NAME.lock" in directory without waiting. A name holding "/" or
    // nothing at all is replaced by "program".
    static InstanceLock Acquire(const std::string& directory, std::string_view name);

    InstanceState State() const { return state_; }
    const std::string& Path() const { return path_; }

  private:
    int fd_ = -1;  // open and flocked while State() is First
    InstanceState state_ = InstanceState::Unavailable;
    std::string path_;
};

}  // namespace forms
