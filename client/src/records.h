// A table as scripts read it: fields with stable snake_case keys (each with the library's own
// caption) and rows of values, taken from one ObjectData table of a known layout.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table.h"

namespace corvane::client {

struct Field {
    std::string key;      // "pid", "base_address", ...
    std::string caption;  // the library's caption: "Process ID", "Base Addr", ...
};

struct Records {
    std::string table;  // "processes", "detail", "memory", "drivers", "modules"
    std::vector<Field> fields;
    std::size_t rows = 0;
    std::vector<Cell> cells;  // row-major: cells[row * fields.size() + field]
    // The library writes detail and memory as item/value pairs under these two captions ("Item",
    // "Details"); the text table keeps that layout. Empty for the other tables.
    std::optional<std::array<std::string, 2>> pairCaptions;

    const Cell& At(std::size_t row, std::size_t field) const {
        return cells[row * fields.size() + field];
    }
    // The index of the field named `key`, if the table has it.
    std::optional<std::size_t> IndexOf(std::string_view key) const;
};

// One field of a sort order: the key, and whether it sorts descending.
struct SortKey {
    std::string key;
    bool descending = false;
};

// Keeps the rows for which keep(records, row) is true, in their order.
template <class Keep>
void KeepRows(Records& records, Keep keep);

// Sorts the rows, stable: numbers by value, text by bytes, empty cells first.
void SortRows(Records& records, const std::vector<SortKey>& order);

// Keeps only the fields named, in the order named (a key may repeat). Keys must exist.
void SelectFields(Records& records, const std::vector<std::string>& keys);

// Orders two cells: numbers by value, text by bytes; empty < truth values < numbers < text.
int CompareCells(const Cell& a, const Cell& b);

template <class Keep>
void KeepRows(Records& records, Keep keep) {
    const std::size_t width = records.fields.size();
    std::vector<Cell> kept;
    std::size_t rows = 0;
    for (std::size_t r = 0; r < records.rows; ++r) {
        if (!keep(records, r))
            continue;
        for (std::size_t f = 0; f < width; ++f)
            kept.push_back(std::move(records.cells[r * width + f]));
        ++rows;
    }
    records.cells = std::move(kept);
    records.rows = rows;
}

}  // namespace corvane::client
