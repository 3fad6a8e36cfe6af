#include "fake_table.h"

#include <algorithm>

#include "fake_live_objects.h"

namespace corvane::testing {

namespace {

SAFEARRAY* NewGrid(LONG first, LONG second) {
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(first), 1}, {static_cast<ULONG>(second), 1}};
    return SafeArrayCreate(VT_VARIANT, 2, bounds);
}

// A cell outside the grid is left out.
void Put(SAFEARRAY* grid, LONG first, LONG second, const automation::Variant& value) {
    LONG index[2] = {first, second};
    SafeArrayPutElement(grid, index, const_cast<VARIANT*>(value.get()));
}

}  // namespace

FakeTable::FakeTable() {
    ++FakeLiveObjects();
}

FakeTable::~FakeTable() {
    --FakeLiveObjects();
}

automation::ComPtr<FakeTable> FakeTable::Create(const FakeTableContent& content) {
    automation::ComPtr<FakeTable> t = Adopt(new FakeTable);
    if (content.cols < 1 || content.rows < 1)
        return t;
    t->cols_ = content.cols;
    t->rows_ = content.rows;
    t->columns_.reset(NewGrid(t->cols_, 2));
    t->data_.reset(NewGrid(t->rows_, t->cols_));
    const LONG described = std::min(t->cols_, static_cast<LONG>(content.columns.size()));
    for (LONG c = 1; c <= described; ++c) {
        Put(t->columns_.get(), c, 1, content.columns[c - 1].first);
        Put(t->columns_.get(), c, 2, content.columns[c - 1].second);
    }
    for (const auto& [where, value] : content.cells)
        Put(t->data_.get(), where.first, where.second, value);
    return t;
}

automation::ComPtr<FakeTable> FakeTable::Create(const std::vector<automation::Variant>& captions,
                                                const std::vector<automation::Variant>& widths,
                                                const std::vector<automation::Variant>& cells,
                                                LONG rows) {
    FakeTableContent content;
    content.cols = static_cast<LONG>(captions.size());
    content.rows = rows;
    for (std::size_t c = 0; c < captions.size(); ++c)
        content.columns.emplace_back(captions[c], c < widths.size() ? widths[c] : Empty());
    for (std::size_t i = 0; i < cells.size() && !captions.empty(); ++i) {
        const auto row = static_cast<LONG>(i / captions.size());
        const auto col = static_cast<LONG>(i % captions.size());
        content.cells[{row + 1, col + 1}] = cells[i];
    }
    return Create(content);
}

void FakeTable::FailMember(const std::u16string& name, FakeError error) {
    failing_ = name;
    error_ = std::move(error);
}

HRESULT FakeTable::ReadGrid(const std::u16string& member, const Grid& grid, VARIANT* result) {
    if (!result)
        return E_POINTER;
    if (failing_ == member)
        return RaiseFake(error_, IID_ObjectData);
    VariantInit(result);
    SAFEARRAY* copy = nullptr;
    if (grid) {
        HRESULT hr = SafeArrayCopy(grid.get(), &copy);
        if (FAILED(hr))
            return hr;
    }
    result->vt = VT_ARRAY | VT_VARIANT;
    result->parray = copy;
    return S_OK;
}

HRESULT FakeTable::Item(LONG* row, LONG* col, VARIANT* result) {
    if (!row || !col || !result || !data_)
        return E_INVALIDARG;
    LONG index[2] = {*row, *col};
    VariantInit(result);
    return SafeArrayGetElement(data_.get(), index, result);
}
HRESULT FakeTable::Initialize(LONG*, LONG*) {
    return E_NOTIMPL;
}
HRESULT FakeTable::get_DataArray(VARIANT* result) {
    return ReadGrid(u"DataArray", data_, result);
}
HRESULT FakeTable::get_ColumnArray(VARIANT* result) {
    return ReadGrid(u"ColumnArray", columns_, result);
}
HRESULT FakeTable::get_DataRows(LONG* result) {
    if (!result)
        return E_POINTER;
    *result = reportedRows_.value_or(rows_);
    return S_OK;
}
HRESULT FakeTable::get_DataCols(LONG* result) {
    if (!result)
        return E_POINTER;
    *result = cols_;
    return S_OK;
}
HRESULT FakeTable::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* info, UINT*) {
    if (!(flags & DISPATCH_PROPERTYGET) || !params || params->cArgs != 0 || !result)
        return DISP_E_MEMBERNOTFOUND;
    VariantInit(result);
    switch (id) {
        case corvane::DISPID_DataRows:
            result->vt = VT_I4;
            return get_DataRows(&result->lVal);
        case corvane::DISPID_DataCols:
            result->vt = VT_I4;
            return get_DataCols(&result->lVal);
        case corvane::DISPID_DataArray:
            return AsException(get_DataArray(result), info);
        case corvane::DISPID_ColumnArray:
            return AsException(get_ColumnArray(result), info);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}
HRESULT FakeTable::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IID_ObjectData ? S_OK : S_FALSE;
}

}  // namespace corvane::testing
