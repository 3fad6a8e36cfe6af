#include "ModulePath.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <memory>

namespace corvane {

std::string ModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname)
        return {};
    std::unique_ptr<char, decltype(&free)> resolved(realpath(info.dli_fname, nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

}  // namespace corvane
