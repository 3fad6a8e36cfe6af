// Cell values: from the runtime's VARIANT, and to display text.
#pragma once

#include <string>

#include <automation/automation.h>

#include "table.h"

namespace corvane::client {

// Copies a VARIANT into a Cell. Numbers stay numbers (VT_I2, VT_I4, VT_I8, VT_R8 and the other
// integer kinds), text becomes UTF-8, Empty and Null become an empty cell; a value of any
// other kind is shown through the runtime's conversion to text. A by-reference value is read
// through its reference.
Cell CellFromVariant(const VARIANT& value);

// The display text of a cell: whole numbers in plain decimal, doubles with up to 15
// significant digits (as the runtime writes them), truth values as "True"/"False", Empty as "".
std::string CellText(const Cell& cell);

}  // namespace corvane::client
