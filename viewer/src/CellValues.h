// Reading the cells of a result table: a grid (a two-dimensional array of cell values with
// lower bounds 1) and the ordinary conversions of a cell to text and to a number.
#pragma once

#include <automation/automation.h>
#include <automation/holders.h>

#include <QString>

namespace viewer {

// A cell as text: integers in decimal, text unchanged, Empty as the empty text, other numbers
// and truth values in their ordinary text form. Null is refused with error 94, a value with no
// text form (an object, an array) with error 13.
QString CellText(const VARIANT& cell);

// A cell as a number: Empty as 0, text read as a number (error 13 if it is none), Null error 94.
double CellNumber(const VARIANT& cell);

// One of the two grids of a table, as DataArray or ColumnArray hand it out (a copy that the
// grid owns).
class Grid {
  public:
    Grid() { VariantInit(&value_); }
    // A grid can be large: it moves, and is never copied by accident.
    Grid(Grid&& o) noexcept : value_(o.value_) { VariantInit(&o.value_); }
    Grid& operator=(Grid&& o) noexcept;
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;
    ~Grid() { VariantClear(&value_); }

    // The slot that DataArray or ColumnArray writes into. The value is taken as it comes: an
    // array of cell values, an array kind that holds no array (a table never sized), or
    // Empty (nothing was read).
    VARIANT* Put() {
        VariantClear(&value_);
        return &value_;
    }
    // Empties the grid (Empty, as before anything was read).
    void Clear() { VariantClear(&value_); }
    bool IsEmpty() const { return value_.vt == VT_EMPTY; }

    // Cell (first subscript, second subscript), counted as the grid's bounds say. A subscript
    // outside the bounds, or a grid that holds no array, is refused with error 9; a grid that
    // was never read (Empty) with error 13.
    const VARIANT& Cell(LONG first, LONG second) const;
    // The upper bound of dimension 1 or 2, with the same errors.
    LONG UpperBound(UINT dimension) const;

  private:
    SAFEARRAY* Array() const;

    VARIANT value_;
};

}  // namespace viewer
