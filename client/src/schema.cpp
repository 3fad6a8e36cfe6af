#include "schema.h"

#include <cmath>
#include <string_view>

#include <corvane/schema.h>

#include "cell.h"
#include "failure.h"

namespace corvane::client {

namespace {

using SchemaField = schema::Field;
using schema::Kind;
using Layout = schema::Table;

const Layout* LayoutOf(LONG detailType) {
    return schema::TableOf(detailType);
}

const Layout& KnownLayout(LONG detailType) {
    const Layout* layout = LayoutOf(detailType);
    if (!layout) {
        throw CallFailed(
            Failure{E_UNEXPECTED, "corvane",
                    "No table layout is known for detail type " + std::to_string(detailType)});
    }
    return *layout;
}

[[noreturn]] void WrongLayout(const Layout& layout) {
    throw CallFailed(Failure{E_UNEXPECTED, "corvane",
                             "The " + std::string(layout.name) +
                                 " table does not have the columns and items this client knows"});
}

}  // namespace

// A whole number as the library's FormatHex writes a pointer-sized one. The formatted modules
// table holds its handles as doubles (what scripts read), whole and exact.
Cell AddressCell(Cell cell, AddressForm form) {
    std::uint64_t bits = 0;
    if (const auto* n = std::get_if<std::int64_t>(&cell.value)) {
        bits = static_cast<std::uint64_t>(*n);  // kernel addresses are negative as signed
    } else if (const auto* u = std::get_if<std::uint64_t>(&cell.value)) {
        bits = *u;
    } else if (const auto* d = std::get_if<double>(&cell.value);
               d && *d >= -0x1p63 && *d < 0x1p63 && *d == std::trunc(*d)) {
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(*d));
    } else {
        return cell;  // already display text, empty, or not a whole number
    }
    if (form == AddressForm::Number)
        return Cell{bits};
    // "0x" and upper-case hexadecimal digits, at least 2 a byte of a pointer, as FormatHex
    // writes it (a table holds thousands of them: no printf).
    int digits = static_cast<int>(2 * sizeof(void*));
    while (digits < 16 && (bits >> (4 * digits)) != 0)
        ++digits;
    std::string text(static_cast<std::size_t>(2 + digits), '0');
    text[1] = 'x';
    for (int i = 0; i < digits; ++i)
        text[static_cast<std::size_t>(2 + i)] =
            "0123456789ABCDEF"[(bits >> (4 * (digits - 1 - i))) & 0xF];
    return Cell{std::move(text)};
}

namespace {

bool HasCaption(const Cell& cell, std::u16string_view caption) {
    const auto* text = std::get_if<std::string>(&cell.value);
    return text && schema::CaptionIs(caption, *text);
}

bool IsAddress(const SchemaField& field) {
    return field.kind == Kind::ADDRESS;
}

}  // namespace

std::optional<std::vector<std::string>> KeysOf(LONG detailType) {
    const Layout* layout = LayoutOf(detailType);
    if (!layout)
        return std::nullopt;
    std::vector<std::string> keys;
    for (const SchemaField& f : layout->fields)
        keys.emplace_back(f.key);
    return keys;
}

const char* TableName(LONG detailType) {
    const Layout* layout = LayoutOf(detailType);
    return layout ? layout->name.data() : nullptr;
}

Records RecordsFromTable(Table table, LONG detailType, AddressForm addresses) {
    const Layout* layout = &KnownLayout(detailType);
    Records records;
    records.table = layout->name;
    records.fields.reserve(layout->fields.size());
    for (const SchemaField& f : layout->fields)
        records.fields.push_back(Field{std::string(f.key), schema::CaptionText(f.caption)});
    const std::size_t width = layout->fields.size();
    const std::size_t cols = table.columns.size();
    if (cols == 0 && table.rows == 0)
        return records;  // never sized

    if (layout->oneRow) {
        if (cols != 2 || table.rows != width)
            WrongLayout(*layout);
        records.pairCaptions = {CellText(table.columns[0].caption),
                                CellText(table.columns[1].caption)};
        records.rows = 1;
        records.cells.reserve(width);
        for (std::size_t i = 0; i < width; ++i) {
            const SchemaField& f = layout->fields[i];
            if (!HasCaption(table.At(i, 0), f.caption))
                WrongLayout(*layout);
            Cell& value = table.cells[i * 2 + 1];
            records.cells.push_back(IsAddress(f) ? AddressCell(std::move(value), addresses)
                                                 : std::move(value));
        }
        return records;
    }

    ColumnsLayout(table.columns, detailType);
    records.rows = table.rows;
    records.cells = std::move(table.cells);
    for (std::size_t c = 0; c < width; ++c) {
        if (!IsAddress(layout->fields[c]))
            continue;
        for (std::size_t r = 0; r < records.rows; ++r) {
            Cell& cell = records.cells[r * width + c];
            cell = AddressCell(std::move(cell), addresses);
        }
    }
    return records;
}

const schema::Table& ColumnsLayout(const std::vector<Column>& columns, LONG detailType) {
    const Layout& layout = KnownLayout(detailType);
    if (columns.empty())
        return layout;  // never sized: no rows either
    if (layout.oneRow || columns.size() != layout.fields.size())
        WrongLayout(layout);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!HasCaption(columns[c].caption, layout.fields[c].caption))
            WrongLayout(layout);
    }
    return layout;
}

bool OpenedNothing(const Records& detail) {
    const std::optional<std::size_t> handle = detail.IndexOf("handle");
    if (!handle || detail.rows != 1)
        return false;
    const Cell& cell = detail.At(0, *handle);
    const auto* number = std::get_if<std::int64_t>(&cell.value);
    return number ? *number == 0 : CellText(cell) == "0";
}

}  // namespace corvane::client
