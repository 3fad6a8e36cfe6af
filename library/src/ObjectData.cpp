#include "ObjectData.h"

#include <automation/holders.h>

#include "Boundary.h"
#include "basErrorHandling.h"

namespace corvane {

namespace {

constexpr char16_t kSourceClass[] = u"Corvane.ObjectData";
constexpr char16_t kSourceItem[] = u"Corvane.ObjectData:Item";
constexpr char16_t kSourceInitialize[] = u"Corvane.ObjectData:Initialize";
constexpr char16_t kSourceAddColumnItem[] = u"Corvane.ObjectData:AddColumnItem";
constexpr char16_t kSourceAddDataItem[] = u"Corvane.ObjectData:AddDataItem";
constexpr char16_t kSourceGetDataArray[] = u"Corvane.ObjectData:GetDataArray";
constexpr char16_t kSourceGetColumnArray[] = u"Corvane.ObjectData:GetColumnArray";

// Fields of the column grid.
constexpr LONG kFieldCount = 2;

[[noreturn]] void RaiseSubscript() {
    RaisePlatformError(kErrSubscript, PlatformErrorText(kErrSubscript));
}

// A value copy that failed: out of memory is the one way it can fail for the values a grid
// holds.
void CheckCopy(HRESULT hr) {
    if (SUCCEEDED(hr))
        return;
    const LONG number = hr == E_OUTOFMEMORY ? kErrOutOfMemory : kErrInternal;
    RaisePlatformError(number, PlatformErrorText(number));
}

// Stores a copy of value in cell; a value passed by reference is stored as what it refers to.
// The cell changes only when the copy succeeded.
void Store(VARIANT* cell, const VARIANT& value) {
    automation::Variant copy;
    CheckCopy(VariantCopyInd(copy.get(), &value));
    VariantClear(cell);
    *cell = *copy.get();
    VariantInit(copy.get());  // the cell owns the value now
}

}  // namespace

automation::ComPtr<ObjectData> ObjectData::Create() {
    return Adopt(new ObjectData);
}

// ---- The library's own calls ------------------------------------------------------------------

void ObjectData::Initialize(LONG numCols, LONG numRows) {
    if (numCols < 1) {
        RaiseError(kErrNoColumns, kSourceInitialize, GetErrorText(kErrNoColumns));
    }
    if (numRows < 1)
        RaiseError(kErrNoRows, kSourceInitialize, GetErrorText(kErrNoRows));
    try {
        cols_ = numCols;
        rows_ = numRows;
        // Nothing of the previous table survives, even when the sizes do not change. After a
        // failed allocation neither grid exists, and every access reports the missing grid.
        data_ = Grid();
        columns_ = Grid();
        Grid data = Grid::Create(numRows, numCols);
        Grid columns = Grid::Create(numCols, kFieldCount);
        data_ = std::move(data);
        columns_ = std::move(columns);
    } catch (...) {
        PassOn(kSourceInitialize);
    }
}

void ObjectData::AddColumnItem(LONG column, LONG field, const VARIANT& value) {
    try {
        VARIANT* cell = columns_.Cell(column, field);
        if (!cell)
            RaiseSubscript();
        Store(cell, value);
    } catch (...) {
        PassOn(kSourceAddColumnItem);
    }
}

void ObjectData::AddDataItem(LONG row, LONG column, const VARIANT& value) {
    try {
        VARIANT* cell = data_.Cell(row, column);
        if (!cell)
            RaiseSubscript();
        Store(cell, value);
    } catch (...) {
        PassOn(kSourceAddDataItem);
    }
}

void ObjectData::TakeDataItem(LONG row, LONG column, automation::Variant&& value) {
    try {
        VARIANT* cell = data_.Cell(row, column);
        if (!cell)
            RaiseSubscript();
        if ((value.get()->vt & VT_BYREF) != 0) {
            Store(cell, *value.get());  // what it refers to is copied, as AddDataItem copies it
            return;
        }
        VariantClear(cell);
        *cell = *value.get();
        VariantInit(value.get());  // the cell owns the value now
    } catch (...) {
        PassOn(kSourceAddDataItem);
    }
}

void ObjectData::Item(LONG row, LONG column, VARIANT* result) const {
    try {
        const VARIANT* cell = data_.Cell(row, column);
        if (!cell)
            RaiseSubscript();
        VariantInit(result);
        CheckCopy(VariantCopy(result, cell));
    } catch (...) {
        PassOn(kSourceItem);
    }
}

void ObjectData::GetDataArray(VARIANT* result) const {
    try {
        data_.CopyTo(result);
    } catch (...) {
        PassOn(kSourceGetDataArray);
    }
}

void ObjectData::GetColumnArray(VARIANT* result) const {
    try {
        columns_.CopyTo(result);
    } catch (...) {
        PassOn(kSourceGetColumnArray);
    }
}

// ---- ObjectData ---------------------------------------------------------------------------------

// Every method first refuses a caller of another thread (see AtBoundary).
template <class Body>
HRESULT ObjectData::Boundary(Body&& body) {
    return AtBoundary(apartment_, IID_ObjectData, kSourceClass, std::forward<Body>(body));
}

HRESULT ObjectData::Item(LONG* xlngRow, LONG* xlngCol, VARIANT* result) {
    return Boundary([&] {
        if (!result)
            return E_POINTER;
        VariantInit(result);
        if (!xlngRow || !xlngCol)
            return E_POINTER;
        Item(*xlngRow, *xlngCol, result);
        return S_OK;
    });
}

HRESULT ObjectData::Initialize(LONG* xlngNumCols, LONG* xlngNumRows) {
    return Boundary([&] {
        if (!xlngNumCols || !xlngNumRows)
            return E_POINTER;
        Initialize(*xlngNumCols, *xlngNumRows);
        return S_OK;
    });
}

HRESULT ObjectData::get_DataArray(VARIANT* result) {
    return Boundary([&] {
        if (!result)
            return E_POINTER;
        VariantInit(result);
        GetDataArray(result);
        return S_OK;
    });
}

HRESULT ObjectData::get_ColumnArray(VARIANT* result) {
    return Boundary([&] {
        if (!result)
            return E_POINTER;
        VariantInit(result);
        GetColumnArray(result);
        return S_OK;
    });
}

HRESULT ObjectData::get_DataRows(LONG* result) {
    return Boundary([&] {
        if (!result)
            return E_POINTER;
        *result = rows_;
        return S_OK;
    });
}

HRESULT ObjectData::get_DataCols(LONG* result) {
    return Boundary([&] {
        if (!result)
            return E_POINTER;
        *result = cols_;
        return S_OK;
    });
}

// ---- IDispatch ----------------------------------------------------------------------------------

HRESULT ObjectData::DispatchAdmit() {
    return CheckApartment(apartment_, IID_ObjectData, kSourceClass);
}

HRESULT ObjectData::CallMember(const FUNCDESC& member, void** args) {
    using automation::DispatchArg;
    switch (member.memid) {
        case DISPID_Item:
            return Item(DispatchArg<LONG>(args, 0), DispatchArg<LONG>(args, 1),
                        DispatchArg<VARIANT>(args, 2));
        case DISPID_Initialize:
            return Initialize(DispatchArg<LONG>(args, 0), DispatchArg<LONG>(args, 1));
        case DISPID_DataArray:
            return get_DataArray(DispatchArg<VARIANT>(args, 0));
        case DISPID_ColumnArray:
            return get_ColumnArray(DispatchArg<VARIANT>(args, 0));
        case DISPID_DataRows:
            return get_DataRows(DispatchArg<LONG>(args, 0));
        case DISPID_DataCols:
            return get_DataCols(DispatchArg<LONG>(args, 0));
    }
    return DISP_E_MEMBERNOTFOUND;
}

// ---- ISupportErrorInfo ------------------------------------------------------------------------

// Answers any thread, like IUnknown: it changes nothing, and a caller refused for its thread
// asks it before it reads the error info of the refusal.
HRESULT ObjectData::InterfaceSupportsErrorInfo(REFIID riid) {
    return riid == IID_ObjectData ? S_OK : S_FALSE;
}

}  // namespace corvane
