// Kernel threads in the process listing. They have no user address space, so they are not
// processes: the listing keeps kthreadd, which starts every other kernel thread, to stand for
// them all.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "psapi/kernel32.h"
#include "stat_parser.h"

namespace psapi {

// PF_KTHREAD of the kernel's task flags, stat field (9): set for kernel threads only.
constexpr std::uint64_t kKernelThreadFlag = 0x00200000;

// The id that kthreadd always has in the pid namespace that holds the kernel threads; other
// namespaces hold none at all.
constexpr DWORD kKthreaddPid = 2;

inline bool IsKernelThread(const StatFields& stat) {
    return (stat.flags & kKernelThreadFlag) != 0;
}

// kthreadd: the one kernel thread with no parent.
inline bool IsKthreadd(const StatFields& stat) {
    return IsKernelThread(stat) && stat.ppid == 0;
}

// The ids of a /proc/PID/task/TID/children file: decimal ids separated by blanks. Nothing when
// a field is not an id.
std::optional<std::vector<DWORD>> ParseChildren(std::string_view text);

// Removes from `ids` every id of `kernel_threads` (any order), keeping the order of the rest.
void LeaveOutIds(std::vector<DWORD>& ids, std::vector<DWORD> kernel_threads);

// Leaves the kernel threads out of `ids`, the listing of the tree behind `root_fd`, except
// kthreadd. Without kthreadd at kKthreaddPid the tree holds no kernel threads and nothing more
// is read. Otherwise only kthreadd's children are candidates (every kernel thread is one, and
// never leaves it): a child whose exe link resolves has a user address space and stays, one
// whose link is missing has none and leaves; where the link is refused (a caller without
// privilege), the PF_KTHREAD flag of its stat decides, since a helper program that the kernel
// starts is a child of kthreadd too, yet a process. A kernel without children files has every
// listed id judged by its stat flags. An id that has ended meanwhile leaves the listing too.
void LeaveOutKernelThreads(int root_fd, std::vector<DWORD>& ids);

}  // namespace psapi
