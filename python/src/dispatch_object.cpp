#include "dispatch_object.h"

#include <cstdio>
#include <utility>
#include <vector>

#include <automation/dispatch.h>
#include <automation/holders.h>
#include <automation/utf.h>

#include "values.h"

namespace corvane::python {

namespace {

using automation::dispatch_detail::FuncDescHold;
using automation::dispatch_detail::Slots;  // VARIANTs cleared on every way out
using automation::dispatch_detail::TypeAttrHold;

// CoInitialize once on each thread that creates an object, CoUninitialize when the thread
// ends. Objects hold their module loaded (DllCanUnloadNow), so one that outlives its thread
// stays usable for Release.
struct ThreadRuntime {
    HRESULT hr = CoInitialize(nullptr);
    ThreadRuntime() = default;
    ThreadRuntime(const ThreadRuntime&) = delete;
    ThreadRuntime& operator=(const ThreadRuntime&) = delete;
    ~ThreadRuntime() {
        if (SUCCEEDED(hr))
            CoUninitialize();
    }
};

void StartThreadRuntime() {
    thread_local ThreadRuntime runtime;
    if (FAILED(runtime.hr))
        RaiseFailure(FailureOf(runtime.hr, "CoInitialize"));
}

std::u16string Utf16Name(const std::string& name) {
    if (name.find('\0') != std::string::npos)
        throw py::value_error("a name must not contain NUL");
    return automation::Utf8ToUtf16(name);
}

// A keyword names a parameter, so it must be text that UTF-8 can hold: one with a lone
// surrogate is a TypeError naming it and the member, with the encoder's error as its cause.
std::string KeywordName(py::handle key, const std::string& member) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(key.ptr(), &size))
        return std::string(text, static_cast<std::size_t>(size));
    py::error_already_set cause;  // taken off the indicator while the message is made
    const std::string message = "the keyword argument " + py::repr(key).cast<std::string>() +
                                " of " + member + " cannot name a parameter: it is not valid text";
    cause.restore();
    py::raise_from(PyExc_TypeError, message.c_str());
    throw py::error_already_set();
}

void FreeExcepInfo(EXCEPINFO& info) {
    SysFreeString(std::exchange(info.bstrSource, nullptr));
    SysFreeString(std::exchange(info.bstrDescription, nullptr));
    SysFreeString(std::exchange(info.bstrHelpFile, nullptr));
}

bool NotAProperty(HRESULT hr) {
    return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT ||
           hr == DISP_E_PARAMNOTOPTIONAL;
}

}  // namespace

std::unique_ptr<DispatchObject> DispatchObject::Create(const std::string& name) {
    const std::u16string text = Utf16Name(name);
    StartThreadRuntime();
    CLSID clsid{};
    SetErrorInfo(0, nullptr);
    HRESULT hr = !text.empty() && text.front() == u'{' ? CLSIDFromString(text.c_str(), &clsid)
                                                       : CLSIDFromProgID(text.c_str(), &clsid);
    if (FAILED(hr))
        RaiseFailure(FailureOf(hr, name));
    automation::ComPtr<IDispatch> object;
    SetErrorInfo(0, nullptr);
    {
        py::gil_scoped_release unlocked;  // loading a module may take a while
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              object.put_void());
    }
    if (FAILED(hr))
        RaiseFailure(FailureOf(hr, name));
    if (!object)
        RaiseFailure(client::Failure{E_POINTER, name, client::StandardDescription(E_POINTER)});
    return std::make_unique<DispatchObject>(std::move(object));
}

ITypeInfo* DispatchObject::TypeInfo() {
    if (infoTried_)
        return info_.get();
    // Asked once: an object without type information is still callable, each member then tried
    // as a property first. A refusal from another thread's apartment is no answer for the
    // object's own thread, so it is asked again there.
    UINT count = 0;
    HRESULT hr = object_->GetTypeInfoCount(&count);
    if (SUCCEEDED(hr) && count > 0)
        hr = object_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info_.put());
    SetErrorInfo(0, nullptr);
    if (hr == RPC_E_WRONG_THREAD) {
        info_ = nullptr;
        return nullptr;
    }
    if (FAILED(hr))
        info_ = nullptr;
    infoTried_ = true;
    return info_.get();
}

DispatchObject::Kind DispatchObject::KindOf(DISPID id) {
    ITypeInfo* info = TypeInfo();
    if (!info)
        return Kind::Unknown;
    TypeAttrHold attr(info);
    if (FAILED(info->GetTypeAttr(attr.put())) || !attr.operator->())
        return Kind::Unknown;
    bool method = false;
    bool plainGetter = false;
    bool getter = false;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FuncDescHold f(info);
        if (FAILED(info->GetFuncDesc(i, f.put())) || !f.get() || f.get()->memid != id)
            continue;
        const FUNCDESC& d = *f.get();
        if (d.invkind == INVOKE_FUNC) {
            method = true;
        } else if (d.invkind == INVOKE_PROPERTYGET) {
            getter = true;
            int required = 0;
            for (SHORT p = 0; p < d.cParams; ++p) {
                const USHORT flags = d.lprgelemdescParam[p].paramdesc.wParamFlags;
                if (!(flags & (PARAMFLAG_FRETVAL | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)))
                    ++required;
            }
            plainGetter = plainGetter || required == 0;
        }
    }
    if (method || (getter && !plainGetter))
        return Kind::Method;  // a property with parameters is called like a method
    return getter ? Kind::Property : Kind::Unknown;
}

DispatchObject::Member DispatchObject::Find(const std::string& name) {
    if (auto it = members_.find(name); it != members_.end())
        return it->second;
    std::u16string text = Utf16Name(name);
    LPOLESTR names[] = {text.data()};
    Member member;
    SetErrorInfo(0, nullptr);
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &member.id);
    if (FAILED(hr))
        RaiseFailure(FailureOf(hr, name));
    member.kind = KindOf(member.id);
    members_.emplace(name, member);
    return member;
}

DISPID DispatchObject::ParameterId(const std::string& member, const std::string& parameter) {
    const std::string key = member + '\n' + parameter;
    if (auto it = parameters_.find(key); it != parameters_.end())
        return it->second;
    std::u16string m = Utf16Name(member);
    std::u16string p = Utf16Name(parameter);
    LPOLESTR names[] = {m.data(), p.data()};
    DISPID ids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
    SetErrorInfo(0, nullptr);
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids);
    if (FAILED(hr) || ids[1] == DISPID_UNKNOWN) {
        if (!FAILED(hr))
            hr = DISP_E_UNKNOWNNAME;
        RaiseFailure(FailureOf(hr, member), py::str(parameter));
    }
    parameters_.emplace(key, ids[1]);
    return ids[1];
}

VARTYPE DispatchObject::ByRefType(DISPID id, WORD flags, UINT index) {
    // The member and its parameter's storage as the runtime's Invoke finds them, so that a
    // by-reference argument of exactly that type gets the callee's writes.
    ITypeInfo* info = TypeInfo();
    if (!info)
        return VT_EMPTY;
    FuncDescHold member(info);
    if (FAILED(automation::dispatch_detail::FindMember(info, id, flags, member)) || !member.get())
        return VT_EMPTY;
    const FUNCDESC& d = *member.get();
    if (d.cParams < 0 || index >= static_cast<UINT>(d.cParams) || !d.lprgelemdescParam)
        return VT_EMPTY;
    automation::dispatch_detail::Slot slot;
    if (FAILED(automation::dispatch_detail::ResolveSlot(info, d.lprgelemdescParam[index].tdesc,
                                                        slot)) ||
        !slot.byRef)
        return VT_EMPTY;
    return slot.vt;
}

py::object DispatchObject::GetAttr(py::handle self, const std::string& name) {
    // Python's own protocol names are never members: copy, pickle and friends probe them.
    if (name.size() > 4 && name.compare(0, 2, "__") == 0 &&
        name.compare(name.size() - 2, 2, "__") == 0)
        throw py::attribute_error(name);
    const Member member = Find(name);
    auto bound = [&] {
        return py::cast(BoundMember{py::reinterpret_borrow<py::object>(self), name,
                                    static_cast<WORD>(DISPATCH_METHOD | DISPATCH_PROPERTYGET)});
    };
    if (member.kind == Kind::Method)
        return bound();
    if (member.kind == Kind::Property)
        return Call(name, DISPATCH_PROPERTYGET, py::args(), py::kwargs());
    // Without type information: a property when it answers a get without arguments.
    try {
        return Call(name, DISPATCH_PROPERTYGET, py::args(), py::kwargs());
    } catch (py::error_already_set& e) {
        if (!e.matches(Objects().error))
            throw;
        const HRESULT hr = static_cast<HRESULT>(py::cast<std::uint32_t>(e.value().attr("hresult")));
        if (!NotAProperty(hr))
            throw;
    }
    return bound();
}

void DispatchObject::SetAttr(const std::string& name, py::handle value) {
    const Member member = Find(name);
    Slots values(1);
    ToVariant(value, values[0]);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&values[0], &named, 1, 1};
    EXCEPINFO info{};
    UINT argError = 0;
    SetErrorInfo(0, nullptr);
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        hr = object_->Invoke(member.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                             &params, nullptr, &info, &argError);
    }
    if (FAILED(hr)) {
        if (hr == DISP_E_EXCEPTION)
            RaiseFailure(client::FailureFromInvoke(hr, info, name));
        FreeExcepInfo(info);
        RaiseFailure(FailureOf(hr, name));
    }
    FreeExcepInfo(info);
}

py::object DispatchObject::Call(const std::string& name, WORD flags, const py::args& args,
                                const py::kwargs& kwargs) {
    const Member member = Find(name);
    const std::size_t named = kwargs.size();
    const std::size_t count = named + args.size();
    Slots values(count);
    Slots stores(count);                    // the storage of by-reference arguments
    std::vector<DISPID> namedIds;           // rgdispidNamedArgs
    std::vector<py::object> labels(count);  // each rgvarg entry as the caller named it
    std::vector<std::pair<std::size_t, Ref*>> refs;
    namedIds.reserve(named);

    auto fill = [&](std::size_t slot, py::handle value, UINT parameter) {
        if (!py::isinstance<Ref>(value)) {
            ToVariant(value, values[slot]);
            return;
        }
        Ref& ref = value.cast<Ref&>();
        VARIANT& store = stores[slot];
        // Held here: converting it may run Python code that rebinds ref.value.
        const py::object held = ref.value;
        ToVariant(held, store);
        const VARTYPE declared = ByRefType(member.id, flags, parameter);
        if (declared == VT_VARIANT || (declared == VT_EMPTY && store.vt == VT_EMPTY)) {
            values[slot].vt = VT_BYREF | VT_VARIANT;
            values[slot].pvarVal = &store;
        } else if (store.vt == VT_EMPTY && (declared == VT_DISPATCH || declared == VT_UNKNOWN)) {
            // Ref(None) for an object written by the callee: a null reference to fill.
            store.vt = declared;
            store.punkVal = nullptr;
            values[slot].vt = static_cast<VARTYPE>(VT_BYREF | declared);
            values[slot].byref = &store.llVal;
        } else {
            if (declared != VT_EMPTY && declared != store.vt) {
                automation::Variant coerced;
                HRESULT hr = VariantChangeType(coerced.get(), &store, 0, declared);
                if (FAILED(hr)) {
                    RaiseFailure(client::Failure{hr, name, client::StandardDescription(hr)},
                                 labels[slot]);
                }
                VariantClear(&store);
                store = *coerced.get();
                VariantInit(coerced.get());  // handed over to the store
            }
            values[slot].vt = static_cast<VARTYPE>(VT_BYREF | store.vt);
            values[slot].byref = &store.llVal;  // the union: every member starts here
        }
        refs.emplace_back(slot, &ref);
    };

    // Named arguments first, in rgvarg and rgdispidNamedArgs alike; then the positional ones,
    // last first.
    std::size_t slot = 0;
    for (auto [key, value] : kwargs) {
        const std::string keyword = KeywordName(key, name);
        const DISPID id = ParameterId(name, keyword);
        namedIds.push_back(id);
        labels[slot] = py::str(keyword);
        fill(slot, value, static_cast<UINT>(id));
        ++slot;
    }
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::size_t at = count - 1 - k;
        labels[at] = py::int_(k);
        fill(at, args[k], static_cast<UINT>(k));
    }

    DISPPARAMS params{count ? &values[0] : nullptr, namedIds.empty() ? nullptr : namedIds.data(),
                      static_cast<UINT>(count), static_cast<UINT>(named)};
    automation::Variant result;
    EXCEPINFO info{};
    UINT argError = static_cast<UINT>(-1);
    SetErrorInfo(0, nullptr);
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        hr = object_->Invoke(member.id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.put(),
                             &info, &argError);
    }
    if (FAILED(hr)) {
        py::object argument = py::none();
        if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_PARAMNOTFOUND) &&
            argError < count)
            argument = labels[argError];
        if (hr == DISP_E_EXCEPTION)
            RaiseFailure(client::FailureFromInvoke(hr, info, name), argument);
        FreeExcepInfo(info);
        RaiseFailure(FailureOf(hr, name), argument);
    }
    FreeExcepInfo(info);
    for (auto& [at, ref] : refs)
        ref->value = FromVariant(stores[at]);
    return FromVariant(*result.get());
}

std::string DispatchObject::Repr() {
    std::string type = "object";
    if (ITypeInfo* info = TypeInfo()) {
        automation::Bstr name;
        if (SUCCEEDED(
                info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr)) &&
            !name.view().empty())
            type = automation::Utf16ToUtf8(name.view());
    }
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(object_.get()));
    return "<corvane.automation.Dispatch " + type + " at " + address + ">";
}

bool DispatchObject::SameObject(const DispatchObject& other) const {
    if (object_.get() == other.object_.get())
        return true;
    automation::ComPtr<IUnknown> a;
    automation::ComPtr<IUnknown> b;
    object_->QueryInterface(IID_IUnknown, a.put_void());
    other.object_->QueryInterface(IID_IUnknown, b.put_void());
    return a && a.get() == b.get();
}

std::size_t DispatchObject::Hash() const {
    automation::ComPtr<IUnknown> identity;
    object_->QueryInterface(IID_IUnknown, identity.put_void());
    return std::hash<const void*>()(identity ? identity.get()
                                             : static_cast<const void*>(object_.get()));
}

}  // namespace corvane::python
