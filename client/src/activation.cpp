#include "activation.h"

#include <automation/utf.h>
#include <corvane/corvane.h>

#include "failure.h"

namespace corvane::client {

namespace {

const std::string& ProgId() {
    static const std::string text = automation::Utf16ToUtf8(PROGID_OLEPerformance);
    return text;
}

}  // namespace

RuntimeScope::RuntimeScope() {
    SetErrorInfo(0, nullptr);
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr))
        throw CallFailed(FailureFromErrorInfo(hr, nullptr, IID_NULL, "CoInitialize"));
}

RuntimeScope::~RuntimeScope() {
    CoUninitialize();
}

void CreatePerformance(REFIID iid, void** object) {
    CLSID clsid{};
    SetErrorInfo(0, nullptr);
    HRESULT hr = CLSIDFromProgID(PROGID_OLEPerformance, &clsid);
    if (FAILED(hr))
        throw CallFailed(FailureFromErrorInfo(hr, nullptr, IID_NULL, ProgId()));

    SetErrorInfo(0, nullptr);
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
    if (FAILED(hr))
        throw CallFailed(FailureFromErrorInfo(hr, nullptr, IID_NULL, ProgId()));
    if (!*object)
        throw CallFailed(Failure{E_POINTER, ProgId(), StandardDescription(E_POINTER)});
}

}  // namespace corvane::client
