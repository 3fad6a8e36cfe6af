// The kernel image and the loaded kernel modules, in that order.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace psapi {

// Where the driver list comes from; tests point these at a fake tree.
struct DriverSources {
    std::string proc_root = "/proc";            // modules, kallsyms
    std::string modules_root = "/lib/modules";  // <release>/modules.dep
    std::string boot_dir = "/boot";             // vmlinuz-<release>
    std::string release;                        // empty: the running kernel's (uname -r)
};

struct DriverRecord {
    std::uint64_t address = 0;  // load address; 0 when the kernel hides it from the caller
    std::string name;           // "vmlinux" for the kernel image, else the module's name
    std::string path;           // the image's file; empty when there is none to name
};

inline constexpr const char* kKernelImageName = "vmlinux";

class DriverReader {
  public:
    explicit DriverReader(DriverSources sources = {});

    // A fresh snapshot: the kernel image (address of "_text" from the start of
    // /proc/kallsyms, path <boot_dir>/vmlinuz-<release> when that file exists), then each line
    // of /proc/modules with its file from modules.dep. A kernel without loadable modules has
    // no /proc/modules: the list is then the kernel image alone. Nothing when /proc/modules
    // exists but cannot be read.
    std::optional<std::vector<DriverRecord>> Read();

  private:
    const std::unordered_map<std::string, std::string>& ModuleFiles(const std::string& release);

    DriverSources sources_;
    // modules.dep is large and changes only when depmod runs: parsed once per version of it.
    struct DepIndex {
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        timespec mtime{};
        std::unordered_map<std::string, std::string> files;
    } dep_;
};

}  // namespace psapi
