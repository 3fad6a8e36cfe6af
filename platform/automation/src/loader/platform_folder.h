// The runtime's platform folder: where the platform modules (psapi.so, kernel32.so and what
// they need) are found, the stand-in for the system folder. It is fixed relative to the
// runtime's own file (AUTOMATION_PLATFORM_FOLDER: "." in the build tree, "automation/platform"
// installed), never beside a server and never taken from the environment.
#pragma once

#include <string>

namespace automation::loader {

// The real path of the folder; empty when the runtime cannot tell where its own file is.
const std::string& PlatformFolder();

}  // namespace automation::loader
