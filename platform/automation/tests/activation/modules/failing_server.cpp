// A server whose every entry fails: DllGetClassObject and DllRegisterServer after describing
// why, DllUnregisterServer without error information. The tests check that the server's own
// description reaches the caller, and what regsvr says without one.
#include <string>

#include "automation/api.h"
#include "automation/com_ptr.h"

namespace {

void Describe(std::u16string description) {
    automation::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        std::u16string source = u"FailingServer";
        create->SetSource(source.data());
        create->SetDescription(description.data());
        automation::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(info)))
            SetErrorInfo(0, info.get());
    }
}

}  // namespace

AUTOMATION_EXPORT HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
    if (ppv)
        *ppv = nullptr;
    Describe(u"the licence has expired");
    return CLASS_E_CLASSNOTAVAILABLE;
}

AUTOMATION_EXPORT HRESULT DllRegisterServer() {
    Describe(u"the class cannot be registered here");
    return SELFREG_E_CLASS;
}

AUTOMATION_EXPORT HRESULT DllUnregisterServer() {
    return SELFREG_E_TYPELIB;
}

AUTOMATION_EXPORT HRESULT DllCanUnloadNow() {
    return S_OK;
}
