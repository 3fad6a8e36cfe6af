#include "process_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "elf_image.h"
#include "number_parse.h"
#include "procmap_query.h"
#include "stat_parser.h"
#include "status_parser.h"

namespace psapi {

namespace {

// Seconds from 1601-01-01 to 1970-01-01, in 100-ns units.
constexpr std::uint64_t kUnixEpochAsFileTime = 116'444'736'000'000'000ull;
constexpr std::uint64_t kIntervalsPerSecond = 10'000'000ull;

// Reused between calls: the entries run one at a time (the core serialises them).
thread_local std::string t_text;

}  // namespace

bool ListProcessIds(int root_fd, std::vector<DWORD>& out) {
    out.clear();
    UniqueFd dir_fd = OpenAt(root_fd, ".", O_RDONLY | O_DIRECTORY);
    if (!dir_fd) {
        return false;
    }
    DIR* dir = ::fdopendir(dir_fd.get());
    if (dir == nullptr) {
        return false;
    }
    dir_fd.release();  // now owned by dir
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const auto pid = ParseUnsigned(entry->d_name);
        if (pid && *pid != 0 && *pid <= UINT32_MAX && entry->d_name[0] != '0') {
            out.push_back(static_cast<DWORD>(*pid));
        }
    }
    const bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

OpenStatus OpenProcessDir(int root_fd, DWORD pid, bool read_memory, ProcessFds& out) {
    out = ProcessFds{};
    if (pid == 0) {
        return OpenStatus::kNoProcess;
    }
    char name[16];
    const auto [end, ec] = std::to_chars(name, name + sizeof name - 1, pid);
    *end = '\0';
    ProcessFds fds;
    fds.dir = OpenAt(root_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fds.dir) {
        return errno == ENOENT || errno == ESRCH || errno == ENOTDIR ? OpenStatus::kNoProcess
                                                                     : OpenStatus::kFailed;
    }
    // /proc/TID answers for a thread too; a thread is no process.
    if (!ReadFileAt(fds.dir.get(), "status", t_text)) {
        return errno == ENOENT || errno == ESRCH ? OpenStatus::kNoProcess : OpenStatus::kFailed;
    }
    const StatusFields status = ParseStatus(t_text);
    if (status.tgid && *status.tgid != pid) {
        return OpenStatus::kNoProcess;
    }
    if (read_memory) {
        fds.maps = OpenAt(fds.dir.get(), "maps", O_RDONLY);
        if (!fds.maps) {
            switch (errno) {
                case EACCES:
                case EPERM:
                    return OpenStatus::kAccessDenied;
                case ENOENT:
                case ESRCH:
                    return OpenStatus::kNoProcess;
                default:
                    return OpenStatus::kFailed;
            }
        }
    }
    out = std::move(fds);
    return OpenStatus::kOk;
}

std::optional<std::uint64_t> TicksToIntervals(std::uint64_t ticks, std::uint64_t ticks_per_second) {
    if (ticks_per_second == 0) {
        return std::nullopt;
    }
    const unsigned __int128 value =
        static_cast<unsigned __int128>(ticks) * kIntervalsPerSecond / ticks_per_second;
    if (value > UINT64_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

std::optional<std::uint64_t> ReadBootTime(int root_fd) {
    std::string text;
    if (!ReadFileAt(root_fd, "stat", text)) {
        return std::nullopt;
    }
    const auto seconds = ParseBootTime(text);
    if (!seconds || *seconds > (UINT64_MAX - kUnixEpochAsFileTime) / kIntervalsPerSecond) {
        return std::nullopt;
    }
    return *seconds * kIntervalsPerSecond + kUnixEpochAsFileTime;
}

std::optional<ProcessTimes> ReadProcessTimes(int dir_fd, std::uint64_t boot_time,
                                             std::uint64_t ticks_per_second) {
    if (!ReadFileAt(dir_fd, "stat", t_text)) {
        return std::nullopt;
    }
    const auto stat = ParseStat(t_text);
    if (!stat) {
        return std::nullopt;
    }
    const auto user = TicksToIntervals(stat->utime, ticks_per_second);
    const auto kernel = TicksToIntervals(stat->stime, ticks_per_second);
    const auto since_boot = TicksToIntervals(stat->starttime, ticks_per_second);
    if (!user || !kernel || !since_boot || *since_boot > UINT64_MAX - boot_time) {
        return std::nullopt;
    }
    return ProcessTimes{boot_time + *since_boot, *kernel, *user};
}

std::optional<MemoryCounters> ReadMemoryCounters(int dir_fd) {
    if (!ReadFileAt(dir_fd, "stat", t_text)) {
        return std::nullopt;
    }
    const auto stat = ParseStat(t_text);
    if (!stat) {
        return std::nullopt;
    }
    MemoryCounters counters;
    counters.page_faults =
        stat->minflt > UINT64_MAX - stat->majflt ? UINT64_MAX : stat->minflt + stat->majflt;
    if (!ReadFileAt(dir_fd, "status", t_text)) {
        return std::nullopt;
    }
    const StatusFields status = ParseStatus(t_text);
    counters.working_set = status.vm_rss.value_or(0);
    counters.peak_working_set = status.vm_hwm.value_or(0);
    const std::uint64_t anon = status.rss_anon.value_or(0);
    const std::uint64_t swap = status.vm_swap.value_or(0);
    counters.pagefile = anon > UINT64_MAX - swap ? UINT64_MAX : anon + swap;
    return counters;
}

namespace {

// Feeds the builder from PROCMAP_QUERY; false when the query is missing or failed midway, so
// the caller starts again from the text.
bool ReadByQuery(int maps_fd, ModuleListBuilder& builder) {
    FileMappingWalker walker(maps_fd);
    Mapping m;
    for (;;) {
        switch (walker.Next(m)) {
            case QueryStatus::kFound:
                builder.Add(m);
                break;
            case QueryStatus::kEnd:
                return true;
            case QueryStatus::kUnsupported:
            case QueryStatus::kFailed:
                return false;
        }
    }
}

// Puts the executable first: the module whose file is the one behind /proc/PID/exe.
void PutExecutableFirst(int dir_fd, std::vector<ModuleRecord>& modules) {
    const auto exe_path = ReadLinkAt(dir_fd, "exe");
    struct stat st;
    const bool have_stat = ::fstatat(dir_fd, "exe", &st, 0) == 0;
    std::size_t found = modules.size();
    for (std::size_t i = 0; i < modules.size() && have_stat; ++i) {
        if (modules[i].inode == st.st_ino && modules[i].dev_major == major(st.st_dev) &&
            modules[i].dev_minor == minor(st.st_dev)) {
            found = i;
            break;
        }
    }
    for (std::size_t i = 0; i < modules.size() && found == modules.size() && exe_path; ++i) {
        if (modules[i].path == *exe_path) {
            found = i;
        }
    }
    if (found == modules.size()) {
        return;
    }
    if (exe_path) {
        modules[found].path = *exe_path;
    }
    std::rotate(modules.begin(), modules.begin() + static_cast<std::ptrdiff_t>(found),
                modules.begin() + static_cast<std::ptrdiff_t>(found) + 1);
}

}  // namespace

std::optional<std::vector<ModuleRecord>> ReadModules(int dir_fd, int maps_fd, MapsSource source) {
    std::vector<ModuleRecord> modules;
    bool done = false;
    if (source == MapsSource::kAny) {
        ModuleListBuilder builder(false);
        if (ReadByQuery(maps_fd, builder)) {
            modules = builder.Finish();
            done = true;
        }
    }
    if (!done) {
        if (::lseek(maps_fd, 0, SEEK_SET) != 0 || !ReadAll(maps_fd, t_text)) {
            return std::nullopt;
        }
        ModuleListBuilder builder(true);
        ForEachMapsLine(t_text, [&](const Mapping& m) { builder.Add(m); });
        modules = builder.Finish();
    }
    PutExecutableFirst(dir_fd, modules);
    return modules;
}

std::uint64_t ReadModuleEntry(int dir_fd, const ModuleRecord& module) {
    char name[48];
    std::snprintf(name, sizeof name, "map_files/%llx-%llx",
                  static_cast<unsigned long long>(module.base),
                  static_cast<unsigned long long>(module.base_mapping_end));
    UniqueFd file = OpenAt(dir_fd, name, O_RDONLY);
    if (!file && module.path.starts_with('/') && !module.path.ends_with(" (deleted)")) {
        // map_files needs privileges; the path seen from the process's root does not.
        const std::string under_root = "root" + module.path;
        file = OpenAt(dir_fd, under_root.c_str(), O_RDONLY);
        struct stat st;
        if (file && (::fstat(file.get(), &st) != 0 || st.st_ino != module.inode)) {
            file.reset();
        }
    }
    if (!file) {
        return 0;
    }
    return ReadRelocatedEntry(file.get(), module.base, module.end);
}

}  // namespace psapi
