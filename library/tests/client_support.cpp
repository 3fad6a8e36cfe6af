#include "client_support.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "program_runner.h"

namespace corvane_test {

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

void RegisteredModule::SetUp() {
    if (cLocale_)
        setenv("LC_ALL", "C", 1);
    store_ = std::make_unique<TemporaryStore>();
    std::string output;
    ASSERT_EQ(RunRegsvr({module_}, &output), 0) << output;
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
}

void RegisteredModule::TearDown() {
    CoFreeUnusedLibraries();
    CoUninitialize();
    store_.reset();
}

HRESULT ModuleCanUnloadNow(const std::string& module) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return S_OK;  // not loaded at all
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, "DllCanUnloadNow"));
    const HRESULT hr = canUnload ? canUnload() : E_UNEXPECTED;
    dlclose(handle);
    return hr;
}

int RunRegsvr(const std::vector<std::string>& arguments, std::string* output) {
    const corvane::testing::ProgramResult r =
        corvane::testing::RunProgram(CORVANE_REGSVR, arguments, {.errorIntoOutput = true});
    if (!r.started)
        return -1;
    if (output)
        *output = r.out;
    return r.signal == 0 ? r.exitCode : -1;
}

HRESULT CreatePerformance(automation::ComPtr<_OLEPerformance>& out) {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(PROGID_OLEPerformance, &clsid);
    if (FAILED(hr))
        return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__OLEPerformance,
                            out.put_void());
}

Outcome EarlyProcesses(_OLEPerformance* perf, LONG pid, LONG type, bool formatted) {
    auto detail = static_cast<DetailType>(type);
    VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
    Outcome o;
    o.hr = perf->Processes(&pid, &detail, &flag, o.result.get());
    if (FAILED(o.hr)) {
        automation::ComPtr<ISupportErrorInfo> support;
        if (SUCCEEDED(perf->QueryInterface(IID_ISupportErrorInfo, support.put_void())) &&
            support->InterfaceSupportsErrorInfo(IID__OLEPerformance) == S_OK) {
            const CallError e = TakeError(o.hr);
            o.source = e.source;
            o.description = e.description;
        }
    }
    return o;
}

Outcome LateCall(IDispatch* object, const char16_t* member, WORD flags,
                 std::vector<VARIANT> reversedArguments) {
    Outcome o;
    std::u16string name = member;
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    o.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(o.hr))
        return o;
    DISPPARAMS params{reversedArguments.data(), nullptr,
                      static_cast<UINT>(reversedArguments.size()), 0};
    EXCEPINFO exception{};
    UINT argErr = 0;
    o.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, o.result.get(),
                          &exception, &argErr);
    if (o.hr == DISP_E_EXCEPTION) {
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        o.hr = exception.scode;
        o.source = Utf8(automation::Bstr::Adopt(exception.bstrSource).view());
        o.description = Utf8(automation::Bstr::Adopt(exception.bstrDescription).view());
        SysFreeString(exception.bstrHelpFile);
    }
    return o;
}

Outcome LateProcesses(IDispatch* perf, LONG pid, LONG type, bool formatted) {
    VARIANT_BOOL flag = formatted ? VARIANT_TRUE : VARIANT_FALSE;
    std::vector<VARIANT> args(3);
    args[2].vt = VT_I4 | VT_BYREF;
    args[2].plVal = &pid;
    args[1].vt = VT_I4 | VT_BYREF;
    args[1].plVal = &type;
    args[0].vt = VT_BOOL | VT_BYREF;
    args[0].pboolVal = &flag;
    return LateCall(perf, u"Processes", DISPATCH_METHOD, args);
}

}  // namespace corvane_test
