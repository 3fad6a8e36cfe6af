#include "store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "text.h"

namespace automation::activation {

namespace {

std::string Quoted(const std::string& path) {
    return "\"" + Printable(path, 4096) + "\"";
}

Status LockFailure(HRESULT hr, const std::string& storePath, const std::string& lockPath,
                   const std::string& reason) {
    return Status::Fail(hr, "The registration store " + Quoted(storePath) +
                                " cannot be locked: its lock file " + Quoted(lockPath) + " " +
                                reason);
}

// Why the opened lock file may not be used, or nothing.
std::optional<std::string> LockFileRefusal(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (st.st_uid != ::geteuid())
        return "is owned by user " + std::to_string(st.st_uid) + ", not by you (user " +
               std::to_string(::geteuid()) + ")";
    return std::nullopt;
}

// Whole seconds where the wait is whole seconds, else milliseconds: "5 seconds", "200 ms".
std::string WaitText(std::chrono::milliseconds wait) {
    const auto ms = wait.count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

}  // namespace

std::chrono::milliseconds StoreLockWait() {
    const char* text = ::secure_getenv("AUTOMATION_LOCK_WAIT_MS");
    if (text == nullptr || *text == '\0')
        return kStoreLockWait;
    const std::string_view view(text);
    long long ms = 0;
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), ms);
    if (ec != std::errc() || end != view.data() + view.size() || ms < 0 ||
        ms >= kStoreLockWait.count())
        return kStoreLockWait;
    return std::chrono::milliseconds(ms);
}

Status LockStore(const std::string& storePath, const std::string& lockPath, UniqueFd& lock) {
    // O_NOFOLLOW: a link planted at the name cannot point the lock, or its creation, elsewhere.
    // O_NONBLOCK: a FIFO planted there must not hang the open; it is refused below.
    UniqueFd fd(::open(lockPath.c_str(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    if (!fd) {
        const int error = errno;
        if (error == ELOOP)
            return LockFailure(REGDB_E_WRITEREGDB, storePath, lockPath, "is a symbolic link");
        if (error == EISDIR)
            return LockFailure(REGDB_E_WRITEREGDB, storePath, lockPath, "is not a regular file");
        return LockFailure(REGDB_E_WRITEREGDB, storePath, lockPath,
                           "cannot be opened: " + std::string(std::strerror(error)));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return LockFailure(REGDB_E_WRITEREGDB, storePath, lockPath,
                           "cannot be examined: " + std::string(std::strerror(errno)));
    if (auto reason = LockFileRefusal(st))
        return LockFailure(S_ISREG(st.st_mode) ? E_ACCESSDENIED : REGDB_E_WRITEREGDB, storePath,
                           lockPath, *reason);

    // Tries often at first, so that writers taking turns barely wait, then every 50 ms.
    const std::chrono::milliseconds wait = StoreLockWait();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return LockFailure(REGDB_E_WRITEREGDB, storePath, lockPath,
                               "cannot be locked: " + std::string(std::strerror(errno)));
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return LockFailure(REGDB_E_WRITEREGDB, storePath, lockPath,
                               "is held by another process; gave up after " + WaitText(wait));
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    lock = std::move(fd);
    return Status::Ok();
}

}  // namespace automation::activation
