// Whether a file may decide what code this process runs: only when no one but the caller (or
// root) owns it or can write it. A store or module that another user can change would let that
// user run code inside every client of the runtime.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "status.h"

namespace automation::activation {

// Null when the caller (effective user) may trust what `st` describes; otherwise the reason,
// as a clause such as "it can be written by group or others (mode 0666)".
std::optional<std::string> DistrustReason(const struct stat& st);

// Resolves `path` into `real` and checks that it names a regular file that neither the file
// nor its folder lets another user change: whoever can write the folder can put another file
// in the file's place. `noun` names the file in messages ("module"). A path that is not
// absolute or names no regular file fails with `notFound`; an untrusted one with E_ACCESSDENIED.
Status CheckLoadableFile(const std::string& path, const std::string& noun, HRESULT notFound,
                         std::string& real);

}  // namespace automation::activation
