// The binary query of /proc/PID/maps (PROCMAP_QUERY, Linux 6.11 and later): one mapping per
// call, without formatting a line of text for each.
#pragma once

#include <cstdint>

#include "maps_parser.h"

namespace psapi {

enum class QueryStatus {
    kFound,        // `out` holds the mapping
    kEnd,          // no such mapping
    kUnsupported,  // the kernel (or the file: not a maps file) has no such query
    kFailed,       // the process ended, or another error
};

// What one query asks for; the flags combine.
enum QueryFlags : unsigned {
    kQueryCovering = 0,        // the mapping that covers the address
    kQueryCoveringOrNext = 1,  // ... or else the first one above it
    kQueryExecutable = 2,      // executable mappings only
    kQueryName = 4,            // also the name (costs the kernel a path lookup)
};

// One file-backed mapping through a descriptor of a maps file. Without kQueryName the name is
// empty; with it, the name is undecoded text valid until the next query.
QueryStatus QueryFileMapping(int maps_fd, std::uint64_t address, unsigned flags, Mapping& out);

// Walks the file-backed mappings of one process in address order, with their names.
class FileMappingWalker {
  public:
    explicit FileMappingWalker(int maps_fd) : fd_(maps_fd) {}
    QueryStatus Next(Mapping& out);

  private:
    int fd_;
    std::uint64_t next_address_ = 0;
    bool done_ = false;
};

}  // namespace psapi
