#include "Dispatch.h"

#include <new>
#include <string>

#include "ModulePath.h"
#include "Text.h"

namespace corvane {

HRESULT LoadOwnTypeLib(ITypeLib** library) {
    if (!library) return E_POINTER;
    *library = nullptr;
    try {
        const std::string path = ModulePath();
        if (path.empty()) return TYPE_E_CANTLOADLIBRARY;
        return LoadTypeLib(Utf8ToUtf16(path).c_str(), library);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DispatchSupport::Load() {
    if (typeInfo_) return S_OK;
    automation::ComPtr<ITypeLib> library;
    HRESULT hr = LoadOwnTypeLib(library.put());
    if (FAILED(hr)) return hr;
    return library->GetTypeInfoOfGuid(iid_, typeInfo_.put());
}

HRESULT DispatchSupport::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
}

HRESULT DispatchSupport::GetTypeInfo(UINT iTInfo, LCID /*lcid*/, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    if (HRESULT hr = Load(); FAILED(hr)) return hr;
    *ppTInfo = automation::ComPtr<ITypeInfo>(typeInfo_).forget();
    return S_OK;
}

HRESULT DispatchSupport::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                       LCID /*lcid*/, DISPID* rgDispId) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (HRESULT hr = Load(); FAILED(hr)) return hr;
    return typeInfo_->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

HRESULT DispatchSupport::Invoke(void* instance, DISPID dispIdMember, REFIID riid, LCID /*lcid*/,
                                WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (HRESULT hr = Load(); FAILED(hr)) return hr;
    return typeInfo_->Invoke(instance, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo,
                             puArgErr);
}

}  // namespace corvane
