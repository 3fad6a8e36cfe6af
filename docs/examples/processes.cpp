// Lists this machine's processes through Corvane twice: early bound (the vtables of
// corvane/corvane.h) and late bound (IDispatch, names looked up at run time). The library is
// found through its registration, so register it first: regsvr Corvane.so.
#include <corvane/corvane.h>

#include <automation/automation.h>
#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/utf.h>

#include <cstdio>

namespace {

// Prints the first rows of a process table: column 1 the id, column 2 the name.
void PrintRows(ObjectData* table, LONG shown) {
    LONG rows = 0;
    table->get_DataRows(&rows);
    std::printf("%ld processes\n", static_cast<long>(rows));
    for (LONG row = 1; row <= rows && row <= shown; ++row) {
        LONG idColumn = 1;
        LONG nameColumn = 2;
        automation::Variant id;
        automation::Variant name;
        if (FAILED(table->Item(&row, &idColumn, id.put())) ||
            FAILED(table->Item(&row, &nameColumn, name.put())) || name.vt() != VT_BSTR)
            continue;
        const std::u16string_view text(name->bstrVal, SysStringLen(name->bstrVal));
        std::printf("%8ld  %s\n", static_cast<long>(id->lVal),
                    automation::Utf16ToUtf8(text).c_str());
    }
}

// Early bound: Processes is a virtual function; every parameter goes by pointer.
int EarlyBound(_OLEPerformance* performance) {
    LONG processId = 0;
    DetailType type = DetailsProcesses;
    VARIANT_BOOL formatted = VARIANT_FALSE;
    automation::Variant answer;
    HRESULT hr = performance->Processes(&processId, &type, &formatted, answer.put());
    if (FAILED(hr) || answer.vt() != VT_DISPATCH) {
        std::fprintf(stderr, "Processes failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    automation::ComPtr<ObjectData> table;
    answer->pdispVal->QueryInterface(IID_ObjectData, table.put_void());
    PrintRows(table.get(), 3);
    return 0;
}

// Late bound: the method is found by name and called through Invoke, its arguments in
// reverse order, as a script host calls it. A failure describes itself in EXCEPINFO.
int LateBound(IDispatch* performance) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Processes")};
    DISPID processes = DISPID_UNKNOWN;
    HRESULT hr = performance->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &processes);
    if (FAILED(hr))
        return 1;
    VARIANTARG args[3];
    for (VARIANTARG& a : args)
        VariantInit(&a);
    args[2].vt = VT_I4;  // xlngProcessID
    args[2].lVal = 0;
    args[1].vt = VT_I4;  // xlngDetailType
    args[1].lVal = DetailsProcesses;
    args[0].vt = VT_BOOL;  // xblnFormatted
    args[0].boolVal = VARIANT_FALSE;
    DISPPARAMS params{args, nullptr, 3, 0};
    automation::Variant answer;
    EXCEPINFO info{};
    hr = performance->Invoke(processes, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                             answer.put(), &info, nullptr);
    if (FAILED(hr)) {
        const std::u16string_view what(info.bstrDescription, SysStringLen(info.bstrDescription));
        std::fprintf(stderr, "Processes failed: 0x%08X %s\n", static_cast<unsigned>(hr),
                     automation::Utf16ToUtf8(what).c_str());
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        return 1;
    }
    automation::ComPtr<ObjectData> table;
    answer->pdispVal->QueryInterface(IID_ObjectData, table.put_void());
    PrintRows(table.get(), 3);
    return 0;
}

}  // namespace

int main() {
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    int status = 1;
    {
        CLSID clsid{};
        automation::ComPtr<_OLEPerformance> early;
        automation::ComPtr<IDispatch> late;
        HRESULT hr = CLSIDFromProgID(PROGID_OLEPerformance, &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__OLEPerformance,
                                  early.put_void());
        if (SUCCEEDED(hr))
            hr = early->QueryInterface(IID_IDispatch, late.put_void());
        if (FAILED(hr)) {
            std::fprintf(stderr,
                         "Corvane.OLEPerformance cannot be created (0x%08X): is it "
                         "registered? regsvr Corvane.so\n",
                         static_cast<unsigned>(hr));
        } else {
            std::printf("early bound: ");
            status = EarlyBound(early.get());
            std::printf("late bound: ");
            status |= LateBound(late.get());
        }
    }  // every object is released before the runtime ends
    CoFreeUnusedLibraries();
    CoUninitialize();
    return status;
}
