// The viewer's calls into the library, early bound through _OLEPerformance and ObjectData.
// A failed call throws forms::RuntimeError with the number, source and description that the
// library gave (see AutomationError.h); a call on an object that is not there (it was never
// created, or it is released) is refused with error 91.
#pragma once

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <corvane/corvane.h>

#include "CellValues.h"

namespace viewer {

// A new OLEPerformance object, created through its registration.
automation::ComPtr<_OLEPerformance> CreatePerformance();

// Processes(process id, detail type, formatted); the table that it returns. A result that
// holds no table is refused with error 424.
automation::ComPtr<ObjectData> Processes(_OLEPerformance* performance, LONG processId,
                                         DetailType detailType, bool formatted);

LONG DataRows(ObjectData* table);
LONG DataCols(ObjectData* table);
// Copies of the grids; the Grid owns them.
Grid ColumnArray(ObjectData* table);
Grid DataArray(ObjectData* table);

}  // namespace viewer
