// Loaded images of a process, built from its mappings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maps_parser.h"

namespace psapi {

// One loaded image: a run of address-adjacent mappings of one file (one device and inode, whatever
// name each mapping shows) with at least one executable mapping.
struct ModuleRecord {
    std::uint64_t base = 0;  // lowest start mapped from file offset 0 in the run (else its start)
    std::uint64_t end = 0;   // end of the run's last mapping
    // The mapping at `base`, as /proc/PID/map_files names it ("start-end").
    std::uint64_t base_mapping_end = 0;
    bool base_is_offset0 = false;  // the mapping at `base` holds the file from its first byte
    std::uint32_t dev_major = 0;
    std::uint32_t dev_minor = 0;
    std::uint64_t inode = 0;
    // Decoded: a newline is a newline, " (deleted)" kept; the name of the run's first mapping,
    // or for the executable the text of /proc/PID/exe.
    std::string path;
    // The path's " (deleted)" belongs to a live file's name rather than marking a deleted file
    // (see MarkLiveDeletedSuffixes).
    bool live_deleted_suffix = false;
    // What QueryModuleBases saw where the next module above begins, so that QueryModuleEnd
    // need not ask again: that module's base (0: none seen), and the file-backed mapping that
    // ends there (start 0: none), which may continue this module's run.
    struct Next {
        std::uint64_t base = 0;
        std::uint64_t below_start = 0;
        bool below_continues = false;
    } next;
};

// Takes the mappings of one process in address order and groups them into modules.
// Anonymous and special mappings (inode 0) are passed over; so are files mapped only as data.
class ModuleListBuilder {
  public:
    // `name_is_escaped`: names come from maps text (with "\012") rather than PROCMAP_QUERY.
    explicit ModuleListBuilder(bool name_is_escaped) : escaped_(name_is_escaped) {}

    void Add(const Mapping& mapping);
    // Ends the last run; the modules in address order.
    std::vector<ModuleRecord> Finish();

  private:
    void CloseRun();

    bool escaped_;
    bool in_run_ = false;
    bool run_executable_ = false;
    bool run_has_offset0_ = false;
    ModuleRecord run_;
    std::string run_name_;  // the raw name of the run's first mapping; capacity reused
    std::vector<ModuleRecord> modules_;
};

}  // namespace psapi
