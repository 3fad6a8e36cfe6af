// ITypeLib over a validated library description. The library hands out one ITypeInfo per view
// (see view.h) and keeps handing out the same object while anyone holds it; each type info holds
// the library, which only remembers its live type infos and does not hold them. A library and
// its type infos are free-threaded: a module shares them between the objects of all its threads,
// so what they change (the live type infos, the records handed out) is guarded by a mutex.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "automation/object.h"
#include "model.h"
#include "view.h"

namespace automation::typelib {

class TypeInfo;

class TypeLib final : public ObjectImpl<TypeLib, ITypeLib> {
    friend ObjectImpl;
    ~TypeLib() = default;
    explicit TypeLib(Library library);

  public:
    static ComPtr<TypeLib> Create(Library library);

    const Library& library() const { return library_; }
    // TYPE_E_ELEMENTNOTFOUND for a reference that names no view of this library.
    HRESULT TypeInfoOf(HREFTYPE href, ITypeInfo** ppTInfo);
    // Called by a type info as it goes.
    void Forget(View view, const TypeInfo* going);

    UINT STDMETHODCALLTYPE GetTypeInfoCount() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override;
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
    HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                               DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
    HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
    HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                                       MEMBERID* rgMemId, USHORT* pcFound) override;
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override;

  private:
    Library library_;
    std::mutex mutex_;                                            // guards live_ and attrs_
    std::vector<TypeInfo*> live_;                                 // by HREFTYPE; not owned
    std::map<const TLIBATTR*, std::unique_ptr<TLIBATTR>> attrs_;  // handed out, until released
};

// Fills the documentation outputs that are not null; the caller frees the strings.
HRESULT FillDocumentation(const std::string& name, const std::string& help, BSTR* pBstrName,
                          BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile);

}  // namespace automation::typelib
