// Late binding: names are looked up with GetIDsOfNames and every call, the table's properties
// included, goes through IDispatch::Invoke; a failure's source and description come from
// EXCEPINFO.
#include <corvane/corvane.h>

#include <automation/holders.h>
#include <automation/utf.h>

#include "client.h"
#include "failure.h"
#include "grid.h"

namespace corvane::client {

namespace {

DISPID IdOf(IDispatch* object, const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        throw CallFailed(Failure{hr, automation::Utf16ToUtf8(name), StandardDescription(hr)});
    return id;
}

// Invoke with EXCEPINFO freed on every way out; a failure becomes CallFailed.
void Call(IDispatch* object, DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result,
          const char16_t* name) {
    EXCEPINFO info{};
    UINT argError = 0;
    HRESULT hr =
        object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, &argError);
    if (FAILED(hr))
        throw CallFailed(FailureFromInvoke(hr, info, automation::Utf16ToUtf8(name)));
    // A callee may fill EXCEPINFO even when it succeeds; what it gave is ours to free.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
}

void Get(IDispatch* object, const char16_t* name, automation::Variant& value) {
    DISPID id = IdOf(object, name);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Call(object, id, DISPATCH_PROPERTYGET, none, value.put(), name);
}

LONG GetCount(IDispatch* object, const char16_t* name) {
    automation::Variant value;
    Get(object, name, value);
    automation::Variant count;
    HRESULT hr = VariantChangeType(count.put(), value.get(), 0, VT_I4);
    if (FAILED(hr))
        throw CallFailed(Failure{hr, automation::Utf16ToUtf8(name), StandardDescription(hr)});
    return count->lVal;
}

automation::ComPtr<IDispatch> CallProcesses(IDispatch* performance, DISPID processes,
                                            LONG processId, LONG detailType, bool formatted) {
    LONG id = processId;
    LONG type = detailType;
    VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
    // Arguments in reverse order, each by reference as the member declares it.
    VARIANTARG args[3];
    for (VARIANTARG& a : args)
        VariantInit(&a);
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &flag;
    args[1].vt = VT_I4 | VT_BYREF;
    args[1].plVal = &type;
    args[2].vt = VT_I4 | VT_BYREF;
    args[2].plVal = &id;
    DISPPARAMS params{args, nullptr, 3, 0};
    automation::Variant answer;
    Call(performance, processes, DISPATCH_METHOD, params, answer.put(), u"Processes");
    if (answer.vt() != VT_DISPATCH || !answer->pdispVal) {
        throw CallFailed(Failure{E_UNEXPECTED, "Processes", "The answer holds no table"});
    }
    return automation::ComPtr<IDispatch>(answer->pdispVal);
}

class LateClient final : public Client {
  public:
    explicit LateClient(automation::ComPtr<IDispatch> performance)
        : performance_(std::move(performance)),
          processes_(IdOf(performance_.get(), u"Processes")) {}

    Table Processes(LONG processId, LONG detailType, bool formatted) override {
        return ReadTableLate(
            CallProcesses(performance_.get(), processes_, processId, detailType, formatted).get());
    }

    automation::ComPtr<ITypeLib> ContainingTypeLib() override {
        return TypeLibOf(performance_.get(), IID__OLEPerformance);
    }

  private:
    automation::ComPtr<IDispatch> performance_;
    DISPID processes_;
};

}  // namespace

void ReadGridsLate(IDispatch* table, Grids& grids) {
    grids.rows = GetCount(table, u"DataRows");
    grids.cols = GetCount(table, u"DataCols");
    Get(table, u"ColumnArray", grids.columns);
    Get(table, u"DataArray", grids.data);
}

Table ReadTableLate(IDispatch* table) {
    Grids grids;
    ReadGridsLate(table, grids);
    return TableFromGrids(grids.rows, grids.cols, *grids.columns, *grids.data);
}

automation::ComPtr<IDispatch> ProcessesLate(IDispatch* performance, LONG processId, LONG detailType,
                                            bool formatted) {
    return CallProcesses(performance, IdOf(performance, u"Processes"), processId, detailType,
                         formatted);
}

std::unique_ptr<Client> MakeLateClient(automation::ComPtr<IDispatch> performance) {
    return std::make_unique<LateClient>(std::move(performance));
}

automation::ComPtr<ITypeLib> TypeLibOf(IDispatch* object, REFIID iid) {
    automation::ComPtr<ITypeInfo> info;
    HRESULT hr = object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put());
    if (FAILED(hr) || !info) {
        if (!FAILED(hr))
            hr = E_NOTIMPL;
        throw CallFailed(FailureFromErrorInfo(hr, object, iid, "GetTypeInfo"));
    }
    automation::ComPtr<ITypeLib> library;
    UINT index = 0;
    hr = info->GetContainingTypeLib(library.put(), &index);
    if (FAILED(hr) || !library) {
        if (!FAILED(hr))
            hr = E_UNEXPECTED;
        throw CallFailed(Failure{hr, "GetContainingTypeLib", StandardDescription(hr)});
    }
    return library;
}

}  // namespace corvane::client
