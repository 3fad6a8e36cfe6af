// The test module that carries example.idl: a Calculator implementing the dual ICalculator
// through the dispatch helper, the IUnknown-based IPlain, and ISupportErrorInfo.
#include <string>

#include "automation/dispatch.h"
#include "automation/holders.h"
#include "example_module.h"

namespace example {
namespace {

std::u16string ToText(LONG n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

class Calculator final
    : public automation::ObjectImpl<Calculator, automation::DispatchImpl<Calculator, ICalculator>,
                                    IPlain, ISupportErrorInfo> {
    friend ObjectImpl;
    friend DispatchImpl;
    ~Calculator() override = default;

    HRESULT CallMember(const FUNCDESC& f, void** a) {
        using automation::DispatchArg;
        switch (f.memid) {
            case DISPID_Add:
                return Add(*DispatchArg<LONG>(a, 0), *DispatchArg<LONG>(a, 1),
                           DispatchArg<LONG>(a, 2));
            case DISPID_Scale:
                return Scale(DispatchArg<LONG>(a, 0), DispatchArg<LONG>(a, 1),
                             DispatchArg<Mode>(a, 2), DispatchArg<VARIANT_BOOL>(a, 3),
                             DispatchArg<VARIANT>(a, 4));
            case DISPID_Increment:
                return Increment(DispatchArg<LONG>(a, 0));
            case DISPID_Describe:
                return Describe(*DispatchArg<BSTR>(a, 0), *DispatchArg<DOUBLE>(a, 1),
                                *DispatchArg<BSTR>(a, 2), *DispatchArg<VARIANT>(a, 3),
                                DispatchArg<BSTR>(a, 4));
            case DISPID_Fail:
                return Fail(*DispatchArg<LONG>(a, 0));
            case DISPID_Last:
                return get_Last(DispatchArg<LONG>(a, 0));
            case DISPID_Label:
                return f.invkind == INVOKE_PROPERTYGET ? get_Label(DispatchArg<BSTR>(a, 0))
                                                       : put_Label(*DispatchArg<BSTR>(a, 0));
            case DISPID_Wide:
                return Wide(*DispatchArg<LONGLONG>(a, 0), *DispatchArg<SHORT>(a, 1),
                            *DispatchArg<BYTE>(a, 2), *DispatchArg<FLOAT>(a, 3),
                            *DispatchArg<IDispatch*>(a, 4), *DispatchArg<IUnknown*>(a, 5),
                            DispatchArg<VARIANT>(a, 6));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

  public:
    static automation::ComPtr<Calculator> Create() { return Adopt(new Calculator); }

    HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = last_ = static_cast<LONG>(static_cast<long long>(a) + b);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scale(LONG* value, LONG* factor, Mode* mode, VARIANT_BOOL* negate,
                                    VARIANT* result) override {
        if (!value || !factor || !mode || !negate || !result)
            return E_POINTER;
        long long r = static_cast<long long>(*value) * *factor;
        if (*negate)
            r = -r;
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(r + 1000LL * *mode);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Increment(LONG* value) override {
        if (!value)
            return E_POINTER;
        ++*value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Describe(BSTR text, DOUBLE weight, BSTR suffix, VARIANT extra,
                                       BSTR* result) override {
        if (!result)
            return E_POINTER;
        std::u16string out;
        auto view = [](BSTR b) {
            return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
        };
        out += view(text);
        out += u':';
        out += ToText(static_cast<LONG>(weight * 10));
        out += u':';
        out += view(suffix);
        out += u':';
        if (extra.vt == VT_ERROR && extra.scode == DISP_E_PARAMNOTFOUND) {
            out += u"missing";
        } else {
            automation::Variant text16;
            if (FAILED(VariantChangeType(text16.put(), &extra, 0, VT_BSTR)))
                return DISP_E_TYPEMISMATCH;
            out += view(text16->bstrVal);
        }
        *result = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
        return *result ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE Fail(LONG code) override {
        if (code == 0)
            return E_FAIL;
        automation::ComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.put()))) {
            std::u16string source = kErrorSource;
            std::u16string description = u"Failure " + ToText(code);
            create->SetGUID(IID_ICalculator);
            create->SetSource(source.data());
            create->SetDescription(description.data());
            automation::ComPtr<IErrorInfo> info;
            if (SUCCEEDED(create.As(info)))
                SetErrorInfo(0, info.get());
        }
        return static_cast<HRESULT>(0x80040000u + static_cast<unsigned>(code & 0xFFFF));
    }
    HRESULT STDMETHODCALLTYPE get_Last(LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = last_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Label(BSTR* result) override {
        if (!result)
            return E_POINTER;
        *result = SysAllocStringLen(label_.data(), static_cast<UINT>(label_.size()));
        return *result ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE put_Label(BSTR value) override {
        label_ = value ? std::u16string(value, SysStringLen(value)) : std::u16string();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Wide(LONGLONG big, SHORT small, BYTE octet, FLOAT single,
                                   IDispatch* object, IUnknown* unknown, VARIANT* result) override {
        if (!result)
            return E_POINTER;
        VariantInit(result);
        result->vt = VT_R8;
        result->dblVal = static_cast<double>(big) + small + octet + static_cast<double>(single) +
                         (object ? 1000 : 0) + (unknown ? 10000 : 0);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Ping(LONG* result) override {
        if (!result)
            return E_POINTER;
        *result = 42;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == IID_ICalculator ? S_OK : S_FALSE;
    }

  private:
    LONG last_ = 0;
    std::u16string label_;
};

}  // namespace
}  // namespace example

AUTOMATION_EXPORT HRESULT ExampleCreateCalculator(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    try {
        return example::Calculator::Create()->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
