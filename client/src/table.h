// The client's copy of one ObjectData table, taken out of the runtime's values so that the
// output formats work on plain C++ data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace corvane::client {

// One cell value as a client sees it: Empty (or Null), a truth value, a whole number, a double
// or text (UTF-8).
struct Cell {
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string> value;

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(value); }
    bool IsNumber() const {
        return std::holds_alternative<std::int64_t>(value) ||
               std::holds_alternative<std::uint64_t>(value) ||
               std::holds_alternative<double>(value);
    }
};

// A column of the column grid: field 1 (caption) and field 2 (width as a fraction of the list).
struct Column {
    Cell caption;
    Cell width;
};

struct Table {
    std::vector<Column> columns;
    std::size_t rows = 0;
    std::vector<Cell> cells;  // row-major: cells[row * columns.size() + column], both from 0

    const Cell& At(std::size_t row, std::size_t column) const {
        return cells[row * columns.size() + column];
    }
};

}  // namespace corvane::client
