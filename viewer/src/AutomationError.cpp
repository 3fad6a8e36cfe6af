#include "AutomationError.h"

#include <automation/com_ptr.h>
#include <automation/holders.h>

#include "ShownText.h"
#include "forms/error.h"

namespace viewer {

void ClearErrorInfo() {
    SetErrorInfo(0, nullptr);
}

QString ToQString(BSTR text) {
    return text ? QString::fromUtf16(text, static_cast<qsizetype>(SysStringLen(text))) : QString();
}

QString StatusText(HRESULT hr) {
    switch (hr) {
        case E_NOTIMPL:
            return QStringLiteral("Not implemented");
        case E_NOINTERFACE:
            return QStringLiteral("No such interface supported");
        case E_POINTER:
            return QStringLiteral("Invalid pointer");
        case E_ABORT:
            return QStringLiteral("Operation aborted");
        case E_FAIL:
            return QStringLiteral("Unspecified error");
        case E_UNEXPECTED:
            return QStringLiteral("Catastrophic failure");
        case E_ACCESSDENIED:
            return QStringLiteral("Access is denied");
        case E_OUTOFMEMORY:
            return QStringLiteral("Out of memory");
        case E_INVALIDARG:
            return QStringLiteral("The parameter is incorrect");
        case CLASS_E_NOAGGREGATION:
            return QStringLiteral("Class does not support aggregation");
        case CLASS_E_CLASSNOTAVAILABLE:
            return QStringLiteral("Class is not available");
        case REGDB_E_CLASSNOTREG:
            return QStringLiteral("Class not registered");
        case REGDB_E_READREGDB:
            return QStringLiteral("Could not read the registration store");
        case CO_E_NOTINITIALIZED:
            return QStringLiteral("The automation runtime is not initialized");
        case CO_E_DLLNOTFOUND:
            return QStringLiteral("The library of the class could not be loaded");
        case CO_E_ERRORINDLL:
            return QStringLiteral("The library of the class has an error");
        default:
            return QStringLiteral("Automation error");
    }
}

void CheckCall(HRESULT hr, IUnknown* callee, REFIID iid) {
    if (SUCCEEDED(hr))
        return;
    QString source;
    QString description;
    automation::ComPtr<ISupportErrorInfo> support;
    if (callee && SUCCEEDED(callee->QueryInterface(IID_ISupportErrorInfo, support.put_void())) &&
        support->InterfaceSupportsErrorInfo(iid) == S_OK) {
        automation::ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) == S_OK && info) {
            automation::Bstr text;
            // The callee's own texts, for the message box: shown escaped.
            if (SUCCEEDED(info->GetSource(text.put())))
                source = ShownMessage(ToQString(text.get()));
            if (SUCCEEDED(info->GetDescription(text.put())))
                description = ShownMessage(ToQString(text.get()));
        }
    }
    if (description.isEmpty())
        description = StatusText(hr);
    throw forms::RuntimeError(hr, source, description);
}

}  // namespace viewer
