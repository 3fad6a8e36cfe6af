// The layout of Corvane's tables, from the one schema, for the package corvane.
#pragma once

#include <pybind11/pybind11.h>

namespace corvane::python {

// Adds _tables(): one dict per detail type, in order: {"name", "one_row", "fields"}, each field
// a tuple (key, caption, kind) with kind one of "id", "text", "address", "size", "time", "count".
void AddTables(pybind11::module_& m);

}  // namespace corvane::python
