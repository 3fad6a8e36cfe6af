// A stand-in for the library's table class ObjectData: grids given as values, read early bound
// (vtable) or late bound (IDispatch), and members that fail or lie on request.
#pragma once

#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/object.h>
#include <corvane/corvane.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_dispatch.h"
#include "fake_failure.h"

namespace corvane::testing {

// What a table holds. Rows and columns count from 1. A table of no column or no row was never
// sized, as the library's before Initialize: DataCols and DataRows 0, grids that hold no array.
struct FakeTableContent {
    LONG cols = 0;
    LONG rows = 0;
    std::vector<std::pair<automation::Variant, automation::Variant>> columns;  // caption, width
    std::map<std::pair<LONG, LONG>, automation::Variant> cells;                // (row, column)
};

class FakeTable final
    : public automation::ObjectImpl<FakeTable, FakeDispatch<FakeTable, ObjectData>,
                                    ISupportErrorInfo> {
    friend ObjectImpl;
    friend FakeDispatch;
    FakeTable();
    ~FakeTable() override;

  public:
    static automation::ComPtr<FakeTable> Create(const FakeTableContent& content);
    // captions/widths: one per column; cells: row-major, rows x captions.size().
    static automation::ComPtr<FakeTable> Create(const std::vector<automation::Variant>& captions,
                                                const std::vector<automation::Variant>& widths,
                                                const std::vector<automation::Variant>& cells,
                                                LONG rows);
    // The member named fails with `error` (names as the dispatch interface spells them).
    void FailMember(const std::u16string& name, FakeError error);
    // Lie about the row count, to check that the client refuses a grid of another shape.
    void ReportRows(LONG rows) { reportedRows_ = rows; }

    // ObjectData
    HRESULT STDMETHODCALLTYPE Item(LONG* row, LONG* col, VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE Initialize(LONG* cols, LONG* rows) override;
    HRESULT STDMETHODCALLTYPE get_DataArray(VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE get_ColumnArray(VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE get_DataRows(LONG* result) override;
    HRESULT STDMETHODCALLTYPE get_DataCols(LONG* result) override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override;
    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

  private:
    struct DestroyGrid {
        void operator()(SAFEARRAY* grid) const { SafeArrayDestroy(grid); }
    };
    using Grid = std::unique_ptr<SAFEARRAY, DestroyGrid>;

    static constexpr FakeMember kMembers[] = {
        {u"Item", corvane::DISPID_Item},           {u"Initialize", corvane::DISPID_Initialize},
        {u"DataArray", corvane::DISPID_DataArray}, {u"ColumnArray", corvane::DISPID_ColumnArray},
        {u"DataRows", corvane::DISPID_DataRows},   {u"DataCols", corvane::DISPID_DataCols},
    };

    // DataArray or ColumnArray: an array-kind value with a copy of the grid, or with no array
    // when it was never sized; the member fails instead when it is made to.
    HRESULT ReadGrid(const std::u16string& member, const Grid& grid, VARIANT* result);

    Grid columns_;
    Grid data_;
    LONG rows_ = 0;
    LONG cols_ = 0;
    std::optional<LONG> reportedRows_;
    std::u16string failing_;
    FakeError error_;
};

// Cell values, made as the runtime's Variant makes them.
inline constexpr auto I2 = &automation::Variant::I2;
inline constexpr auto I4 = &automation::Variant::I4;
inline constexpr auto I8 = &automation::Variant::I8;
inline constexpr auto R8 = &automation::Variant::R8;
inline constexpr auto Text = &automation::Variant::Text;
inline automation::Variant Empty() {
    return {};
}

}  // namespace corvane::testing
