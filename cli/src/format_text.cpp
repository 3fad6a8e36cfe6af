#include <cstdio>
#include <string_view>

#include <automation/utf.h>

#include "cell.h"
#include "formats.h"

namespace corvane::cli {

namespace {

// Characters that could make a cell read as something else: controls (C0, DEL, C1), the
// bidirectional controls that reorder what follows them on screen, and the line and paragraph
// separators that some terminals break a row at.
bool Hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Display text with those characters escaped: \n, \t, \r, \xNN up to U+00FF, \uNNNN above
// (upper-case hexadecimal of the code point). The backslash itself is doubled, so that a name
// holding a literal backslash and "n" cannot pass for an escaped newline. Ill-formed UTF-8 shows
// as U+FFFD, as the runtime decodes it.
std::string Displayed(const Cell& cell) {
    const std::string text = CellText(cell);
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    while (!rest.empty()) {
        const automation::DecodedChar c = automation::DecodeUtf8(rest);
        const char32_t code = c.codePoint;
        if (!c.valid) {
            automation::AppendUtf8(out, automation::kReplacementCharacter);
        } else if (code == '\\') {
            out += "\\\\";
        } else if (!Hidden(code)) {
            out.append(rest.substr(0, c.length));
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code == '\r') {
            out += "\\r";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, code <= 0xFF ? "\\x%02X" : "\\u%04X",
                          static_cast<unsigned>(code));
            out += escape;
        }
        rest.remove_prefix(c.length);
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
