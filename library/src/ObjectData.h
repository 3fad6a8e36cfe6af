// ObjectData: the result table of every request. A data grid (row, column) and a column grid
// (column, field: 1 caption, 2 width fraction), both SAFEARRAYs of VARIANT with lower bounds 1,
// owned by the object; everything handed out is a copy that the caller owns. The table belongs
// to the apartment of the thread that made it: its interface methods refuse every other thread.
#pragma once

#include <automation/apartment.h>
#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/dispatch.h>
#include <automation/holders.h>
#include <automation/object.h>
#include <corvane/corvane.h>

#include "Grid.h"

namespace corvane {

class ObjectData final
    : public automation::ObjectImpl<ObjectData, automation::DispatchImpl<ObjectData, ::ObjectData>,
                                    ISupportErrorInfo> {
    friend ObjectImpl;
    friend DispatchImpl;

  public:
    static automation::ComPtr<ObjectData> Create();

    // ---- The library's own calls; each raises a LibraryError ----
    void Initialize(LONG numCols, LONG numRows);
    void AddColumnItem(LONG column, LONG field, const VARIANT& value);
    void AddDataItem(LONG row, LONG column, const VARIANT& value);
    // As AddDataItem, taking `value` over instead of copying it (it is left empty): a table
    // filled from values made for it copies none of them.
    void TakeDataItem(LONG row, LONG column, automation::Variant&& value);
    // Writes a copy of the cell into *result (which must be empty).
    void Item(LONG row, LONG column, VARIANT* result) const;
    void GetDataArray(VARIANT* result) const;
    void GetColumnArray(VARIANT* result) const;
    LONG DataRows() const { return rows_; }
    LONG DataCols() const { return cols_; }

    // ---- ObjectData ----
    HRESULT STDMETHODCALLTYPE Item(LONG* xlngRow, LONG* xlngCol, VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE Initialize(LONG* xlngNumCols, LONG* xlngNumRows) override;
    HRESULT STDMETHODCALLTYPE get_DataArray(VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE get_ColumnArray(VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE get_DataRows(LONG* result) override;
    HRESULT STDMETHODCALLTYPE get_DataCols(LONG* result) override;

    // ---- ISupportErrorInfo ----
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  private:
    ObjectData() = default;
    ~ObjectData() override = default;

    // Late binding: the member that the dispatch helper found, called through the vtable method.
    HRESULT CallMember(const FUNCDESC& member, void** args);
    // The apartment check of the IDispatch methods.
    HRESULT DispatchAdmit();
    // An interface method's body, run at the boundary of this object's apartment.
    template <class Body>
    HRESULT Boundary(Body&& body);

    automation::Apartment apartment_;
    LONG rows_ = 0;
    LONG cols_ = 0;
    Grid data_;     // rows x columns
    Grid columns_;  // columns x 2
};

}  // namespace corvane
