// The two ways of driving OLEPerformance: late bound (IDispatch, names looked up at run time)
// and early bound (the vtables of corvane/corvane.h). Both answer the same Table and the same
// Failure for the same request.
#pragma once

#include <memory>

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/holders.h>

#include "table.h"

namespace corvane::client {

enum class Binding { Late, Early };

class Client {
  public:
    virtual ~Client() = default;
    // Processes(process id, detail type, formatted), then the answered table read through
    // DataRows, DataCols, ColumnArray and DataArray. A failed call throws CallFailed.
    virtual Table Processes(LONG processId, LONG detailType, bool formatted) = 0;
    // The type library that describes the object, through its type information.
    virtual automation::ComPtr<ITypeLib> ContainingTypeLib() = 0;
};

// Creates "Corvane.OLEPerformance" through the registration (the runtime must be started) and
// a client of the given binding on it.
std::unique_ptr<Client> CreateClient(Binding binding);

// A client over an object that the caller already holds (tests use a fake).
std::unique_ptr<Client> MakeLateClient(automation::ComPtr<IDispatch> performance);
std::unique_ptr<Client> MakeEarlyClient(automation::ComPtr<IUnknown> performance);

// Reads one table object, late bound or early bound.
Table ReadTableLate(IDispatch* table);
Table ReadTableEarly(IUnknown* table);

// Processes(process id, detail type, formatted) on `performance`, late bound: the table object
// it answers. A failed call, or an answer without a table, throws CallFailed.
automation::ComPtr<IDispatch> ProcessesLate(IDispatch* performance, LONG processId, LONG detailType,
                                            bool formatted);

// One table object's DataRows, DataCols, ColumnArray and DataArray, as its properties give them
// (GridView reads them). Filled in place: a Variant is copied, not moved.
struct Grids {
    LONG rows = 0;
    LONG cols = 0;
    automation::Variant columns;
    automation::Variant data;
};
void ReadGridsLate(IDispatch* table, Grids& grids);

// The type library of an object through IDispatch::GetTypeInfo and GetContainingTypeLib.
automation::ComPtr<ITypeLib> TypeLibOf(IDispatch* object, REFIID iid);

}  // namespace corvane::client
