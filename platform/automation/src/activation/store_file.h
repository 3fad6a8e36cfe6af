// The registration store on disk: where it lives, reading it (with the checks that let its
// contents be trusted), and changing it atomically.
#pragma once

#include <functional>
#include <string>

#include "status.h"
#include "store.h"

namespace automation::activation {

// $AUTOMATION_REGISTRY, else $XDG_DATA_HOME/automation/registry, else
// $HOME/.local/share/automation/registry (the home folder from the user database when HOME is
// unset). Read with secure_getenv, so a privileged program ignores them.
Status StorePath(std::string& path);

// Reads the whole store. A store that does not exist yet is empty. Refuses one that is not a
// regular file, that another user owns or can write (E_ACCESSDENIED), or that is not a valid
// store (REGDB_E_READREGDB); the message names the file and the reason.
Status ReadStore(Store& store);

// Reads, changes and writes the store under an exclusive lock on the lock file beside it (see
// LockStore: a lock file of another user is refused, a held lock given up on after a few
// seconds). The change says whether it changed anything; nothing is written when it did not.
// The new store is written to a temporary file (mode 0600) in the same folder, synced and
// renamed over the old, so that readers see the old store or the new one, never a mixture.
// Missing folders are created with mode 0700.
Status UpdateStore(const std::function<bool(Store&)>& change);

// The largest store the reader accepts: far above any real registration, small enough that a
// hostile file cannot make every client of the runtime read gigabytes.
inline constexpr std::size_t kMaxStoreBytes = 16 * 1024 * 1024;

}  // namespace automation::activation
