#include <automation/utf.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "formats.h"

namespace corvane::cli {

using namespace corvane::client;

namespace {

using Json = nlohmann::ordered_json;

// Whether the JSON library writes `text` as it is between its quotes: valid UTF-8 with no
// character that it escapes (a control character, a quote, a backslash).
bool WrittenAsItIs(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
            return false;
    }
    return automation::IsValidUtf8(text);
}

// Text as a JSON string, escaped as the JSON library writes it. Text is valid UTF-8 already
// (converted from UTF-16 with replacement); replace anyway so that a bad byte can never abort
// the output.
void AppendString(std::string& out, const std::string& text) {
    if (WrittenAsItIs(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class Integer>
void AppendInteger(std::string& out, Integer n) {
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

void AppendCell(std::string& out, const Cell& cell) {
    struct Visitor {
        std::string& out;
        void operator()(std::monostate) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(std::int64_t n) const { AppendInteger(out, n); }
        void operator()(std::uint64_t n) const { AppendInteger(out, n); }
        // Numbers with a fraction as the JSON library writes them (shortest round trip).
        void operator()(double d) const { out += Json(d).dump(); }
        void operator()(const std::string& s) const { AppendString(out, s); }
    };
    std::visit(Visitor{out}, cell.value);
}

}  // namespace

// The document is written as it goes, row by row, in the JSON library's compact form: no
// document of every row is built first.
std::string FormatJson(const Records& records, const KeyOptions& options) {
    // Each key once, where it first stands; a key named twice (-o pid,pid) keeps its one value,
    // that of its last place.
    struct Shown {
        std::string key;    // as JSON text, with its colon
        std::size_t field;  // whose value it shows
    };
    std::vector<Shown> shown;
    std::vector<const std::string*> names;
    for (std::size_t f = 0; f < records.fields.size(); ++f) {
        const Field& field = records.fields[f];
        const std::string& name = options.captions ? field.caption : field.key;
        std::size_t at = 0;
        while (at < names.size() && *names[at] != name)
            ++at;
        if (at < names.size()) {
            shown[at].field = f;
            continue;
        }
        names.push_back(&name);
        std::string key;
        AppendString(key, name);
        key += ':';
        shown.push_back({std::move(key), f});
    }
    // Room for the keys of every row and a short value each, so that the text is seldom moved
    // as it grows.
    std::size_t keys = 0;
    for (const Shown& s : shown)
        keys += s.key.size() + 16;
    std::string out;
    out.reserve(64 + records.table.size() + records.rows * (keys + 3));
    out += "{\"schema\":";
    AppendInteger(out, kJsonSchema);
    out += ",\"table\":";
    AppendString(out, records.table);
    out += ",\"rows\":[";
    for (std::size_t r = 0; r < records.rows; ++r) {
        out += r == 0 ? "{" : ",{";
        for (std::size_t k = 0; k < shown.size(); ++k) {
            if (k > 0)
                out += ',';
            out += shown[k].key;
            AppendCell(out, records.At(r, shown[k].field));
        }
        out += '}';
    }
    out += "]}\n";
    return out;
}

}  // namespace corvane::cli
