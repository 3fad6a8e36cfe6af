/*
 * Builds a snapshot of the kernel image followed by the loaded modules, joining the text address
 * from kallsyms, the lines of /proc/modules and the file paths from modules.dep. Read drives the
 * work and asks ModuleFiles for the path index only once it has modules to name. That index is
 * kept between calls and replaced in place without a lock here, so calls on one reader must not
 * overlap.
 */
#include "driver_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cerrno>
#include <optional>

#include "file_io.h"
#include "modules_dep_parser.h"
#include "modules_parser.h"

namespace psapi {

namespace {

// The symbol "_text" is among the first lines; the whole file is megabytes, and the kernel
// formats it as it is read, so read a page at a time and stop once the symbol is found.
constexpr std::size_t kKallsymsStep = 4096;
// Bounds the search when the symbol never turns up: sixteen full steps, after which the address is
// reported as 0.
constexpr std::size_t kKallsymsLimit = 64 * 1024;

// Nothing when the file could not be opened for want of descriptors or memory (errno tells
// which): that is the call's failure, not an address hidden from the caller.
std::optional<std::uint64_t> KernelTextAddress(const std::string& proc_root) {
    UniqueFd fd = OpenAt(AT_FDCWD, (proc_root + "/kallsyms").c_str(), O_RDONLY);
    if (!fd) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
            return std::nullopt;
        }
        return 0;
    }
    std::string head, chunk;
    while (head.size() < kKallsymsLimit) {
        if (!ReadAll(fd.get(), chunk, kKallsymsStep) || chunk.empty()) {
            break;
        }
        head += chunk;
        // The whole head is parsed again, not just the new chunk, because a line can straddle two
        // chunks.
        if (const auto address = ParseKallsymsText(head)) {
            return *address;
        }
    }
    return ParseKallsymsText(head).value_or(0);
}

}  // namespace

DriverReader::DriverReader(DriverSources sources) : sources_(std::move(sources)) {}

const std::unordered_map<std::string, std::string>& DriverReader::ModuleFiles(
    const std::string& release) {
    const std::string path = sources_.modules_root + "/" + release + "/modules.dep";
    struct stat st;
    // Without a modules.dep the old index is dropped too, so modules are listed with empty paths
    // and not with those of another release.
    if (::stat(path.c_str(), &st) != 0) {
        dep_ = DepIndex{};
        return dep_.files;
    }
    // The inode and the nanosecond mtime catch a file replaced by one of equal size. A cleared
    // index has an empty path and so never matches.
    const bool same = dep_.path == path && dep_.dev == st.st_dev && dep_.ino == st.st_ino &&
                      dep_.size == st.st_size && dep_.mtime.tv_sec == st.st_mtim.tv_sec &&
                      dep_.mtime.tv_nsec == st.st_mtim.tv_nsec;
    if (!same) {
        std::string text;
        // Clearing first means a failed read leaves no match for the next call, which then tries
        // again. The recorded identity comes from the stat made before the read, so a file changed
        // in between is parsed anew next time.
        dep_ = DepIndex{};
        if (ReadFileAt(AT_FDCWD, path.c_str(), text)) {
            dep_ =
                DepIndex{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, ParseModulesDep(text)};
        }
    }
    return dep_.files;
}

std::optional<std::vector<DriverRecord>> DriverReader::Read() {
    std::string release = sources_.release;
    if (release.empty()) {
        utsname names;
        if (::uname(&names) == 0) {
            release = names.release;
        }
    }

    std::vector<DriverRecord> drivers;
    const std::optional<std::uint64_t> text_address = KernelTextAddress(sources_.proc_root);
    if (!text_address) {
        return std::nullopt;
    }
    DriverRecord kernel{*text_address, kKernelImageName, {}};
    const std::string image = sources_.boot_dir + "/vmlinuz-" + release;
    struct stat st;
    if (!release.empty() && ::stat(image.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        kernel.path = image;
    }
    drivers.push_back(std::move(kernel));

    std::string text;
    if (!ReadFileAt(AT_FDCWD, (sources_.proc_root + "/modules").c_str(), text)) {
        // errno has to be looked at straight after the failed read: only a missing file means a
        // kernel without modules.
        if (errno == ENOENT) {
            return drivers;
        }
        return std::nullopt;
    }
    const auto modules = ParseProcModules(text);
    if (modules.empty()) {
        return drivers;
    }
    const auto& files = ModuleFiles(release);
    const std::string folder = sources_.modules_root + "/" + release + "/";
    for (const LoadedModule& m : modules) {
        DriverRecord record{m.address, std::string(m.name), {}};
        const auto it = files.find(NormalizedModuleName(m.name));
        if (it != files.end()) {
            // Relative entries are taken from the release's folder: "kernel/fs/a.ko" for release
            // 6.1.0 becomes "/lib/modules/6.1.0/kernel/fs/a.ko" with the default root.
            record.path = it->second.starts_with('/') ? it->second : folder + it->second;
        }
        drivers.push_back(std::move(record));
    }
    return drivers;
}

}  // namespace psapi
