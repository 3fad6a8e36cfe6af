// The Python tests' server: the class Values behind IValues, late bound through the dispatch
// helper, with the four exports of an in-process server. Its objects belong to the thread that
// created them, as the library's do. Arrays are built and read element by element through
// SafeArrayPutElement/GetElement, so that the client's own walk over the data is checked
// against the runtime's indexing.
#include <string>
#include <vector>

#include "automation/apartment.h"
#include "automation/dispatch.h"
#include "automation/holders.h"
#include "automation/object.h"
#include "automation/server.h"
#include "automation/utf.h"

namespace {

// {1E4DF5A6-9B33-4468-9610-792CCDDCA833}
constexpr GUID LIBID_PythonTestValues = {
    0x1E4DF5A6, 0x9B33, 0x4468, {0x96, 0x10, 0x79, 0x2C, 0xCD, 0xDC, 0xA8, 0x33}};
constexpr CLSID CLSID_Values = {
    0x619A3884, 0x930B, 0x446F, {0xAB, 0x91, 0xB1, 0xD5, 0x24, 0x0F, 0xB0, 0x53}};
constexpr char16_t kSource[] = u"PythonTest.Values";

constexpr automation::ServerClass kValuesClass = {.clsid = CLSID_Values,
                                                  .name = u"Values",
                                                  .progId = u"PythonTest.Values",
                                                  .typeLib = &LIBID_PythonTestValues,
                                                  .typeLibMajor = 1,
                                                  .typeLibMinor = 0};

}  // namespace

// {A8D64814-DBAE-4345-9B42-3D77BEE7ED71}
inline constexpr IID IID_IValues = {
    0xA8D64814, 0xDBAE, 0x4345, {0x9B, 0x42, 0x3D, 0x77, 0xBE, 0xE7, 0xED, 0x71}};

// The members are reached through Invoke only, so the interface declares no vtable methods of
// its own beyond IDispatch.
struct IValues : IDispatch {};
AUTOMATION_INTERFACE_ID(IValues, IID_IValues);

namespace {

std::u16string_view View(BSTR b) {
    return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
}

HRESULT SetBstr(BSTR* out, std::u16string_view text) {
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT Raise(HRESULT code, std::u16string_view description) {
    automation::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        std::u16string source = kSource, text(description);
        create->SetGUID(IID_IValues);
        create->SetSource(source.data());
        create->SetDescription(text.data());
        automation::ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(info)))
            SetErrorInfo(0, info.get());
    }
    return code;
}

std::u16string Number(long long n) {
    return automation::Utf8ToUtf16(std::to_string(n));
}

// "lower:count,lower:count,..." -> bounds, dimension 1 first.
bool ParseShape(std::u16string_view shape, std::vector<SAFEARRAYBOUND>& bounds) {
    const std::string text = automation::Utf16ToUtf8(shape);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(at, end - at);
        const std::size_t colon = part.find(':');
        if (colon == std::string::npos)
            return false;
        try {
            SAFEARRAYBOUND b;
            b.lLbound = std::stol(part.substr(0, colon));
            b.cElements = static_cast<ULONG>(std::stoul(part.substr(colon + 1)));
            bounds.push_back(b);
        } catch (...) {
            return false;
        }
        at = end + 1;
    }
    return !bounds.empty();
}

// Every index tuple of `bounds`, dimension 1 varying fastest.
template <class Visit>
void ForEachIndex(const std::vector<SAFEARRAYBOUND>& bounds, Visit visit) {
    for (const SAFEARRAYBOUND& b : bounds)
        if (b.cElements == 0)
            return;
    std::vector<LONG> index(bounds.size());
    for (std::size_t d = 0; d < bounds.size(); ++d)
        index[d] = bounds[d].lLbound;
    for (;;) {
        visit(index);
        std::size_t d = 0;
        while (d < bounds.size() &&
               ++index[d] == bounds[d].lLbound + static_cast<LONG>(bounds[d].cElements)) {
            index[d] = bounds[d].lLbound;
            ++d;
        }
        if (d == bounds.size())
            return;
    }
}

std::u16string IndexText(const std::vector<LONG>& index) {
    std::u16string text = u"(";
    for (std::size_t d = 0; d < index.size(); ++d)
        text += (d ? u"," : u"") + Number(index[d]);
    return text + u")";
}

class Values final
    : public automation::ObjectImpl<Values, automation::DispatchImpl<Values, IValues>,
                                    ISupportErrorInfo> {
    friend ObjectImpl;
    friend DispatchImpl;
    ~Values() override = default;

  public:
    static automation::ComPtr<Values> Create() { return Adopt(new Values); }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == IID_IValues ? S_OK : S_FALSE;
    }

  private:
    HRESULT DispatchAdmit() {
        if (apartment_.IsCurrent())
            return S_OK;
        return Raise(RPC_E_WRONG_THREAD, u"Values belongs to another thread's apartment");
    }

    HRESULT CallMember(const FUNCDESC& f, void** a) {
        using automation::DispatchArg;
        switch (f.memid) {
            case 1:
                *DispatchArg<LONG>(a, 1) = *DispatchArg<LONG>(a, 0);
                return S_OK;
            case 2:
                *DispatchArg<LONGLONG>(a, 1) = *DispatchArg<LONGLONG>(a, 0);
                return S_OK;
            case 3:
                *DispatchArg<double>(a, 1) = *DispatchArg<double>(a, 0);
                return S_OK;
            case 4:
                *DispatchArg<VARIANT_BOOL>(a, 1) = *DispatchArg<VARIANT_BOOL>(a, 0);
                return S_OK;
            case 5:
                return SetBstr(DispatchArg<BSTR>(a, 1), View(*DispatchArg<BSTR>(a, 0)));
            case 6: {
                IDispatch* object = *DispatchArg<IDispatch*>(a, 0);
                if (object)
                    object->AddRef();
                *DispatchArg<IDispatch*>(a, 1) = object;
                return S_OK;
            }
            case 7:
                return VariantCopy(DispatchArg<VARIANT>(a, 1), DispatchArg<VARIANT>(a, 0));
            case 8:
                *DispatchArg<LONG>(a, 1) = DispatchArg<VARIANT>(a, 0)->vt;
                return S_OK;
            case 9:
                return MakeArray(View(*DispatchArg<BSTR>(a, 0)), DispatchArg<VARIANT>(a, 1));
            case 10:
                return MakeTypedArray(*DispatchArg<LONG>(a, 0), DispatchArg<VARIANT>(a, 1));
            case 11:
                return DescribeArray(*DispatchArg<VARIANT>(a, 0), DispatchArg<BSTR>(a, 1));
            case 12:
                return Options(*DispatchArg<LONG>(a, 0), *DispatchArg<LONG>(a, 1),
                               *DispatchArg<VARIANT>(a, 2), DispatchArg<BSTR>(a, 3));
            case 13: {
                LONG* value = DispatchArg<LONG>(a, 0);
                *value = static_cast<LONG>(static_cast<long long>(*value) * 2);
                return S_OK;
            }
            case 14: {
                BSTR* text = DispatchArg<BSTR>(a, 0);
                std::u16string joined(View(*text));
                joined += View(*DispatchArg<BSTR>(a, 1));
                BSTR old = *text;
                HRESULT hr = SetBstr(text, joined);
                if (SUCCEEDED(hr))
                    SysFreeString(old);
                else
                    *text = old;
                return hr;
            }
            case 15: {
                VARIANT* value = DispatchArg<VARIANT>(a, 0);
                VariantClear(value);
                automation::Variant text = automation::Variant::Text(u"replaced");
                return VariantCopy(value, text.get());
            }
            case 16:
                return Raise(static_cast<HRESULT>(*DispatchArg<LONG>(a, 0)),
                             View(*DispatchArg<BSTR>(a, 1)));
            case 17:
                *DispatchArg<LONG>(a, 0) = static_cast<LONG>(automation::ModuleObjectCount());
                return S_OK;
            case 18:
                *DispatchArg<IDispatch*>(a, 0) = Create().forget();
                return S_OK;
            case 19:
                if (f.invkind == INVOKE_PROPERTYGET)
                    return SetBstr(DispatchArg<BSTR>(a, 0), label_);
                label_ = View(*DispatchArg<BSTR>(a, 0));
                return S_OK;
            case 20:
                *DispatchArg<SHORT>(a, 1) = *DispatchArg<SHORT>(a, 0);
                return S_OK;
            case 21:
                VariantInit(DispatchArg<VARIANT>(a, 0));
                return S_OK;
            case 22: {
                IDispatch** child = DispatchArg<IDispatch*>(a, 0);
                if (*child)
                    (*child)->Release();
                *child = Create().forget();
                return S_OK;
            }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // An array of VARIANTs of the shape, each element the text of its own indexes.
    HRESULT MakeArray(std::u16string_view shape, VARIANT* result) {
        std::vector<SAFEARRAYBOUND> bounds;
        if (!ParseShape(shape, bounds))
            return Raise(E_INVALIDARG, u"A shape is lower:count,lower:count,...");
        SAFEARRAY* array =
            SafeArrayCreate(VT_VARIANT, static_cast<UINT>(bounds.size()), bounds.data());
        if (!array)
            return E_OUTOFMEMORY;
        HRESULT hr = S_OK;
        ForEachIndex(bounds, [&](std::vector<LONG>& index) {
            automation::Variant text = automation::Variant::Text(IndexText(index));
            if (SUCCEEDED(hr))
                hr = SafeArrayPutElement(array, index.data(), text.get());
        });
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
        result->vt = VT_ARRAY | VT_VARIANT;
        result->parray = array;
        return S_OK;
    }

    // A vector of three elements of type vt, lower bound -1: 1, 2, 3 (as that type).
    HRESULT MakeTypedArray(LONG vt, VARIANT* result) {
        SAFEARRAY* array = SafeArrayCreateVector(static_cast<VARTYPE>(vt), -1, 3);
        if (!array)
            return Raise(E_INVALIDARG, u"No array of that type");
        for (LONG i = -1; i <= 1; ++i) {
            automation::Variant source = automation::Variant::I4(i + 2);
            automation::Variant element;
            HRESULT hr = vt == VT_VARIANT ? VariantCopy(element.get(), source.get())
                                          : VariantChangeType(element.get(), source.get(), 0,
                                                              static_cast<VARTYPE>(vt));
            void* slot = vt == VT_VARIANT ? static_cast<void*>(element.get())
                         : vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN
                             ? static_cast<void*>(element.get()->bstrVal)
                             : static_cast<void*>(&element.get()->llVal);
            if (SUCCEEDED(hr))
                hr = SafeArrayPutElement(array, &i, slot);
            if (FAILED(hr)) {
                SafeArrayDestroy(array);
                return hr;
            }
        }
        result->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
        result->parray = array;
        return S_OK;
    }

    // "vt=V dims=lower:count,... [element vt:text; ...]", elements with dimension 1 fastest.
    HRESULT DescribeArray(const VARIANT& value, BSTR* result) {
        if (!(value.vt & VT_ARRAY) || !value.parray)
            return Raise(DISP_E_TYPEMISMATCH, u"Not an array");
        SAFEARRAY* array = value.parray;
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(array, &vt);
        std::vector<SAFEARRAYBOUND> bounds(SafeArrayGetDim(array));
        std::u16string text = u"vt=" + Number(vt) + u" dims=";
        for (UINT d = 0; d < bounds.size(); ++d) {
            LONG lower = 0, upper = 0;
            SafeArrayGetLBound(array, d + 1, &lower);
            SafeArrayGetUBound(array, d + 1, &upper);
            bounds[d].lLbound = lower;
            bounds[d].cElements = static_cast<ULONG>(upper - lower + 1);
            text += (d ? u"," : u"") + Number(lower) + u":" + Number(upper - lower + 1);
        }
        text += u" [";
        bool first = true;
        HRESULT hr = S_OK;
        ForEachIndex(bounds, [&](std::vector<LONG>& index) {
            automation::Variant element;
            if (vt != VT_VARIANT || FAILED(hr))
                return;
            hr = SafeArrayGetElement(array, index.data(), element.get());
            automation::Variant shown;
            if (SUCCEEDED(hr) &&
                FAILED(VariantChangeType(shown.get(), element.get(), VARIANT_ALPHABOOL, VT_BSTR)))
                shown = automation::Variant::Text(u"?");
            text += (first ? u"" : u"; ") + Number(element.vt()) + u":" +
                    std::u16string(View(shown->bstrVal));
            first = false;
        });
        if (FAILED(hr))
            return hr;
        return SetBstr(result, text + u"]");
    }

    HRESULT Options(LONG first, LONG second, const VARIANT& third, BSTR* result) {
        std::u16string text = u"first=" + Number(first) + u" second=" + Number(second) + u" third=";
        if (third.vt == VT_ERROR && third.scode == DISP_E_PARAMNOTFOUND) {
            text += u"missing";
        } else {
            automation::Variant shown;
            if (FAILED(VariantChangeType(shown.get(), &third, VARIANT_ALPHABOOL, VT_BSTR)))
                shown = automation::Variant::Text(u"?");
            text += View(shown->bstrVal);
        }
        return SetBstr(result, text);
    }

    automation::Apartment apartment_;
    std::u16string label_;
};

}  // namespace

AUTOMATION_SERVER_EXPORTS(Values, kValuesClass)
