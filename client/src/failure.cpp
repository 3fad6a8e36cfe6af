#include "failure.h"

#include <cstdio>
#include <utility>

#include <automation/com_ptr.h>
#include <automation/holders.h>
#include <automation/utf.h>
#include <text/shown.h>

namespace corvane::client {

CallFailed::CallFailed(Failure failure)
    : std::runtime_error(failure.description), failure_(std::move(failure)) {}

std::string FailureText(const Failure& failure) {
    char number[64];
    std::snprintf(number, sizeof number, "%d (0x%08X)", static_cast<int>(failure.number),
                  static_cast<unsigned>(failure.number));
    // The line must stay one line whatever the texts hold, and no control of theirs may reach
    // the terminal: they come from the library, or from whatever module answered instead.
    std::string description = failure.description;
    for (char& c : description) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return "error " + std::string(number) + " in " + text::ShownInMessage(failure.source) + ": " +
           text::ShownInMessage(description);
}

std::string StandardDescription(HRESULT number) {
    struct Entry {
        HRESULT number;
        const char* text;
    };
    static constexpr Entry kTexts[] = {
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_ACCESSDENIED, "General access denied error"},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation"},
        {E_INVALIDARG, "One or more arguments are invalid"},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation"},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
        {REGDB_E_READREGDB, "Could not read key from registry"},
        {REGDB_E_WRITEREGDB, "Could not write key to registry"},
        {REGDB_E_KEYMISSING, "Could not find the key in the registry"},
        {REGDB_E_INVALIDVALUE, "Invalid value for registry"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {CO_E_NOTINITIALIZED, "CoInitialize has not been called"},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {CO_E_DLLNOTFOUND, "DLL for class not found"},
        {CO_E_ERRORINDLL, "Error in the DLL"},
        {DISP_E_UNKNOWNINTERFACE, "Unknown interface"},
        {DISP_E_MEMBERNOTFOUND, "Member not found"},
        {DISP_E_PARAMNOTFOUND, "Parameter not found"},
        {DISP_E_TYPEMISMATCH, "Type mismatch"},
        {DISP_E_UNKNOWNNAME, "Unknown name"},
        {DISP_E_NONAMEDARGS, "No named arguments"},
        {DISP_E_BADVARTYPE, "Bad variable type"},
        {DISP_E_EXCEPTION, "Exception occurred"},
        {DISP_E_OVERFLOW, "Out of present range"},
        {DISP_E_BADINDEX, "Invalid index"},
        {DISP_E_UNKNOWNLCID, "Unknown language"},
        {DISP_E_ARRAYISLOCKED, "Memory is locked"},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters"},
        {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional"},
        {TYPE_E_ELEMENTNOTFOUND, "Element not found"},
        {TYPE_E_LIBNOTREGISTERED, "Library not registered"},
        {TYPE_E_INVALIDSTATE, "Invalid state"},
        {TYPE_E_IOERROR, "Error accessing the OLE registry"},
        {TYPE_E_INVDATAREAD, "Invalid data read from the type library"},
        {TYPE_E_UNSUPFORMAT, "Unsupported format of the type library"},
        {TYPE_E_CANTLOADLIBRARY, "Error loading type library/DLL"},
    };
    for (const Entry& e : kTexts) {
        if (e.number == number)
            return e.text;
    }
    char text[48];
    std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(number));
    return text;
}

namespace {

std::string TakeText(BSTR& text) {
    automation::Bstr owned = automation::Bstr::Adopt(std::exchange(text, nullptr));
    return automation::Utf16ToUtf8(owned.view());
}

std::string Text(const automation::Bstr& text) {
    return automation::Utf16ToUtf8(text.view());
}

}  // namespace

Failure FailureFromErrorInfo(HRESULT number, IUnknown* object, REFIID iid,
                             const std::string& operation) {
    Failure failure{number, operation, StandardDescription(number)};
    bool reports = object == nullptr;
    if (object) {
        automation::ComPtr<ISupportErrorInfo> support;
        if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.put_void())) &&
            support) {
            reports = support->InterfaceSupportsErrorInfo(iid) == S_OK;
        }
    }
    automation::ComPtr<IErrorInfo> info;
    // Taken even when unused, so that a stale record never answers for a later failure.
    if (GetErrorInfo(0, info.put()) != S_OK || !info || !reports)
        return failure;
    automation::Bstr source;
    automation::Bstr description;
    if (SUCCEEDED(info->GetSource(source.put())) && !source.view().empty()) {
        failure.source = Text(source);
    }
    if (SUCCEEDED(info->GetDescription(description.put())) && !description.view().empty()) {
        failure.description = Text(description);
    }
    return failure;
}

Failure FailureFromInvoke(HRESULT number, EXCEPINFO& info, const std::string& operation) {
    if (number != DISP_E_EXCEPTION) {
        // Invoke itself refused the call; nothing in EXCEPINFO belongs to it.
        TakeText(info.bstrSource);
        TakeText(info.bstrDescription);
        TakeText(info.bstrHelpFile);
        return Failure{number, operation, StandardDescription(number)};
    }
    if (info.pfnDeferredFillIn)
        info.pfnDeferredFillIn(&info);
    Failure failure;
    if (info.scode != 0) {
        failure.number = info.scode;
    } else if (info.wCode != 0) {
        // A callee that reports its own code in wCode: the interface-defined failure with it.
        failure.number = MAKE_HRESULT(1, FACILITY_ITF, info.wCode);
    } else {
        failure.number = DISP_E_EXCEPTION;
    }
    failure.source = TakeText(info.bstrSource);
    failure.description = TakeText(info.bstrDescription);
    TakeText(info.bstrHelpFile);
    if (failure.source.empty())
        failure.source = operation;
    if (failure.description.empty())
        failure.description = StandardDescription(failure.number);
    return failure;
}

}  // namespace corvane::client
