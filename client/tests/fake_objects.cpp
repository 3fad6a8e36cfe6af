#include "fake_objects.h"

#include <cstring>

namespace corvane::client::testing {

namespace {

// Records the error as the thread's error info and returns its number, as a failing member of
// the library does at its vtable.
HRESULT Raise(const FakeError& error) {
    automation::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        std::u16string source = error.source;
        std::u16string description = error.description;
        create->SetSource(source.data());
        create->SetDescription(description.data());
        automation::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(info)))
            SetErrorInfo(0, info.get());
    }
    return error.number;
}

// Invoke's side of a failed member: the error info becomes EXCEPINFO.
HRESULT ToException(HRESULT hr, EXCEPINFO* info) {
    if (SUCCEEDED(hr))
        return hr;
    automation::ComPtr<IErrorInfo> error;
    if (info) {
        *info = EXCEPINFO{};
        info->scode = hr;
        if (GetErrorInfo(0, error.put()) == S_OK && error) {
            error->GetSource(&info->bstrSource);
            error->GetDescription(&info->bstrDescription);
        }
    }
    return DISP_E_EXCEPTION;
}

SAFEARRAY* Grid(ULONG first, ULONG second) {
    SAFEARRAYBOUND bounds[2] = {{first, 1}, {second, 1}};
    return SafeArrayCreate(VT_VARIANT, 2, bounds);
}

void Put(SAFEARRAY* grid, LONG first, LONG second, const automation::Variant& value) {
    LONG index[2] = {first, second};
    SafeArrayPutElement(grid, index, const_cast<VARIANT*>(value.get()));
}

HRESULT CopyGrid(SAFEARRAY* grid, VARIANT* result) {
    VariantInit(result);
    SAFEARRAY* copy = nullptr;
    if (grid) {
        HRESULT hr = SafeArrayCopy(grid, &copy);
        if (FAILED(hr))
            return hr;
    }
    result->vt = VT_ARRAY | VT_VARIANT;
    result->parray = copy;
    return S_OK;
}

struct Name {
    const char16_t* name;
    DISPID id;
};

constexpr Name kTableNames[] = {
    {u"Item", corvane::DISPID_Item},           {u"Initialize", corvane::DISPID_Initialize},
    {u"DataArray", corvane::DISPID_DataArray}, {u"ColumnArray", corvane::DISPID_ColumnArray},
    {u"DataRows", corvane::DISPID_DataRows},   {u"DataCols", corvane::DISPID_DataCols},
};

bool SameName(const char16_t* a, const char16_t* b) {
    for (; *a && *b; ++a, ++b) {
        char16_t x = *a >= u'A' && *a <= u'Z' ? *a + 32 : *a;
        char16_t y = *b >= u'A' && *b <= u'Z' ? *b + 32 : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

template <std::size_t N>
HRESULT LookUp(const Name (&table)[N], LPOLESTR* names, UINT count, DISPID* ids) {
    if (count != 1)
        return DISP_E_UNKNOWNNAME;
    for (const Name& n : table) {
        if (SameName(n.name, names[0])) {
            ids[0] = n.id;
            return S_OK;
        }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

}  // namespace

automation::Variant I2(SHORT v) {
    return automation::Variant::I2(v);
}
automation::Variant I4(LONG v) {
    return automation::Variant::I4(v);
}
automation::Variant I8(LONGLONG v) {
    return automation::Variant::I8(v);
}
automation::Variant R8(double v) {
    return automation::Variant::R8(v);
}
automation::Variant Text(std::u16string_view v) {
    return automation::Variant::Text(v);
}
automation::Variant Empty() {
    return automation::Variant();
}

// ---- FakeTable -------------------------------------------------------------------------------

FakeTable::~FakeTable() {
    SafeArrayDestroy(columns_);
    SafeArrayDestroy(data_);
}

automation::ComPtr<FakeTable> FakeTable::Create(const std::vector<automation::Variant>& captions,
                                                const std::vector<automation::Variant>& widths,
                                                const std::vector<automation::Variant>& cells,
                                                LONG rows) {
    automation::ComPtr<FakeTable> t = Adopt(new FakeTable);
    t->cols_ = static_cast<LONG>(captions.size());
    t->rows_ = rows;
    t->columns_ = Grid(static_cast<ULONG>(t->cols_), 2);
    t->data_ = Grid(static_cast<ULONG>(rows), static_cast<ULONG>(t->cols_));
    for (LONG c = 0; c < t->cols_; ++c) {
        Put(t->columns_, c + 1, 1, captions[c]);
        Put(t->columns_, c + 1, 2, widths[c]);
    }
    for (LONG r = 0; r < rows; ++r) {
        for (LONG c = 0; c < t->cols_; ++c)
            Put(t->data_, r + 1, c + 1, cells[r * t->cols_ + c]);
    }
    return t;
}

void FakeTable::FailMember(const std::u16string& name, FakeError error) {
    failing_ = name;
    error_ = std::move(error);
}

HRESULT FakeTable::Fails(const std::u16string& name) {
    return failing_ == name ? Raise(error_) : S_OK;
}

HRESULT FakeTable::Item(LONG* row, LONG* col, VARIANT* result) {
    LONG index[2] = {*row, *col};
    VariantInit(result);
    return SafeArrayGetElement(data_, index, result);
}
HRESULT FakeTable::Initialize(LONG*, LONG*) {
    return E_NOTIMPL;
}
HRESULT FakeTable::get_DataArray(VARIANT* result) {
    if (HRESULT hr = Fails(u"DataArray"); FAILED(hr))
        return hr;
    return CopyGrid(data_, result);
}
HRESULT FakeTable::get_ColumnArray(VARIANT* result) {
    if (HRESULT hr = Fails(u"ColumnArray"); FAILED(hr))
        return hr;
    return CopyGrid(columns_, result);
}
HRESULT FakeTable::get_DataRows(LONG* result) {
    *result = reportedRows_.value_or(rows_);
    return S_OK;
}
HRESULT FakeTable::get_DataCols(LONG* result) {
    *result = cols_;
    return S_OK;
}
HRESULT FakeTable::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}
HRESULT FakeTable::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}
HRESULT FakeTable::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return LookUp(kTableNames, names, count, ids);
}
HRESULT FakeTable::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* info, UINT*) {
    if (!(flags & DISPATCH_PROPERTYGET) || !params || params->cArgs != 0 || !result) {
        return DISP_E_MEMBERNOTFOUND;
    }
    VariantInit(result);
    switch (id) {
        case corvane::DISPID_DataRows:
            result->vt = VT_I4;
            return get_DataRows(&result->lVal);
        case corvane::DISPID_DataCols:
            result->vt = VT_I4;
            return get_DataCols(&result->lVal);
        case corvane::DISPID_DataArray:
            return ToException(get_DataArray(result), info);
        case corvane::DISPID_ColumnArray:
            return ToException(get_ColumnArray(result), info);
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}
HRESULT FakeTable::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IID_ObjectData ? S_OK : S_FALSE;
}

// ---- FakePerformance -------------------------------------------------------------------------

automation::ComPtr<FakePerformance> FakePerformance::Create(automation::ComPtr<FakeTable> table) {
    automation::ComPtr<FakePerformance> p = Adopt(new FakePerformance);
    p->table_ = std::move(table);
    return p;
}

HRESULT FakePerformance::Processes(LONG* processId, DetailType* detailType, VARIANT_BOOL* formatted,
                                   VARIANT* result) {
    lastProcessId = *processId;
    lastDetailType = *detailType;
    lastFormatted = *formatted;
    VariantInit(result);
    if (error_)
        return Raise(*error_);
    result->vt = VT_DISPATCH;
    result->pdispVal = automation::ComPtr<ObjectData>(table_.get()).forget();
    return S_OK;
}
HRESULT FakePerformance::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}
HRESULT FakePerformance::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}
HRESULT FakePerformance::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    static constexpr Name kNames[] = {{u"Processes", corvane::DISPID_Processes}};
    return LookUp(kNames, names, count, ids);
}
HRESULT FakePerformance::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO* info, UINT*) {
    if (id != corvane::DISPID_Processes || !(flags & DISPATCH_METHOD) || !params) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (params->cArgs != 3)
        return DISP_E_BADPARAMCOUNT;
    // Reverse order; the client passes each argument by reference with its declared type.
    VARIANTARG* a = params->rgvarg;
    if (a[2].vt != (VT_I4 | VT_BYREF) || a[1].vt != (VT_I4 | VT_BYREF) ||
        a[0].vt != (VT_BOOL | VT_BYREF)) {
        return DISP_E_TYPEMISMATCH;
    }
    auto type = static_cast<DetailType>(*a[1].plVal);
    automation::Variant answer;
    HRESULT hr = Processes(a[2].plVal, &type, a[0].pboolVal, answer.put());
    if (FAILED(hr))
        return ToException(hr, info);
    return result ? VariantCopy(result, answer.get()) : S_OK;
}
HRESULT FakePerformance::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == IID__OLEPerformance ? S_OK : S_FALSE;
}

}  // namespace corvane::client::testing
