#include <nlohmann/json.hpp>

#include "formats.h"

namespace corvane::cli {

namespace {

using Json = nlohmann::ordered_json;

Json ToJson(const Cell& cell) {
    struct Visitor {
        Json operator()(std::monostate) const { return nullptr; }
        Json operator()(bool b) const { return b; }
        Json operator()(std::int64_t n) const { return n; }
        Json operator()(std::uint64_t n) const { return n; }
        Json operator()(double d) const { return d; }
        Json operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, cell.value);
}

}  // namespace

std::string FormatJson(const Table& table) {
    const std::size_t cols = table.columns.size();
    Json columns = Json::array();
    for (const Column& column : table.columns) {
        columns.push_back(
            Json{{"caption", ToJson(column.caption)}, {"width", ToJson(column.width)}});
    }
    Json rows = Json::array();
    for (std::size_t r = 0; r < table.rows; ++r) {
        Json row = Json::array();
        for (std::size_t c = 0; c < cols; ++c)
            row.push_back(ToJson(table.At(r, c)));
        rows.push_back(std::move(row));
    }
    Json document;
    document["columns"] = std::move(columns);
    document["rows"] = std::move(rows);
    // Text is valid UTF-8 already (converted from UTF-16 with replacement); replace anyway so
    // that a bad byte can never abort the output.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace corvane::cli
