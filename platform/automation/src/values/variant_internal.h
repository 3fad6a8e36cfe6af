// Helpers shared by the VARIANT functions and the conversions.
#pragma once

#include "automation/api.h"

namespace automation::values {

// A new BSTR with the same bytes as `s` (null stays null); null when out of memory.
inline HRESULT DuplicateString(BSTR s, BSTR& out) {
    out = nullptr;
    if (!s)
        return S_OK;
    out = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
    return out ? S_OK : E_OUTOFMEMORY;
}

// Deep-copies `src` (whose vt is valid) into `out`, which is treated as raw storage: nothing in
// it is freed. BYREF values are copied as pointers. On failure `out` is left VT_EMPTY.
HRESULT CopyValue(VARIANT& out, const VARIANT& src);

// Fills `view` with the value that a BYREF `src` refers to, without copying or owning it: the
// view borrows the referenced BSTR, interface or array. A VT_BYREF|VT_VARIANT that refers to a
// variant holding a BYREF once more is followed a second time. A source without VT_BYREF is
// viewed as it is. E_INVALIDARG for a null reference or a reference chain the platform forbids.
HRESULT Dereference(const VARIANT& src, VARIANT& view);

}  // namespace automation::values
