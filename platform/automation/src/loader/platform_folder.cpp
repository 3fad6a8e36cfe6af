#include "platform_folder.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <memory>

#ifndef AUTOMATION_PLATFORM_FOLDER
#define AUTOMATION_PLATFORM_FOLDER "."
#endif

namespace automation::loader {

namespace {

std::string Find() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PlatformFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::string runtime = info.dli_fname;
    const std::size_t slash = runtime.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string folder = runtime.substr(0, slash) + "/" + AUTOMATION_PLATFORM_FOLDER;
    std::unique_ptr<char, decltype(&::free)> real(::realpath(folder.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

const std::string& PlatformFolder() {
    static const std::string folder = Find();
    return folder;
}

}  // namespace automation::loader
