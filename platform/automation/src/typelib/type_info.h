// ITypeInfo over one view of a type of a library (see view.h): attributes, functions with their
// parameters and defaults, enumeration members, names, documentation and the references between
// types. Description records handed out are owned here until the matching Release call (or the
// object's end).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "automation/object.h"
#include "descriptions.h"
#include "type_lib.h"

namespace automation::typelib {

class TypeInfo final : public ObjectImpl<TypeInfo, ITypeInfo> {
    friend ObjectImpl;
    ~TypeInfo();
    TypeInfo(ComPtr<TypeLib> lib, View view);

  public:
    // TypeLib::TypeInfoOf calls this with the library's mutex held. That mutex is not recursive,
    // so construction must not call back into TypeInfoOf or Forget on the same library.
    static ComPtr<TypeInfo> Create(ComPtr<TypeLib> lib, View view);

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                       UINT* pcNames) override;
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                            MEMBERID* pMemId) override;
    HRESULT STDMETHODCALLTYPE Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName,
                                               BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                               BSTR* pBstrHelpFile) override;
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                                          BSTR* pBstrName, WORD* pwOrdinal) override;
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind,
                                              PVOID* ppv) override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             PVOID* ppvObj) override;
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) override;
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) override;

  private:
    // The index is not checked here. It holds because TypeInfoOf takes its view from ViewOf, which
    // rejects a type index past the end.
    const Type& type() const { return lib_->library().types[view_.type]; }
    // True just for the listed view of a dual interface: if type 3 is dual, reference 6 gives true
    // and its vtable twin, 7, gives false.
    bool dispatchView() const { return IsDispatchView(type(), view_); }

    ComPtr<TypeLib> lib_;
    View view_;
    std::mutex mutex_;  // guards the records handed out: threads share a type info
    // The type's attributes, made at the first GetTypeAttr and handed to every caller after it
    // (read-only to them, as a FUNCDESC is): a late-bound call asks for them at every Invoke.
    std::unique_ptr<TYPEATTR> attr_;
    // Each function's description, by index: made at the first GetFuncDesc and handed to every
    // caller after it (a FUNCDESC is read-only to them), kept as long as the type info. A late
    // bound call looks its member up among them at every Invoke.
    std::vector<std::unique_ptr<FuncDescBlock>> described_;
    std::map<const VARDESC*, std::unique_ptr<VarDescBlock>> vars_;
};

}  // namespace automation::typelib
