#include <nlohmann/json.hpp>

#include "formats.h"

namespace corvane::cli {

using namespace corvane::client;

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

std::string FormatJson(const Records& records, const KeyOptions& options) {
    const std::size_t width = records.fields.size();
    Json rows = Json::array();
    for (std::size_t r = 0; r < records.rows; ++r) {
        Json row = Json::object();
        for (std::size_t f = 0; f < width; ++f) {
            const Field& field = records.fields[f];
            // A key named twice (-o pid,pid) keeps its one value.
            row[options.captions ? field.caption : field.key] = ToJson(records.At(r, f));
        }
        rows.push_back(std::move(row));
    }
    Json document;
    document["schema"] = kJsonSchema;
    document["table"] = records.table;
    document["rows"] = std::move(rows);
    // Text is valid UTF-8 already (converted from UTF-16 with replacement); replace anyway so
    // that a bad byte can never abort the output.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace corvane::cli
