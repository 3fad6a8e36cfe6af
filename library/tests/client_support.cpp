#include "client_support.h"

#include <dlfcn.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

extern char** environ;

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
    std::vector<std::string> words = {CORVANE_REGSVR};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    std::array<char, 4096> buffer;
    ssize_t n;
    while ((n = read(pipeFds[0], buffer.data(), buffer.size())) > 0)
        text.append(buffer.data(), n);
    close(pipeFds[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
