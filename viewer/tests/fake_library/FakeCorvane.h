// The control surface of the fake library module (FakeCorvane.so), which tests register in a
// temporary store under the real library's class identifier. Its OLEPerformance records every
// Processes call and answers scripted tables (or built-in ones when nothing is scripted).
// The test reaches these functions through dlopen/dlsym of the same module file; see
// FakeLibrary.h.
#pragma once

#include <automation/types.h>

extern "C" {

// Forgets every script and every recorded call.
AUTOMATION_EXPORT void FakeCorvane_Reset();

// Scripts the answer to Processes(processId, detailType): processId -1 answers any id. The
// latest script for a pair wins. Cols or rows below 1 answer a table that was never sized
// (DataCols and DataRows 0, grids that hold no array).
AUTOMATION_EXPORT void FakeCorvane_Table(LONG detailType, LONG processId, LONG cols, LONG rows);
// Fill the table scripted last.
AUTOMATION_EXPORT void FakeCorvane_Column(LONG col, LPCOLESTR caption, DOUBLE width);
AUTOMATION_EXPORT void FakeCorvane_CellI4(LONG row, LONG col, LONG value);
AUTOMATION_EXPORT void FakeCorvane_CellText(LONG row, LONG col, LPCOLESTR value);
// Scripts a failure: the call returns hr with this source and description as its error
// information.
AUTOMATION_EXPORT void FakeCorvane_Fail(LONG detailType, LONG processId, HRESULT hr,
                                        LPCOLESTR source, LPCOLESTR description);
// Scripts a success whose result holds no table (Empty).
AUTOMATION_EXPORT void FakeCorvane_NoTable(LONG detailType, LONG processId);

// The calls made so far, in order.
AUTOMATION_EXPORT LONG FakeCorvane_CallCount();
AUTOMATION_EXPORT void FakeCorvane_GetCall(LONG index, LONG* processId, LONG* detailType,
                                           VARIANT_BOOL* formatted);
// Performance objects and tables of the module still alive.
AUTOMATION_EXPORT LONG FakeCorvane_LiveObjects();
}
