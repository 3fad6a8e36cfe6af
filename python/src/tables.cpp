#include "tables.h"

#include <corvane/schema.h>

#include <string>

namespace corvane::python {

namespace py = pybind11;

namespace {

const char* KindName(corvane::schema::Kind kind) {
    using corvane::schema::Kind;
    switch (kind) {
        case Kind::ID:
            return "id";
        case Kind::TEXT:
            return "text";
        case Kind::ADDRESS:
            return "address";
        case Kind::SIZE:
            return "size";
        case Kind::TIME:
            return "time";
        case Kind::COUNT:
            return "count";
    }
    return "text";
}

py::list Tables() {
    py::list tables;
    for (const corvane::schema::Table& table : corvane::schema::kTables) {
        py::list fields;
        for (const corvane::schema::Field& f : table.fields) {
            fields.append(py::make_tuple(
                std::string(f.key), corvane::schema::CaptionText(f.caption), KindName(f.kind)));
        }
        py::dict entry;
        entry["name"] = std::string(table.name);
        entry["one_row"] = table.oneRow;
        entry["fields"] = fields;
        tables.append(entry);
    }
    return tables;
}

}  // namespace

void AddTables(py::module_& m) {
    m.def("_tables", &Tables,
          "The layout of Corvane's tables, by detail type: {'name', 'one_row', 'fields'}, each "
          "field (key, the library's caption, kind).");
}

}  // namespace corvane::python
