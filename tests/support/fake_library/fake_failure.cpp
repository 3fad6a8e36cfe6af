#include "fake_failure.h"

#include <automation/com_ptr.h>

namespace corvane::testing {

HRESULT RaiseFake(const FakeError& error, REFIID iid) {
    automation::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        std::u16string source = error.source;
        std::u16string description = error.description;
        create->SetGUID(iid);
        create->SetSource(source.data());
        create->SetDescription(description.data());
        automation::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(info)))
            SetErrorInfo(0, info.get());
    }
    return error.number;
}

HRESULT AsException(HRESULT hr, EXCEPINFO* info) {
    if (SUCCEEDED(hr))
        return hr;
    if (info) {
        *info = EXCEPINFO{};
        info->scode = hr;
        automation::ComPtr<IErrorInfo> error;
        if (GetErrorInfo(0, error.put()) == S_OK && error) {
            error->GetSource(&info->bstrSource);
            error->GetDescription(&info->bstrDescription);
        }
    }
    return DISP_E_EXCEPTION;
}

}  // namespace corvane::testing
