#include "ColumnWidths.h"

#include <QStringList>

#include <algorithm>

#include "ShownText.h"

namespace viewer {
namespace {

// The columns whose cells hold pointer-sized values: "0x" and 16 hexadecimal digits, or a
// handle in decimal, on a 64-bit machine.
bool HoldsPointerSizedValues(const QString& caption) {
    static const QStringList captions = {QStringLiteral("Load Address"),
                                         QStringLiteral("Base Addr"), QStringLiteral("Entry Point"),
                                         QStringLiteral("Module ID")};
    return captions.contains(caption);
}

}  // namespace

double FittedColumnWidth(const forms::ListView& list, const QString& caption, double width,
                         const Grid& data, LONG column, LONG rows) {
    if (!HoldsPointerSizedValues(caption))
        return width;
    for (LONG r = 1; r <= rows; ++r) {
        try {
            width = std::max(width, static_cast<double>(
                                        list.CellTextWidth(ShownCellText(data.Cell(r, column)))));
        } catch (...) {
            // A cell that cannot be read shows nothing, and needs no room.
        }
    }
    return width;
}

}  // namespace viewer
