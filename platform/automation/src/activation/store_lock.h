// The lock that serialises writers of the registration store: an exclusive flock on the file
// "<store>.lock" beside it. The lock file may sit in a folder that others can write, so it is
// taken only when it is a regular file of the caller's own, and never waited on for ever.
#pragma once

#include <chrono>
#include <string>

#include "status.h"
#include "unique_fd.h"

namespace automation::activation {

// How long a lock held by another process is waited for before the writer gives up.
inline constexpr std::chrono::milliseconds kStoreLockWait{5000};

// The wait in force: kStoreLockWait, or less when $AUTOMATION_LOCK_WAIT_MS (read with
// secure_getenv) holds a smaller whole number of milliseconds. It can only shorten the wait, so
// a value planted in the environment can make a writer give up sooner, never hang it.
std::chrono::milliseconds StoreLockWait();

// Opens (creating, mode 0600) and locks `lockPath` for the store `storePath`; `lock` holds it
// until it goes. Refuses a symbolic link, anything but a regular file, and a file of another
// user (E_ACCESSDENIED, as an untrusted store is refused); gives up when another process holds
// the lock for longer than StoreLockWait (REGDB_E_WRITEREGDB). Each message names the store,
// the lock file and the reason.
Status LockStore(const std::string& storePath, const std::string& lockPath, UniqueFd& lock);

}  // namespace automation::activation
