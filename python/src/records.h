// Corvane's tables as Python dicts, for the package corvane: the client library reads a table
// late bound and checks its layout against the one schema, as corvane does, and each row
// becomes a dict under the schema's keys.
#pragma once

#include <pybind11/pybind11.h>

namespace corvane::python {

// Adds _records(performance, pid, detail_type, formatted), the rows of one Processes call as a
// list of dicts, and _not_opened(pid), what /proc shows of a process that the library could
// not open, with _OPEN_PROCESS_FAILED, the library's number for that failure.
void AddRecords(pybind11::module_& m);

}  // namespace corvane::python
