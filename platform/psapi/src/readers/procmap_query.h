// The binary query of /proc/PID/maps (PROCMAP_QUERY, Linux 6.11 and later): one mapping per
// call, without formatting a line of text for each.
#pragma once

#include <cstdint>
#include <vector>

#include "maps_parser.h"

namespace psapi {

enum class QueryStatus {
    kFound,        // `out` holds the next mapping
    kEnd,          // no mapping at or after the address
    kUnsupported,  // the kernel (or the file: not a maps file) has no such query
    kFailed,       // the process ended, or another error
};

// Walks the file-backed mappings of one process in address order through a descriptor of its
// maps file. The name of each mapping is undecoded text valid until the next call.
class FileMappingWalker {
  public:
    explicit FileMappingWalker(int maps_fd);
    QueryStatus Next(Mapping& out);

  private:
    int fd_;
    std::uint64_t next_address_ = 0;
    bool done_ = false;
    std::vector<char> name_;  // the kernel writes the name here (PATH_MAX and a terminator)
};

}  // namespace psapi
