// Whether a file may decide what code this process runs: only when no one but the caller (or
// root) owns it or can write it. A store or module that another user can change would let that
// user run code inside every client of the runtime.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace automation::activation {

// Null when the caller (effective user) may trust what `st` describes; otherwise the reason,
// as a clause such as "it can be written by group or others (mode 0666)".
std::optional<std::string> DistrustReason(const struct stat& st);

// As DistrustReason, for a folder: one that group or others may write is trusted only when it
// is sticky (such as /tmp), where no one but an entry's owner and the folder's owner can rename
// or remove that entry (every entry is then checked for its own owner).
std::optional<std::string> FolderDistrustReason(const struct stat& st);

// As DistrustReason, for a symbolic link: a link is never changed, only replaced through its
// folder (checked as a folder), so only its owner counts, not its mode (always 0777).
std::optional<std::string> LinkDistrustReason(const struct stat& st);

}  // namespace automation::activation
