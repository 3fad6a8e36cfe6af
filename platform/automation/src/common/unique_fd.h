// The runtime's name for the shared owner of one file descriptor.
#pragma once

#include "posix/unique_fd.h"

namespace automation::activation {

using UniqueFd = posix::UniqueFd;

}  // namespace automation::activation
