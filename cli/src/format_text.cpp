#include <cstdio>

#include "cell.h"
#include "formats.h"

namespace corvane::cli {

namespace {

// Display text with control characters (C0, DEL, C1) escaped.
std::string Displayed(const Cell& cell) {
    std::string text = CellText(cell);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        unsigned code = 0x100;  // none
        if (c < 0x20 || c == 0x7F) {
            code = c;
        } else if (c == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                code = next;
                ++i;
            }
        }
        if (code == 0x100) {
            out += static_cast<char>(c);
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code == '\r') {
            out += "\\r";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", code);
            out += escape;
        }
    }
    return out;
}

// Characters on screen: UTF-8 code points (continuation bytes do not count).
std::size_t Width(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

void Pad(std::string& out, std::size_t count) {
    out.append(count, ' ');
}

}  // namespace

std::string FormatText(const Table& table) {
    const std::size_t cols = table.columns.size();
    if (cols == 0)
        return {};

    std::vector<std::string> captions(cols);
    std::vector<std::string> texts(table.cells.size());
    std::vector<std::size_t> widths(cols, 0);
    std::vector<bool> numeric(cols, false);
    for (std::size_t c = 0; c < cols; ++c) {
        captions[c] = Displayed(table.columns[c].caption);
        widths[c] = Width(captions[c]);
        bool anyNumber = false;
        bool onlyNumbers = true;
        for (std::size_t r = 0; r < table.rows; ++r) {
            const Cell& cell = table.At(r, c);
            std::string& text = texts[r * cols + c];
            text = Displayed(cell);
            widths[c] = std::max(widths[c], Width(text));
            anyNumber = anyNumber || cell.IsNumber();
            onlyNumbers = onlyNumbers && (cell.IsNumber() || cell.IsEmpty());
        }
        numeric[c] = anyNumber && onlyNumbers;
    }

    std::string out;
    auto writeLine = [&](auto textOf) {
        std::string line;
        for (std::size_t c = 0; c < cols; ++c) {
            const std::string& text = textOf(c);
            std::size_t fill = widths[c] - Width(text);
            if (c > 0)
                line += "  ";
            if (numeric[c]) {
                Pad(line, fill);
                line += text;
            } else {
                line += text;
                if (c + 1 < cols)
                    Pad(line, fill);
            }
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line;
        out += '\n';
    };
    writeLine([&](std::size_t c) -> const std::string& { return captions[c]; });
    std::vector<std::string> rules(cols);
    for (std::size_t c = 0; c < cols; ++c)
        rules[c].assign(widths[c], '-');
    writeLine([&](std::size_t c) -> const std::string& { return rules[c]; });
    for (std::size_t r = 0; r < table.rows; ++r) {
        writeLine([&](std::size_t c) -> const std::string& { return texts[r * cols + c]; });
    }
    return out;
}

}  // namespace corvane::cli
