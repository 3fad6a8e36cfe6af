// Turns the two grids of an ObjectData (the values of ColumnArray and DataArray) into a Table.
#pragma once

#include <automation/automation.h>

#include "table.h"

namespace corvane::client {

// `rows` and `cols` are DataRows and DataCols. Each grid is an array-kind value of VARIANTs,
// two-dimensional, with the left-hand subscript varying fastest: the data grid (row, column),
// the column grid (column, field). A grid that holds no array is read as no rows (the table was
// never sized). A grid whose shape does not match the counts fails with E_UNEXPECTED.
Table TableFromGrids(LONG rows, LONG cols, const VARIANT& columnGrid, const VARIANT& dataGrid);

}  // namespace corvane::client
