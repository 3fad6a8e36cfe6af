#include "module_query.h"

#include <string>

#include "procmap_query.h"

namespace psapi {

namespace {

bool SameFile(const Mapping& m, const ModuleRecord& r) {
    return m.inode == r.inode && m.dev_major == r.dev_major && m.dev_minor == r.dev_minor;
}

// Whether a mapping that starts where `r` ends would lengthen its run.
bool Continues(const Mapping& m, const ModuleRecord& r) {
    return m.start == r.end && SameFile(m, r);
}

// The record of the run holding the executable mapping `exec`; false when the layout is not one
// this reader is sure of. Tells `previous` (the module below, if any) what lies at this base.
bool FindBase(int maps_fd, const Mapping& exec, ModuleRecord& r, ModuleRecord* previous) {
    r.end = exec.end;
    r.dev_major = exec.dev_major;
    r.dev_minor = exec.dev_minor;
    r.inode = exec.inode;
    if (exec.offset > exec.start) {
        return false;
    }
    // Where offset 0 lies if the file was mapped in one piece, as a loader maps an image.
    const std::uint64_t base = exec.start - exec.offset;
    ModuleRecord::Next seen{base, 0, false};
    Mapping m;
    if (base > 0) {
        // The file-backed mapping just below the base, else the one at the base.
        if (QueryFileMapping(maps_fd, base - 1, kQueryCoveringOrNext, m) != QueryStatus::kFound) {
            return false;
        }
        if (m.start < base) {
            // It ends at the base (mappings do not overlap) and must belong to another file,
            // else the run would reach below the base, maybe to a lower offset 0.
            if (m.end != base || SameFile(m, r)) {
                return false;
            }
            seen.below_start = m.start;
            seen.below_continues =
                previous != nullptr && m.start >= previous->end && SameFile(m, *previous);
            if (exec.offset == 0) {
                m = exec;
            } else if (QueryFileMapping(maps_fd, base, kQueryCovering, m) != QueryStatus::kFound) {
                return false;
            }
        }
    } else if (exec.offset != 0) {
        return false;
    } else {
        m = exec;
    }
    // The mapping at the base: the file's offset 0, touching the executable mapping (or being
    // it), so that both are one run and it is the run's first offset 0.
    const bool touches = exec.offset == 0 ? m.start == exec.start : m.end == exec.start;
    if (m.start != base || m.offset != 0 || !SameFile(m, r) || !touches) {
        return false;
    }
    r.base = base;
    r.base_mapping_end = m.end;
    r.base_is_offset0 = true;
    if (previous != nullptr) {
        previous->next = seen;
    }
    return true;
}

}  // namespace

std::optional<std::vector<ModuleRecord>> QueryModuleBases(int maps_fd) {
    std::vector<ModuleRecord> modules;
    std::uint64_t address = 0;
    Mapping exec;
    for (;;) {
        const QueryStatus status =
            QueryFileMapping(maps_fd, address, kQueryCoveringOrNext | kQueryExecutable, exec);
        if (status == QueryStatus::kEnd) {
            return modules;
        }
        if (status != QueryStatus::kFound || exec.end <= address) {
            return std::nullopt;
        }
        address = exec.end;
        // Two executable mappings of one file in a row may be one run: the walk decides.
        ModuleRecord* previous = modules.empty() ? nullptr : &modules.back();
        if (previous != nullptr && SameFile(exec, *previous)) {
            return std::nullopt;
        }
        ModuleRecord r;
        if (!FindBase(maps_fd, exec, r, previous)) {
            return std::nullopt;
        }
        modules.push_back(std::move(r));
    }
}

bool QueryModuleEnd(int maps_fd, ModuleRecord& module) {
    Mapping m;
    for (;;) {
        // Where the next module begins, another file does (two modules in a row of one file
        // would have failed QueryModuleBases); the mapping below it was seen already.
        if (module.next.base != 0 && module.end == module.next.base) {
            return true;
        }
        if (module.next.below_start != 0 && module.end == module.next.below_start) {
            if (!module.next.below_continues) {
                return true;
            }
            module.end = module.next.base;
            continue;
        }
        const QueryStatus status = QueryFileMapping(maps_fd, module.end, kQueryCoveringOrNext, m);
        if (status == QueryStatus::kEnd) {
            return true;
        }
        if (status != QueryStatus::kFound) {
            return false;
        }
        if (!Continues(m, module)) {
            return true;
        }
        module.end = m.end;
    }
}

bool QueryModuleName(int maps_fd, ModuleRecord& module) {
    Mapping m;
    if (QueryFileMapping(maps_fd, module.base, kQueryCovering | kQueryName, m) !=
            QueryStatus::kFound ||
        m.start != module.base || !SameFile(m, module)) {
        return false;
    }
    module.path.assign(m.name);
    return true;
}

}  // namespace psapi
