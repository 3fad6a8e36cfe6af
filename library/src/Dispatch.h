// Late binding of one of the library's interfaces: the IDispatch members answered from the
// interface's type information in the library's own type library, through the runtime's
// dispatch helper, which calls the interface's vtable methods.
#pragma once

#include <automation/automation.h>
#include <automation/com_ptr.h>

namespace corvane {

class DispatchSupport {
public:
    explicit DispatchSupport(REFIID iid) : iid_(iid) {}

    HRESULT GetTypeInfoCount(UINT* pctinfo);
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                          DISPID* rgDispId);
    // instance: the object's pointer of the interface this support describes.
    HRESULT Invoke(void* instance, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   UINT* puArgErr);

private:
    // The interface's type information, loaded from the module's type library on first use.
    HRESULT Load();

    IID iid_;
    automation::ComPtr<ITypeInfo> typeInfo_;
};

// The type library of this module (read from its resource "TYPELIB" 1).
HRESULT LoadOwnTypeLib(ITypeLib** library);

}  // namespace corvane
