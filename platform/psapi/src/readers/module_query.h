// The loaded images of a process from a few PROCMAP_QUERY calls: one per executable mapping and
// one or two to find and check the mapping of its file's offset 0, instead of one per
// file-backed mapping. None asks for a name, which costs the kernel a path lookup: a file is
// known by its device and inode, and a module is named only when asked (QueryModuleName). Only
// layouts whose answer is certain are taken; any other one is left to the full walk
// (ModuleListBuilder), which gives the same records.
#pragma once

#include <optional>
#include <vector>

#include "module_list.h"

namespace psapi {

// The modules in address order, as ModuleListBuilder would build them from every file-backed
// mapping, except that their paths are empty and each record's `end` is the end of its
// executable mapping: the mappings
// after it are not visited (QueryModuleEnd does that). Nothing when the query is missing or
// failed, or when a check fails (two executable mappings of one file in a row, no mapping of
// offset 0 right below the executable one, the run reaching below offset 0's mapping).
std::optional<std::vector<ModuleRecord>> QueryModuleBases(int maps_fd);

// Extends a record from QueryModuleBases over the rest of its run: the mappings of the same
// file that follow without a gap. False when the maps can no longer be queried.
bool QueryModuleEnd(int maps_fd, ModuleRecord& module);

// Sets the path of a record from QueryModuleBases to the name of its mapping at `base`, as the
// kernel gives it (undecoded: PROCMAP_QUERY does not escape). False when the maps can no longer
// be queried or another file is mapped there now.
bool QueryModuleName(int maps_fd, ModuleRecord& module);

}  // namespace psapi
