// Opening a file that decides what code this process runs, so that no other user can have
// chosen it: the path is walked from `/` one entry at a time through descriptors, and every
// folder on the way and the file itself must be owned by the caller or root and be writable by
// no one else. A folder that others may write is safe only when it is sticky (such as /tmp),
// where only an entry's owner (checked like every entry) and the folder's owner can rename or
// remove it. No symbolic link is followed where the path is the real one (a registered module);
// a shared object found by searching folders may be reached through links, each checked as the
// entry it is.
#pragma once

#include <sys/stat.h>

#include <string>

#include "status.h"
#include "unique_fd.h"

namespace automation::loader {

using activation::Status;
using activation::UniqueFd;

// The platform's code for running out of file descriptors (ERROR_TOO_MANY_OPEN_FILES).
inline constexpr HRESULT kNoDescriptorLeft = HRESULT_FROM_WIN32(4);

struct TrustedFile {
    UniqueFd file;    // open for reading
    UniqueFd folder;  // the folder that holds it (O_PATH), for what the file needs beside it
    struct stat st {};
    std::string path;  // where the file is: the path walked, every link followed
};

enum class Links {
    kRefused,  // the path is the real one: a link, `.` or `..` on the way is refused
    // A path made by a search (a folder of the system, a module's search path): a link is
    // followed when its owner is you or root (its folder is checked as every folder is), and
    // `.` and `..` step through the real folders reached, as the kernel steps.
    kFollowedWhenTrusted,
};

// What a walk reaches and for what, as its refusals say it: "Refusing to load the module
// "PATH": its folder ...; only files and folders that no other user can change are loaded".
struct TrustedUse {
    std::string noun;  // "module", "folder"
    std::string verb;  // "load", "write into"
    std::string done;  // "loaded", "written to"
    HRESULT notFound = CO_E_DLLNOTFOUND;
};

// Opens `path` (absolute) as a regular file after checking it and every folder above it.
// `noun` names the file in messages ("module", "shared object"). A path that is not absolute,
// names nothing or no regular file fails with CO_E_DLLNOTFOUND; a file or folder that another
// user could change, or a symbolic link on the way, with E_ACCESSDENIED; no descriptor left
// with HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES); no memory with E_OUTOFMEMORY.
// `notFound` replaces CO_E_DLLNOTFOUND where the file is no module (a type library).
Status OpenTrusted(const std::string& path, const std::string& noun, TrustedFile& out,
                   HRESULT notFound = CO_E_DLLNOTFOUND, Links links = Links::kRefused);

// Opens the folder that `path` (absolute) names (O_PATH), after the checks of OpenTrusted for
// it and every folder above it; what is written into it then goes through `folder`, so that
// no folder can be swapped in after the check. Refusals and failures are told as `use` says.
Status OpenTrustedFolder(const std::string& path, const TrustedUse& use, UniqueFd& folder);

// As OpenTrustedFolder, for the folder that holds `path`'s last entry, whose name is `name`:
// the caller reaches the entry through `folder` and checks it, as a store checks its own file.
// Refusals name `path`.
Status OpenTrustedParent(const std::string& path, const TrustedUse& use, UniqueFd& folder,
                         std::string& name);

// `path` as an absolute path for the walks above: a relative one is taken from the working
// folder (whose path the kernel gives without symbolic links), and "." entries are dropped; a
// ".." stays, for the walk to refuse. Unchanged when the working folder is unknown.
std::string FromWorkingFolder(const std::string& path);

// A quoted path for a message: control characters escaped.
std::string Quoted(const std::string& path);

// The status for a system call that failed with `error` while reaching `what`; descriptors
// and memory running out are told as such, not as a missing file.
Status ResourceOrNotFound(int error, const std::string& what, const std::string& missing,
                          HRESULT notFound = CO_E_DLLNOTFOUND);

}  // namespace automation::loader
