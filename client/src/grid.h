// Turns the two grids of an ObjectData (the values of ColumnArray and DataArray) into a Table.
#pragma once

#include <cstddef>
#include <vector>

#include <automation/automation.h>

#include "table.h"

namespace corvane::client {

// `rows` and `cols` are DataRows and DataCols. Each grid is an array-kind value of VARIANTs,
// two-dimensional, with the left-hand subscript varying fastest: the data grid (row, column),
// the column grid (column, field). A grid that holds no array is read as no rows (the table was
// never sized). A grid whose shape does not match the counts fails with E_UNEXPECTED.
Table TableFromGrids(LONG rows, LONG cols, const VARIANT& columnGrid, const VARIANT& dataGrid);

// The same grids, checked the same way, with the columns read into cells and the data grid's
// values left where they are, for a reader that converts each value once (Python's). It holds
// the data grid's array locked for reading while it lives; the grids must outlive it.
class GridView {
  public:
    GridView(LONG rows, LONG cols, const VARIANT& columnGrid, const VARIANT& dataGrid);
    GridView(const GridView&) = delete;
    GridView& operator=(const GridView&) = delete;
    ~GridView();

    const std::vector<Column>& columns() const { return columns_; }
    std::size_t rows() const { return rows_; }
    // The value at (row, column), both from 0.
    const VARIANT& At(std::size_t row, std::size_t column) const {
        return data_[row + column * rows_];
    }

  private:
    std::vector<Column> columns_;
    std::size_t rows_ = 0;
    SAFEARRAY* locked_ = nullptr;  // the data grid's array, null for a table never sized
    const VARIANT* data_ = nullptr;
};

}  // namespace corvane::client
