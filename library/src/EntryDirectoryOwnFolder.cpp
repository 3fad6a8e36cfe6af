// The shipped module binds the process-status modules that sit beside it.
#include "EntryDirectory.h"

#include "ModulePath.h"

namespace corvane {

std::string EntryDirectory() {
    std::string path = ModulePath();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    path.resize(slash);
    return path;
}

}  // namespace corvane
