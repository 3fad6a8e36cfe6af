// The user's runtime directory for the toolkit. Qt warns at every start when XDG_RUNTIME_DIR
// is not set (a session without a login manager, a shell over ssh, a container) and then uses
// a folder in /tmp that it creates itself.
#pragma once

#include <string>

namespace forms {

// When XDG_RUNTIME_DIR is unset or empty, sets it to the private folder that also holds the
// instance lock: tmpRoot/forms-UID, a real directory of this user's with mode 0700, made when
// missing. A value that is set is left alone, and so is the variable when that folder cannot be
// had (for instance when someone else owns it). Returns the variable's value afterwards, empty
// when it stays unset. Call before the toolkit starts.
std::string ProvideRuntimeDirectory(const std::string& tmpRoot = "/tmp");

}  // namespace forms
