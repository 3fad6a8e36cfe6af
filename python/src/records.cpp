#include "records.h"

#include <corvane/schema.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <automation/com_ptr.h>
#include <automation/utf.h>

#include "cell.h"
#include "client.h"
#include "dispatch_object.h"
#include "failure.h"
#include "grid.h"
#include "process_look.h"
#include "schema.h"
#include "values.h"

namespace corvane::python {

namespace {

constexpr LONG kDetail = 1;  // DetailType of the detail table

// The keys of every table, by detail type, as Python strings made once and kept for the life
// of the process: every dict of a table shares them, and their hashes are computed once.
const std::vector<std::vector<py::handle>>& Keys() {
    static const std::vector<std::vector<py::handle>> keys = [] {
        std::vector<std::vector<py::handle>> all;
        for (const schema::Table& table : schema::kTables) {
            std::vector<py::handle>& names = all.emplace_back();
            for (const schema::Field& f : table.fields)
                names.push_back(py::str(f.key.data(), f.key.size()).release());
        }
        return all;
    }();
    return keys;
}

// A new reference, or the Python error raised.
PyObject* Checked(PyObject* value) {
    if (!value)
        throw py::error_already_set();
    return value;
}

[[noreturn]] void NotWhole(const schema::Table& table, const schema::Field& field) {
    RaiseFailure(client::Failure{E_UNEXPECTED, "corvane",
                                 "The " + std::string(table.name) + " table's " +
                                     std::string(field.key) +
                                     " is not a whole number of milliseconds"});
}

// A new reference to the cell's value; raises on failure. The library computes CPU times as
// whole milliseconds and hands them over as doubles, exact below 2^53: they become int.
PyObject* FromCell(const client::Cell& cell, const schema::Table& table,
                   const schema::Field& field) {
    struct Visitor {
        const schema::Table& table;
        const schema::Field& field;
        PyObject* operator()(std::monostate) const {
            Py_INCREF(Py_None);
            return Py_None;
        }
        PyObject* operator()(bool b) const { return PyBool_FromLong(b); }
        PyObject* operator()(std::int64_t n) const { return PyLong_FromLongLong(n); }
        PyObject* operator()(std::uint64_t n) const { return PyLong_FromUnsignedLongLong(n); }
        PyObject* operator()(double d) const {
            if (field.kind != schema::Kind::TIME)
                return PyFloat_FromDouble(d);
            // -2^63 <= d < 2^63: within the range of a 64-bit integer.
            if (!(std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63))
                NotWhole(table, field);
            return PyLong_FromLongLong(static_cast<long long>(d));
        }
        PyObject* operator()(const std::string& s) const {
            return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
        }
    };
    return Checked(std::visit(Visitor{table, field}, cell.value));
}

// Text as corvane reads it (lone surrogates become U+FFFD), without a copy in between for the
// common case, ASCII names and paths: one unit a byte, straight into the str.
PyObject* FromText(BSTR b) {
    const std::u16string_view text(b ? b : u"", b ? SysStringLen(b) : 0);
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        PyObject* s = Checked(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
        std::copy(text.begin(), text.end(), PyUnicode_1BYTE_DATA(s));
        return s;
    }
    const std::string utf8 = automation::Utf16ToUtf8(text);
    return Checked(PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())));
}

// A new reference to one value of the data grid, as a record's cell would hold it.
PyObject* FromValue(const VARIANT& value, const schema::Table& table, const schema::Field& field,
                    client::AddressForm addresses) {
    if (value.vt == VT_BSTR)
        return FromText(value.bstrVal);
    // The common whole numbers without a cell in between: 32-bit ones (ids, sizes) and
    // pointer-sized ones (addresses, which keep their unsigned bits, as AddressCell gives them).
    if ((value.vt == VT_I4 || value.vt == VT_I8) &&
        !(field.kind == schema::Kind::ADDRESS && addresses == client::AddressForm::Text)) {
        const std::int64_t n = value.vt == VT_I4 ? value.lVal : value.llVal;
        return Checked(field.kind == schema::Kind::ADDRESS
                           ? PyLong_FromUnsignedLongLong(static_cast<std::uint64_t>(n))
                           : PyLong_FromLongLong(n));
    }
    client::Cell cell = client::CellFromVariant(value);
    if (field.kind == schema::Kind::ADDRESS)
        cell = client::AddressCell(std::move(cell), addresses);
    return FromCell(cell, table, field);
}

// Stores a new reference under `key`, and lets it go.
void Put(PyObject* row, py::handle key, PyObject* value) {
    const int stored = PyDict_SetItem(row, key.ptr(), value);
    Py_DECREF(value);
    if (stored < 0)
        throw py::error_already_set();
}

PyObject* NewRow(py::list& rows, std::size_t at) {
    PyObject* row = Checked(PyDict_New());
    PyList_SET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(at), row);  // the list owns it
    return row;
}

// The detail and memory tables, item/value pairs, as corvane reads them: records of one row.
py::list OneRow(const client::Grids& grids, LONG pid, LONG detailType,
                client::AddressForm addresses) {
    const client::Records records = client::RecordsFromTable(
        client::TableFromGrids(grids.rows, grids.cols, *grids.columns, *grids.data), detailType,
        addresses);
    // The library answers the detail of a process it could not open without an error, with
    // handle 0; process 0's detail has handle 0 too and is no failure.
    if (detailType == kDetail && pid != 0 && client::OpenedNothing(records)) {
        RaiseFailure(client::Failure{client::kOpenProcessFailed, "corvane",
                                     "The library could not open the process: its detail table "
                                     "has handle 0"});
    }
    const schema::Table& table = *schema::TableOf(detailType);
    const std::vector<py::handle>& keys = Keys()[static_cast<std::size_t>(detailType)];
    py::list rows(records.rows);
    for (std::size_t r = 0; r < records.rows; ++r) {
        PyObject* row = NewRow(rows, r);
        for (std::size_t f = 0; f < keys.size(); ++f)
            Put(row, keys[f], FromCell(records.At(r, f), table, table.fields[f]));
    }
    return rows;
}

// The tables of rows, each value converted once, straight from the data grid: a modules table
// has thousands.
py::list ManyRows(const client::Grids& grids, LONG detailType, client::AddressForm addresses) {
    const client::GridView view(grids.rows, grids.cols, *grids.columns, *grids.data);
    const schema::Table& table = client::ColumnsLayout(view.columns(), detailType);
    const std::vector<py::handle>& keys = Keys()[static_cast<std::size_t>(detailType)];
    py::list rows(view.rows());
    for (std::size_t r = 0; r < view.rows(); ++r) {
        PyObject* row = NewRow(rows, r);
        for (std::size_t f = 0; f < keys.size(); ++f)
            Put(row, keys[f], FromValue(view.At(r, f), table, table.fields[f], addresses));
    }
    return rows;
}

py::list Records(DispatchObject& performance, LONG pid, LONG detailType, bool formatted) {
    // Called as corvane calls it, without the interpreter's lock: another thread's calls go on
    // meanwhile. Raw numbers keep addresses as numbers; display text keeps corvane's text.
    client::Grids grids;
    std::optional<client::Failure> failure;
    {
        py::gil_scoped_release unlocked;
        try {
            const automation::ComPtr<IDispatch> answer =
                client::ProcessesLate(performance.get(), pid, detailType, formatted);
            client::ReadGridsLate(answer.get(), grids);
        } catch (const client::CallFailed& e) {
            failure = e.failure();
        }
    }
    if (failure)
        RaiseFailure(*failure);
    const client::AddressForm addresses =
        formatted ? client::AddressForm::Text : client::AddressForm::Number;
    try {
        const schema::Table* table = schema::TableOf(detailType);
        if (table && table->oneRow)
            return OneRow(grids, pid, detailType, addresses);
        return ManyRows(grids, detailType, addresses);
    } catch (const client::CallFailed& e) {
        RaiseFailure(e.failure());
    }
}

py::tuple NotOpened(LONG pid) {
    const client::NotOpened look = client::ExplainNotOpened(pid);
    py::object kind = py::none();
    if (look.kind == client::NotOpened::Kind::Missing)
        kind = py::str("missing");
    else if (look.kind == client::NotOpened::Kind::Refused)
        kind = py::str("refused");
    return py::make_tuple(kind, look.why);
}

}  // namespace

void AddRecords(py::module_& m) {
    m.def("_records", &Records, py::arg("performance"), py::arg("pid"), py::arg("detail_type"),
          py::arg("formatted"),
          "The rows of performance.Processes(pid, detail_type, formatted) as dicts under the "
          "schema's keys, as corvane reads them: a list of dicts, one for the detail and memory "
          "tables. Addresses are unsigned ints (display text when formatted), CPU times whole "
          "milliseconds as int. A failure raises Error; so does the detail of a process other "
          "than 0 that the library could not open (handle 0), with _OPEN_PROCESS_FAILED, the "
          "library's number for a failed OpenProcess.");
    m.def("_not_opened", &NotOpened, py::arg("pid"),
          "What /proc shows of a process that the library could not open: (kind, message), "
          "kind 'missing' (no such process, it ended, or a thread's id), 'refused' (this user "
          "may not read it) or None (neither, as far as /proc tells).");
    m.attr("_OPEN_PROCESS_FAILED") = static_cast<std::uint32_t>(client::kOpenProcessFailed);
}

}  // namespace corvane::python
