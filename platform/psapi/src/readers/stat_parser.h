// /proc/PID/stat and /proc/stat.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace psapi {

// The fields of /proc/PID/stat that the entries use, numbered as in proc(5).
struct StatFields {
    std::uint64_t pid = 0;        // (1) pid
    std::string_view comm;        // (2) comm, without the parentheses; a view into the text
    char state = '?';             // (3) state, e.g. R, S, Z
    std::uint64_t ppid = 0;       // (4) parent's pid; 0 for init and kthreadd
    std::uint64_t flags = 0;      // (9) the kernel's PF_* task flags (a bit set)
    std::uint64_t minflt = 0;     // (10) minor faults (a count)
    std::uint64_t majflt = 0;     // (12) major faults (a count)
    std::uint64_t utime = 0;      // (14) user time, clock ticks
    std::uint64_t stime = 0;      // (15) kernel time, clock ticks
    std::uint64_t starttime = 0;  // (22) start after boot, clock ticks
};

// Parses the one line of /proc/PID/stat. The command name may hold anything, blanks,
// parentheses and newlines included, so it ends at the last ')'. Nothing when a field up to
// (22) is missing or a used field is not a number that fits 64 bits.
std::optional<StatFields> ParseStat(std::string_view text);

// The boot time in seconds since 1970 from the "btime" line of /proc/stat.
std::optional<std::uint64_t> ParseBootTime(std::string_view text);

}  // namespace psapi
