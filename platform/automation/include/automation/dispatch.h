// IDispatch for any object from its type information: GetTypeInfoCount, GetTypeInfo,
// GetIDsOfNames and Invoke. Header-only and written on the public API alone.
//
// There is no generic call thunk. The object provides one small switch that calls its own
// vtable method; the helper has already found the member, checked the argument count, filled
// left-out optional parameters with their defaults and coerced every argument:
//
//     HRESULT CallMember(const FUNCDESC& member, void** args);
//
// `member` is the member's description (memid = dispatch id, invkind tells a property's getter
// from its setter). args[i] points at the value of declared parameter i, of its declared type
// with one pointer taken off: a `[in] LONG a` arrives as a LONG* to dereference, a
// `[in, out] LONG* value` as the LONG* to pass on. The [out, retval] slot, when the member has
// one, is the last entry. Enumerations arrive as LONG*, VARIANT_BOOL as VARIANT_BOOL*, BSTR as
// BSTR*, VARIANT as VARIANT*, IDispatch* as IDispatch**.
//
// clang-format off
//     class Calculator final
//         : public automation::ObjectImpl<Calculator,
//                                         automation::DispatchImpl<Calculator, ICalc>> {
//         friend ObjectImpl;
//         friend DispatchImpl;
//         ~Calculator() = default;
//
//         HRESULT CallMember(const FUNCDESC& f, void** a) {
//             using automation::DispatchArg;
//             switch (f.memid) {
//             case 1:
//                 return Add(*DispatchArg<LONG>(a, 0), *DispatchArg<LONG>(a, 1),
//                            DispatchArg<LONG>(a, 2));
//             case 2:
//                 return f.invkind == INVOKE_PROPERTYGET ? get_Label(DispatchArg<BSTR>(a, 0))
//                                                        : put_Label(*DispatchArg<BSTR>(a, 0));
//             }
//             return DISP_E_MEMBERNOTFOUND;
//         }
//
//       public:
//         HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* result) override;
//         ...
//     };
// clang-format on
//
// DispatchImpl takes the type information of ICalc from the module's own type library (see
// automation/typelib_resource.h), loaded once per module. A class that wants another source
// declares `HRESULT DispatchTypeInfo(ITypeInfo** out)`. A class whose objects belong to an
// apartment (automation/apartment.h) declares `HRESULT DispatchAdmit()`: S_OK for a caller of
// the object's own thread, else the failure (RPC_E_WRONG_THREAD, with error info), which each
// of the four IDispatch methods returns before it does anything else.
//
// Invoke's rules: riid must be IID_NULL; arguments come in reverse order, named ones first;
// DISPATCH_METHOD | DISPATCH_PROPERTYGET finds a property getter; a left-out optional parameter
// (or one passed as VT_ERROR / DISP_E_PARAMNOTFOUND) takes its declared default, an optional
// VARIANT without one receives VT_ERROR / DISP_E_PARAMNOTFOUND, and a left-out required one is
// DISP_E_PARAMNOTOPTIONAL; more arguments than parameters is DISP_E_BADPARAMCOUNT. A by-reference
// parameter given a VT_BYREF argument of exactly its type gets the caller's storage, so the
// member's writes reach the caller; any other argument is coerced (VariantChangeType, by-reference
// sources dereferenced) into a local that the caller does not see. A coercion failure returns
// DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW with *puArgErr = the argument's index in rgvarg.
// A member that fails is reported as DISP_E_EXCEPTION with EXCEPINFO {wCode 0, scode = its
// HRESULT, source and description from the error info it set}; with pExcepInfo NULL, Invoke
// returns the member's HRESULT itself and leaves the error info for the caller to take.
#pragma once

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "automation/api.h"
#include "automation/com_ptr.h"
#include "automation/object.h"
#include "automation/typelib_resource.h"

namespace automation {

// The value slot args[index] of a CallMember call, as the declared type with one pointer off.
template <class T>
T* DispatchArg(void** args, int index) {
    return static_cast<T*>(args[index]);
}

using DispatchMemberCall = HRESULT (*)(void* object, const FUNCDESC& member, void** args);

namespace dispatch_detail {

class FuncDescHold {
  public:
    explicit FuncDescHold(ITypeInfo* info) : info_(info) {}
    FuncDescHold(const FuncDescHold&) = delete;
    FuncDescHold& operator=(const FuncDescHold&) = delete;
    ~FuncDescHold() { reset(); }
    FUNCDESC** put() {
        reset();
        return &desc_;
    }
    FUNCDESC* get() const { return desc_; }
    void reset() {
        if (desc_)
            info_->ReleaseFuncDesc(desc_);
        desc_ = nullptr;
    }
    void swap(FuncDescHold& o) { std::swap(desc_, o.desc_); }

  private:
    ITypeInfo* info_;
    FUNCDESC* desc_ = nullptr;
};

class TypeAttrHold {
  public:
    explicit TypeAttrHold(ITypeInfo* info) : info_(info) {}
    TypeAttrHold(const TypeAttrHold&) = delete;
    TypeAttrHold& operator=(const TypeAttrHold&) = delete;
    ~TypeAttrHold() {
        if (attr_)
            info_->ReleaseTypeAttr(attr_);
    }
    TYPEATTR** put() { return &attr_; }
    TYPEATTR* operator->() const { return attr_; }

  private:
    ITypeInfo* info_;
    TYPEATTR* attr_ = nullptr;
};

// The locals that hold coerced arguments and the result; cleared on every way out.
class Slots {
  public:
    explicit Slots(std::size_t n) : values_(n) {
        for (VARIANT& v : values_)
            std::memset(&v, 0, sizeof v);  // VT_EMPTY, null pointers
    }
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    ~Slots() {
        for (VARIANT& v : values_)
            VariantClear(&v);
    }
    VARIANT& operator[](std::size_t i) { return values_[i]; }

  private:
    std::vector<VARIANT> values_;
};

// A parameter's storage: its value type (enumerations as VT_I4) and whether it is declared
// as a pointer to that value.
struct Slot {
    VARTYPE vt = VT_EMPTY;
    bool byRef = false;
};

inline bool IsStorable(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
        case VT_ERROR:
        case VT_BOOL:
        case VT_VARIANT:
            return true;
        default:
            return false;
    }
}

inline HRESULT ResolveSlot(ITypeInfo* info, const TYPEDESC& declared, Slot& slot) {
    const TYPEDESC* t = &declared;
    int pointers = 0;
    while (t->vt == VT_PTR) {
        if (++pointers > 1 || !t->lptdesc)
            return DISP_E_BADVARTYPE;
        t = t->lptdesc;
    }
    VARTYPE vt = t->vt;
    if (vt == VT_USERDEFINED) {
        ComPtr<ITypeInfo> ref;
        if (FAILED(info->GetRefTypeInfo(t->hreftype, ref.put())) || !ref)
            return DISP_E_BADVARTYPE;
        TypeAttrHold attr(ref.get());
        if (FAILED(ref->GetTypeAttr(attr.put())) || !attr.operator->())
            return DISP_E_BADVARTYPE;
        if (attr->typekind == TKIND_ENUM) {
            vt = VT_I4;
        } else if (attr->typekind == TKIND_ALIAS && attr->tdescAlias.vt != VT_PTR &&
                   attr->tdescAlias.vt != VT_USERDEFINED) {
            vt = attr->tdescAlias.vt;
        } else {
            return DISP_E_BADVARTYPE;
        }
    }
    if (!IsStorable(vt))
        return DISP_E_BADVARTYPE;
    slot.vt = vt;
    slot.byRef = pointers == 1;
    return S_OK;
}

// Where the member finds the value held in `local` (of type vt).
inline void* SlotAddress(VARIANT& local, VARTYPE vt) {
    return vt == VT_VARIANT ? static_cast<void*>(&local) : static_cast<void*>(&local.llVal);
}

// Coerces src (by-reference sources dereferenced) into local, of type vt.
inline HRESULT Coerce(VARIANT& local, const VARIANT& src, VARTYPE vt) {
    if (vt == VT_VARIANT)
        return VariantCopyInd(&local, &src);
    VARIANT plain;
    VariantInit(&plain);
    HRESULT hr = VariantCopyInd(&plain, &src);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&local, &plain, 0, vt);
    VariantClear(&plain);
    return hr;
}

inline bool IsMissing(const VARIANT& v) {
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

inline void FillException(EXCEPINFO& info, HRESULT failure) {
    info = EXCEPINFO{};
    info.scode = failure;
    ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, error.put()) != S_OK || !error)
        return;
    if (FAILED(error->GetSource(&info.bstrSource)))
        info.bstrSource = nullptr;
    if (FAILED(error->GetDescription(&info.bstrDescription)))
        info.bstrDescription = nullptr;
    if (FAILED(error->GetHelpFile(&info.bstrHelpFile)))
        info.bstrHelpFile = nullptr;
    if (FAILED(error->GetHelpContext(&info.dwHelpContext)))
        info.dwHelpContext = 0;
}

// Finds the description of member `id` that answers wFlags.
inline HRESULT FindMember(ITypeInfo* info, DISPID id, WORD wFlags, FuncDescHold& found) {
    TypeAttrHold attr(info);
    HRESULT hr = info->GetTypeAttr(attr.put());
    if (FAILED(hr))
        return hr;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FuncDescHold f(info);
        if (FAILED(info->GetFuncDesc(i, f.put())) || !f.get())
            continue;
        if (f.get()->memid == id && (static_cast<WORD>(f.get()->invkind) & wFlags)) {
            found.swap(f);
            return S_OK;
        }
    }
    return DISP_E_MEMBERNOTFOUND;
}

inline HRESULT Invoke(ITypeInfo* info, DispatchMemberCall call, void* object, DISPID id,
                      WORD wFlags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                      UINT* argErr) {
    FuncDescHold member(info);
    HRESULT hr = FindMember(info, id, wFlags, member);
    if (FAILED(hr))
        return hr;
    const FUNCDESC& f = *member.get();
    if (f.cParams < 0 || (f.cParams > 0 && !f.lprgelemdescParam))
        return DISP_E_BADVARTYPE;

    // The parameters a caller passes: all but an [out, retval], which must be the last.
    UINT declared = static_cast<UINT>(f.cParams);
    UINT callable = declared;
    bool hasResult = false;
    const TYPEDESC* resultType = nullptr;
    for (UINT p = 0; p < declared; ++p) {
        if (f.lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
            if (p + 1 != declared)
                return DISP_E_BADVARTYPE;
            callable = p;
            hasResult = true;
            resultType = &f.lprgelemdescParam[p].tdesc;
        }
    }
    // A dispatch view has the retval taken out and shows its type as the member's.
    if (!hasResult && f.elemdescFunc.tdesc.vt != VT_VOID && f.elemdescFunc.tdesc.vt != VT_HRESULT) {
        hasResult = true;
        resultType = &f.elemdescFunc.tdesc;
    }

    UINT cArgs = params->cArgs;
    UINT cNamed = params->cNamedArgs;
    if (cArgs > callable)
        return DISP_E_BADPARAMCOUNT;
    // Which rgvarg entry feeds each parameter; cArgs marks "left out".
    std::vector<UINT> source(callable, cArgs);
    for (UINT k = 0; k < cArgs - cNamed; ++k)
        source[k] = cArgs - 1 - k;
    for (UINT i = 0; i < cNamed; ++i) {
        DISPID named = params->rgdispidNamedArgs[i];
        bool isPut = (f.invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
        UINT p = named == DISPID_PROPERTYPUT && isPut && callable > 0 ? callable - 1
                 : named >= 0                                         ? static_cast<UINT>(named)
                                                                      : callable;
        if (p >= callable || source[p] != cArgs) {
            if (argErr)
                *argErr = i;
            return DISP_E_PARAMNOTFOUND;
        }
        source[p] = i;
    }

    Slots locals(callable + (hasResult ? 1 : 0));
    std::vector<void*> args(callable + (hasResult ? 1 : 0), nullptr);
    for (UINT p = 0; p < callable; ++p) {
        const ELEMDESC& e = f.lprgelemdescParam[p];
        Slot slot;
        hr = ResolveSlot(info, e.tdesc, slot);
        if (FAILED(hr))
            return hr;
        const VARIANT* arg = source[p] < cArgs ? &params->rgvarg[source[p]] : nullptr;
        if (arg && IsMissing(*arg))
            arg = nullptr;
        if (!arg) {
            USHORT flags = e.paramdesc.wParamFlags;
            if ((flags & PARAMFLAG_FHASDEFAULT) && e.paramdesc.pparamdescex) {
                hr = Coerce(locals[p], e.paramdesc.pparamdescex->varDefaultValue, slot.vt);
                if (FAILED(hr))
                    return hr;
            } else if ((flags & PARAMFLAG_FOPT) && slot.vt == VT_VARIANT) {
                locals[p].vt = VT_ERROR;
                locals[p].scode = DISP_E_PARAMNOTFOUND;
            } else {
                return DISP_E_PARAMNOTOPTIONAL;
            }
            args[p] = SlotAddress(locals[p], slot.vt);
            continue;
        }
        if (slot.byRef && arg->vt == (VT_BYREF | slot.vt) && arg->byref) {
            args[p] = arg->byref;  // the caller's own storage
            continue;
        }
        hr = Coerce(locals[p], *arg, slot.vt);
        if (FAILED(hr)) {
            if (argErr && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW))
                *argErr = source[p];
            return hr;
        }
        args[p] = SlotAddress(locals[p], slot.vt);
    }
    if (hasResult) {
        Slot slot;
        hr = ResolveSlot(info, *resultType, slot);
        if (FAILED(hr))
            return hr;
        VARIANT& r = locals[callable];
        if (slot.vt != VT_VARIANT)
            r.vt = slot.vt;
        args[callable] = SlotAddress(r, slot.vt);
    }

    // Error info left from an earlier call must not describe this one's failure.
    SetErrorInfo(0, nullptr);
    hr = call(object, f, args.data());
    if (FAILED(hr)) {
        if (!exception)
            return hr;
        FillException(*exception, hr);
        return DISP_E_EXCEPTION;
    }
    if (result && hasResult) {
        *result = locals[callable];  // handed over: the local no longer owns it
        std::memset(&locals[callable], 0, sizeof(VARIANT));
    }
    return S_OK;
}

}  // namespace dispatch_detail

inline HRESULT DispatchGetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo)
        return E_INVALIDARG;
    *pctinfo = 1;
    return S_OK;
}

// Hands out `info` for index 0.
inline HRESULT DispatchGetTypeInfo(ITypeInfo* info, UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (iTInfo != 0)
        return DISP_E_BADINDEX;
    if (!info)
        return E_UNEXPECTED;
    info->AddRef();
    *ppTInfo = info;
    return S_OK;
}

// Name 0 is the member, the others its parameters; matched regardless of case. An unknown
// name gets DISPID_UNKNOWN and the result DISP_E_UNKNOWNNAME; the other ids are still filled.
inline HRESULT DispatchGetIDsOfNames(ITypeInfo* info, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                     LCID, DISPID* rgDispId) {
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!info)
        return E_UNEXPECTED;
    return info->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

// Invoke over `info` (the object's interface, dispatch or vtable view), calling
// call(object, member, args) for the member found.
inline HRESULT DispatchInvoke(ITypeInfo* info, DispatchMemberCall call, void* object,
                              DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                              DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                              UINT* puArgErr) {
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!info || !call)
        return E_UNEXPECTED;
    if (!pDispParams || (pDispParams->cArgs && !pDispParams->rgvarg) ||
        pDispParams->cNamedArgs > pDispParams->cArgs ||
        (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs))
        return E_INVALIDARG;
    if (pVarResult)
        VariantInit(pVarResult);
    try {
        return dispatch_detail::Invoke(info, call, object, dispIdMember, wFlags, pDispParams,
                                       pVarResult, pExcepInfo, puArgErr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;  // no exception crosses an interface call
    }
}

// The type information of Interface in the module's own type library, loaded once per module
// and shared by the objects of every thread (type information is free-threaded).
template <class Interface>
AUTOMATION_MODULE_LOCAL inline HRESULT ModuleTypeInfo(ITypeInfo** ppTInfo) {
    if (!ppTInfo)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    static std::mutex mutex;
    static ComPtr<ITypeInfo> cached;
    std::lock_guard lock(mutex);  // a failed load is tried again by the next call
    if (!cached) {
        ComPtr<ITypeLib> lib;
        HRESULT hr = ThisModuleTypeLib(lib.put());
        if (FAILED(hr))
            return hr;
        hr = lib->GetTypeInfoOfGuid(InterfaceId<Interface>::value(), cached.put());
        if (FAILED(hr))
            return hr;
    }
    *ppTInfo = ComPtr<ITypeInfo>(cached).forget();
    return S_OK;
}

// The four IDispatch methods of Interface for Derived, which provides CallMember (see the top
// of this file). Use it in place of Interface in the list of ObjectImpl.
template <class Derived, class Interface>
class DispatchImpl : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
        if (HRESULT hr = Admit(); FAILED(hr))
            return hr;
        return DispatchGetTypeInfoCount(pctinfo);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
        if (HRESULT hr = Admit(); FAILED(hr))
            return hr;
        if (!ppTInfo)
            return E_INVALIDARG;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        ComPtr<ITypeInfo> info;
        HRESULT hr = TypeInfo(info.put());
        if (FAILED(hr))
            return hr;
        return DispatchGetTypeInfo(info.get(), iTInfo, lcid, ppTInfo);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                            LCID lcid, DISPID* rgDispId) override {
        if (HRESULT hr = Admit(); FAILED(hr))
            return hr;
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        HRESULT hr = TypeInfo(info.put());
        if (FAILED(hr))
            return hr;
        return DispatchGetIDsOfNames(info.get(), riid, rgszNames, cNames, lcid, rgDispId);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        if (HRESULT hr = Admit(); FAILED(hr))
            return hr;
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        HRESULT hr = TypeInfo(info.put());
        if (FAILED(hr))
            return hr;
        return DispatchInvoke(info.get(), &DispatchImpl::Call, static_cast<Derived*>(this),
                              dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                              puArgErr);
    }

  protected:
    DispatchImpl() = default;
    ~DispatchImpl() = default;

  private:
    static HRESULT Call(void* object, const FUNCDESC& member, void** args) {
        return static_cast<Derived*>(object)->CallMember(member, args);
    }
    HRESULT Admit() {
        if constexpr (requires(Derived & d) { d.DispatchAdmit(); }) {
            return static_cast<Derived*>(this)->DispatchAdmit();
        } else {
            return S_OK;
        }
    }
    HRESULT TypeInfo(ITypeInfo** out) {
        if constexpr (requires(Derived & d, ITypeInfo * *p) { d.DispatchTypeInfo(p); }) {
            return static_cast<Derived*>(this)->DispatchTypeInfo(out);
        } else {
            return ModuleTypeInfo<Interface>(out);
        }
    }
};

}  // namespace automation

// DispatchImpl<D, I> answers QueryInterface for I.
template <class Derived, class Interface>
struct automation::InterfaceId<automation::DispatchImpl<Derived, Interface>>
    : automation::InterfaceId<Interface> {};
