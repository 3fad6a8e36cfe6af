// VariantInit, VariantClear, VariantCopy, VariantCopyInd.
#include <cstring>

#include "automation/api.h"
#include "variant_internal.h"
#include "vartype.h"

namespace automation::values {

HRESULT CopyValue(VARIANT& out, const VARIANT& src) {
    std::memcpy(&out, &src, sizeof(VARIANT));
    if (src.vt & VT_BYREF)
        return S_OK;
    if (src.vt & VT_ARRAY) {
        out.parray = nullptr;
        const HRESULT hr = SafeArrayCopy(src.parray, &out.parray);
        if (FAILED(hr))
            VariantInit(&out);
        return hr;
    }
    switch (src.vt) {
        case VT_BSTR: {
            const HRESULT hr = DuplicateString(src.bstrVal, out.bstrVal);
            if (FAILED(hr))
                VariantInit(&out);
            return hr;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (src.punkVal)
                src.punkVal->AddRef();
            return S_OK;
        default:
            return S_OK;
    }
}

HRESULT Dereference(const VARIANT& src, VARIANT& view) {
    if (!(src.vt & VT_BYREF)) {
        std::memcpy(&view, &src, sizeof(VARIANT));
        return S_OK;
    }
    if (!src.byref)
        return E_INVALIDARG;
    const VARTYPE vt = src.vt & ~VT_BYREF;
    std::memset(&view, 0, sizeof(VARIANT));
    if (vt == VT_VARIANT) {
        const VARIANT& inner = *src.pvarVal;
        if (!IsValidVariantType(inner.vt))
            return DISP_E_BADVARTYPE;
        // The platform forbids a VT_BYREF|VT_VARIANT that refers to another one.
        if (inner.vt == (VT_BYREF | VT_VARIANT))
            return E_INVALIDARG;
        return Dereference(inner, view);
    }
    if (vt & VT_ARRAY) {
        view.parray = *src.pparray;
    } else {
        switch (vt) {
            case VT_I1:
            case VT_UI1:
                view.bVal = *src.pbVal;
                break;
            case VT_I2:
            case VT_UI2:
            case VT_BOOL:
                view.uiVal = *src.puiVal;
                break;
            case VT_I4:
            case VT_UI4:
            case VT_INT:
            case VT_UINT:
            case VT_ERROR:
            case VT_R4:
                view.ulVal = *src.pulVal;
                break;
            case VT_I8:
            case VT_UI8:
            case VT_R8:
            case VT_CY:
            case VT_DATE:
                view.ullVal = *src.pullVal;
                break;
            case VT_BSTR:
                view.bstrVal = *src.pbstrVal;
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                view.punkVal = *src.ppunkVal;
                break;
            case VT_DECIMAL:
                // A DECIMAL fills the first 16 bytes of a VARIANT, vt's slot included.
                std::memcpy(&view, src.byref, 16);
                break;
            default:
                return DISP_E_BADVARTYPE;
        }
    }
    view.vt = vt;
    return S_OK;
}

}  // namespace automation::values

using automation::values::CopyValue;
using automation::values::Dereference;
using automation::values::IsValidVariantType;

extern "C" {

AUTOMATION_API void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg)
        return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

// Frees what the variant owns; nothing behind a BYREF is touched. A locked array is refused
// and the variant is left as it was.
STDAPI VariantClear(VARIANTARG* pvarg) {
    if (!pvarg)
        return E_INVALIDARG;
    if (!IsValidVariantType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr))
                return hr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (pvarg->vt == VT_DISPATCH || pvarg->vt == VT_UNKNOWN) {
            if (pvarg->punkVal)
                pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

// The copy is made before the destination is cleared, so a failure leaves it unchanged and a
// source that lives inside the destination (an element of its array) is read intact.
STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return S_OK;
    if (!IsValidVariantType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    VARIANT copy;
    HRESULT hr = CopyValue(copy, *pvargSrc);
    if (FAILED(hr))
        return hr;
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    std::memcpy(pvargDest, &copy, sizeof(VARIANT));
    return S_OK;
}

STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc)
        return E_INVALIDARG;
    if (!IsValidVariantType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    if (!(pvargSrc->vt & VT_BYREF))
        return VariantCopy(pvarDest, pvargSrc);
    VARIANT view;
    HRESULT hr = Dereference(*pvargSrc, view);
    if (FAILED(hr))
        return hr;
    VARIANT copy;
    hr = CopyValue(copy, view);
    if (FAILED(hr))
        return hr;
    // When the destination is the source, clearing it frees nothing: the source is a BYREF.
    hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    std::memcpy(pvarDest, &copy, sizeof(VARIANT));
    return S_OK;
}

}  // extern "C"
