// The activation test server: the class Probe behind IProbe (early bound through the vtable,
// late bound through the dispatch helper), and the four exports of an in-process server.
// Registration writes the class, its programmatic identifiers and the type library, and
// unregistration removes exactly those.
#include <string>

#include "automation/dispatch.h"
#include "automation/holders.h"
#include "automation/object.h"
#include "automation/server.h"
#include "probe.h"

namespace {

constexpr char16_t kSource[] = u"ActivationTest.Probe";

constexpr automation::ServerClass kProbeClass = {.clsid = CLSID_Probe,
                                                 .name = u"Probe",
                                                 .progId = u"ActivationTest.Probe.1",
                                                 .independentProgId = u"ActivationTest.Probe",
                                                 .typeLib = &LIBID_ActivationProbe,
                                                 .typeLibMajor = kProbeMajor,
                                                 .typeLibMinor = kProbeMinor,
                                                 .programmable = true};

HRESULT SetError(const std::u16string& description) {
    automation::ComPtr<ICreateErrorInfo> create;
    HRESULT hr = CreateErrorInfo(create.put());
    if (FAILED(hr))
        return hr;
    std::u16string source = kSource, text = description;
    create->SetGUID(IID_IProbe);
    create->SetSource(source.data());
    create->SetDescription(text.data());
    automation::ComPtr<IErrorInfo> info;
    hr = create.As(info);
    if (FAILED(hr))
        return hr;
    return SetErrorInfo(0, info.get());
}

class Probe final : public automation::ObjectImpl<Probe, automation::DispatchImpl<Probe, IProbe>,
                                                  ISupportErrorInfo> {
    friend ObjectImpl;
    friend DispatchImpl;
    ~Probe() override = default;

    HRESULT CallMember(const FUNCDESC& f, void** a) {
        using automation::DispatchArg;
        switch (f.memid) {
            case 1:
                return Add(*DispatchArg<LONG>(a, 0), *DispatchArg<LONG>(a, 1),
                           DispatchArg<LONG>(a, 2));
            case 2:
                return Twice(DispatchArg<LONG>(a, 0));
            case 3:
                return Fail(*DispatchArg<BSTR>(a, 0));
            case 4:
                return get_Objects(DispatchArg<LONG>(a, 0));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

  public:
    static automation::ComPtr<Probe> Create() { return Adopt(new Probe); }

    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = static_cast<LONG>(static_cast<long long>(a) + b);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Twice(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = static_cast<LONG>(static_cast<long long>(*value) * 2);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Fail(BSTR reason) override {
        const std::u16string_view why =
            reason ? std::u16string_view(reason, SysStringLen(reason)) : std::u16string_view();
        SetError(u"Probe failed: " + std::u16string(why));
        return PROBE_E_FAILED;
    }
    HRESULT STDMETHODCALLTYPE get_Objects(LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = static_cast<LONG>(automation::ModuleObjectCount());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == IID_IProbe ? S_OK : S_FALSE;
    }
};

}  // namespace

AUTOMATION_SERVER_EXPORTS(Probe, kProbeClass)
