#include "type_info.h"

#include "automation/utf.h"
#include "name_match.h"

namespace automation::typelib {
namespace {

template <class Out>
HRESULT NotImplemented(Out* out) {
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

}  // namespace

TypeInfo::TypeInfo(ComPtr<TypeLib> lib, View view) : lib_(std::move(lib)), view_(view) {}

TypeInfo::~TypeInfo() {
    lib_->Forget(view_, this);
}

ComPtr<TypeInfo> TypeInfo::Create(ComPtr<TypeLib> lib, View view) {
    return Adopt(new TypeInfo(std::move(lib), view));
}

HRESULT TypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
    if (!ppTypeAttr)
        return E_INVALIDARG;
    *ppTypeAttr = nullptr;
    try {
        std::lock_guard lock(mutex_);
        if (!attr_)
            attr_ = std::make_unique<TYPEATTR>(DescribeType(lib_->library(), view_));
        *ppTypeAttr = attr_.get();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
    if (!ppFuncDesc)
        return E_INVALIDARG;
    *ppFuncDesc = nullptr;
    if (index >= type().functions.size())
        return TYPE_E_ELEMENTNOTFOUND;
    try {
        std::lock_guard lock(mutex_);
        if (described_.size() <= index)
            described_.resize(type().functions.size());
        if (!described_[index]) {
            std::unique_ptr<FuncDescBlock> block;
            HRESULT hr = DescribeFunction(lib_->library(), view_, index, block);
            if (FAILED(hr))
                return hr;
            described_[index] = std::move(block);
        }
        *ppFuncDesc = &described_[index]->desc;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TypeInfo::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
    if (!ppVarDesc)
        return E_INVALIDARG;
    *ppVarDesc = nullptr;
    if (index >= type().members.size())
        return TYPE_E_ELEMENTNOTFOUND;
    try {
        std::unique_ptr<VarDescBlock> block = DescribeEnumMember(type(), index);
        VARDESC* handed = &block->desc;
        std::lock_guard lock(mutex_);
        vars_.emplace(handed, std::move(block));
        *ppVarDesc = handed;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

void TypeInfo::ReleaseTypeAttr(TYPEATTR* /*pTypeAttr: kept with the type info*/) {}
void TypeInfo::ReleaseFuncDesc(FUNCDESC* /*pFuncDesc: kept with the type info*/) {}
void TypeInfo::ReleaseVarDesc(VARDESC* pVarDesc) {
    std::lock_guard lock(mutex_);
    vars_.erase(pVarDesc);
}

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
    if (!rgBstrNames || !pcNames)
        return E_INVALIDARG;
    *pcNames = 0;
    std::vector<const std::string*> names;
    try {
        const Type& t = type();
        for (const Function& f : t.functions) {
            if (f.dispid != memid)
                continue;
            names.push_back(&f.name);
            std::size_t shown = VisibleParamCount(f, dispatchView());
            for (std::size_t i = 0; i < shown; ++i)
                names.push_back(&f.params[i].name);
            break;
        }
        if (names.empty()) {
            std::int64_t m = std::int64_t{memid} - kFirstEnumMemberId;
            if (m < 0 || static_cast<std::uint64_t>(m) >= t.members.size())
                return TYPE_E_ELEMENTNOTFOUND;
            names.push_back(&t.members[static_cast<std::size_t>(m)].name);
        }
        UINT n = 0;
        for (; n < cMaxNames && n < names.size(); ++n) {
            std::u16string text = Utf8ToUtf16(*names[n]);
            rgBstrNames[n] = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (!rgBstrNames[n]) {
                for (UINT k = 0; k < n; ++k) {
                    SysFreeString(rgBstrNames[k]);
                    rgBstrNames[k] = nullptr;
                }
                return E_OUTOFMEMORY;
            }
        }
        *pcNames = n;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
    if (!pRefType)
        return E_INVALIDARG;
    *pRefType = 0;
    const Type& t = type();
    if (t.kind == TypeKind::CoClass && index < t.implemented.size()) {
        *pRefType = HrefOf({t.implemented[index].type, false});
        return S_OK;
    }
    // A dual interface's dispatch view reaches its vtable twin at index -1.
    if (index == static_cast<UINT>(-1) && dispatchView()) {
        *pRefType = HrefOf({view_.type, true});
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
    if (!pImplTypeFlags)
        return E_INVALIDARG;
    *pImplTypeFlags = 0;
    const Type& t = type();
    if (t.kind == TypeKind::CoClass && index < t.implemented.size()) {
        *pImplTypeFlags = static_cast<INT>(t.implemented[index].flags);
        return S_OK;
    }
    if (index == static_cast<UINT>(-1) && dispatchView())
        return S_OK;
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
    if (!rgszNames || !pMemId || cNames == 0)
        return E_INVALIDARG;
    for (UINT i = 0; i < cNames; ++i)
        pMemId[i] = MEMBERID_NIL;
    if (!rgszNames[0])
        return DISP_E_UNKNOWNNAME;
    std::u16string_view member(rgszNames[0]);
    const Type& t = type();
    bool dispatch = dispatchView();
    try {
        // Accessors of one property share the name; a parameter may belong to any of them.
        std::vector<const Function*> matches;
        for (const Function& f : t.functions)
            if (EqualsIgnoreCase(member, f.name))
                matches.push_back(&f);
        if (matches.empty()) {
            for (std::size_t m = 0; m < t.members.size(); ++m) {
                if (EqualsIgnoreCase(member, t.members[m].name)) {
                    pMemId[0] = kFirstEnumMemberId + static_cast<MEMBERID>(m);
                    return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
                }
            }
            return DISP_E_UNKNOWNNAME;
        }
        pMemId[0] = matches.front()->dispid;
        HRESULT hr = S_OK;
        for (UINT i = 1; i < cNames; ++i) {
            if (rgszNames[i]) {
                std::u16string_view name(rgszNames[i]);
                for (const Function* f : matches) {
                    std::size_t shown = VisibleParamCount(*f, dispatch);
                    for (std::size_t p = 0; p < shown && pMemId[i] == MEMBERID_NIL; ++p)
                        if (EqualsIgnoreCase(name, f->params[p].name))
                            pMemId[i] = static_cast<MEMBERID>(p);
                    if (pMemId[i] != MEMBERID_NIL)
                        break;
                }
            }
            if (pMemId[i] == MEMBERID_NIL)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TypeInfo::Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    // Calling through type information needs a generic call thunk; objects implement their
    // IDispatch with automation/dispatch.h instead.
    return E_NOTIMPL;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
    const Type& t = type();
    if (memid == MEMBERID_NIL)
        return FillDocumentation(t.name, t.help, pBstrName, pBstrDocString, pdwHelpContext,
                                 pBstrHelpFile);
    for (const Function& f : t.functions)
        if (f.dispid == memid)
            return FillDocumentation(f.name, f.help, pBstrName, pBstrDocString, pdwHelpContext,
                                     pBstrHelpFile);
    std::int64_t m = std::int64_t{memid} - kFirstEnumMemberId;
    if (m >= 0 && static_cast<std::uint64_t>(m) < t.members.size()) {
        const EnumMember& member = t.members[static_cast<std::size_t>(m)];
        return FillDocumentation(member.name, member.help, pBstrName, pBstrDocString,
                                 pdwHelpContext, pBstrHelpFile);
    }
    if (pBstrName)
        *pBstrName = nullptr;
    if (pBstrDocString)
        *pBstrDocString = nullptr;
    if (pdwHelpContext)
        *pdwHelpContext = 0;
    if (pBstrHelpFile)
        *pBstrHelpFile = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                              WORD* pwOrdinal) {
    if (pBstrDllName)
        *pBstrDllName = nullptr;
    if (pBstrName)
        *pBstrName = nullptr;
    if (pwOrdinal)
        *pwOrdinal = 0;
    return E_NOTIMPL;
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
    return lib_->TypeInfoOf(hRefType, ppTInfo);
}

HRESULT TypeInfo::GetTypeComp(ITypeComp** ppTComp) {
    return NotImplemented(ppTComp);
}
HRESULT TypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) {
    return NotImplemented(ppv);
}
HRESULT TypeInfo::CreateInstance(IUnknown*, REFIID, PVOID* ppvObj) {
    return NotImplemented(ppvObj);
}
HRESULT TypeInfo::GetMops(MEMBERID, BSTR* pBstrMops) {
    return NotImplemented(pBstrMops);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
    if (!ppTLib)
        return E_INVALIDARG;
    *ppTLib = ComPtr<ITypeLib>(lib_.get()).forget();
    if (pIndex)
        *pIndex = view_.type;
    return S_OK;
}

}  // namespace automation::typelib
