// The layouts of the library's five tables: which field each column or item is, under which
// stable key, and the conversion of a table into records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <automation/types.h>
#include <corvane/schema.h>

#include "records.h"
#include "table.h"

namespace corvane::client {

// The keys of the table that `detailType` answers (0 to 4), or nothing for another type.
std::optional<std::vector<std::string>> KeysOf(LONG detailType);

// The name of the table that `detailType` answers ("processes", ...), or null for another type.
const char* TableName(LONG detailType);

// How records hold the addresses that the library gives as numbers: as text, "0x" and 16
// upper-case hexadecimal digits, as the library formats them, because JSON numbers above 2^53
// lose precision in many readers; or as unsigned 64-bit numbers, for Python, whose integers
// have no limit. Either way the kernel's addresses, negative as signed numbers, read as
// unsigned; display text stays as it is.
enum class AddressForm { Text, Number };

// The library's table in records: the detail and memory pairs become one row; addresses
// (module handles, load addresses, entry points) take `addresses`' form. A table that does not
// have the layout of its detail type is a CallFailed (E_UNEXPECTED); a table never sized has no
// rows.
Records RecordsFromTable(Table table, LONG detailType, AddressForm addresses = AddressForm::Text);

// An address cell in `form`: a whole number as the library's FormatHex writes a pointer-sized
// one, or as its unsigned value; display text, or an empty cell, as it is.
Cell AddressCell(Cell cell, AddressForm form);

// The layout of a table of rows (processes, drivers, modules: not the item/value pairs),
// checked against its columns' captions as RecordsFromTable checks it; no columns pass (a
// table never sized has no rows either). A detail type without such a layout, or columns that
// do not have it, are a CallFailed (E_UNEXPECTED).
const schema::Table& ColumnsLayout(const std::vector<Column>& columns, LONG detailType);

// The detail records (type 1) of a process that the library could not open: its one row holds
// handle 0 (the library answers so without an error). Process 0's table has handle 0 too and is
// no refusal: the caller tells it apart. False for records without that one row.
bool OpenedNothing(const Records& detail);

}  // namespace corvane::client
