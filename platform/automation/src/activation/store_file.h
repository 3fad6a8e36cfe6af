// The registration stores on disk: where they live, reading them (with the checks that let
// their contents be trusted), and changing them atomically. There are two: the user's own, and
// the machine store that root writes for every user; lookups see the user's over the machine's
// (store_view.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "status.h"
#include "store.h"

namespace automation::activation {

enum class StoreScope { User, Machine };

// User: $AUTOMATION_REGISTRY, else $XDG_DATA_HOME/automation/registry, else
// $HOME/.local/share/automation/registry (the home folder from the user database when HOME is
// unset). Machine: $AUTOMATION_MACHINE_REGISTRY, else <sysconfdir>/automation/registry, fixed
// at build time (AUTOMATION_MACHINE_STORE). All are read with secure_getenv, so a privileged
// program ignores them. The machine store's variable cannot hand a root client anything but
// what root wrote: whatever it names must be root's file behind folders that only root (or
// the caller) can change, as below.
Status StorePath(StoreScope scope, std::string& path);

// "The registration store "PATH"", or "The machine registration store "PATH"": a store as
// messages name it.
std::string StoreName(StoreScope scope, const std::string& path);

// Only root may change the machine store: E_ACCESSDENIED, with a message that says so, for
// anyone else; ok for a user's store and for root.
Status MayChange(StoreScope scope);

// The text of the store at `path`, after the checks that let it be trusted; none when the
// file does not exist (nothing registered). A user's store must be a regular file that no one
// but the caller or root owns or can write; root's own is also reached as the machine store
// is, through folders that no other user can change and without a symbolic link. The machine
// store must be owned by root and be
// writable by no one else, and so must every folder from it up to /, reached without a
// symbolic link (as a module is; a sticky folder such as /tmp is safe for root's entries).
// Refusals are E_ACCESSDENIED, other faults REGDB_E_READREGDB; the message names the file and
// the reason.
Status ReadStoreText(StoreScope scope, const std::string& path, std::optional<std::string>& text);

// Parses what ReadStoreText read from `path` (REGDB_E_READREGDB when it is no valid store).
Status ParseStoreText(StoreScope scope, const std::string& path, const std::string& text,
                      Store& store);

// Reads a whole store: ReadStoreText and ParseStoreText. A store that does not exist is empty.
Status ReadStore(StoreScope scope, Store& store);

// Reads, changes and writes the store under an exclusive lock on the lock file beside it (see
// LockStore: a lock file of another user is refused, a held lock given up on after a few
// seconds). The change says whether it changed anything; nothing is written when it did not.
// The new store is written to a temporary file in the same folder, synced and renamed over the
// old, so that readers see the old store or the new one, never a mixture. A user's store is
// private (mode 0600, missing folders 0700); the machine store is read by every user (0644,
// folders 0755) and only root may change it (E_ACCESSDENIED for anyone else).
Status UpdateStore(StoreScope scope, const std::function<bool(Store&)>& change);

// The largest store the reader accepts: far above any real registration, small enough that a
// hostile file cannot make every client of the runtime read gigabytes.
inline constexpr std::size_t kMaxStoreBytes = 16 * 1024 * 1024;

}  // namespace automation::activation
