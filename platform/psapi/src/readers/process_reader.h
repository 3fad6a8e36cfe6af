// Reading one process, or the list of processes, from a /proc tree. The tree's root is a
// parameter (a descriptor of it), so tests run these over a fake tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "module_list.h"
#include "psapi/kernel32.h"

namespace psapi {

// The ids of the processes (the numeric entries of the root; threads other than a process's
// first are not listed), ascending as the kernel lists them, 0 excluded. False when the root
// cannot be read.
bool ListProcessIds(int root_fd, std::vector<DWORD>& out);

enum class OpenStatus { kOk, kNoProcess, kAccessDenied, kFailed };

// How OpenProcessDir tells a process from a thread. The pidfd check asks the kernel whether the
// id leads a thread group, without reading status; it needs the root to be this system's /proc
// as this process sees it (its ids are ours), see ProcRootIsOurs. kListed: the id was just read
// from the root's listing, which holds thread-group ids only, so nothing is asked.
enum class ThreadCheck { kStatus, kPidfd, kListed };

// Whether the tree behind `root_fd` is the /proc of this process's pid namespace.
bool ProcRootIsOurs(int root_fd);

// A file as the kernel knows it, whatever its name.
struct FileId {
    std::uint32_t dev_major = 0;
    std::uint32_t dev_minor = 0;
    std::uint64_t inode = 0;
};

// A process pinned by a descriptor of its directory, and its maps file opened through it.
struct ProcessFds {
    UniqueFd dir;
    UniqueFd maps;  // empty when the open did not ask for the memory map, or not yet opened
    // The file behind /proc/PID/exe when the open read it (MapsOpen::kWhenNeeded).
    std::optional<FileId> exe;
};

// When OpenProcessDir opens maps. kWhenNeeded: the right to read the memory map is checked
// through the exe link, which the kernel guards by the same check and which names the
// executable; maps is opened only where that link cannot tell (no executable, refused), and
// otherwise left to OpenMaps.
enum class MapsOpen { kNow, kWhenNeeded };

// Opens /proc/PID. With `read_memory`, the caller must be allowed to read the process's memory
// map (same user, or privileged), as access 1040 demands: maps is opened through the
// directory, and a refusal is kAccessDenied. An id that names a thread rather than a process
// is kNoProcess. Nothing is left open unless the result is kOk.
OpenStatus OpenProcessDir(int root_fd, DWORD pid, bool read_memory, ProcessFds& out,
                          ThreadCheck check = ThreadCheck::kStatus, MapsOpen maps = MapsOpen::kNow);

// Opens maps through `fds.dir` if it is not open yet; errno tells a failure.
OpenStatus OpenMaps(ProcessFds& fds);

// 100-ns units, 64-bit.
struct ProcessTimes {
    std::uint64_t creation = 0;  // a point in time since 1601-01-01 UTC
    std::uint64_t kernel = 0;    // a duration
    std::uint64_t user = 0;      // a duration
};

// Clock ticks as 100-ns units; nothing on overflow or for a tick rate of 0.
std::optional<std::uint64_t> TicksToIntervals(std::uint64_t ticks, std::uint64_t ticks_per_second);

// /proc/stat's boot time as a FILETIME value (100-ns units since 1601-01-01).
std::optional<std::uint64_t> ReadBootTime(int root_fd);

// From stat fields (14), (15) and (22); `boot_time` as ReadBootTime gives it.
std::optional<ProcessTimes> ReadProcessTimes(int dir_fd, std::uint64_t boot_time,
                                             std::uint64_t ticks_per_second);

struct MemoryCounters {
    std::uint64_t page_faults = 0;       // stat (10) minflt + (12) majflt
    std::uint64_t working_set = 0;       // status VmRSS, bytes
    std::uint64_t peak_working_set = 0;  // status VmHWM, bytes
    std::uint64_t pagefile = 0;          // status RssAnon + VmSwap, bytes
};

// Lines missing from status (a kernel thread, a zombie) read 0; nothing when stat or status
// cannot be read or stat is malformed.
std::optional<MemoryCounters> ReadMemoryCounters(int dir_fd);

// How the module list was read: by the binary query, or from the maps text.
enum class MapsSource { kAny, kTextOnly };

// The loaded images of the process, the executable first (matched by the file behind
// /proc/PID/exe, whose text becomes its path), the others in address order. Empty for a
// process without images (a kernel thread, a zombie); nothing when the maps cannot be read.
std::optional<std::vector<ModuleRecord>> ReadModules(int dir_fd, int maps_fd,
                                                     MapsSource source = MapsSource::kAny);

// The same modules as ReadModules, with fewer queries where the layout allows (QueryModuleBases):
// then `complete` is false, every path but the executable's is empty until NameModule sets it,
// and each record's
// `end` stops at its executable mapping until CompleteModuleEnd extends it. The executable is
// found by `exe` (else by the exe link); where none matches, the full walk answers.
std::optional<std::vector<ModuleRecord>> ReadModuleBases(int dir_fd, int maps_fd,
                                                         const std::optional<FileId>& exe,
                                                         bool& complete);

// Names one record of ReadModuleBases (module 0, `executable`, by the exe link as ReadModules
// names it) and tells a live " (deleted)" name from a deleted file; false when the process can
// no longer say.
bool NameModule(int dir_fd, int maps_fd, bool executable, ModuleRecord& module);

// Completes the `end` of one record of ReadModuleBases; false when the maps can no longer be read.
bool CompleteModuleEnd(int maps_fd, ModuleRecord& module);

// The entry points of all the modules, from the ELF headers that each image's mapping of offset 0
// holds in the memory of process `pid` (a few process_vm_readv calls for all of them), relocated
// but not yet checked against each image's end (elf::EntryWithinImage). An entry that memory does
// not give (no right to read it, headers beyond that mapping, the process gone) is nothing: read it
// from the file (ReadModuleEntry). `dir_fd` pins the process, so that a reused pid is noticed.
std::vector<std::optional<std::uint64_t>> ReadEntriesFromMemory(
    int dir_fd, DWORD pid, const std::vector<const ModuleRecord*>& modules);

// The module's entry point, from its file's ELF headers read through the process's view of
// the file (map_files, else the path under the process's root, checked to be the same file);
// 0 when the file cannot be read.
std::uint64_t ReadModuleEntry(int dir_fd, const ModuleRecord& module);

}  // namespace psapi
