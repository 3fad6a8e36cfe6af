#include "forms/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "forms/instance_lock.h"

namespace forms {

std::string ProvideRuntimeDirectory(const std::string& tmpRoot) {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set)
        return set;
    const auto directory = InstanceLockDirectory(nullptr, getuid(), tmpRoot);
    if (!directory)
        return {};
    // The folder is ours and closed to others; the toolkit also wants the owner's bits whole
    // (a umask such as 0277 would have made it 0500).
    if (chmod(directory->c_str(), 0700) != 0 || setenv("XDG_RUNTIME_DIR", directory->c_str(), 1))
        return {};
    return *directory;
}

}  // namespace forms
