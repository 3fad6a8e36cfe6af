#include "status.h"

#include "automation/api.h"
#include "automation/com_ptr.h"
#include "automation/utf.h"

namespace automation::activation {

namespace {

void SetDescription(const std::string& message) {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put())))
        return;
    std::u16string source = u"automation";
    std::u16string description = Utf8ToUtf16(message);
    create->SetGUID(GUID_NULL);
    create->SetSource(source.data());
    create->SetDescription(description.data());
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(info)))
        SetErrorInfo(0, info.get());
}

}  // namespace

HRESULT Report(const Status& status) {
    if (status.ok() || status.message.empty())
        return status.hr;
    try {
        SetDescription(status.message);
    } catch (...) {
        // Out of memory while describing the failure: the code alone still tells it.
    }
    return status.hr;
}

void ClearErrorInfo() {
    SetErrorInfo(0, nullptr);
}

bool HasErrorInfo() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return false;
    SetErrorInfo(0, info.get());
    return true;
}

}  // namespace automation::activation
