// Cell values for the tables of the client's tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "table.h"

namespace corvane::client::cells {

inline Cell S(const char* text) {
    return Cell{std::string(text)};
}
inline Cell N(std::int64_t n) {
    return Cell{n};
}

// A table of these captions (each a fifth of the width), the cells row by row.
inline Table Columns(std::vector<const char*> captions, std::vector<Cell> cells) {
    Table t;
    for (const char* c : captions)
        t.columns.push_back(Column{S(c), Cell{0.2}});
    t.rows = cells.size() / captions.size();
    t.cells = std::move(cells);
    return t;
}

// A detail table: one (caption, value) row per item.
inline Table Pairs(std::vector<std::pair<const char*, Cell>> items) {
    std::vector<Cell> cells;
    for (auto& [caption, value] : items) {
        cells.push_back(S(caption));
        cells.push_back(value);
    }
    return Columns({"Item", "Details"}, std::move(cells));
}

}  // namespace corvane::client::cells
