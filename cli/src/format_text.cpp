#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <text/shown.h>

#include "cell.h"
#include "display_width.h"
#include "formats.h"

namespace corvane::cli {

using namespace corvane::client;

namespace {

// A cell as the table shows it: escaped, so that a process name can neither break a row,
// reorder it on screen, pass for an escape nor send commands to the terminal.
std::string Displayed(const Cell& cell) {
    return text::Shown(CellText(cell));
}

void Pad(std::string& out, std::size_t count) {
    out.append(count, ' ');
}

// The text table before alignment: captions and cells as shown, and which columns hold
// numbers only (those are right-aligned).
struct Grid {
    std::size_t cols = 0;
    std::vector<std::string> captions;
    std::vector<std::string> texts;  // row-major
    std::vector<bool> numeric;
};

// Detail and memory keep the library's item/value layout: one line per field.
Grid PairGrid(const Records& records) {
    Grid grid;
    grid.cols = 2;
    grid.captions = {Displayed(Cell{(*records.pairCaptions)[0]}),
                     Displayed(Cell{(*records.pairCaptions)[1]})};
    grid.numeric = {false, false};
    for (std::size_t r = 0; r < records.rows; ++r) {
        for (std::size_t f = 0; f < records.fields.size(); ++f) {
            grid.texts.push_back(Displayed(Cell{records.fields[f].caption}));
            grid.texts.push_back(Displayed(records.At(r, f)));
        }
    }
    return grid;
}

Grid ColumnGrid(const Records& records) {
    Grid grid;
    grid.cols = records.fields.size();
    grid.texts.resize(records.cells.size());
    for (std::size_t c = 0; c < grid.cols; ++c) {
        grid.captions.push_back(Displayed(Cell{records.fields[c].caption}));
        bool anyNumber = false;
        bool onlyNumbers = true;
        for (std::size_t r = 0; r < records.rows; ++r) {
            const Cell& cell = records.At(r, c);
            grid.texts[r * grid.cols + c] = Displayed(cell);
            anyNumber = anyNumber || cell.IsNumber();
            onlyNumbers = onlyNumbers && (cell.IsNumber() || cell.IsEmpty());
        }
        grid.numeric.push_back(anyNumber && onlyNumbers);
    }
    return grid;
}

}  // namespace

std::string FormatText(const Records& records, const TextOptions& options) {
    const Grid grid = records.pairCaptions ? PairGrid(records) : ColumnGrid(records);
    const std::size_t cols = grid.cols;
    if (cols == 0)
        return {};
    const std::size_t rows = grid.texts.size() / cols;

    // Display columns of every text, measured once.
    std::vector<std::size_t> captionWidths(cols);
    std::vector<std::size_t> textWidths(grid.texts.size());
    std::vector<std::size_t> widths(cols, 0);
    for (std::size_t c = 0; c < cols; ++c) {
        captionWidths[c] = DisplayWidth(grid.captions[c]);
        if (options.headers)
            widths[c] = captionWidths[c];
    }
    for (std::size_t i = 0; i < grid.texts.size(); ++i) {
        textWidths[i] = DisplayWidth(grid.texts[i]);
        widths[i % cols] = std::max(widths[i % cols], textWidths[i]);
    }

    std::string out;
    std::string line;
    auto writeLine = [&](auto textOf) {
        line.clear();
        std::size_t shown = 0;  // display columns in `line`
        for (std::size_t c = 0; c < cols; ++c) {
            auto [text, width] = textOf(c);
            const std::size_t fill = widths[c] - width;
            if (c > 0)
                line += "  ";
            if (grid.numeric[c]) {
                Pad(line, fill);
                line += text;
            } else {
                line += text;
                if (c + 1 < cols)
                    Pad(line, fill);
            }
            shown += (c > 0 ? 2 : 0) + widths[c];
        }
        std::string_view kept = line;
        // Only a line that may be too wide is measured again.
        if (options.width && shown > *options.width)
            kept = CutToWidth(kept, *options.width);
        while (!kept.empty() && kept.back() == ' ')
            kept.remove_suffix(1);
        out += kept;
        out += '\n';
    };
    using Text = std::pair<std::string_view, std::size_t>;
    if (options.headers) {
        writeLine([&](std::size_t c) { return Text{grid.captions[c], captionWidths[c]}; });
        std::vector<std::string> rules(cols);
        for (std::size_t c = 0; c < cols; ++c)
            rules[c].assign(widths[c], '-');
        writeLine([&](std::size_t c) { return Text{rules[c], widths[c]}; });
    }
    for (std::size_t r = 0; r < rows; ++r) {
        writeLine([&](std::size_t c) {
            return Text{grid.texts[r * cols + c], textWidths[r * cols + c]};
        });
    }
    return out;
}

}  // namespace corvane::cli
