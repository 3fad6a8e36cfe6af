// Which rows and fields of a table to show, and in which order: --pid, --name, --sort and
// -o/--columns.
#pragma once

#include <string>
#include <vector>

#include <automation/types.h>

#include "records.h"

namespace corvane::client {

struct Selection {
    std::vector<LONG> pids;          // processes: only these ids (none given: every one)
    std::vector<std::string> names;  // processes: only names matching one of these patterns
    std::vector<SortKey> order;      // sort by these fields, in turn
    std::vector<std::string> keys;   // only these fields, in this order (none given: all)
};

// Filters, then sorts, then picks the fields. Filters apply to tables with "pid" and "name"
// fields; a pattern is a shell pattern (fnmatch) that must match the whole name. A key that
// the table lacks is passed over (options.cpp refuses it before any call).
void ApplySelection(Records& records, const Selection& selection);

}  // namespace corvane::client
