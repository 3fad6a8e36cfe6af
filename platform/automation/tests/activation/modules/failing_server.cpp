// A server whose DllGetClassObject refuses every class after describing why, so that the
// activation tests can check that the server's own error information reaches the caller.
#include <string>

#include "automation/api.h"
#include "automation/com_ptr.h"

AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    automation::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        std::u16string source = u"FailingServer";
        std::u16string description = u"the licence has expired";
        create->SetSource(source.data());
        create->SetDescription(description.data());
        automation::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(info))) SetErrorInfo(0, info.get());
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

AUTOMATION_EXPORT HRESULT DllCanUnloadNow() { return S_OK; }
