#include "cell.h"
#include "formats.h"

namespace corvane::cli {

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

std::string FormatCsv(const Table& table) {
    const std::size_t cols = table.columns.size();
    if (cols == 0)
        return {};
    std::string out;
    for (std::size_t c = 0; c < cols; ++c) {
        if (c > 0)
            out += ',';
        AppendField(out, CellText(table.columns[c].caption));
    }
    out += '\n';
    for (std::size_t r = 0; r < table.rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            if (c > 0)
                out += ',';
            AppendField(out, CellText(table.At(r, c)));
        }
        out += '\n';
    }
    return out;
}

}  // namespace corvane::cli
