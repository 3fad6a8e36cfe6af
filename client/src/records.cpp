#include "records.h"

#include <algorithm>
#include <numeric>

namespace corvane::client {

namespace {

int Rank(const Cell& cell) {
    if (cell.IsEmpty())
        return 0;
    if (std::holds_alternative<bool>(cell.value))
        return 1;
    if (cell.IsNumber())
        return 2;
    return 3;
}

template <class T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Whole numbers compare exactly, whatever their signedness; a double against anything as a
// long double.
int CompareNumbers(const Cell& a, const Cell& b) {
    auto whole = [](const Cell& c) -> std::optional<__int128> {
        if (const auto* n = std::get_if<std::int64_t>(&c.value))
            return *n;
        if (const auto* u = std::get_if<std::uint64_t>(&c.value))
            return *u;
        return std::nullopt;
    };
    auto real = [](const Cell& c) -> long double {
        if (const auto* d = std::get_if<double>(&c.value))
            return *d;
        if (const auto* n = std::get_if<std::int64_t>(&c.value))
            return static_cast<long double>(*n);
        return static_cast<long double>(std::get<std::uint64_t>(c.value));
    };
    std::optional<__int128> x = whole(a);
    std::optional<__int128> y = whole(b);
    if (x && y)
        return Order(*x, *y);
    return Order(real(a), real(b));
}

}  // namespace

std::optional<std::size_t> Records::IndexOf(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key)
            return i;
    }
    return std::nullopt;
}

int CompareCells(const Cell& a, const Cell& b) {
    const int ra = Rank(a);
    const int rb = Rank(b);
    if (ra != rb)
        return Order(ra, rb);
    switch (ra) {
        case 1:
            return Order(std::get<bool>(a.value), std::get<bool>(b.value));
        case 2:
            return CompareNumbers(a, b);
        case 3:
            return Order(std::get<std::string>(a.value), std::get<std::string>(b.value));
        default:
            return 0;
    }
}

void SortRows(Records& records, const std::vector<SortKey>& order) {
    struct Column {
        std::size_t index;
        bool descending;
    };
    std::vector<Column> columns;
    for (const SortKey& key : order) {
        if (std::optional<std::size_t> index = records.IndexOf(key.key))
            columns.push_back(Column{*index, key.descending});
    }
    std::vector<std::size_t> rows(records.rows);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t x, std::size_t y) {
        for (const Column& c : columns) {
            int order = CompareCells(records.At(x, c.index), records.At(y, c.index));
            if (order != 0)
                return c.descending ? order > 0 : order < 0;
        }
        return false;
    });
    const std::size_t width = records.fields.size();
    std::vector<Cell> sorted;
    sorted.reserve(records.cells.size());
    for (std::size_t r : rows) {
        for (std::size_t f = 0; f < width; ++f)
            sorted.push_back(std::move(records.cells[r * width + f]));
    }
    records.cells = std::move(sorted);
}

void SelectFields(Records& records, const std::vector<std::string>& keys) {
    std::vector<std::size_t> chosen;
    for (const std::string& key : keys) {
        if (std::optional<std::size_t> index = records.IndexOf(key))
            chosen.push_back(*index);
    }
    std::vector<Field> fields;
    for (std::size_t index : chosen)
        fields.push_back(records.fields[index]);
    std::vector<Cell> cells;
    cells.reserve(records.rows * chosen.size());
    for (std::size_t r = 0; r < records.rows; ++r) {
        for (std::size_t index : chosen)
            cells.push_back(records.At(r, index));  // copied: a key may be chosen twice
    }
    records.fields = std::move(fields);
    records.cells = std::move(cells);
}

}  // namespace corvane::client
