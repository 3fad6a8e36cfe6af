#include "TestSupport.h"

#include <cstdio>

namespace corvane_test {

std::string Utf8(std::u16string_view text) {
    return automation::Utf16ToUtf8(text);
}

std::u16string Utf16(std::string_view text) {
    return automation::Utf8ToUtf16(text);
}

std::string Describe(const VARIANT& v) {
    char buf[64];
    switch (v.vt) {
        case VT_EMPTY:
            return "EMPTY";
        case VT_I2:
            return "I2:" + std::to_string(v.iVal);
        case VT_I4:
            return "I4:" + std::to_string(v.lVal);
        case VT_I8:
            return "I8:" + std::to_string(v.llVal);
        case VT_R8:
            std::snprintf(buf, sizeof buf, "R8:%.15g", v.dblVal);
            return buf;
        case VT_BOOL:
            return "BOOL:" + std::to_string(v.boolVal);
        case VT_BSTR:
            return "BSTR:" + Utf8(v.bstrVal
                                      ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))
                                      : std::u16string_view());
        case VT_DISPATCH:
            return "DISPATCH";
        case VT_ARRAY | VT_VARIANT:
            return v.parray ? "ARRAY" : "ARRAY(no array)";
        default:
            return "VT:" + std::to_string(v.vt);
    }
}

Strings Snapshot::Column(LONG c) const {
    Strings out;
    for (const Strings& row : data)
        out.push_back(row.at(static_cast<std::size_t>(c - 1)));
    return out;
}

namespace {

std::vector<Strings> ReadGrid(const VARIANT& grid) {
    std::vector<Strings> out;
    if (grid.vt != (VT_ARRAY | VT_VARIANT) || !grid.parray)
        return out;
    LONG lo1 = 0, hi1 = -1, lo2 = 0, hi2 = -1;
    SafeArrayGetLBound(grid.parray, 1, &lo1);
    SafeArrayGetUBound(grid.parray, 1, &hi1);
    SafeArrayGetLBound(grid.parray, 2, &lo2);
    SafeArrayGetUBound(grid.parray, 2, &hi2);
    for (LONG i = lo1; i <= hi1; ++i) {
        Strings row;
        for (LONG j = lo2; j <= hi2; ++j) {
            LONG index[2] = {i, j};
            automation::Variant cell;
            SafeArrayGetElement(grid.parray, index, cell.get());
            row.push_back(Describe(*cell.get()));
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace

Snapshot Read(::ObjectData* table) {
    Snapshot s;
    if (!table)
        return s;
    table->get_DataRows(&s.rows);
    table->get_DataCols(&s.cols);
    automation::Variant data, columns;
    table->get_DataArray(data.put());
    table->get_ColumnArray(columns.put());
    s.data = ReadGrid(*data.get());
    s.columns = ReadGrid(*columns.get());
    return s;
}

automation::ComPtr<::ObjectData> TableOf(const VARIANT& result) {
    automation::ComPtr<::ObjectData> table;
    if (result.vt == VT_DISPATCH && result.pdispVal) {
        result.pdispVal->QueryInterface(IID_ObjectData, table.put_void());
    }
    return table;
}

CallError TakeError(HRESULT hr) {
    CallError e;
    e.hr = hr;
    automation::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        e.hasInfo = true;
        info->GetGUID(&e.guid);
        automation::Bstr source, description;
        info->GetSource(source.put());
        info->GetDescription(description.put());
        e.source = Utf8(source.view());
        e.description = Utf8(description.view());
    }
    return e;
}

TemporaryStore::TemporaryStore()
    : registry_(dir_ / "registry"),
      registryVariable_("AUTOMATION_REGISTRY", registry_),
      home_("HOME", dir_.path()),
      dataHome_("XDG_DATA_HOME", dir_ / "data") {}

}  // namespace corvane_test
