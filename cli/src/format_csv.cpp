#include "cell.h"
#include "formats.h"

namespace corvane::cli {

using namespace corvane::client;

namespace {

void AppendField(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string FormatCsv(const Records& records, const KeyOptions& options) {
    const std::size_t width = records.fields.size();
    std::string out;
    if (options.headers && width > 0) {
        for (std::size_t f = 0; f < width; ++f) {
            if (f > 0)
                out += ',';
            const Field& field = records.fields[f];
            AppendField(out, options.captions ? field.caption : field.key);
        }
        out += "\r\n";
    }
    for (std::size_t r = 0; r < records.rows; ++r) {
        for (std::size_t f = 0; f < width; ++f) {
            if (f > 0)
                out += ',';
            AppendField(out, CellText(records.At(r, f)));
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace corvane::cli
