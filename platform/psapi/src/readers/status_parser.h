// /proc/PID/status.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace psapi {

// The lines of /proc/PID/status that the entries use. Memory lines are converted from kB to
// bytes; a line that is absent (a kernel thread or a zombie has no Vm lines) or malformed stays
// empty.
struct StatusFields {
    std::optional<std::uint64_t> tgid;      // Tgid: the process that the task belongs to
    std::optional<std::uint64_t> vm_rss;    // VmRSS: resident set, bytes
    std::optional<std::uint64_t> vm_hwm;    // VmHWM: peak resident set, bytes
    std::optional<std::uint64_t> rss_anon;  // RssAnon: resident private anonymous, bytes
    std::optional<std::uint64_t> vm_swap;   // VmSwap: swapped-out anonymous, bytes
};

// Each key counts at its first line only; the Name line is escaped by the kernel, so a process
// name cannot forge a line.
StatusFields ParseStatus(std::string_view text);

}  // namespace psapi
