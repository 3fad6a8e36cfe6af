// The folder from which the process-status modules psapi.so and kernel32.so are loaded. The
// shipped module uses its own folder; a test build of the module names a fixed folder. CMake
// picks the implementation.
#pragma once

#include <string>

namespace corvane {

std::string EntryDirectory();

}  // namespace corvane
