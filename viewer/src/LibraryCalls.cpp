#include "LibraryCalls.h"

#include <automation/holders.h>

#include "AutomationError.h"
#include "forms/error.h"

namespace viewer {
namespace {

template <class T>
T* Required(T* object) {
    if (!object)
        forms::Raise(forms::kErrObjectNotSet);
    return object;
}

}  // namespace

automation::ComPtr<_OLEPerformance> CreatePerformance() {
    automation::ComPtr<_OLEPerformance> performance;
    ClearErrorInfo();
    CheckCall(CoCreateInstance(CLSID_OLEPerformance, nullptr, CLSCTX_INPROC_SERVER,
                               IID__OLEPerformance, performance.put_void()),
              nullptr, IID__OLEPerformance);
    if (!performance)
        forms::Raise(forms::kErrObjectNotSet);
    return performance;
}

automation::ComPtr<ObjectData> Processes(_OLEPerformance* performance, LONG processId,
                                         DetailType detailType, bool formatted) {
    Required(performance);
    // By reference, as the interface has it; the library leaves them as they are.
    VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
    automation::Variant result;
    ClearErrorInfo();
    CheckCall(performance->Processes(&processId, &detailType, &flag, result.put()), performance,
              IID__OLEPerformance);
    // The result must hold an object that is a table.
    automation::Variant value;
    if (FAILED(VariantCopyInd(value.put(), result.get())))
        forms::Raise(forms::kErrObjectRequired);
    IUnknown* object = nullptr;
    if (value.vt() == VT_DISPATCH)
        object = value->pdispVal;
    else if (value.vt() == VT_UNKNOWN)
        object = value->punkVal;
    automation::ComPtr<ObjectData> table;
    if (!object || FAILED(object->QueryInterface(IID_ObjectData, table.put_void())) || !table)
        forms::Raise(forms::kErrObjectRequired);
    return table;
}

LONG DataRows(ObjectData* table) {
    LONG rows = 0;
    ClearErrorInfo();
    CheckCall(Required(table)->get_DataRows(&rows), table, IID_ObjectData);
    return rows;
}

LONG DataCols(ObjectData* table) {
    LONG cols = 0;
    ClearErrorInfo();
    CheckCall(Required(table)->get_DataCols(&cols), table, IID_ObjectData);
    return cols;
}

Grid ColumnArray(ObjectData* table) {
    Grid grid;
    ClearErrorInfo();
    CheckCall(Required(table)->get_ColumnArray(grid.Put()), table, IID_ObjectData);
    return grid;
}

Grid DataArray(ObjectData* table) {
    Grid grid;
    ClearErrorInfo();
    CheckCall(Required(table)->get_DataArray(grid.Put()), table, IID_ObjectData);
    return grid;
}

}  // namespace viewer
