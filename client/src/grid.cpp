#include "grid.h"

#include <cstdint>
#include <string>

#include "cell.h"
#include "failure.h"

namespace corvane::client {

namespace {

[[noreturn]] void Inconsistent(const std::string& property, const std::string& what) {
    throw CallFailed(Failure{E_UNEXPECTED, property, what});
}

// The array that a grid value holds, or null when it holds none.
SAFEARRAY* ArrayOf(const VARIANT& grid, const std::string& property) {
    if (grid.vt == (VT_ARRAY | VT_VARIANT))
        return grid.parray;
    if (grid.vt == (VT_ARRAY | VT_VARIANT | VT_BYREF))
        return grid.pparray ? *grid.pparray : nullptr;
    if (grid.vt == VT_EMPTY)
        return nullptr;
    Inconsistent(property, "The grid is not an array of values");
}

// Locks the array's data for reading and unlocks it on every way out.
class ArrayData {
  public:
    ArrayData(SAFEARRAY* array, const std::string& property) : array_(array) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array_, &data)) || !data) {
            array_ = nullptr;
            Inconsistent(property, "The grid cannot be read");
        }
        data_ = static_cast<const VARIANT*>(data);
    }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    ~ArrayData() {
        if (array_)
            SafeArrayUnaccessData(array_);
    }
    const VARIANT& operator[](std::size_t i) const { return data_[i]; }

  private:
    SAFEARRAY* array_;
    const VARIANT* data_ = nullptr;
};

// Checks that the array is two-dimensional with `first` x `second` elements (at least
// `second`, for the column grid's fields) and holds VARIANTs.
void CheckShape(SAFEARRAY* array, std::int64_t first, std::int64_t second, bool secondAtLeast,
                const std::string& property, const std::string& name) {
    VARTYPE vt = VT_EMPTY;
    if (SafeArrayGetDim(array) != 2 || FAILED(SafeArrayGetVartype(array, &vt)) ||
        vt != VT_VARIANT) {
        Inconsistent(property, "The " + name + " is not a two-dimensional array of values");
    }
    std::int64_t extent[2] = {0, 0};
    for (UINT dim = 1; dim <= 2; ++dim) {
        LONG lower = 0;
        LONG upper = 0;
        if (FAILED(SafeArrayGetLBound(array, dim, &lower)) ||
            FAILED(SafeArrayGetUBound(array, dim, &upper))) {
            Inconsistent(property, "The " + name + " has no bounds");
        }
        extent[dim - 1] = std::int64_t{upper} - lower + 1;
    }
    bool secondOk = secondAtLeast ? extent[1] >= second : extent[1] == second;
    if (extent[0] != first || !secondOk) {
        Inconsistent(property, "The " + name + " does not match the table's row and column counts");
    }
}

std::int64_t FirstExtent(SAFEARRAY* array) {
    LONG lower = 0;
    LONG upper = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    return std::int64_t{upper} - lower + 1;
}

}  // namespace

GridView::GridView(LONG rows, LONG cols, const VARIANT& columnGrid, const VARIANT& dataGrid) {
    SAFEARRAY* columns = ArrayOf(columnGrid, "ColumnArray");
    SAFEARRAY* data = ArrayOf(dataGrid, "DataArray");
    if (!columns && !data && rows <= 0 && cols <= 0)
        return;  // never sized
    if (!columns || !data || rows < 0 || cols < 1) {
        Inconsistent("DataArray", "The grids do not match the table's row and column counts");
    }

    CheckShape(columns, cols, 2, true, "ColumnArray", "column grid");
    CheckShape(data, rows, cols, false, "DataArray", "data grid");

    {
        ArrayData grid(columns, "ColumnArray");
        const std::int64_t stride = FirstExtent(columns);  // the column index varies fastest
        columns_.reserve(static_cast<std::size_t>(cols));
        for (std::int64_t c = 0; c < cols; ++c) {
            columns_.push_back(Column{CellFromVariant(grid[c]), CellFromVariant(grid[c + stride])});
        }
    }
    // Locked last: once it is, nothing fails, and the destructor unlocks it.
    void* values = nullptr;
    if (FAILED(SafeArrayAccessData(data, &values)) || !values)
        Inconsistent("DataArray", "The grid cannot be read");
    locked_ = data;
    data_ = static_cast<const VARIANT*>(values);
    rows_ = static_cast<std::size_t>(rows);
}

GridView::~GridView() {
    if (locked_)
        SafeArrayUnaccessData(locked_);
}

Table TableFromGrids(LONG rows, LONG cols, const VARIANT& columnGrid, const VARIANT& dataGrid) {
    const GridView view(rows, cols, columnGrid, dataGrid);
    Table table;
    table.columns = view.columns();
    table.rows = view.rows();
    const std::size_t width = table.columns.size();
    table.cells.resize(table.rows * width);
    for (std::size_t c = 0; c < width; ++c) {
        for (std::size_t r = 0; r < table.rows; ++r)
            table.cells[r * width + c] = CellFromVariant(view.At(r, c));
    }
    return table;
}

}  // namespace corvane::client
