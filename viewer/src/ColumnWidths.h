// The widths of the column headers in the viewer's lists. Each column gets the share of the
// list's width that the table gives it; a column of 64-bit addresses or handles, whose cells
// are twice as long as on a 32-bit machine, grows so that its widest cell is shown whole.
#pragma once

#include <QString>

#include "CellValues.h"
#include "forms/list_view.h"

namespace viewer {

// width: the column's share times the list's width, as the window worked it out. For a column
// captioned "Load Address", "Base Addr", "Entry Point" or "Module ID", the larger of width and
// the width that the widest of its cells (rows 1 to rows of column `column` of data), as the
// list shows them, needs in list; for every other column, width unchanged. A cell that cannot be
// read counts as empty.
double FittedColumnWidth(const forms::ListView& list, const QString& caption, double width,
                         const Grid& data, LONG column, LONG rows);

}  // namespace viewer
